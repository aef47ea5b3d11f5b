// Products of a triangular matrix with a vector.
#pragma once

#include "spblas/csr_mm/transposed.h"
#include "support/policy_table.h"

namespace qel::spblas {

/// A row's sum in the triangular members that gather. CsrMv.RowSumsKeepTheirOrder
/// (tests/spblas/csr_mv/products_test.cpp) holds the rows of d with 32-bit integers, of c and of z
/// with 64-bit integers in a member of each; no test holds the others bit for bit.
struct triangle_sum {
  std::string_view type, integers, base, op, diag;
  sum_schedule sum;
};

namespace triangle_rows {
using enum sum_rest;
// clang-format off
inline constexpr triangle_sum sums[] = {
    // type  integers  base  op   diag  sum
    {"s",    "lp64",   "*",  "*", "*",  {4, 2, into_merged}},
    {"s",    "ilp64",  "*",  "*", "*",  {2, 2, into_merged}},
    {"d",    "lp64",   "*",  "*", "*",  {4, 2, in_turn}},
    {"d",    "ilp64",  "*",  "*", "*",  {4, 2, into_merged}},
    {"c",    "lp64",   "0",  "*", "u",  {4, 2, in_turn}},
    {"c",    "*",      "*",  "*", "*",  {4, 1, into_first}},
    {"z",    "lp64",   "0",  "n", "*",  {4, 2, in_turn}},
    {"z",    "lp64",   "*",  "*", "*",  {4, 2, scalar}},
    {"z",    "ilp64",  "0",  "n", "*",  {8, 2, in_turn}},
    {"z",    "ilp64",  "1",  "s", "*",  {4, 2, scalar}},
    {"z",    "ilp64",  "*",  "*", "*",  {8, 2, scalar}},
};
// clang-format on
}  // namespace triangle_rows

template <class T, class I>
consteval dot_order triangle_order(member m) {
  const triangle_sum row = member_row(triangle_rows::sums, keys_of<T, I>(m));
  return x_led_order(row.sum, conjugates(m.op));
}

template <dot_order Order, class T, class I>
void gather_triangle(csr_product<T, I> p, member kind) {
  const T* x = numbered_from(kind.base, p.x);
  const row_update<T, scalar_lead<T>> update(p.alpha, p.beta);
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    const auto row = p.a.row(i);
    prefetch_beyond(row.values, row.columns);
    const column_band used = triangle_band(kind.part, i + kind.base, !kind.unit());
    update(p.y[i], row_dot<Order>(row, x, used, kind.unit() ? p.x[i] : T{}));
  }
}

template <member M, class T, class I>
void triangular_product(const csr_product<T, I>& p, const I*) {
  gather_triangle<triangle_order<T, I>(M)>(p, M);
}

/// The unit members with 64-bit integers have alpha on the values.
template <class T, class I>
consteval scatter_policy transposed_triangle_policy(member m) {
  const bool conjugate = conjugates(m.op);
  if (is_lp64<I> || !m.unit()) return {conjugate};
  if (std::is_same_v<T, cfloat>) return {conjugate, alpha_on::values_leading_rest, lead::second};
  return {conjugate, alpha_on::values};
}

template <member M, class T, class I>
void transposed_triangular_product(const csr_product<T, I>& p, index y_size) {
  scale_or_clear(y_size, p.beta, p.y);
  add_transposed<transposed_triangle_policy<T, I>(M), T, I>(
      {M, p.rows, p.a, p.alpha, single_column(p.x).numbered_from(M.base),
       single_column(p.y).numbered_from(M.base)});
}

}  // namespace qel::spblas
