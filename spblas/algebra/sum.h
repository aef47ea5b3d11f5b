// C := A + beta op(B), by merging each row of A with a row or a column of B.
#pragma once

#include "spblas/algebra/result.h"
#include "spblas/algebra/windows.h"
#include "spblas/convert/sorting.h"

namespace qel::spblas::algebra {

/// A row as it is stored. Its column numbers, like all in a merge, keep their base.
template <class T, class I>
struct stored_row {
  index size;
  const I* columns;
  const T* values;

  stored_row(compressed_sortable<T, I> a, index i)
      : size(a.row(i).size()),
        columns(a.columns + a.start(i)),
        values(a.values ? a.values + a.start(i) : nullptr) {}

  T value(index e) const { return values[e]; }

  /// Writes beta times the entries from e on.
  QEL_INLINE void scale_rest(index e, T beta, I* to_columns, T* to_values) const {
    copy_short(size - e, columns + e, to_columns);
    sweep<T>(0, size - e, [&](index t, auto lanes) QEL_LAMBDA {
      simd::store(to_values + t, mul(simd::broadcast(beta), simd::load(values + e + t, lanes)),
                  lanes);
    });
  }
};

/// A row of op(B): the list of the entries in one column of B.
template <class T, class I>
struct listed_row {
  index size;
  strided<const I> columns, positions;
  value_reader<T> values;

  T value(index e) const { return values[positions[e]]; }

  QEL_INLINE void scale_rest(index e, T beta, I* to_columns, T* to_values) const {
    for (; e < size; ++e) {
      *to_columns++ = columns[e];
      *to_values++ = mul(beta, value(e));
    }
  }
};

template <class T, class I, class Row>
QEL_INLINE index merged_length(stored_row<T, I> a, Row b) {
  index p = 0, q = 0, steps = 0;
  for (; p < a.size && q < b.size; ++steps) {
    const I from_a = a.columns[p], from_b = b.columns[q];
    p += from_a <= from_b;
    q += from_b <= from_a;
  }
  return steps + (a.size - p) + (b.size - q);
}

/// Writes a + beta b from position `to` on, and returns the end. What remains of one row when the
/// other has ended is written whole or not at all.
template <class T, class I, class Row>
QEL_INLINE index merge(stored_row<T, I> a, T beta, Row b, compressed<T, I> c, index to,
                       index capacity) {
  index p = 0, q = 0;
  for (; p < a.size && q < b.size; ++to) {
    if (to >= capacity) return out_of_room;
    const I from_a = a.columns[p], from_b = b.columns[q];
    c.columns[to] = min(from_a, from_b);
    if (from_a < from_b)
      c.values[to] = a.value(p++);
    else if (from_b < from_a)
      c.values[to] = mul(beta, b.value(q++));
    else
      c.values[to] = add_product(beta, b.value(q++), a.value(p++));
  }

  const index rest = (a.size - p) + (b.size - q);
  if (rest <= 0) return to;
  if (to + rest > capacity) return out_of_room;
  if (p < a.size) {
    copy_short(rest, a.columns + p, c.columns + to);
    copy_short(rest, a.values + p, c.values + to);
  } else {
    b.scale_rest(q, beta, c.columns + to, c.values + to);
  }
  return to + rest;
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

/// `second_row(i)` gives row i of op(B), and is called before row i of A is read.
template <class T, class I, class SecondRow>
QEL_INLINE index add_rows(range rows, sum_terms<T, I> terms, SecondRow second_row,
                          sparse_result<T, I>& result) {
  const T beta = result.has_values() ? *terms.beta : T{};
  return result.build(
      rows,
      [&](index i)
          QEL_LAMBDA { return merged_length(stored_row<T, I>(terms.a, i), second_row(i)); },
      [&, c = result.c](index i, index start, index capacity) QEL_LAMBDA {
        terms.a.prefetch_entries(terms.a.start(i));
        return merge(stored_row<T, I>(terms.a, i), beta, second_row(i), c, start, capacity);
      });
}

template <class T, class I>
index add(index rows, sum_terms<T, I> terms, sparse_result<T, I> result) {
  const bool sorts_a = terms.sorts_a(result.mode), sorts_b = terms.sorts_b(result.mode);
  // Rows are sorted as they are reached, so those behind a row that does not fit stay as they are.
  const auto second_row = [=](index i) QEL_LAMBDA {
    if (sorts_a) sort_rows({i, i + 1}, terms.a);
    if (sorts_b) sort_rows({i, i + 1}, terms.b);
    terms.b.prefetch_entries(terms.b.start(i));
    return stored_row<T, I>(terms.b, i);
  };
  result.begin();
  return add_rows({0, rows}, terms, second_row, result);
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
      return listed_row<T, I>{lengths[t],
                              {&b_rows[t], width},
                              {with_positions ? &positions[t] : nullptr, width},
                              {terms.b.values, conjugate}};
    };
    if (const index status = add_rows(window, terms, second_row, result)) return status;
  }
  return status_ok;
}

}  // namespace qel::spblas::algebra
