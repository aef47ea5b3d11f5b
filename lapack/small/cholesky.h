// Cholesky factorization of one small Hermitian positive definite matrix, A = L L^H or U^H U,
// left-looking: column (row) j is finished from the ones before it, then divided by its diagonal.
//
// Step j: d = a_jj - sum |f_jk|^2 over the finished part of row (column) j; unless d > 0 the step
// stores (d, 0), reports j and stops, with nothing after it touched. Otherwise a_jj = sqrt(d) and
// the rest of the column (row) is multiplied by 1 / sqrt(d). Only the real part of a diagonal entry
// is read, and a reached diagonal entry leaves with imaginary part 0.
//
// Two families: the drivers of their own, with refined square roots and mantissa reciprocals, and
// those that leave the sums, the products and the scaling to the core's BLAS.
#pragma once

#include "lapack/small/forms.h"
#include "qel/core/blas.h"
#include "qel/core/lapack.h"

namespace qel::lapack {

enum class triangle { lower, upper };

/// sqrt(x) for x > 0 from the reciprocal square root: single precision by one correction after
/// scaling by 2^50 below 0.5, double precision by a Newton step and a correction after 2^108.
template <class R>
QEL_INLINE R cholesky_sqrt(R x) {
  if constexpr (is_single<R>) {
    return refined_sqrt(x);
  } else {
    const bool small = x < 0.5;
    const R big = small ? x * 0x1p108 : x;
    const R y = simd::approx_rsqrt(big);
    R g = big * y, h = y / 2;
    const R e = fnma(g, h, R(0.5));
    g = fma(g, e, g), h = fma(h, e, h);
    const R root = fma(h, fnma(g, g, big), g);
    if (std::isinf(x)) return x;
    return small ? root * 0x1p-54 : root;
  }
}

/// |x|^2 subtracted from d: im^2 rounded, re^2 fused onto it, then the difference rounded.
template <class T>
QEL_INLINE real_t<T> minus_square(real_t<T> d, T x) {
  if constexpr (is_complex<T>)
    return d - fma(x.re, x.re, x.im * x.im);
  else
    return fnma(x, x, d);
}

/// a - l conj(m), as four fused steps per element.
template <class T>
QEL_INLINE T minus_product_conj(T a, T l, T m) {
  if constexpr (is_complex<T>) {
    real_t<T> re = fnma(l.re, m.re, a.re), im = a.im;
    re = fnma(m.im, l.im, re);
    im = fma(l.re, m.im, im);
    im = fnma(m.re, l.im, im);
    return {re, im};
  } else {
    return fnma(l, m, a);
  }
}

/// a - conj(m) l: the real part of conj(m) l fused onto m.im l.im, the imaginary part onto
/// -(m.re l.im), each then subtracted from a with a rounding of its own.
template <class T>
QEL_INLINE T minus_conj_product(T a, T m, T l) {
  if constexpr (is_complex<T>)
    return {a.re - fma(m.re, l.re, m.im * l.im), a.im + fma(m.im, l.re, -(m.re * l.im))};
  else
    return fnma(l, m, a);
}

/// The lower triangle of a real matrix, column j finished at once in vectors down the rows j to
/// n - 1, the diagonal in the first lane: each entry takes its k terms in increasing order, as
/// the loop of `cholesky` gives them, but kept in a register until the column is done.
template <class T>
index cholesky_lower_in_vectors(index n, matrix_view<T> a) {
  using V = vec<T>;
  constexpr index lanes = V::lanes, group = 4;
  for (index j = 0; j < n; ++j) {
    T root{}, reciprocal{};
    for (index top = j; top < n; top += group * lanes) {
      const index rows = min(n - top, group * lanes);
      // Every index of sum is a constant once the loops over g are unrolled, so that the sums
      // stay in registers.
      V sum[group];
      const auto kept = [&](index g) { return simd::up_to<T>(rows - g * lanes); };
      QEL_UNROLL for (index g = 0; g < group; ++g) sum[g] =
          simd::load(&a(top + g * lanes, j), kept(g));
      for (index k = 0; k < j; ++k) {
        const V m(a(j, k));
        const T* column = &a(top, k);
        QEL_UNROLL for (index g = 0; g < group; ++g) if (g == 0 || rows > g * lanes) sum[g] =
            fnma(simd::load(column + g * lanes, kept(g)), m, sum[g]);
      }
      if (top == j) {
        const T d = sum[0][0];
        if (!(d > 0)) {
          a(j, j) = d;
          return j + 1;
        }
        root = cholesky_sqrt(d);
        reciprocal = scaled_mantissa_divide(T(1), root);
      }
      const V r(reciprocal);
      QEL_UNROLL for (index g = 0; g < group; ++g) {
        if (g > 0 && rows <= g * lanes) break;
        V column = sum[g] * r;
        if (top == j && g == 0) column = select(simd::first<T>(1), V(root), column);
        simd::store(&a(top + g * lanes, j), column, kept(g));
      }
    }
  }
  return 0;
}

/// Returns info: 0, or the failing step. The order 2 of double precision divides its one
/// off-diagonal entry by a mantissa quotient instead of multiplying by the reciprocal.
template <triangle Triangle, class T>
index cholesky(index n, matrix_view<T> a) {
  // The vectors pay off once a column has more rows than one or two of them hold (timed: even
  // at 16, twice as fast at 32).
  constexpr index smallest_in_vectors = 17;
  if constexpr (!is_complex<T> && Triangle == triangle::lower)
    if (n >= smallest_in_vectors) return cholesky_lower_in_vectors(n, a);
  using R = real_t<T>;
  // f(j, k), k < j: an entry of step k in the row (column) of step j.
  const auto f = [&](index j, index k) -> T& {
    return Triangle == triangle::lower ? a(j, k) : a(k, j);
  };
  for (index j = 0; j < n; ++j) {
    R d = real_part(a(j, j));
    for (index k = 0; k < j; ++k) d = minus_square(d, f(j, k));
    if (!(d > 0)) {
      a(j, j) = from_real<T>(d);
      return j + 1;
    }
    const R root = cholesky_sqrt(d);
    a(j, j) = from_real<T>(root);
    if (j + 1 == n) break;
    for (index k = 0; k < j; ++k)
      for (index i = j + 1; i < n; ++i)
        f(i, j) = Triangle == triangle::lower ? minus_product_conj(f(i, j), f(i, k), f(j, k))
                                              : minus_conj_product(f(i, j), f(j, k), f(i, k));
    if constexpr (std::is_same_v<T, double>) {
      if (n == 2) {
        f(1, 0) = scaled_mantissa_divide(f(1, 0), root);
        continue;
      }
    }
    const R reciprocal = scaled_mantissa_divide(R(1), root);
    // Double complex multiplies by 1 / (root + 0i), whose imaginary part is -0.
    T r = from_real<T>(reciprocal);
    if constexpr (std::is_same_v<T, cdouble>) r.im = -0.0;
    for (index i = j + 1; i < n; ++i) f(i, j) = mul(f(i, j), r);
  }
  return 0;
}

template <class T>
void potrf_small(const char* uplo, index n, T* a, index lda, index* info) {
  *info = 0;
  if (n <= 0) return;
  const matrix_view<T> m{a, lda};
  *info = char(*uplo & ~0x20) == 'U' ? cholesky<triangle::upper>(n, m)
                                     : cholesky<triangle::lower>(n, m);
}

/// The Cholesky factorization through the core's BLAS. info is written only on failure.
template <triangle Triangle, class T>
void potrf_by_blas(index n, T* a, index lda, index* info) {
  using R = real_t<T>;
  const matrix_view<T> m{a, lda};
  const index row_step = Triangle == triangle::lower ? lda : 1;  // Along the finished part.
  const index across = Triangle == triangle::lower ? 1 : lda;    // Along the rest of step j.
  const T minus_one = negated(one<T>), plus_one = one<T>;
  for (index j = 0; j < n; ++j) {
    T* finished = Triangle == triangle::lower ? &m(j, 0) : &m(0, j);
    const index count = j;
    R s;
    if constexpr (is_complex<T>) {
      T dot;
      by_type<T>(nullptr, nullptr, qel_blas_cdotc, qel_blas_zdotc)(&dot, &count, finished,
                                                                   &row_step, finished, &row_step);
      s = dot.re;
    } else {
      s = by_type<T>(qel_blas_sdot, qel_blas_ddot, nullptr, nullptr)(&count, finished, &row_step,
                                                                     finished, &row_step);
    }
    const R d = real_part(m(j, j)) - s;
    if (!(d > 0)) {
      m(j, j) = from_real<T>(d);
      *info = j + 1;
      return;
    }
    const R root = std::sqrt(d);
    m(j, j) = from_real<T>(root);
    if (j + 1 == n) return;
    const index rest = n - j - 1;
    const auto flip = [&] {
      if constexpr (is_complex<T>)
        for (index k = 0; k < count; ++k) finished[k * row_step] = conj(finished[k * row_step]);
    };
    flip();
    const auto gemv = by_type<T>(qel_blas_sgemv, qel_blas_dgemv, qel_blas_cgemv, qel_blas_zgemv);
    if constexpr (Triangle == triangle::lower)
      gemv("No transpose", &rest, &count, &minus_one, &m(j + 1, 0), &lda, finished, &row_step,
           &plus_one, &m(j + 1, j), &across, 12);
    else
      gemv("Transpose", &count, &rest, &minus_one, &m(0, j + 1), &lda, finished, &row_step,
           &plus_one, &m(j, j + 1), &across, 9);
    flip();
    const R scale = R(1) / root;
    T* tail = Triangle == triangle::lower ? &m(j + 1, j) : &m(j, j + 1);
    by_type<T>(qel_blas_sscal, qel_blas_dscal, qel_blas_csscal, qel_blas_zdscal)(&rest, &scale,
                                                                                 tail, &across);
  }
}

}  // namespace qel::lapack
