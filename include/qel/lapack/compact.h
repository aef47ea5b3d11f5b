/* Factorizations of batches of small matrices in the compact layout, in which a vector holds the
 * same element of several matrices.
 *
 * `format` 181, 182 or 183 packs P matrices together: 4, 8 or 16 in single precision and single
 * complex, 2, 4 or 8 in double precision and double complex. Matrix b lies in pack b / P, lane
 * b % P. Element (i, j) of the matrices of a pack is one group of P reals, one for each lane in
 * lane order; a complex group is the P real parts followed by the P imaginary parts. `layout` 102
 * puts group (i, j) at i + j * ldap, any other value at i * ldap + j; ldap counts groups. Packs
 * follow each other without a gap, each of ldap * n groups (102) or ldap * m groups. They are the
 * packs of the BLAS compact routines (qel/blas/compact.h), which pack, unpack, multiply and solve
 * them: 181, 182 and 183 are their formats 0, 1 and 2, 102 their layout C and 101 their R, so that
 * a pack made by either serves the other.
 *
 * A call works on ceil(nm / P) packs, and on all P lanes of the last one: the caller provides
 * it whole, and its spare lanes are computed from whatever they hold, which never reaches the
 * other lanes. Every argument goes by reference. `info` is always 0: nothing is validated, and a
 * singular matrix gives infinities or NaNs in its own lane only. A format other than 181, 182 and
 * 183 writes nothing but `info` and the workspace answer. Sizes of zero or less leave the packs
 * alone, whatever the others are.
 *
 * Format 183 on a processor whose vectors it fills divides exactly; any other format estimates
 * its reciprocals and quotients, so the last bits of a result can depend on the format and on the
 * processor, but never on the layout or on alignment. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** A = L U without row exchanges, for m x n matrices: the multipliers below the diagonal, U on
 * and above it. Pivots are not tested. The native path divides the last multiplier of a square
 * matrix of order 5 or less, where it otherwise multiplies by a rounded reciprocal. A complex
 * pivot whose squared modulus would overflow or underflow is inverted scaled. */
void qel_lapack_ps_avx512_kor_sgetrfnp_compact_ps(const int32_t* layout, const int64_t* m,
                                                  const int64_t* n, float* ap, const int64_t* ldap,
                                                  int64_t* info, const int32_t* format,
                                                  const int64_t* nm);
void qel_lapack_ps_avx512_kor_dgetrfnp_compact_ps(const int32_t* layout, const int64_t* m,
                                                  const int64_t* n, double* ap, const int64_t* ldap,
                                                  int64_t* info, const int32_t* format,
                                                  const int64_t* nm);
void qel_lapack_ps_avx512_kor_cgetrfnp_compact_ps(const int32_t* layout, const int64_t* m,
                                                  const int64_t* n, float* ap, const int64_t* ldap,
                                                  int64_t* info, const int32_t* format,
                                                  const int64_t* nm);
void qel_lapack_ps_avx512_kor_zgetrfnp_compact_ps(const int32_t* layout, const int64_t* m,
                                                  const int64_t* n, double* ap, const int64_t* ldap,
                                                  int64_t* info, const int32_t* format,
                                                  const int64_t* nm);

/** A = L L^H, L lower triangular (`uplo` anything but 121), or A = U^H U (121), for Hermitian
 * positive definite matrices of order n; only that triangle is read and written. The imaginary
 * parts of a complex diagonal are not read and become +0. A matrix that is not positive definite
 * gives NaN from the failing pivot on, in its own lane. The native path divides the last entry of
 * a real factor of order 5 or less by its diagonal, where it otherwise multiplies by a rounded
 * reciprocal. */
void qel_lapack_ps_avx512_kor_spotrf_compact_ps(const int32_t* layout, const int32_t* uplo,
                                                const int64_t* n, float* ap, const int64_t* ldap,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);
void qel_lapack_ps_avx512_kor_dpotrf_compact_ps(const int32_t* layout, const int32_t* uplo,
                                                const int64_t* n, double* ap, const int64_t* ldap,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);
