// The product of a range of CSR rows with a vector.
#pragma once

#include "sparse/mv/operands.h"
#include "support/policy_table.h"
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
/// (tests/sparse/mv/products_test.cpp) holds each row below. With 32-bit integers, real rows up to
/// a mean length over the call are not worth vectors, and sum one term at a time, as they stand.
/// Complex single precision keeps the order of its kernels; the order of the others is free.
struct csr_order {
  std::string_view type, integers;
  index short_valued, short_pattern;  ///< The mean lengths of short rows; 0 for none.
  sum_schedule sum;
};

// clang-format off
inline constexpr csr_order csr_orders[] = {
    // type  integers  short rows: valued  pattern  sum
    {"s",    "lp64",   8,                  4,       scalar_rest},
    {"d",    "lp64",   4,                  4,       scalar_rest},
    {"c",    "lp64",   0,                  0,       {2, 2, sum_rest::into_first}},
    {"c",    "ilp64",  0,                  0,       masked_rest},
    {"*",    "*",      0,                  0,       scalar_rest},
};
// clang-format on

template <row_entries Entries, class T, class I>
void csr_product(range rows, const I* pointers, const I* columns, const T* values,
                 mv_operands<T> v) {
  constexpr csr_order order = member_row(csr_orders, keys_of_types<T, I>());
  constexpr index short_row =
      Entries == row_entries::valued ? order.short_valued : order.short_pattern;
  if constexpr (short_row > 0) {
    if (rows.empty() || index{pointers[rows.end]} - pointers[rows.begin] <= short_row * rows.size())
      return multiply_rows<Entries, one_by_one>(rows, pointers, columns, values, v);
  }
  multiply_rows<Entries, order.sum>(rows, pointers, columns, values, v);
}

}  // namespace qel::sparse
