// A = L D L^T or U D U^T for a real symmetric matrix, with the pivoting of Bunch and Kaufman:
// D has blocks of order 1 and 2. Unblocked, with the searches, interchanges, rank-1 updates and
// scaling of order-1 steps through the core's BLAS; the rank-2 updates of order-2 steps are done
// here, each element as two fused steps.
#pragma once

#include "lapack/small/cholesky.h"

namespace qel::lapack {

template <class R>
struct bunch_kaufman {
  static constexpr R alpha = R(0.6403882032022076);  // (1 + sqrt(17)) / 8

  static index largest(index n, const R* x, index step) {  // 1-based
    return by_type<R>(qel_blas_isamax, qel_blas_idamax, nullptr, nullptr)(&n, x, &step);
  }
  static void swap(index n, R* x, index incx, R* y, index incy) {
    by_type<R>(qel_blas_sswap, qel_blas_dswap, nullptr, nullptr)(&n, x, &incx, y, &incy);
  }
  static void rank_one(const char* uplo, index n, R alpha_, R* x, R* a, index lda) {
    const index step = 1;
    by_type<R>(qel_blas_ssyr, qel_blas_dsyr, nullptr, nullptr)(uplo, &n, &alpha_, x, &step, a, &lda,
                                                               1);
  }
  static void scale(index n, R r, R* x) {
    const index step = 1;
    by_type<R>(qel_blas_sscal, qel_blas_dscal, nullptr, nullptr)(&n, &r, x, &step);
  }
};

template <class R>
QEL_INLINE R larger_of(R x, R y) {
  return x > y ? x : y;
}

/// Returns info: 0, or the first column met whose diagonal and rest are all zero.
template <triangle Triangle, class R>
index symmetric_indefinite_factor(const char* uplo, index n, matrix_view<R> a, index* ipiv) {
  using bk = bunch_kaufman<R>;
  constexpr bool lower = Triangle == triangle::lower;
  index info = 0;
  for (index k = lower ? 0 : n - 1; lower ? k < n : k >= 0;) {
    index kstep = 1, kp, imax = k;
    const R absakk = std::abs(a(k, k));
    R colmax = 0;
    if (lower ? k < n - 1 : k > 0) {
      imax = lower ? k + bk::largest(n - 1 - k, &a(k + 1, k), 1) : bk::largest(k, &a(0, k), 1) - 1;
      colmax = std::abs(a(imax, k));
    }
    if (larger_of(absakk, colmax) == 0) {
      if (info == 0) info = k + 1;
      ipiv[k] = k + 1;
      k += lower ? 1 : -1;
      continue;
    }
    if (absakk >= bk::alpha * colmax) {
      kp = k;
    } else {
      index jmax = lower ? k - 1 + bk::largest(imax - k, &a(imax, k), a.ld)
                         : imax + bk::largest(k - imax, &a(imax, imax + 1), a.ld);
      R rowmax = std::abs(a(imax, jmax));
      if (lower ? imax < n - 1 : imax > 0) {
        jmax = lower ? imax + bk::largest(n - 1 - imax, &a(imax + 1, imax), 1)
                     : bk::largest(imax, &a(0, imax), 1) - 1;
        rowmax = larger_of(rowmax, std::abs(a(jmax, imax)));
      }
      if (absakk >= (bk::alpha * colmax) * (colmax / rowmax)) {
        kp = k;
      } else {
        kp = imax;
        if (!(std::abs(a(imax, imax)) >= bk::alpha * rowmax)) kstep = 2;
      }
    }
    const index kk = lower ? k + kstep - 1 : k - kstep + 1;
    if (kp != kk) {
      if (lower) {
        if (kp < n - 1) bk::swap(n - 1 - kp, &a(kp + 1, kk), 1, &a(kp + 1, kp), 1);
        bk::swap(kp - kk - 1, &a(kk + 1, kk), 1, &a(kp, kk + 1), a.ld);
      } else {
        bk::swap(kp, &a(0, kk), 1, &a(0, kp), 1);
        bk::swap(kk - kp - 1, &a(kp + 1, kk), 1, &a(kp, kp + 1), a.ld);
      }
      std::swap(a(kk, kk), a(kp, kp));
      if (kstep == 2) std::swap(lower ? a(k + 1, k) : a(k - 1, k), a(kp, k));
    }
    if (kstep == 1) {
      if (!lower || k < n - 1) {
        const R r = 1 / a(k, k);
        const index count = lower ? n - 1 - k : k;
        R* x = lower ? &a(k + 1, k) : &a(0, k);
        bk::rank_one(uplo, count, -r, x, lower ? &a(k + 1, k + 1) : &a(0, 0), a.ld);
        bk::scale(count, r, x);
      }
      ipiv[k] = kp + 1;
    } else {
      // The block on rows (k, k + 1) or (k - 1, k): p the other row, d its off-diagonal entry.
      const index p = lower ? k + 1 : k - 1;
      if (lower ? k < n - 2 : k > 1) {
        const R d = a(p, k), dp = a(p, p) / d, dk = a(k, k) / d;
        const R t = 1 / fma(dp, dk, R(-1)), scale = t / d;
        const auto update = [&](index j) {
          const R wk = scale * fma(dp, a(j, k), -a(j, p));
          const R wp = scale * fma(dk, a(j, p), -a(j, k));
          const index begin = lower ? j : 0, end = lower ? n : j + 1;
          for (index i = begin; i < end; ++i)
            a(i, j) = fma(-a(i, p), wp, fma(-a(i, k), wk, a(i, j)));
          a(j, k) = wk, a(j, p) = wp;
        };
        if (lower)
          for (index j = k + 2; j < n; ++j) update(j);
        else
          for (index j = k - 2; j >= 0; --j) update(j);
      }
      ipiv[k] = ipiv[p] = -(kp + 1);
    }
    k += lower ? kstep : -kstep;
  }
  return info;
}

}  // namespace qel::lapack
