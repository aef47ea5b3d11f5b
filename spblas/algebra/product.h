// C := A B row by row: each entry of A's row scales a row of B, and a marker for each column tells
// where the row of C already holds it.
#pragma once

#include "spblas/algebra/result.h"
#include "spblas/convert/arrays.h"

namespace qel::spblas::algebra {

/// The markers start as zero and are never cleared again. Counting leaves the negated number of the
/// row in them, and writing a position counted from 1: neither can be mistaken for a later row's.
template <class T, class I>
struct row_product {
  compressed_input<T, I> a, b;
  I* markers;
  index first_row = 0;  ///< The row of C that belongs to row 0 of `a`.

  QEL_INLINE index count(index i) const {
    const I stamp = I(-1 - i);
    index length = 0;
    a.for_each_in_row(i - first_row, [&](index k, index) QEL_LAMBDA {
      b.for_each_in_row(k, [&](index j, index)
                               QEL_LAMBDA { length += std::exchange(markers[j], stamp) != stamp; });
    });
    return length;
  }

  QEL_INLINE index write(index i, compressed<T, I> c, index start, index capacity) const {
    index end = start;
    for (auto [p, a_end] = a.row(i - first_row); p < a_end; ++p) {
      const T factor = a.values[p];
      for (auto [q, b_end] = b.row(a.column(p)); q < b_end; ++q) {
        const I column = b.columns[q];
        I& marker = markers[index{column} - 1];
        if (const index held = marker; held > start) {
          c.values[held - 1] = add_product(factor, b.values[q], c.values[held - 1]);
          continue;
        }
        if (end >= capacity) return out_of_room;
        c.columns[end] = column;
        c.values[end] = mul(factor, b.values[q]);
        marker = I(++end);
      }
    }
    return end;
  }
};

template <class T, class I>
index multiply_rows(range rows, row_product<T, I> product, sparse_result<T, I>& result) {
  compressed<T, I> c = result.c;
  product.a.base = product.b.base = c.base = 1;  // As constants, the bases cost nothing.
  return result.build(
      rows, [&](index i) QEL_LAMBDA { return product.count(i); },
      [&](index i, index start, index capacity)
          QEL_LAMBDA { return product.write(i, c, start, capacity); });
}

template <class T, class I>
index multiply(range rows, index columns, compressed_input<T, I> a, compressed_input<T, I> b,
               sparse_result<T, I> result) {
  const auto markers = work_array<I>(columns);
  if (!markers) return status_no_memory;
  clear(columns, markers.data());
  result.begin();
  return multiply_rows(rows, {a, b, markers.data()}, result);
}

}  // namespace qel::spblas::algebra
