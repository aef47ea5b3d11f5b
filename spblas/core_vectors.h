// The core's vector routines on contiguous arrays, in the integer width I of the calling kernel.
#pragma once

#include "qel/core/blas.h"
#include "spblas/member.h"

namespace qel::spblas {

template <class I, class Wide, class Narrow>
constexpr auto by_width([[maybe_unused]] Wide wide, [[maybe_unused]] Narrow narrow) {
  if constexpr (!is_lp64<I>)
    return wide;
  else
    return narrow;
}

/// The sum of x[t] y[t], without conjugation.
template <class I, class T>
T core_dot(index length, const T* x, const T* y) {
  constexpr auto dot = by_width<I>(
      by_type<T>(qel_blas_sdot, qel_blas_ddot, qel_blas_cdotu, qel_blas_zdotu),
      by_type<T>(qel_blas_lp64_sdot, qel_blas_lp64_ddot, qel_blas_lp64_cdotu, qel_blas_lp64_zdotu));
  const I n = I(length), step = 1;
  if constexpr (is_complex<T>) {
    T sum;
    dot(&sum, &n, x, &step, y, &step);
    return sum;
  } else {
    return dot(&n, x, &step, y, &step);
  }
}

template <class I, class T>
void core_axpy(index length, T alpha, const T* x, T* y) {
  constexpr auto axpy =
      by_width<I>(by_type<T>(qel_blas_saxpy, qel_blas_daxpy, qel_blas_caxpy, qel_blas_zaxpy),
                  by_type<T>(qel_blas_lp64_saxpy, qel_blas_lp64_daxpy, qel_blas_lp64_caxpy,
                             qel_blas_lp64_zaxpy));
  const I n = I(length), step = 1;
  axpy(&n, &alpha, x, &step, y, &step);
}

}  // namespace qel::spblas
