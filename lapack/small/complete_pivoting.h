// LU with complete pivoting, P A Q = L U, for the solvers of small systems that must not break
// down: the pivot of step i is the last entry of largest measure in the trailing block, in
// column-major order, and a pivot below smin = max(eps max|a|, smallest number / eps) is replaced
// by smin. Interchanges and the rank-1 updates go through the core's BLAS.
#pragma once

#include "lapack/small/lu_factor.h"
#include "qel/core/lapack.h"

namespace qel::lapack {

template <class T>
real_t<T> machine_constant(const char* what) {
  if constexpr (is_single<T>)
    return qel_lapack_slamch(what);
  else
    return qel_lapack_dlamch(what);
}

/// The modulus of a 1 x 1 matrix: in double for single complex, in 80 bits for double complex.
template <class T>
real_t<T> order_one_measure(T x) {
  if constexpr (std::is_same_v<T, cfloat>) {
    const double re = x.re, im = x.im;
    return float(std::sqrt(re * re + im * im));
  } else if constexpr (std::is_same_v<T, cdouble>) {
    const simd::extended re = x.re, im = x.im;
    return double(std::sqrt(re * re + im * im));
  } else {
    return std::abs(x);
  }
}

template <class T>
void swap_vectors(index n, T* x, index incx, T* y, index incy) {
  by_type<T>(qel_blas_sswap, qel_blas_dswap, qel_blas_cswap, qel_blas_zswap)(&n, x, &incx, y,
                                                                             &incy);
}

template <class T>
void rank_one_update(index m, index n, const T* x, const T* y, index incy, T* a, index lda) {
  const T alpha = negated(one<T>);  // (-1, -0) for complex types.
  const index step = 1;
  by_type<T>(qel_blas_sger, qel_blas_dger, qel_blas_cgeru, qel_blas_zgeru)(&m, &n, &alpha, x, &step,
                                                                           y, &incy, a, &lda);
}

/// Returns info: 0, or the last step whose pivot was replaced.
template <class T>
index complete_pivoting_lu(index n, matrix_view<T> a, index* ipiv, index* jpiv) {
  using R = real_t<T>;
  if (n <= 0) return 0;
  const R eps = machine_constant<T>("P");
  R smlnum = machine_constant<T>("S") / eps, bignum = 1 / smlnum;
  by_type<T>(qel_lapack_slabad, qel_lapack_dlabad, qel_lapack_slabad, qel_lapack_dlabad)(&smlnum,
                                                                                         &bignum);
  index info = 0;
  if (n == 1) {
    ipiv[0] = jpiv[0] = 1;
    if (order_one_measure(a(0, 0)) < smlnum) a(0, 0) = from_real<T>(smlnum), info = 1;
    return info;
  }
  R smin = 0;
  for (index i = 0; i + 1 < n; ++i) {
    // Should every entry be NaN, the diagonal stays the pivot.
    index ipv = i, jpv = i;
    R largest = 0;
    for (index jp = i; jp < n; ++jp)
      for (index ip = i; ip < n; ++ip)
        if (pivot_measure(a(ip, jp)) >= largest)
          largest = pivot_measure(a(ip, jp)), ipv = ip, jpv = jp;
    if (i == 0) smin = std::max(eps * largest, smlnum);
    if (ipv != i) swap_vectors(n, &a(ipv, 0), a.ld, &a(i, 0), a.ld);
    ipiv[i] = ipv + 1;
    if (jpv != i) swap_vectors(n, a.column(jpv), 1, a.column(i), 1);
    jpiv[i] = jpv + 1;
    if (pivot_measure(a(i, i)) < smin) a(i, i) = from_real<T>(smin), info = i + 1;
    T* column = a.column(i);
    if constexpr (is_complex<T>) {
      const scaled_complex_divisor<R> divisor(a(i, i));
      for (index r = i + 1; r < n; ++r) column[r] = column[r] / divisor;
    } else {
      for (index r = i + 1; r < n; ++r) column[r] = column[r] / a(i, i);
    }
    rank_one_update(n - i - 1, n - i - 1, column + i + 1, &a(i, i + 1), a.ld, &a(i + 1, i + 1),
                    a.ld);
  }
  if (pivot_measure(a(n - 1, n - 1)) < smin) a(n - 1, n - 1) = from_real<T>(smin), info = n;
  ipiv[n - 1] = jpiv[n - 1] = n;
  return info;
}

}  // namespace qel::lapack
