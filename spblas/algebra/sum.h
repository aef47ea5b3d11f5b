// C := A + beta op(B), by merging each row of A with a row or a column of B.
#pragma once

#include <functional>

#include "spblas/algebra/column_windows.h"
#include "spblas/algebra/result.h"
#include "spblas/convert/sorting.h"

namespace qel::spblas::algebra {

/// A row as it is stored. Its column numbers, like all in a merge, keep their base.
template <class T, class I>
struct stored_row {
  range entries;
  const I* columns;
  const T* values;

  static stored_row of(compressed_sortable<T, I> a, index i) {
    return {{index{a.row_ptr[i]} - 1, index{a.row_ptr[i + 1]} - 1}, a.columns, a.values};
  }

  T value(index e) const { return values[e]; }
};

/// A row of op(B): the list of the entries in one column of B.
template <class T, class I>
struct listed_row {
  range entries;
  strided<const I> columns, positions;
  value_reader<T> values;

  T value(index e) const { return values[positions[e]]; }
};

template <class T, class I, class Row>
QEL_INLINE index merged_length(stored_row<T, I> a, Row b) {
  auto [p, a_end] = a.entries;
  auto [q, b_end] = b.entries;
  index steps = 0;
  for (; p < a_end && q < b_end; ++steps) {
    const I from_a = a.columns[p], from_b = b.columns[q];
    p += from_a <= from_b;
    q += from_b <= from_a;
  }
  return steps + (a_end - p) + (b_end - q);
}

/// Writes `scale(value)` for the entries of a stored row from position `to` on.
template <class T, class I, class Scale>
void move_entries(stored_row<T, I> row, Scale scale, compressed<T, I> c, index to) {
  const index from = row.entries.begin;
  copy(row.entries.size(), row.columns + from, c.columns + to);
  sweep<T>(0, row.entries.size(), [&](index t, auto lanes) QEL_LAMBDA {
    simd::store(c.values + to + t, scale(simd::load(row.values + from + t, lanes)), lanes);
  });
}

/// A remainder of fewer entries is faster without vectors.
inline constexpr index long_remainder = 16;

/// Writes a + beta b from position `to` on, and returns the end. What remains of one row when the
/// other has ended is written whole or not at all.
template <class T, class I, class Row>
QEL_INLINE index merge(stored_row<T, I> a, T beta, Row b, compressed<T, I> c, index to,
                       index capacity) {
  auto [p, a_end] = a.entries;
  auto [q, b_end] = b.entries;
  const auto emit = [&](I column, T value) QEL_LAMBDA {
    c.columns[to] = column;
    c.values[to++] = value;
  };
  while (p < a_end && q < b_end) {
    if (to >= capacity) return out_of_room;
    const I from_a = a.columns[p], from_b = b.columns[q];
    if (from_a < from_b)
      emit(from_a, a.value(p++));
    else if (from_b < from_a)
      emit(from_b, mul(beta, b.value(q++)));
    else
      emit(from_a, add_product(beta, b.value(q++), a.value(p++)));
  }

  const index rest = (a_end - p) + (b_end - q);
  if (rest > 0 && to + rest > capacity) return out_of_room;
  if (a_end - p >= long_remainder) [[unlikely]] {
    move_entries<T, I>({{p, a_end}, a.columns, a.values}, std::identity{}, c, to);
    return to + rest;
  }
  if constexpr (std::is_same_v<Row, stored_row<T, I>>)
    if (b_end - q >= long_remainder) [[unlikely]] {
      const auto scale = [=](simd::vec<T> v) QEL_LAMBDA { return mul(simd::broadcast(beta), v); };
      move_entries<T, I>({{q, b_end}, b.columns, b.values}, scale, c, to);
      return to + rest;
    }
  for (; p < a_end; ++p) emit(a.columns[p], a.value(p));
  for (; q < b_end; ++q) emit(b.columns[q], mul(beta, b.value(q)));
  return to;
}

template <class T, class I>
struct sum_terms {
  compressed_sortable<T, I> a, b;
  const T* beta;  ///< Read only by a pass that writes values.
  const I* sort;

