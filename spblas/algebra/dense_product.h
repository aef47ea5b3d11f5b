// Products of two CSR matrices into a dense one.
#pragma once

#include "spblas/algebra/transposed_product.h"
#include "spblas/convert/arrays.h"

namespace qel::spblas::algebra {

/// sums += factor (row k of B).
template <class T, class I>
QEL_INLINE void add_scaled_row(T factor, compressed_input<T, I> b, index k, strided<T> sums) {
  b.for_each_in_row(
      k, [=](index j, index q) QEL_LAMBDA { sums[j] = add_product(factor, b.values[q], sums[j]); });
}

// Zeroes one column's stretch at a time, because the elements of a column lie next to each other.
// Rows outside the range keep their contents.
template <class T>
void clear_rows(range rows, index columns, matrix_view<T> c) {
  for (index j = 0; j < columns && !rows.empty(); ++j) clear(rows.size(), &c(rows.begin, j));
}

template <class T, class I>
void multiply_into_dense(range rows, index columns, compressed_input<T, I> a, bool conjugate,
                         compressed_input<T, I> b, matrix_view<T> c) {
  const value_reader<T> factors{a.values, conjugate};
  clear_rows(rows, columns, c);
  // If row i of A holds 2 in column 1 and 3 in column 4, row i of C becomes 2 times row 1 of B
  // plus 3 times row 4.
  a.for_each_entry(rows, [=](index i, index k, index p)
                             QEL_LAMBDA { add_scaled_row(factors[p], b, k, c.row(i)); });
}

template <class T, class I>
void multiply_into_dense(transposed_product<T, I> product, matrix_view<T> c) {
  clear_rows({0, product.rows}, product.columns, c);
  // The loop follows the rows of A, so one row of C gathers its terms from many steps; all of C
  // must be zero before the first.
  product.a.for_each_entry({0, product.depth}, [=](index k, index i, index p) QEL_LAMBDA {
    add_scaled_row(product.a_values()[p], product.b, k, c.row(i));
  });
}

}  // namespace qel::spblas::algebra
