// The steps of the Gauss-Seidel kernels. A step along a row sums into one value and lets x lead;
// a step across one updates the entry's column and lets the value lead. Complex products are never
// conjugated, and are added or subtracted apart from their rounding.
#pragma once

#include "arith/wide_quotient.h"

namespace qel::sparse {

/// acc + v x[j], fused for real data.
template <class T>
QEL_INLINE T along(T acc, T v, T xj) {
  if constexpr (is_complex<T>)
    return acc + mul(xj, v);
  else
    return fma(v, xj, acc);
}

template <class T>
QEL_INLINE T less_along(T acc, T v, T xj) {
  if constexpr (is_complex<T>)
    return acc - mul(xj, v);
  else
    return fma(-v, xj, acc);
}

/// acc + v x[i], with the real product rounded first, as the scatters of the sweeps take it.
template <class T>
QEL_INLINE T across(T acc, T v, T xi) {
  return acc + mul(v, xi);
}

/// The same, fused for real data, as the product after the sweeps takes it.
template <class T>
QEL_INLINE T fused_across(T acc, T v, T xi) {
  if constexpr (is_complex<T>)
    return acc + mul(v, xi);
  else
    return fma(v, xi, acc);
}

template <class T>
QEL_INLINE T less_across(T acc, T v, T xi) {
  if constexpr (is_complex<T>)
    return acc - mul(v, xi);
  else
    return fma(-v, xi, acc);
}

/// alpha x: in c alpha leads, in z x.
template <class T>
QEL_INLINE T scale_start(T alpha, T x) {
  return is_complex<T> && !is_single<T> ? mul(x, alpha) : mul(alpha, x);
}

}  // namespace qel::sparse
