// Transposed products, general or triangular: each entry (i, j) of A adds a multiple of B's row i
// to C's row j. The mirror image of a skew matrix is added in the same way.
#pragma once

#include "spblas/csr_mm/product.h"

namespace qel::spblas {

enum class alpha_on {
  dense,                ///< value (alpha B)
  values,               ///< (value alpha) B
  values_leading_rest,  ///< The same, but alpha leads after the row's last whole vector.
};

/// The value of entry k times alpha.
template <alpha_on Place, class T, class I>
QEL_INLINE T scaled_value(sparse_row<T, I> row, index k, T value, T alpha) {
  const bool in_rest = k >= (row.size & -simd::vec<T>::lanes);
  return Place == alpha_on::values_leading_rest && in_rest ? mul(alpha, value) : mul(value, alpha);
}

struct scatter_policy {
  bool conjugate = false;
  alpha_on alpha = alpha_on::dense;
  lead leader = lead::first;  ///< Of value times B.
};

/// Adds entry k times `factor` to the strip of c in the row that the entry's column names.
template <scatter_policy Policy, class T, class I, class Strip, class Value>
QEL_INLINE void scatter_entry(sparse_row<T, I> row, index k, T alpha, Value factor,
                              dense_slice<T> c, index j, Strip strip) {
  T value = conj_if<Policy.conjugate>(row.values[k]);
  if constexpr (Policy.alpha != alpha_on::dense)
    value = scaled_value<Policy.alpha>(row, k, value, alpha);
  add_to_strip<Policy.leader>(c, row.columns[k], j, strip, value, factor);
}

template <scatter_policy Policy, class T, class I>
void add_transposed(csr_mm<T, I> p) {
  constexpr bool scales_b = Policy.alpha == alpha_on::dense;
  constexpr bool fuses_unit = is_lp64<I> || !scales_b;
  p.for_each_strip([&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
    const column_band used = p.band(pivot);
    const auto b = p.b.load(pivot, j, strip);
    const auto factor = scales_b ? mul_led<scalar_lead<T>>(spread(p.alpha, strip), b) : b;
    for (index k = 0; k < row.size; ++k)
      if (used.contains(row.columns[k]))
        scatter_entry<Policy>(row, k, p.alpha, factor, p.c, j, strip);
    if (!p.kind.unit()) return;
    if constexpr (fuses_unit)
      add_to_strip<scalar_lead<T>>(p.c, pivot, j, strip, p.alpha, b);
    else
      p.c.store(pivot, j, strip, p.c.load(pivot, j, strip) + factor);
  });
}

template <member M, class T, class I>
void transposed_matrix_product(const mm_arguments<T, I>& args) {
  scale_and_add(M, args, add_transposed<scatter_policy{conjugates(M.op)}, T, I>);
}

}  // namespace qel::spblas
