// The merge step of the divide-and-conquer bidiagonal SVD: the k roots of the deflated secular
// problem, the singular vectors of the modified diagonal matrix built from the root finder's
// differences, and their products with the sub-problems' vectors on the blocks that the column
// groups leave nonzero.
#pragma once

#include <cstring>

#include "lapack/secular/secular_root.h"
#include "qel/core/blas.h"
#include "qel/core/gemm.h"
#include "qel/core/services.h"
#include "simd/gather.h"
#include "support/view.h"

namespace qel::lapack {

/// |a| with the sign of b, except that under a negative b a zero a keeps its own sign and a NaN a
/// has its sign bit flipped; a NaN b counts as positive.
template <class R>
QEL_INLINE R sign_transfer(R a, R b) {
  if (b < 0) return a <= 0 ? a : -a;
  return std::abs(a);
}

// The core's services, by type.
QEL_INLINE void copy(index n, const float* x, index incx, float* y, index incy) {
  qel_blas_scopy(&n, x, &incx, y, &incy);
}
QEL_INLINE void copy(index n, const double* x, index incx, double* y, index incy) {
  qel_blas_dcopy(&n, x, &incx, y, &incy);
}
QEL_INLINE float norm2(index n, const float* x) {
  const index one = 1;
  return qel_blas_xsnrm2(&n, x, &one);
}
QEL_INLINE double norm2(index n, const double* x) {
  const index one = 1;
  return qel_blas_xdnrm2(&n, x, &one);
}
QEL_INLINE float stored_sum(float a, float b) { return qel_lapack_slamc3(&a, &b); }
QEL_INLINE double stored_sum(double a, double b) { return qel_lapack_dlamc3(&a, &b); }
QEL_INLINE void scale_by_quotient(const float* from, index k, float* z, index* info) {
  const index zero = 0, one = 1;
  const float to = 1;
  qel_lapack_slascl("G", &zero, &zero, from, &to, &k, &one, z, &k, info, 1);
}
QEL_INLINE void scale_by_quotient(const double* from, index k, double* z, index* info) {
  const index zero = 0, one = 1;
  const double to = 1;
  qel_lapack_dlascl("G", &zero, &zero, from, &to, &k, &one, z, &k, info, 1);
}
QEL_INLINE void copy_matrix(index m, index n, const float* a, index lda, float* b, index ldb) {
  qel_lapack_xslacpy("F", &m, &n, a, &lda, b, &ldb, 1);
}
QEL_INLINE void copy_matrix(index m, index n, const double* a, index lda, double* b, index ldb) {
  qel_lapack_xdlacpy("F", &m, &n, a, &lda, b, &ldb, 1);
}
/// C := A B + beta C for an m x n result with inner dimension k.
QEL_INLINE void product(index m, index n, index k, const float* a, index lda, const float* b,
                        index ldb, float beta, float* c, index ldc) {
  const float one = 1;
  qel_blas_sgemm("N", "N", &m, &n, &k, &one, a, &lda, b, &ldb, &beta, c, &ldc);
}
QEL_INLINE void product(index m, index n, index k, const double* a, index lda, const double* b,
                        index ldb, double beta, double* c, index ldc) {
  const double one = 1;
  qel_blas_dgemm("N", "N", &m, &n, &k, &one, a, &lda, b, &ldb, &beta, c, &ldc);
}

/// The rows idxc(j) - 1 of a column for the lanes j, j + 1, ... (idxc counts from 1).
struct permuted_rows {
  const index* idxc;
  QEL_INLINE index operator[](int lane) const { return idxc[lane] - 1; }
};
/// The positions of one row's entries in the columns j, j + 1, ... of a matrix.
struct row_entries {
  index ld;
  QEL_INLINE index operator[](int lane) const { return lane * ld; }
};

struct merge_shape {
  index nl, nr, sqre, k;
  index n() const { return nl + nr + 1; }
  index m() const { return n() + sqre; }
};

/// The error position of the merge step's arguments, or 0.
inline index merge_argument_error(const merge_shape& s, index ldq, index ldu, index ldu2,
                                  index ldvt, index ldvt2) {
  index info = 0;
  if (s.nl < 1)
    info = -1;
  else if (s.nr < 1)
    info = -2;
  else if (s.sqre != 0 && s.sqre != 1)
    info = -3;
  // The size and leading dimensions are checked apart, and a failure among them takes precedence.
  // n and m are compared as they are, also where their sums would not fit in an index.
  using wide = __int128;
  const wide n = wide{s.nl} + s.nr + 1, m = n + s.sqre;
  if (s.k < 1 || s.k > n)
    info = -4;
  else if (ldq < s.k)
    info = -7;
  else if (ldu < n)
    info = -10;
  else if (ldu2 < n)
    info = -12;
  else if (ldvt < m)
    info = -14;
  else if (ldvt2 < m)
    info = -16;
  return info;
}

template <class R>
struct merge_arrays {
  R* d;
  matrix_view<R> q;
  R* dsigma;
  matrix_view<R> u;
  matrix_view<const R> u2;
  matrix_view<R> vt;
  matrix_view<R> vt2;
  const index* idxc;
  const index* ctot;
  R* z;
};

template <class R>
index merge_secular(const merge_shape& s, const merge_arrays<R>& a) {
  const index k = s.k, n = s.n(), m = s.m(), nl = s.nl, nlp1 = nl + 1, nlp2 = nl + 2;
  R* const q = a.q.data;
  R* const u = a.u.data;
  R* const vt = a.vt.data;
  R* const vt2 = a.vt2.data;
  const R* const u2 = a.u2.data;
  const index ldq = a.q.ld, ldu = a.u.ld, ldu2 = a.u2.ld, ldvt = a.vt.ld, ldvt2 = a.vt2.ld;
  const index *idxc = a.idxc, *ctot = a.ctot;
  R *dsigma = a.dsigma, *z = a.z;

  if (k == 1) {
    a.d[0] = std::abs(z[0]);
    copy(m, vt2, ldvt2, vt, ldvt);
    if (z[0] > 0) {
      copy(n, u2, 1, u, 1);
    } else {
      sweep<R, 2>(0, n, [&](index r, auto lanes) QEL_LAMBDA {
        simd::store(u + r, -simd::load(u2 + r, lanes), lanes);
      });
    }
    return 0;
  }

  // Twice a pole less the pole, with the sum stored first, clears the pole's last bits where the
  // doubling would round them off.
  for (index r = 0; r < k; ++r) dsigma[r] = stored_sum(dsigma[r], dsigma[r]) - dsigma[r];

  copy(k, z, 1, q, 1);
  R rho = norm2(k, z);
  index info = 0;
  scale_by_quotient(&rho, k, z, &info);
  rho = rho * rho;

  for (index j = 0; j < k; ++j) {
    info = secular_root(k, j + 1, dsigma, z, u + j * ldu, rho, a.d + j, vt + j * ldvt);
    if (info != 0) return info;
  }

  // The vector z for which the computed roots are exact.
  for (index r = 0; r < k; ++r) {
    R zr = u[r + (k - 1) * ldu] * vt[r + (k - 1) * ldvt];
    for (index j = 0; j < r; ++j)
      zr = zr * ((u[r + j * ldu] * vt[r + j * ldvt] / (dsigma[r] - dsigma[j])) /
                 (dsigma[r] + dsigma[j]));
    for (index j = r; j < k - 1; ++j)
      zr = zr * ((u[r + j * ldu] * vt[r + j * ldvt] / (dsigma[r] - dsigma[j + 1])) /
                 (dsigma[r] + dsigma[j + 1]));
    z[r] = sign_transfer(std::sqrt(std::abs(zr)), q[r]);
  }

  // The left vectors of the modified matrix into q, rows permuted by idxc.
  for (index i = 0; i < k; ++i) {
    R *ui = u + i * ldu, *vti = vt + i * ldvt;
    vti[0] = (z[0] / ui[0]) / vti[0];
    ui[0] = -1;
    sweep<R, 2>(1, k, [&](index j, auto lanes) QEL_LAMBDA {
      const vec<R> v =
          (simd::load(z + j, lanes) / simd::load(ui + j, lanes)) / simd::load(vti + j, lanes);
      simd::store(vti + j, v, lanes);
      simd::store(ui + j, v * simd::load(dsigma + j, lanes), lanes);
    });
    const R size = norm2(k, ui);
    const vec<R> sizes = simd::broadcast(size);
    R* qi = q + i * ldq;
    qi[0] = ui[0] / size;
    sweep<R, 2>(1, k, [&](index j, auto lanes) QEL_LAMBDA {
      simd::store(qi + j, simd::gather(ui, permuted_rows{idxc + j}, lanes) / sizes, lanes);
    });
  }

  const index kt3 = 2 + ctot[0] + ctot[1];  // the first dense column, from 1
  if (k == 2) {
    product(n, k, k, u2, ldu2, q, ldq, R(0), u, ldu);
  } else {
    if (ctot[0] > 0) {
      product(nl, k, ctot[0], u2 + ldu2, ldu2, q + 1, ldq, R(0), u, ldu);
      if (ctot[2] > 0)
        product(nl, k, ctot[2], u2 + (kt3 - 1) * ldu2, ldu2, q + (kt3 - 1), ldq, R(1), u, ldu);
    } else if (ctot[2] > 0) {
      product(nl, k, ctot[2], u2 + (kt3 - 1) * ldu2, ldu2, q + (kt3 - 1), ldq, R(0), u, ldu);
    } else {
      copy_matrix(nl, k, u2, ldu2, u, ldu);
    }
    copy(k, q, ldq, u + nl, ldu);
    const index kt = 2 + ctot[0], ct = ctot[1] + ctot[2];
    product(s.nr, k, ct, u2 + (nlp2 - 1) + (kt - 1) * ldu2, ldu2, q + (kt - 1), ldq, R(0),
            u + (nlp2 - 1), ldu);
  }

  // The right vectors of the modified matrix into the rows of q, columns permuted by idxc.
  for (index i = 0; i < k; ++i) {
    const R* vti = vt + i * ldvt;
    const R size = norm2(k, vti);
    const vec<R> sizes = simd::broadcast(size);
    q[i] = vti[0] / size;
    sweep<R, 2>(1, k, [&](index j, auto lanes) QEL_LAMBDA {
      const vec<R> v = simd::gather(vti, permuted_rows{idxc + j}, lanes) / sizes;
      simd::scatter(q + i + j * ldq, row_entries{ldq}, v, lanes);
    });
  }

  if (k == 2) {
    product(k, m, k, q, ldq, vt2, ldvt2, R(0), vt, ldvt);
    return 0;
  }
  product(k, nlp1, 1 + ctot[0], q, ldq, vt2, ldvt2, R(0), vt, ldvt);
  if (kt3 <= ldvt2)
    product(k, nlp1, ctot[2], q + (kt3 - 1) * ldq, ldq, vt2 + (kt3 - 1), ldvt2, R(1), vt, ldvt);
  const index kc = ctot[0] + 1;
  if (kc > 1) {
    std::memcpy(q + (kc - 1) * ldq, q, sizeof(R) * std::size_t(k));
    R* row = vt2 + (kc - 1);
    const R* first = vt2;
    sweep<R, 2>(nlp2 - 1, m, [&](index col, auto lanes) QEL_LAMBDA {
      const vec<R> v = simd::gather(first + col * ldvt2, row_entries{ldvt2}, lanes);
      simd::scatter(row + col * ldvt2, row_entries{ldvt2}, v, lanes);
    });
  }
  product(k, m - nlp1, 1 + ctot[1] + ctot[2], q + (kc - 1) * ldq, ldq,
          vt2 + (kc - 1) + (nlp2 - 1) * ldvt2, ldvt2, R(0), vt + (nlp2 - 1) * ldvt, ldvt);
  return 0;
}

}  // namespace qel::lapack
