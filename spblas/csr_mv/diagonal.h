// Products with the diagonal of a matrix. A row is scanned to its end, a vector of columns at a
// time, because every entry on the diagonal counts. A row without one touches neither x nor y.
#pragma once

#include "qel/core/blas.h"
#include "spblas/csr_mv/product.h"

namespace qel::spblas {

/// A scalar rest goes straight into y.
template <class T, class I>
consteval sum_schedule diagonal_schedule(member m) {
  using enum sum_rest;
  const bool plain_one_based = m.base == 1 && m.op == operation::plain;
  if (!is_lp64<I>)
    return by_type<T>(masked_tail, masked_tail, plain_one_based ? scalar_tail : masked_tail,
                      sum_schedule{2, 2, scalar});
  return by_type<T>(masked_tail, sum_schedule{2, 2, plain_one_based ? into_first : in_turn},
                    masked_tail,
                    sum_schedule{4, 4, plain_one_based ? scalar : in_turn, /*in order*/ true});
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
