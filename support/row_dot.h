// The two things that a sparse row does with a dense vector: a dot product and a scattered update.
// Vectors are addressed by the stored column numbers (see `numbered_from`). An entry that the
// filter leaves out takes no part at all: neither its value nor the vector at its column is read.
#pragma once

#include "arith/lead.h"
#include "simd/gather.h"
#include "support/csr.h"
#include "support/lane_sum.h"

namespace qel {

/// Everything that decides the bits of a dot product. Products are written value times x.
struct dot_order {
  sum_schedule sum;
  bool conjugate = false;  ///< Of the values.
  lead in_blocks = lead::first;
  lead in_rest = lead::first;
  bool fused_lanes = true;  ///< Real data: whether a lane takes its product unrounded.
};

/// The leads of most rows' sums: conjugated values let x lead their products in the lanes, and x
/// leads every product of the rest.
constexpr dot_order x_led_order(sum_schedule sum, bool conjugate) {
  return {.sum = sum,
          .conjugate = conjugate,
          .in_blocks = conjugate ? lead::second : lead::first,
          .in_rest = lead::second};
}

/// Asks for the entries that later rows will need. The routines below do so for every whole vector;
/// a caller does it once more for each row, which covers the rest.
template <class T, class I>
QEL_INLINE void prefetch_beyond(const T* values, const I* columns) {
  constexpr index entries_ahead = 256;
  simd::prefetch(values, entries_ahead * sizeof(T));
  simd::prefetch(columns, entries_ahead * sizeof(I));
}

struct no_visit {
  void operator()(index) const {}
};

/// What a dot product makes of a value, or a vector of them, before it meets x: by default nothing.
struct as_stored {
  template <class V>
  V operator()(V value) const {
    return value;
  }
};

/// Lane i is the element of x that `element(i)` refers to, for the first `count` lanes, and +0
/// after them.
template <class T, class Count, class Source>
QEL_INLINE simd::vec<T> assemble_x(Source element, Count count) {
  if constexpr (std::is_same_v<Count, simd::whole>)
    return simd::assemble_loads<T>(element);
  else
    return assemble_first<T>(element, count);
}

/// `sum` with the products of the row's first `count` entries, each in its own lane. `visit(k)` is
/// called for every entry that is kept, so that a caller can use it a second time in the same pass.
template <dot_order Order, class T, class I, class Count, class Vector, class Filter,
          class Visit = no_visit, class Weigh = as_stored>
QEL_INLINE simd::vec<T> add_lane_products(sparse_row<T, I> row, Count count, Vector x,
                                          Filter filter, simd::vec<T> sum, Visit visit = {},
                                          Weigh weigh = {}) {
  const auto fetch = [&](int k) QEL_LAMBDA -> const T& {
    const index column = row.columns[k];
    visit(k);
    return x[column];
  };
  if (lanes_in<T>(count) == simd::vec<T>::lanes) prefetch_beyond(row.values, row.columns);
  const auto factors = [&](auto kept) QEL_LAMBDA {
    const auto stored = conj_if<Order.conjugate>(simd::load(row.values, kept));
    return std::is_same_v<Weigh, as_stored> ? stored : select(kept, weigh(stored), simd::vec<T>{});
  };
  simd::vec<T> values, xs;
  if constexpr (std::is_same_v<Filter, every_column>) {
    values = factors(mask_of<T>(count));
    xs = assemble_x<T>(fetch, count);
  } else {
    const auto kept = filter.template lanes_of<T>(row.columns, lanes_in<T>(count));
    values = factors(kept);
    xs = all(kept) ? simd::assemble<T>(fetch) : assemble_selected<T>(fetch, kept);
  }
  constexpr lead leader = std::is_same_v<Count, simd::whole> ? Order.in_blocks : Order.in_rest;
  if constexpr (!Order.fused_lanes) return sum + mul_led<leader>(values, xs);
  return add_product_led<leader>(values, xs, sum);
}

/// start + the sum of value times x[column] over the kept entries. x is a pointer or `strided`.
template <dot_order Order, class T, class I, class Vector, class Filter = every_column,
          class Visit = no_visit, class Weigh = as_stored>
QEL_INLINE T row_dot(sparse_row<T, I> row, Vector x, Filter filter = {}, T start = {},
                     Visit visit = {}, Weigh weigh = {}) {
  const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
    return add_lane_products<Order>(
        row.from(k), count, x, filter, sum, [&](index lane) QEL_LAMBDA { visit(k + lane); }, weigh);
  };
  const auto add_scalar = [&](index k, T sum) QEL_LAMBDA {
    const index column = row.columns[k];
    if (!filter.contains(column)) return sum;
    const T value = weigh(conj_if<Order.conjugate>(row.values[k]));
    visit(k);
    return add_product_led<Order.in_rest>(value, x[column], sum);
  };
  return lane_sum<Order.sum>(row.size, start, add_vector, add_scalar);
}

/// y[column] += value times factor for the kept entries, in storage order, so that a repeated
/// column counts every time.
template <bool Conjugate = false, lead Lead = lead::first, class T, class I,
          class Filter = every_column>
QEL_INLINE void row_scatter(sparse_row<T, I> row, T factor, T* y, Filter filter = {}) {
  const auto update = [&](index k) QEL_LAMBDA {
    const index column = row.columns[k];
    if (filter.contains(column))
      y[column] = add_product_led<Lead>(conj_if<Conjugate>(row.values[k]), factor, y[column]);
  };
  constexpr int step = 4;
  index k = 0;
  for (; k + step <= row.size; k += step) {
    prefetch_beyond(row.values + k, row.columns + k);
    QEL_UNROLL for (int u = 0; u < step; ++u) update(k + u);
  }
  for (; k < row.size; ++k) update(k);
}

}  // namespace qel
