// The two passes of the upper triangle of C = X Y (Y the transpose of X) and of C = X Y Z, by
// rows of the result, for compressed rows.
//
// Each row r starts Y's row k (or Z's row t) at its cursor, which skips the entries left of the
// current row, so that only columns j >= r appear. The structure passes stamp columns with the
// row and add their counts; the value passes gather terms through a marker, in the order of first
// appearance, and leave every entry they touched at -2 (any negative entry means absent).
#pragma once

#include <algorithm>

#include "arith/complex.h"
#include "sparse/spmm/reset.h"
#include "support/csr.h"
#include "support/range.h"

namespace qel::sparse {

/// A row being built through a marker: a new column takes the next slot, a known one is added to.
template <class T, class I>
struct marked_row {
  I* marker;
  T* values;
  I* columns;
  index column_base;
  index next;

  QEL_INLINE void add(index j, T term) {
    const index slot = marker[j];
    if (slot < 0) {
      marker[j] = I(next);
      columns[next] = I(j + column_base);
      values[next++] = term;
    } else {
      values[slot] = values[slot] + term;
    }
  }
  /// Sets the marker of the columns from slot `first` on to `state`, in the steps of `Scheme`.
  template <reset_scheme Scheme>
  void release(index first, I state) const {
    reset_marker<I, Scheme>(marker, columns + first, next - first, column_base, state);
  }
};

/// The entries of a row of Y from its cursor on; the cursor grows by one.
template <class T, class I>
QEL_INLINE sparse_row<T, I> from_cursor(csr_view<T, I> y, index k, I* cursor) {
  const sparse_row<T, I> line = y.row(k);
  const index skipped = cursor[k]++;
  return line.from(std::min(skipped, line.size));
}

/// The entries of Z's row t from the first column at or right of r, moving the cursor there.
template <class T, class I>
QEL_INLINE sparse_row<T, I> from_column(csr_view<T, I> z, index t, index r, I* cursor) {
  const sparse_row<T, I> line = z.row(t);
  index q = std::min(index(cursor[t]), line.size);
  for (; q < line.size && index(line.columns[q]) - z.origin < r; ++q) ++cursor[t];
  return line.from(q);
}

/// Calls visit(q) for q < n in order, two a loop step and then the last one: the structure walks.
template <class Visit>
QEL_INLINE void two_at_a_time(index n, Visit visit) {
  index q = 0;
  for (; q + 2 <= n; q += 2) visit(q), visit(q + 1);
  if (q < n) visit(q);
}

/// Adds to c_nnz[r + 1] the new columns of `line` in row r, stamping them; returns the terms.
template <class T, class I>
QEL_INLINE index stamp_columns(sparse_row<T, I> line, index base, index r, I* marker,
                               index& count) {
  const auto visit = [&](index q) QEL_LAMBDA {
    I& stamp = marker[index(line.columns[q]) - base];
    if (stamp < I(r)) stamp = I(r), ++count;
  };
  two_at_a_time(line.size, visit);
  return line.size;
}

template <class T, class I>
void count_rank_k_rows(range rows, csr_view<T, I> x, csr_view<T, I> y, I* marker, I* cursor,
                       I* c_nnz, I* c_work) {
  for (index r = rows.begin; r < rows.end; ++r) {
    index count = 0, work = 0;
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const index k = index(entries.columns[p]) - x.origin;
      const sparse_row<T, I> whole = y.row(k);
      const index skipped = cursor[k]++;
      work += whole.size - skipped;
      if (skipped < whole.size) stamp_columns(whole.from(skipped), y.origin, r, marker, count);
    }
    c_nnz[r + 1] += I(count);
    c_work[r + 1] += I(work);
  }
}

template <class T, class I>
void fill_rank_k_rows(range rows, csr_view<T, I> x, csr_view<T, I> y, I* marker, I* cursor,
                      index c_base, T* c_values, I* c_columns, const I* c_row_begin) {
  for (index r = rows.begin; r < rows.end; ++r) {
    marked_row<T, I> row{marker, c_values, c_columns, c_base, index(c_row_begin[r]) - c_base};
    const index first = row.next;
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const sparse_row<T, I> line = from_cursor(y, index(entries.columns[p]) - x.origin, cursor);
      for (index q = 0; q < line.size; ++q)
        row.add(index(line.columns[q]) - y.origin, mul(line.values[q], entries.values[p]));
    }
    row.template release<row_reset<I>>(first, I(-2));
  }
}

template <class T, class I>
void count_triple_rows(range rows, csr_view<T, I> x, csr_view<T, I> y, csr_view<T, I> z, I* marker,
                       I* t_columns, I* cursor, I* c_nnz, I* c_work) {
  for (index r = rows.begin; r < rows.end; ++r) {
    index count = 0;
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const sparse_row<T, I> line = y.row(index(entries.columns[p]) - x.origin);
      two_at_a_time(line.size, [&](index q) QEL_LAMBDA {
        const index t = index(line.columns[q]) - y.origin;
        if (marker[t] < I(r)) marker[t] = I(r), t_columns[count++] = I(t);
      });
    }
    if (count == 0) continue;
    // The same stamp r then marks the columns of the result.
    reset_marker<I, list_reset<I>>(marker, t_columns, count, 0, I(-1));
    index nnz = 0, work = 0;
    for (index i = 0; i < count; ++i)
      work += stamp_columns(from_column(z, t_columns[i], r, cursor), z.origin, r, marker, nnz);
    c_nnz[r + 1] += I(nnz);
    c_work[r + 1] += I(work);
  }
}

template <class T, class I>
void fill_triple_rows(range rows, csr_view<T, I> x, csr_view<T, I> y, csr_view<T, I> z, I* marker,
                      I* t_columns, T* t_values, I* cursor, index c_base, T* c_values, I* c_columns,
                      const I* c_row_begin) {
  for (index r = rows.begin; r < rows.end; ++r) {
    marked_row<T, I> middle{marker, t_values, t_columns, 0, 0};
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const sparse_row<T, I> line = y.row(index(entries.columns[p]) - x.origin);
      for (index q = 0; q < line.size; ++q)
        middle.add(index(line.columns[q]) - y.origin, mul(line.values[q], entries.values[p]));
    }
    if (middle.next == 0) continue;
    middle.template release<list_reset<I>>(0, I(-2));
    marked_row<T, I> row{marker, c_values, c_columns, c_base, index(c_row_begin[r]) - c_base};
    const index first = row.next;
    for (index i = 0; i < middle.next; ++i) {
      const sparse_row<T, I> line = from_column(z, t_columns[i], r, cursor);
      for (index q = 0; q < line.size; ++q)
        row.add(index(line.columns[q]) - z.origin, mul(line.values[q], t_values[i]));
    }
    row.template release<row_reset<I>>(first, I(-2));
  }
}

}  // namespace qel::sparse