void qel_lapack_ps_avx512_kor_cpotrf_compact_ps(const int32_t* layout, const int32_t* uplo,
                                                const int64_t* n, float* ap, const int64_t* ldap,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);
void qel_lapack_ps_avx512_kor_zpotrf_compact_ps(const int32_t* layout, const int32_t* uplo,
                                                const int64_t* n, double* ap, const int64_t* ldap,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);

/** inv(A) from the factors of the LU factorization above, for matrices of order n. `work` holds n
 * groups (n * P reals, complex 2n * P); its first real receives that size on every call, and a
 * call with lwork = -1 does nothing else. An unknown format answers -n (complex -2n), and a size
 * past 2^63 its nearest real. A zero on the diagonal of U gives infinities or NaNs in
 * its own lane. A complex diagonal element whose squared modulus would overflow or underflow is
 * inverted scaled. */
void qel_lapack_ps_avx512_kor_sgetrinp_compact_ps(const int32_t* layout, const int64_t* n,
                                                  float* ap, const int64_t* ldap, float* work,
                                                  const int64_t* lwork, int64_t* info,
                                                  const int32_t* format, const int64_t* nm);
void qel_lapack_ps_avx512_kor_dgetrinp_compact_ps(const int32_t* layout, const int64_t* n,
                                                  double* ap, const int64_t* ldap, double* work,
                                                  const int64_t* lwork, int64_t* info,
                                                  const int32_t* format, const int64_t* nm);
void qel_lapack_ps_avx512_kor_cgetrinp_compact_ps(const int32_t* layout, const int64_t* n,
                                                  float* ap, const int64_t* ldap, float* work,
                                                  const int64_t* lwork, int64_t* info,
                                                  const int32_t* format, const int64_t* nm);
void qel_lapack_ps_avx512_kor_zgetrinp_compact_ps(const int32_t* layout, const int64_t* n,
                                                  double* ap, const int64_t* ldap, double* work,
                                                  const int64_t* lwork, int64_t* info,
                                                  const int32_t* format, const int64_t* nm);

/** A = Q R by Householder reflectors for m x n matrices: R on and above the diagonal, the
 * reflectors H(j) = I - tau(j) v v^H below it, with v(j) = 1 not stored; Q = H(0) ... H(k-1),
 * and a complex diagonal of R is real. `taup` receives min(m, n)
 * groups a pack, the packs one after another; `work` needs n - 1 groups, and its first real
 * receives n groups (n * P reals) on every call, the only thing a query (lwork = -1) does; the
 * answer is formed as the inversion's, and a call that factors then uses that real as scratch. A
 * column whose part below the diagonal is zero (and whose diagonal is real) gives tau = +0. Where
 * its sum of squares would overflow or underflow, the reflector is formed from the column scaled by
 * a power of two. */
void qel_lapack_ps_avx512_kor_sgeqrf_compact_ps(const int32_t* layout, const int64_t* m,
                                                const int64_t* n, float* ap, const int64_t* ldap,
                                                float* taup, float* work, const int64_t* lwork,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);
void qel_lapack_ps_avx512_kor_dgeqrf_compact_ps(const int32_t* layout, const int64_t* m,
                                                const int64_t* n, double* ap, const int64_t* ldap,
                                                double* taup, double* work, const int64_t* lwork,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);
void qel_lapack_ps_avx512_kor_cgeqrf_compact_ps(const int32_t* layout, const int64_t* m,
                                                const int64_t* n, float* ap, const int64_t* ldap,
                                                float* taup, float* work, const int64_t* lwork,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);
void qel_lapack_ps_avx512_kor_zgeqrf_compact_ps(const int32_t* layout, const int64_t* m,
                                                const int64_t* n, double* ap, const int64_t* ldap,
                                                double* taup, double* work, const int64_t* lwork,
                                                int64_t* info, const int32_t* format,
                                                const int64_t* nm);

QEL_END_C
