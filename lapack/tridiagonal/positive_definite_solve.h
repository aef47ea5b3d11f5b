// A X = B for a symmetric (Hermitian) positive definite tridiagonal A = L D L^H (or U^H D U),
// with D in d and the off-diagonal of the unit bidiagonal factor in e: a forward pass with the
// factor, then a backward one that divides by D and couples each row to the one below it.
//
// With four or more right-hand sides the reciprocals of d are formed once, in memory from the
// core, and each row multiplies instead of dividing; the last bits then differ:
//   division   b(i) := b(i) / d(i) - e(i) b(i + 1), the quotient rounded, the product fused (real)
//   reciprocal b(i) := w(i) b(i) - e(i) b(i + 1), the product rounded, w(i) b(i) fused
// Complex columns outside the groups of four round w(i) b(i) first: single complex scales both
// parts, double complex multiplies by (w(i), 0) as a complex number.
#pragma once

#include "lapack/small/forms.h"
#include "qel/core/blas.h"
#include "qel/core/lapack.h"
#include "support/buffer.h"

namespace qel::lapack {

/// Which off-diagonal the factorization keeps: 1 the superdiagonal of U (A = U^H D U).
enum class bidiagonal { lower, upper };

/// x / r for a real r, part by part.
template <class T>
QEL_INLINE T divided(T x, real_t<T> r) {
  if constexpr (is_complex<T>)
    return {x.re / r, x.im / r};
  else
    return x / r;
}

template <class T>
void positive_definite_solve(bidiagonal factor, index n, index nrhs, const real_t<T>* d, const T* e,
                             T* b, index ldb) {
  using R = real_t<T>;
  if (n <= 0) return;
  if (n == 1) {
    const R scale = R(1) / d[0];
    by_type<T>(qel_blas_sscal, qel_blas_dscal, qel_blas_csscal, qel_blas_zdscal)(&nrhs, &scale, b,
                                                                                 &ldb);
    return;
  }
  if (nrhs <= 0) return;
  constexpr index group = 4;
  work_buffer<R> w;
  if (nrhs >= group) w = work_buffer<R>(n, 128);
  if (w)
    for (index i = 0; i < n; ++i) w[i] = R(1) / d[i];
  const index grouped = nrhs / group * group;
  // Forward with conj(e) under U^H D U, backward with conj(e) under L D L^H.
  const bool conjugate_forward = is_complex<T> && factor == bidiagonal::upper;
  const auto forward_term = [&](index i) { return conjugate_forward ? conj(e[i]) : e[i]; };
  const auto backward_term = [&](index i) { return conjugate_forward ? e[i] : conj(e[i]); };
  for (index j = 0; j < nrhs; ++j) {
    T* x = b + j * ldb;
    for (index i = 1; i < n; ++i) x[i] = minus_product(x[i], forward_term(i - 1), x[i - 1]);
    if (!w) {
      x[n - 1] = divided(x[n - 1], d[n - 1]);
      for (index i = n - 2; i >= 0; --i) {
        if constexpr (is_complex<T>)
          x[i] = divided(x[i], d[i]) - mul(backward_term(i), x[i + 1]);
        else
          x[i] = fnma(backward_term(i), x[i + 1], x[i] / d[i]);
      }
      continue;
    }
    const bool in_group = j < grouped;
    const auto scaled = [&](index i) -> T {
      if constexpr (std::is_same_v<T, cdouble>)
        if (!in_group) return mul(x[i], T{w[i], 0});
      return w[i] * x[i];
    };
    x[n - 1] = scaled(n - 1);
    for (index i = n - 2; i >= 0; --i) {
      const T t = mul(backward_term(i), x[i + 1]);
      if constexpr (is_complex<T>) {
        x[i] = in_group ? T{fms(w[i], x[i].re, t.re), fms(w[i], x[i].im, t.im)} : scaled(i) - t;
      } else {
        x[i] = fms(w[i], x[i], t);
      }
    }
  }
}

}  // namespace qel::lapack