  bool sorts_a(pass mode) const { return may_sort(mode) && (*sort == 1 || *sort == 3); }
  bool sorts_b(pass mode) const { return may_sort(mode) && (*sort == 2 || *sort == 3); }
  static bool may_sort(pass mode) { return mode == pass::single || mode == pass::count; }
};

/// `second_row(i)` gives row i of op(B).
template <class T, class I, class SecondRow>
QEL_INLINE index add_rows(range rows, sum_terms<T, I> terms, SecondRow second_row,
                          sparse_result<T, I>& result) {
  const T beta = result.has_values() ? *terms.beta : T{};
  return result.build(
      rows,
      [&](index i)
          QEL_LAMBDA { return merged_length(stored_row<T, I>::of(terms.a, i), second_row(i)); },
      [&, c = result.c](index i, index start, index capacity) QEL_LAMBDA {
        return merge(stored_row<T, I>::of(terms.a, i), beta, second_row(i), c, start, capacity);
      });
}

template <class T, class I>
index add_stored_rows(range rows, sum_terms<T, I> terms, sparse_result<T, I>& result) {
  return add_rows(
      rows, terms, [=](index i) QEL_LAMBDA { return stored_row<T, I>::of(terms.b, i); }, result);
}

template <class T, class I>
index add(index rows, sum_terms<T, I> terms, sparse_result<T, I> result) {
  const bool sorts_a = terms.sorts_a(result.mode), sorts_b = terms.sorts_b(result.mode);
  result.begin();
  if (!sorts_a && !sorts_b) return add_stored_rows({0, rows}, terms, result);
  // Rows are sorted as they are reached, so those behind a row that does not fit stay as they are.
  for (index i = 0; i < rows; ++i) {
    if (sorts_a) sort_rows({i, i + 1}, terms.a);
    if (sorts_b) sort_rows({i, i + 1}, terms.b);
    if (const index status = add_stored_rows({i, i + 1}, terms, result)) return status;
  }
  return status_ok;
}

/// A and C are `rows` x `columns`. For each window of columns of B, the lists of their entries lie
/// side by side: entry e of the window's column t is element (t, e) of `b_rows` and `positions`.
template <class T, class I>
index add_transposed(index rows, index columns, sum_terms<T, I> terms, bool conjugate, index width,
                     sparse_result<T, I> result) {
  width = useful_width(width, rows);
  const bool with_positions = result.mode != pass::count;
  column_cursors<I> cursors(columns);
  const auto lengths = work_array<I>(width), b_rows = work_array<I>(block_elements(width, columns));
  const auto positions =
      with_positions ? work_array<I>(block_elements(width, columns)) : work_buffer<I>();
  if (!cursors || !lengths || !b_rows || (with_positions && !positions)) return status_no_memory;
  if (result.mode == pass::none) return status_ok;

  if (terms.sorts_b(result.mode)) sort_rows({0, columns}, terms.b);
  cursors.start(terms.b);
  result.begin();
  for (index top = 0; top < rows; top += width) {
    const range window{top, min(top + width, rows)};
    if (terms.sorts_a(result.mode)) sort_rows(window, terms.a);
    clear(window.size(), lengths.data());
    cursors.take(window, [&](index t, index k, index p) QEL_LAMBDA {
      if (lengths[t] == columns) return;  // Only repeated columns can overfill a list.
      const index slot = t + width * lengths[t]++;
      b_rows[slot] = I(k + terms.a.base);
      if (!with_positions) return;
      positions[slot] = I(p);
      simd::prefetch<simd::cache::l2>(terms.b.values + p);
    });
    const auto second_row = [&](index i) QEL_LAMBDA {
      const index t = i - top;
      return listed_row<T, I>{{0, lengths[t]},
                              {&b_rows[t], width},
                              {with_positions ? &positions[t] : nullptr, width},
                              {terms.b.values, conjugate}};
    };
    if (const index status = add_rows(window, terms, second_row, result)) return status;
  }
  return status_ok;
}

}  // namespace qel::spblas::algebra
