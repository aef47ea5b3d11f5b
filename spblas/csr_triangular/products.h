// Products of a triangular matrix with a vector.
#pragma once

#include "spblas/csr_mm/transposed.h"

namespace qel::spblas {

template <class T, class I>
consteval dot_order triangle_order(member m) {
  using enum sum_rest;
  using schedule = sum_schedule;
  constexpr bool lp64 = is_lp64<I>;
  const bool conjugate = conjugates(m.op);
  return {
      .sum = by_type<T>(
          schedule{lp64 ? 4 : 2, 2, into_merged}, schedule{4, 2, lp64 ? in_turn : into_merged},
          lp64 && m.base == 0 && m.unit() ? schedule{4, 2, in_turn} : schedule{4, 1, into_first},
          schedule{lp64 || (m.base == 1 && conjugate) ? 4 : 8, 2,
                   m.base == 0 && !conjugate ? in_turn : scalar}),
      .conjugate = conjugate,
      .in_blocks = conjugate ? lead::second : lead::first,
      .in_rest = lead::second};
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
