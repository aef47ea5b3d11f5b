// Products with a symmetric, Hermitian or skew matrix, of which one triangle is stored. In one pass
// over a row, each entry of the triangle adds to the row's sum and, mirrored, to y at its column.
#pragma once

#include "spblas/csr_mv/mirror_policy.h"
#include "spblas/csr_mv/product.h"

namespace qel::spblas {

/// Returns the row's sum, and adds each off-diagonal value times `factor` to y at its column.
/// `pivot` is the column number of the diagonal.
template <mirror_policy Policy, class T, class I>
QEL_INLINE T mirror_row(sparse_row<T, I> row, triangle part, index pivot, T factor, const T* x,
                        T* y) {
  constexpr bool stored = Policy.diag == diagonal_term::stored;
  constexpr dot_order direct = Policy.direct;
  const column_band used = triangle_band(part, pivot, stored);

  const auto mirror = [&](index k, bool in_rest) QEL_LAMBDA {
    const T value = conj_if<Policy.conjugate_mirror>(row.values[k]);
    T& target = y[row.columns[k]];
    target = in_rest ? add_product_led<Policy.mirror_rest_lead>(value, factor, target)
                     : add_product(value, factor, target);
  };
  const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const bool partial = lanes_in<T>(count) < simd::vec<T>::lanes;
    return add_lane_products<direct>(row.from(k), count, x, used, sum, [&](index lane) QEL_LAMBDA {
      if (!stored || row.columns[k + lane] != pivot) mirror(k + lane, partial);
    });
  };
  const auto add_scalar = [&](index k, T sum) QEL_LAMBDA {
    const index column = row.columns[k];
    if (!used.contains(column)) return sum;
    const T value = conj_if<direct.conjugate>(row.values[k]);
    if (stored && column == pivot) return add_product(x[column], value, sum);
    mirror(k, true);
    return add_product_led<direct.in_rest>(value, x[column], sum);
  };
  const T start = Policy.diag == diagonal_term::unit_in_sum ? x[pivot] : T{};
  return lane_sum<direct.sum>(row.size, start, add_vector, add_scalar);
}

/// x and y start at row number `first_row`, counted from 0.
template <mirror_policy Policy, class T, class I>
void mirror_rows(csr_product<T, I> p, triangle part, index base, index first_row) {
  const T* x = numbered_from(base + first_row, p.x);
  T* y = numbered_from(base + first_row, p.y);
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    const auto row = p.a.row(i);
    prefetch_beyond(row.values, row.columns);
    const index pivot = i + base;
    const T scaled_x = Policy.x_leads_short_rows && row.size < simd::vec<T>::lanes
                           ? mul(x[pivot], p.alpha)
                           : mul_led<scalar_lead<T>>(p.alpha, x[pivot]);
    const T sum =
        mirror_row<Policy>(row, part, pivot, Policy.negate_mirror ? -scaled_x : scaled_x, x, y);

    T result = add_product_led<scalar_lead<T>>(p.alpha, sum, y[pivot]);
    if (Policy.diag == diagonal_term::unit_added) result += scaled_x;
    if (Policy.diag == diagonal_term::unit_fused) result = add_product(p.alpha, x[pivot], result);
    y[pivot] = result;
  }
}

template <member M, class T, class I>
void mirrored_product(const csr_product<T, I>& p, const I* y_size) {
  scale_or_clear(*y_size, p.beta, p.y);
  mirror_rows<mirror_policy_of<T, I>(M)>(p, M.part, M.base,
                                         is_slice_relative(M) ? p.rows.begin : 0);
}

/// y += A x over a whole symmetric matrix, whose diagonal entries stand at the end of their rows
/// that faces the other triangle. No other column is tested.
template <class I>
void add_symmetric_product(triangle part, index order, csr_view<double, I> a, index base,
                           const double* x, double* y) {
  constexpr dot_order order_of_sum{.sum = {4, 2, sum_rest::into_first}};
  x = numbered_from(base, x);
  y = numbered_from(base, y);
  for (index i = 0; i < order; ++i) {
    auto row = a.row(i);
    const index pivot = i + base, place = part == triangle::lower ? row.size - 1 : 0;
    const double factor = row.size > 0 ? x[pivot] : 0;
    if (row.size > 0 && row.columns[place] == pivot) {
      y[pivot] = fma(row.values[place], factor, y[pivot]);
      row = part == triangle::lower ? row.first(place) : row.from(1);
    }
    const double sum = row_dot<order_of_sum>(row, x, every_column{}, 0.0, [&](index k) QEL_LAMBDA {
      y[row.columns[k]] = fma(row.values[k], factor, y[row.columns[k]]);
    });
    y[pivot] += sum;
  }
}

}  // namespace qel::spblas

#define QEL_DEFINE_MIRRORED(name, T, I) QEL_DEFINE_CSR_MV(mirrored_product, name, T, I)
