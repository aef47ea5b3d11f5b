// Products with the diagonal of a matrix. A row is scanned to its end, a vector of columns at a
// time, because every entry on the diagonal counts. A row without one touches neither x nor y.
#pragma once

#include "qel/core/blas.h"
#include "spblas/csr_mv/product.h"
#include "support/policy_table.h"

namespace qel::spblas {

/// The sum of a row's diagonal entries: a scalar rest goes straight into y. No test holds these
/// rows bit for bit; CsrMv.RepeatedDiagonalEntriesAllCount (tests/spblas/csr_mv/products_test.cpp)
/// checks the values of rows with several diagonal entries.
struct diagonal_sum {
  std::string_view type, integers, base, op;
  sum_schedule sum;
};

namespace diagonal_rows {
using enum sum_rest;
// clang-format off
inline constexpr diagonal_sum sums[] = {
    // type  integers  base  op   sum
    {"s",    "*",      "*",  "*", masked_rest},
    {"d",    "ilp64",  "*",  "*", masked_rest},
    {"d",    "lp64",   "1",  "n", {2, 2, into_first}},
    {"d",    "lp64",   "*",  "*", {2, 2, in_turn}},
    {"c",    "ilp64",  "1",  "n", scalar_rest},
    {"c",    "*",      "*",  "*", masked_rest},
    {"z",    "ilp64",  "*",  "*", {2, 2, scalar}},
    {"z",    "lp64",   "1",  "n", {4, 4, scalar, /*in order*/ true}},
    {"z",    "lp64",   "*",  "*", {4, 4, in_turn, /*in order*/ true}},
};
// clang-format on
}  // namespace diagonal_rows

template <class T, class I>
consteval sum_schedule diagonal_schedule(member m) {
  const diagonal_sum row = member_row(diagonal_rows::sums, keys_of<T, I>(m));
  return row.sum;
}

template <sum_schedule Schedule, bool Conjugate, class T, class I>
void add_diagonal_rows(csr_product<T, I> p, index base) {
  // Each term is x (value alpha), but for alpha's lead in a scalar rest of single precision.
  constexpr lead rest_lead = is_single<T> ? lead::second : lead::first;
  const auto alphas = simd::broadcast(p.alpha);
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    const auto row = p.a.row(i);
    const column_band pivot{i + base, i + base + 1};
    bool found = false;
    const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
      const auto hits = pivot.lanes_of<T>(row.columns + k, lanes_in<T>(count));
      if (!any(hits)) return sum;
      found = true;
      const auto scaled = mul(conj_if<Conjugate>(simd::load(row.values + k, hits)), alphas);
      return select(hits, add_product(simd::broadcast(p.x[i]), scaled, sum), sum);
    };
    const auto add_scalar = [&](index k, T sum) QEL_LAMBDA {
      if (pivot.contains(row.columns[k])) {
        const T scaled = mul_led<rest_lead>(conj_if<Conjugate>(row.values[k]), p.alpha);
        p.y[i] = add_product(p.x[i], scaled, p.y[i]);
      }
      return sum;
    };
    const T sum = lane_sum<Schedule>(row.size, T{}, add_vector, add_scalar);
    if (found) p.y[i] += sum;
  }
}

template <class T, class I>
void core_axpy(const I* n, const T* alpha, const T* x, T* y) {
  constexpr I step = 1;
  if constexpr (is_lp64<I>)
    by_type<T>(qel_blas_lp64_saxpy, qel_blas_lp64_daxpy, qel_blas_lp64_caxpy, qel_blas_lp64_zaxpy)(
        n, alpha, x, &step, y, &step);
  else
    by_type<T>(qel_blas_saxpy, qel_blas_daxpy, qel_blas_caxpy, qel_blas_zaxpy)(n, alpha, x, &step,
                                                                               y, &step);
}

template <member M, class T, class I>
void diagonal_product(const I* m, index y_size, const T* alpha, const T* values, const I* columns,
                      const I* begins, const I* ends, const T* x, T* y, T beta) {
  scale_or_clear(y_size, beta, y);
  if constexpr (M.unit()) {
    core_axpy(m, alpha, x, y);
  } else {
    const range rows{0, *m};
    add_diagonal_rows<diagonal_schedule<T, I>(M), conjugates(M.op), T, I>(
        {rows, classic_csr(rows, values, columns, begins, ends), *alpha, beta, x, y}, M.base);
  }
}

}  // namespace qel::spblas
