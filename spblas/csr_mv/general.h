// Products with a general matrix: a dot product for each row, or, transposed, a scattered update.
#pragma once

#include "spblas/csr_mv/product.h"
#include "support/policy_table.h"
#include "support/row_products.h"

namespace qel::spblas {

/// A row's sum in the members that gather. CsrMv.RowSumsKeepTheirOrder
/// (tests/spblas/csr_mv/products_test.cpp) holds each row below in a member of it, and
/// CsrMv.TwinsGiveTheSameBits that member's twins of the other base and width. A masked rest goes
/// into the lanes in one step, so that a row shorter than a vector is its products folded, and
/// doubles take `short_dot` there; a scalar one is summed from zero and added after the fold.
struct general_sum {
  std::string_view type, integers, base;
  sum_schedule sum;
};

// clang-format off
inline constexpr general_sum general_sums[] = {
    // type  integers  base  sum
    {"s",    "*",      "*",  masked_rest},
    {"d",    "lp64",   "0",  masked_rest},
    {"dcz",  "*",      "*",  scalar_rest},
};
// clang-format on

template <class T, class I>
consteval dot_order general_order(member m) {
  const general_sum row = member_row(general_sums, keys_of<T, I>(m));
  return x_led_order(row.sum, conjugates(m.op));
}

template <dot_order Order, class T, class I>
void gather_rows(csr_product<T, I> p, index base) {
  update_rows<row_products{.order = Order, .scalars = scalar_lead<T>}>(
      p.rows, [&](index i) QEL_LAMBDA { return p.a.row(i); }, numbered_from(base, p.x), p.alpha,
      p.beta, p.y);
}

template <bool Conjugate, class T, class I>
void scatter_rows(csr_product<T, I> p, index base) {
  T* y = numbered_from(base, p.y);
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    const auto row = p.a.row(i);
    prefetch_beyond(row.values, row.columns);
    row_scatter<Conjugate>(row, mul(p.alpha, p.x[i]), y);
  }
}

template <member M, class T, class I>
void general_product(const csr_product<T, I>& p, [[maybe_unused]] const I* y_size) {
  if constexpr (transposes(M.op)) {
    scale_or_clear<lead::first>(*y_size, p.beta, p.y);
    scatter_rows<conjugates(M.op)>(p, M.base);
  } else {
    gather_rows<general_order<T, I>(M)>(p, M.base);
  }
}

/// The row's sum in groups of four entries, each a fused chain that starts at its second entry.
template <class I>
double grouped_dot(sparse_row<double, I> row, const double* x) {
  const auto add = [&](index k, double sum) { return fma(row.values[k], x[row.columns[k]], sum); };
  const auto pair = [&](index k) { return add(k, row.values[k + 1] * x[row.columns[k + 1]]); };
  double sum = 0;
  index k = 0;
  for (; k + 4 <= row.size; k += 4) sum += add(k + 3, add(k + 2, pair(k)));
  switch (row.size - k) {
    case 3: return sum + add(k + 2, pair(k));
    case 2: return sum + pair(k);
    case 1: return add(k, sum);
    default: return sum;
  }
}

/// y := A x, one-based.
template <class I>
void plain_product(range rows, csr_view<double, I> a, const double* x, double* y) {
  for (index i = rows.begin; i < rows.end; ++i) y[i] = grouped_dot(a.row(i), numbered_from(1, x));
}

}  // namespace qel::spblas
