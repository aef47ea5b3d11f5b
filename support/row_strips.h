// The dot product of a sparse row with a strip of a dense slice, and the update of such a strip.
//
// For a single column, the lanes of a dot product run along the sparse row. For a wider strip they
// run across the columns instead, and each lane of the schedule becomes a vector of its own, a
// slot. The additions are the same, and so are the bits.
#pragma once

#include "support/dense_slice.h"
#include "support/row_dot.h"

namespace qel {
/// The tree of `fold_row`, over slots.
template <class T>
QEL_INLINE simd::vec<T> fold_row_slots(const simd::vec<T>* slots) {
  constexpr int lanes = simd::vec<T>::lanes;
  return fold_by<lanes>(row_tree<T, lanes>{}, slots);
}

/// `lane_sum` for vectors of terms. `add(k, in_block, sum)` adds term k to `sum`.
template <sum_schedule Schedule, class T, class Add>
QEL_INLINE simd::vec<T> slot_sum(index n, simd::vec<T> start, Add add) {
  static_assert(!Schedule.merge_in_order && !Schedule.half_vectors);
  constexpr index lanes = simd::vec<T>::lanes, turn = Schedule.accumulators * lanes;
  const index blocked = blocked_terms<Schedule, lanes>(n);
  const auto add_scalar = [&](index k) QEL_LAMBDA { add(k, false, start); };
  if (Schedule.rest == sum_rest::scalar && blocked == 0) {
    for (index k = 0; k < n; ++k) add_scalar(k);
    return start;
  }

  // A short row reaches the first accumulator only, and does not pay for the others.
  const bool uses_all = Schedule.rest == sum_rest::in_turn ? n > lanes : blocked > 0;
  simd::vec<T> slots[turn];
  QEL_UNROLL for (index s = 0; s < turn; ++s) {
    if (s < lanes || uses_all) slots[s] = {};
  }
  index front = 0;  // The first slot of the accumulator whose turn it is.
  walk_terms<Schedule, lanes>(
      n,
      [&](index k, auto count) QEL_LAMBDA {
        constexpr bool in_block = std::is_same_v<decltype(count), simd::whole>;
        for (index s = 0; s < lanes_in<T>(count); ++s) add(k + s, in_block, slots[front + s]);
      },
      [&]() QEL_LAMBDA { front = (front + lanes) & (turn - 1); },
      [&]() QEL_LAMBDA {
        if (!uses_all) return;
        QEL_UNROLL for (index s = 0; s < lanes; ++s) slots[s] =
            merged<Schedule>([&](int a) QEL_LAMBDA { return slots[a * lanes + s]; });
      },
      add_scalar);
  return fold_row_slots(slots) + start;
}

/// `row_dot` with the strip of x that starts at column j.
template <dot_order Order, class T, class I, class X, class Strip, class Value,
          class Filter = every_column, class Visit = no_visit, class Weigh = as_stored>
QEL_INLINE Value strip_dot(sparse_row<T, I> row, dense_slice<X> x, index j, Strip strip,
                           Value start, Filter filter = {}, Visit visit = {}, Weigh weigh = {}) {
  if constexpr (std::is_same_v<Strip, one_column>) {
    return row_dot<Order>(row, x.column(j), filter, start, visit, weigh);
  } else {
    const auto add = [&](index k, bool in_block, Value& sum) QEL_LAMBDA {
      const index column = row.columns[k];
      if (!filter.contains(column)) return;
      const Value factor = weigh(conj_if<Order.conjugate>(simd::broadcast(row.values[k])));
      visit(k);
      const Value xs = x.load(column, j, strip);
      sum = in_block ? add_product_led<Order.in_blocks>(factor, xs, sum)
                     : add_product_led<Order.in_rest>(factor, xs, sum);
    };
    return slot_sum<Order.sum>(row.size, start, add);
  }
}

/// Adds value times `factor` to the strip of y in row i.
template <lead Lead = lead::first, class T, class Strip, class Value>
QEL_INLINE void add_to_strip(dense_slice<T> y, index i, index j, Strip strip, T value,
                             Value factor) {
  y.store(i, j, strip, add_product_led<Lead>(spread(value, strip), factor, y.load(i, j, strip)));
}

}  // namespace qel
