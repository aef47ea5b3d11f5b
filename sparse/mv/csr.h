// The product of a range of CSR rows with a vector.
#pragma once

#include "sparse/mv/operands.h"
#include "support/row_products.h"

namespace qel::sparse {

/// The entries are consumed in storage order: each row starts where the one before it ended, so
/// that only the differences of the pointers matter, and a row whose end is before its begin is
/// empty and takes no entries. A pattern has no values.
template <row_entries Entries, sum_schedule Schedule, class T, class I>
void multiply_rows(range rows, const I* pointers, const I* columns, const T* values,
                   mv_operands<T> v) {
  const auto next_row = [&](index i) QEL_LAMBDA {
    const index n = max(index{pointers[i + 1]} - pointers[i], index{0});
    const sparse_row<T, I> row{values, columns, n};
    columns += n;
    if constexpr (Entries == row_entries::valued) values += n;
    return row;
  };
  real_t<T> dot = 0;
  const auto add_dot_term = [&](index i) QEL_LAMBDA {
    if (v.dot) dot += v.dot_term(i);
  };
  update_rows<row_products{.order = {Schedule}, .entries = Entries}>(rows, next_row, v.x, v.alpha,
                                                                     v.beta, v.y, add_dot_term);
  if (v.dot) *v.dot = dot;
}

/// The order of a call's row sums. HandleProducts.CsrRowsKeepTheirOrder
/// (tests/sparse/mv/products_test.cpp) holds each choice below.
template <row_entries Entries, class T, class I>
void csr_product(range rows, const I* pointers, const I* columns, const T* values,
                 mv_operands<T> v) {
  constexpr bool narrow = sizeof(I) == 4;
  if constexpr (narrow && !is_complex<T>) {
    // Short rows: with 32-bit integers, real rows up to this mean length over the call are not
    // worth vectors, and sum one term at a time, as they stand.
    constexpr index short_row = is_single<T> && Entries == row_entries::valued ? 8 : 4;
    if (rows.empty() || index{pointers[rows.end]} - pointers[rows.begin] <= short_row * rows.size())
      return multiply_rows<Entries, one_by_one>(rows, pointers, columns, values, v);
  }
  // Complex single precision keeps the order of its kernels: with 32-bit integers two vectors a
  // step, one into each accumulator, and the rest masked into the first; with 64-bit integers one
  // accumulator, the rest masked into it. The others, whose order is free, sum whole vectors in
  // one accumulator and the rest one term at a time, added after the fold.
  constexpr sum_schedule schedule =
      by_type<T>(scalar_tail, scalar_tail,
                 narrow ? sum_schedule{2, 2, sum_rest::into_first} : masked_tail, scalar_tail);
  multiply_rows<Entries, schedule>(rows, pointers, columns, values, v);
}

}  // namespace qel::sparse
