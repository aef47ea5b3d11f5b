/* LAPACK drivers for one small matrix, which the core calls where its own routines would be slow.
 *
 * Every argument goes by reference, integers are 64-bit and matrices are column-major. No routine
 * allocates memory or keeps state. Element types: s float, d double, c and z the complex types of
 * qel/types.h.
 *
 * LU factors have the published layout: the multipliers of the unit lower triangle L below the
 * diagonal, U on and above it, and ipiv(j) = p (1-based) when rows j and p were exchanged at step
 * j. Divisions by diagonal entries never form a reciprocal that could overflow: they divide the
 * significands and subtract the exponents (s, d), or divide in double (c) or in the 80-bit format
 * (z). */
#pragma once

#include "qel/lapack/compact.h"
#include "qel/types.h"

QEL_BEGIN_C

/* ?getrf_small: A = P L U with partial pivoting, for any m x n matrix; square orders up to 7 run
 * code of their own. The pivot is the first row of largest |x| (complex: |re| + |im|); a NaN below
 * the diagonal is never taken. A zero pivot sets *info to its column, the first such one, and is
 * neither exchanged nor divided by; the factorization goes on. Otherwise *info = 0. Below a pivot
 * of at most the safe minimum the entries are divided rather than multiplied by a reciprocal; their
 * last bits then depend on their position in groups of 32 (s), 16 (d, c) or 8 (z). m or n <= 0
 * writes only *info = 0. */
void qel_lapack_ps_avx512_kor_sgetrf_small(const int64_t* m, const int64_t* n, float* a,
                                           const int64_t* lda, int64_t* ipiv, int64_t* info);
void qel_lapack_ps_avx512_kor_dgetrf_small(const int64_t* m, const int64_t* n, double* a,
                                           const int64_t* lda, int64_t* ipiv, int64_t* info);
void qel_lapack_ps_avx512_kor_cgetrf_small(const int64_t* m, const int64_t* n, qel_complex_float* a,
                                           const int64_t* lda, int64_t* ipiv, int64_t* info);
void qel_lapack_ps_avx512_kor_zgetrf_small(const int64_t* m, const int64_t* n,
                                           qel_complex_double* a, const int64_t* lda, int64_t* ipiv,
                                           int64_t* info);

/* ?getc2: P A Q = L U with complete pivoting, for an n x n matrix. The pivot of each step is the
 * last entry of largest |x| (complex: |re| + |im|) in the trailing block, taken column by column;
 * NaN entries are never taken, and when every entry is NaN the diagonal stays the pivot. ipiv(i)
 * and jpiv(i) are the row and the column exchanged with i at step i; ipiv(n) = jpiv(n) = n. A
 * pivot smaller than smin = max(eps max|a|, safe minimum / eps) is replaced by smin; *info is the
 * last step where that happened, else 0. n <= 0 sets *info = 0 and nothing else. */
void qel_lapack_ps_avx512_kor_sgetc2(const int64_t* n, float* a, const int64_t* lda, int64_t* ipiv,
                                     int64_t* jpiv, int64_t* info);
void qel_lapack_ps_avx512_kor_dgetc2(const int64_t* n, double* a, const int64_t* lda, int64_t* ipiv,
                                     int64_t* jpiv, int64_t* info);
void qel_lapack_ps_avx512_kor_cgetc2(const int64_t* n, qel_complex_float* a, const int64_t* lda,
                                     int64_t* ipiv, int64_t* jpiv, int64_t* info);
void qel_lapack_ps_avx512_kor_zgetc2(const int64_t* n, qel_complex_double* a, const int64_t* lda,
                                     int64_t* ipiv, int64_t* jpiv, int64_t* info);

/* ?getrs_small: solves op(A) X = B with the factors of ?getrf_small, op given by the first letter
 * of trans, in either case: N, T or C (conjugate transpose; for s and d the same as T). Checked in
 * this order, with *info = -position and a report to the core: trans (1), n < 0 (2), nrhs < 0 (3),
 * lda < max(1, n) (5), ldb < max(1, n) (8); B is then untouched. The report names ?GETRS, the
 * core's solve that calls this driver, and the stand-in core prints the position with the
 * argument's name, as in "argument 1 (TRANS) of DGETRS is invalid". A zero on the diagonal of U is
 * not reported: it gives infinities or NaN. Only rows 1..n of B are written. The transposed solves
 * sum the terms of a row in fixed trees, which differ between orders up to 7 and the larger ones.
 */
void qel_lapack_ps_avx512_kor_sgetrs_small(const char* trans, const int64_t* n, const int64_t* nrhs,
                                           const float* a, const int64_t* lda, const int64_t* ipiv,
                                           float* b, const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_dgetrs_small(const char* trans, const int64_t* n, const int64_t* nrhs,
                                           const double* a, const int64_t* lda, const int64_t* ipiv,
                                           double* b, const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_cgetrs_small(const char* trans, const int64_t* n, const int64_t* nrhs,
                                           const qel_complex_float* a, const int64_t* lda,
                                           const int64_t* ipiv, qel_complex_float* b,
                                           const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_zgetrs_small(const char* trans, const int64_t* n, const int64_t* nrhs,
                                           const qel_complex_double* a, const int64_t* lda,
                                           const int64_t* ipiv, qel_complex_double* b,
                                           const int64_t* ldb, int64_t* info);

/* ?getri_small: inv(A) in place from the factors of ?getrf_small. work needs max(1, n) elements:
 * work[0] receives max(1, n) on every return; lwork = -1 asks only for that, and no other value of
 * lwork is read. A zero on the diagonal of U sets *info to its position and leaves A unchanged.
 * *info is not written for n = 0 or a query; n < 0 sets it to 0. Reciprocals are true divisions
 * (complex: Smith's). ipiv(n) is not read. */
void qel_lapack_ps_avx512_kor_sgetri_small(const int64_t* n, float* a, const int64_t* lda,
                                           const int64_t* ipiv, float* work, const int64_t* lwork,
                                           int64_t* info);
void qel_lapack_ps_avx512_kor_dgetri_small(const int64_t* n, double* a, const int64_t* lda,
                                           const int64_t* ipiv, double* work, const int64_t* lwork,
                                           int64_t* info);
void qel_lapack_ps_avx512_kor_cgetri_small(const int64_t* n, qel_complex_float* a,
                                           const int64_t* lda, const int64_t* ipiv,
                                           qel_complex_float* work, const int64_t* lwork,
                                           int64_t* info);
void qel_lapack_ps_avx512_kor_zgetri_small(const int64_t* n, qel_complex_double* a,
                                           const int64_t* lda, const int64_t* ipiv,
                                           qel_complex_double* work, const int64_t* lwork,
                                           int64_t* info);

/* ?getrfnp_small: A = L U without interchanges, for any m x n matrix; square orders up to 5 run
 * code of their own. Every multiplier is a quotient (complex: Smith's, with mantissa quotients);
 * complete groups of 32 (s) or 16 (d) entries below a pivot are scaled by a reciprocal, so their
 * last bits depend on their position. *info is written only for order 1 and at a zero pivot:
 * set it to 0 before the call. A zero pivot records the first such column (at orders 2 to 5, the
 * first column stores 1 whatever *info holds), leaves its column unscaled and the factorization
 * goes on; order 2 then updates nothing. */
void qel_lapack_ps_avx512_kor_sgetrfnp_small(const int64_t* m, const int64_t* n, float* a,
                                             const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_dgetrfnp_small(const int64_t* m, const int64_t* n, double* a,
                                             const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_cgetrfnp_small(const int64_t* m, const int64_t* n,
                                             qel_complex_float* a, const int64_t* lda,
                                             int64_t* info);
void qel_lapack_ps_avx512_kor_zgetrfnp_small(const int64_t* m, const int64_t* n,
                                             qel_complex_double* a, const int64_t* lda,
                                             int64_t* info);

/* ?getrinp_small: inv(A) in place from the factors of ?getrfnp_small, as ?getri_small does but
 * without interchanges, and with reciprocals by mantissa quotients and the complex updates fused
 * part by part. */
void qel_lapack_ps_avx512_kor_sgetrinp_small(const int64_t* n, float* a, const int64_t* lda,
                                             float* work, const int64_t* lwork, int64_t* info);
void qel_lapack_ps_avx512_kor_dgetrinp_small(const int64_t* n, double* a, const int64_t* lda,
                                             double* work, const int64_t* lwork, int64_t* info);
void qel_lapack_ps_avx512_kor_cgetrinp_small(const int64_t* n, qel_complex_float* a,
                                             const int64_t* lda, qel_complex_float* work,
                                             const int64_t* lwork, int64_t* info);
void qel_lapack_ps_avx512_kor_zgetrinp_small(const int64_t* n, qel_complex_double* a,
                                             const int64_t* lda, qel_complex_double* work,
                                             const int64_t* lwork, int64_t* info);

/* ?potrf_small: A = L L^H (uplo other than "U" or "u") or U^H U ("U") for a Hermitian positive
 * definite n x n matrix, of which only that triangle and the real part of the diagonal are read.
 * *info = 0, or j when the j-th updated diagonal value d is not positive (zero, negative or NaN):
 * a(j, j) then holds d (complex: (d, 0)), the steps before j are done and nothing after it has
 * changed. Square roots and reciprocals are refined from the processor's approximations; every
 * reached diagonal entry leaves with imaginary part 0. n <= 0 sets *info = 0 and nothing else.
 *
 * ?potrf_l_small, ?potrf_u_small: the same for the lower or the upper triangle (uplo is not read),
 * through the core's dot products, matrix-vector products and scaling, with true square roots
 * and divisions. *info is written only on failure: set it to 0 before the call. The complex
 * members conjugate the finished row (column) in place during each step, and restore it. */
void qel_lapack_ps_avx512_kor_spotrf_small(const char* uplo, const int64_t* n, float* a,
                                           const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_spotrf_l_small(const char* uplo, const int64_t* n, float* a,
                                             const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_spotrf_u_small(const char* uplo, const int64_t* n, float* a,
                                             const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_dpotrf_small(const char* uplo, const int64_t* n, double* a,
                                           const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_dpotrf_l_small(const char* uplo, const int64_t* n, double* a,
                                             const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_dpotrf_u_small(const char* uplo, const int64_t* n, double* a,
                                             const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_cpotrf_small(const char* uplo, const int64_t* n, qel_complex_float* a,
                                           const int64_t* lda, int64_t* info);
void qel_lapack_ps_avx512_kor_cpotrf_l_small(const char* uplo, const int64_t* n,
                                             qel_complex_float* a, const int64_t* lda,
                                             int64_t* info);
void qel_lapack_ps_avx512_kor_cpotrf_u_small(const char* uplo, const int64_t* n,
                                             qel_complex_float* a, const int64_t* lda,
                                             int64_t* info);
void qel_lapack_ps_avx512_kor_zpotrf_small(const char* uplo, const int64_t* n,
                                           qel_complex_double* a, const int64_t* lda,
                                           int64_t* info);
void qel_lapack_ps_avx512_kor_zpotrf_l_small(const char* uplo, const int64_t* n,
                                             qel_complex_double* a, const int64_t* lda,
                                             int64_t* info);
void qel_lapack_ps_avx512_kor_zpotrf_u_small(const char* uplo, const int64_t* n,
                                             qel_complex_double* a, const int64_t* lda,
                                             int64_t* info);

/* ?sytrf_l_small, ?sytrf_u_small (s, d): A = L D L^T or U D U^T for a real symmetric matrix with
 * Bunch-Kaufman pivoting, D made of blocks of order 1 and 2, in the published layout: ipiv(k) = p
 * for an order-1 block after exchanging k and p, ipiv(k) = ipiv(k + 1) = -p (upper: ipiv(k - 1) =
 * ipiv(k) = -p) for an order-2 block after exchanging k + 1 (k - 1) and p. Only the triangle of
 * the entry is touched; uplo, which must name it, is handed to the core's rank-1 update. The
 * searches, exchanges and order-1 updates go through the core's BLAS. *info = 0, or the first
 * column met (from the left for _l, the right for _u) whose diagonal and rest are all zero; that
 * column is left as it is and the factorization goes on. n <= 0 sets *info = 0. */
void qel_lapack_ps_avx512_kor_ssytrf_l_small(const char* uplo, const int64_t* n, float* a,
                                             const int64_t* lda, int64_t* ipiv, int64_t* info);
void qel_lapack_ps_avx512_kor_ssytrf_u_small(const char* uplo, const int64_t* n, float* a,
                                             const int64_t* lda, int64_t* ipiv, int64_t* info);
void qel_lapack_ps_avx512_kor_dsytrf_l_small(const char* uplo, const int64_t* n, double* a,
                                             const int64_t* lda, int64_t* ipiv, int64_t* info);
void qel_lapack_ps_avx512_kor_dsytrf_u_small(const char* uplo, const int64_t* n, double* a,
                                             const int64_t* lda, int64_t* ipiv, int64_t* info);

/* ?geqrf_small: A = Q R by Householder reflectors, in the published layout: R on and above the
 * diagonal, the vectors of the reflectors below it, their scalars in tau (min(m, n) elements).
 * Square orders up to 5 run code of their own, whose dot products are summed in another order than
 * the general path's, so their last bits can differ. work needs max(1, n - 1) elements, and
 * receives max(1, n) in work[0]; lwork = -1 asks only for that. *info is always 0. Tiny columns
 * are rescaled as often as needed. Quotients and square roots: IEEE (s), refined from the
 * processor's approximations (d, c, z). m = n <= 0 writes nothing but *info. */
void qel_lapack_ps_avx512_kor_sgeqrf_small(const int64_t* m, const int64_t* n, float* a,
                                           const int64_t* lda, float* tau, float* work,
                                           const int64_t* lwork, int64_t* info);
void qel_lapack_ps_avx512_kor_dgeqrf_small(const int64_t* m, const int64_t* n, double* a,
                                           const int64_t* lda, double* tau, double* work,
                                           const int64_t* lwork, int64_t* info);
void qel_lapack_ps_avx512_kor_cgeqrf_small(const int64_t* m, const int64_t* n, qel_complex_float* a,
                                           const int64_t* lda, qel_complex_float* tau,
                                           qel_complex_float* work, const int64_t* lwork,
                                           int64_t* info);
void qel_lapack_ps_avx512_kor_zgeqrf_small(const int64_t* m, const int64_t* n,
                                           qel_complex_double* a, const int64_t* lda,
                                           qel_complex_double* tau, qel_complex_double* work,
                                           const int64_t* lwork, int64_t* info);

/* ?gtsv_small (s, d): A X = B for a general tridiagonal A with subdiagonal dl (n - 1), diagonal d
 * and superdiagonal du (n - 1), by elimination with interchanges of neighbouring rows; U is
 * written over d, du and dl(1 .. n-2), the interchanges are not kept. Quotients are true
 * divisions. *info = 0, or i when the i-th pivot is exactly zero: the call then stops, with the
 * steps before it applied and B not solved. nrhs < 1 factors and leaves b alone. */
void qel_lapack_ps_avx512_kor_sgtsv_small(const int64_t* n, const int64_t* nrhs, float* dl,
                                          float* d, float* du, float* b, const int64_t* ldb,
                                          int64_t* info);
void qel_lapack_ps_avx512_kor_dgtsv_small(const int64_t* n, const int64_t* nrhs, double* dl,
                                          double* d, double* du, double* b, const int64_t* ldb,
                                          int64_t* info);

/* ?gtts2: op(A) X = B with the factors of the published tridiagonal factorization (dl the
 * multipliers, d, du and du2 the three diagonals of U, ipiv(i) != i an interchange of rows i and
 * i + 1 at step i). itrans 0 is A, 1 the transpose, any other value the conjugate transpose
 * (for s and d the transpose). With nrhs >= 4 the reciprocals of d are formed once, in n elements
 * of memory from the core, and multiplied by; the last bits then differ from a division. When that
 * memory is refused, the solve divides. Complex quotients: c divides through double, z in the
 * 80-bit format, except that untransposed columns divide by a scaled complex division with
 * mantissas (c, unless ldb = 0; z, in full groups of 8 columns). Checks nothing. */
void qel_lapack_ps_avx512_kor_sgtts2(const int64_t* itrans, const int64_t* n, const int64_t* nrhs,
                                     const float* dl, const float* d, const float* du,
                                     const float* du2, const int64_t* ipiv, float* b,
                                     const int64_t* ldb);
void qel_lapack_ps_avx512_kor_dgtts2(const int64_t* itrans, const int64_t* n, const int64_t* nrhs,
                                     const double* dl, const double* d, const double* du,
                                     const double* du2, const int64_t* ipiv, double* b,
                                     const int64_t* ldb);
void qel_lapack_ps_avx512_kor_cgtts2(const int64_t* itrans, const int64_t* n, const int64_t* nrhs,
                                     const qel_complex_float* dl, const qel_complex_float* d,
                                     const qel_complex_float* du, const qel_complex_float* du2,
                                     const int64_t* ipiv, qel_complex_float* b, const int64_t* ldb);
void qel_lapack_ps_avx512_kor_zgtts2(const int64_t* itrans, const int64_t* n, const int64_t* nrhs,
                                     const qel_complex_double* dl, const qel_complex_double* d,
                                     const qel_complex_double* du, const qel_complex_double* du2,
                                     const int64_t* ipiv, qel_complex_double* b,
                                     const int64_t* ldb);

/* x?lange: a norm of an m x n matrix, chosen by the first letter of norm in either case: M the
 * largest modulus, O or the character 1 the largest column sum of moduli, I the largest row sum,
 * F or E the Frobenius norm; any other letter gives 0, as does an empty matrix. Only I uses work,
 * whose first m elements it leaves holding the row sums. A NaN entry makes every norm NaN. Complex
 * moduli are formed in double (c) or in the 80-bit format (z), so they neither overflow nor
 * underflow on the way. The sums have fixed orders, so results do not depend on alignment. */
float qel_lapack_ps_avx512_kor_xslange(const char* norm, const int64_t* m, const int64_t* n,
                                       const float* a, const int64_t* lda, float* work);
double qel_lapack_ps_avx512_kor_xdlange(const char* norm, const int64_t* m, const int64_t* n,
                                        const double* a, const int64_t* lda, double* work);
float qel_lapack_ps_avx512_kor_xclange(const char* norm, const int64_t* m, const int64_t* n,
                                       const qel_complex_float* a, const int64_t* lda, float* work);
double qel_lapack_ps_avx512_kor_xzlange(const char* norm, const int64_t* m, const int64_t* n,
                                        const qel_complex_double* a, const int64_t* lda,
                                        double* work);

/* x?lansy, x?lanhe (c, z): the same norms of a symmetric or Hermitian n x n matrix of which the
 * triangle that uplo names ("U" upper, in either case; any other letter lower) is stored; O and I
 * are the same norm, and use work for n row sums. The Hermitian members read only the real part of
 * the diagonal. */
float qel_lapack_ps_avx512_kor_xslansy(const char* norm, const char* uplo, const int64_t* n,
                                       const float* a, const int64_t* lda, float* work);
double qel_lapack_ps_avx512_kor_xdlansy(const char* norm, const char* uplo, const int64_t* n,
                                        const double* a, const int64_t* lda, double* work);
float qel_lapack_ps_avx512_kor_xclansy(const char* norm, const char* uplo, const int64_t* n,
                                       const qel_complex_float* a, const int64_t* lda, float* work);
double qel_lapack_ps_avx512_kor_xzlansy(const char* norm, const char* uplo, const int64_t* n,
                                        const qel_complex_double* a, const int64_t* lda,
                                        double* work);
float qel_lapack_ps_avx512_kor_xclanhe(const char* norm, const char* uplo, const int64_t* n,
                                       const qel_complex_float* a, const int64_t* lda, float* work);
double qel_lapack_ps_avx512_kor_xzlanhe(const char* norm, const char* uplo, const int64_t* n,
                                        const qel_complex_double* a, const int64_t* lda,
                                        double* work);

/* ?lacpy2, ?lacpy3: B := alpha A + beta B on the trapezoid that uplo names: "U" rows
 * 0 .. min(j, m - 1) of column j, "L" rows j .. m - 1; with any other letter nothing happens. B is
 * a full matrix (lacpy2) or the trapezoid's columns packed one after another (lacpy3). Neither
 * factor is tested: beta = 0 still reads B, so a NaN there stays NaN. Real: beta b + (alpha a),
 * fused after the product alpha a; complex: (b beta) + (a alpha). */
void qel_lapack_ps_avx512_kor_slacpy2(const char* uplo, const int64_t* m, const int64_t* n,
                                      const float* a, const int64_t* lda, const float* alpha,
                                      float* b, const int64_t* ldb, const float* beta);
void qel_lapack_ps_avx512_kor_slacpy3(const char* uplo, const int64_t* m, const int64_t* n,
                                      const float* a, const int64_t* lda, const float* alpha,
                                      float* b, const float* beta);
void qel_lapack_ps_avx512_kor_dlacpy2(const char* uplo, const int64_t* m, const int64_t* n,
                                      const double* a, const int64_t* lda, const double* alpha,
                                      double* b, const int64_t* ldb, const double* beta);
void qel_lapack_ps_avx512_kor_dlacpy3(const char* uplo, const int64_t* m, const int64_t* n,
                                      const double* a, const int64_t* lda, const double* alpha,
                                      double* b, const double* beta);
void qel_lapack_ps_avx512_kor_clacpy2(const char* uplo, const int64_t* m, const int64_t* n,
                                      const qel_complex_float* a, const int64_t* lda,
                                      const qel_complex_float* alpha, qel_complex_float* b,
                                      const int64_t* ldb, const qel_complex_float* beta);
void qel_lapack_ps_avx512_kor_clacpy3(const char* uplo, const int64_t* m, const int64_t* n,
                                      const qel_complex_float* a, const int64_t* lda,
                                      const qel_complex_float* alpha, qel_complex_float* b,
                                      const qel_complex_float* beta);
void qel_lapack_ps_avx512_kor_zlacpy2(const char* uplo, const int64_t* m, const int64_t* n,
                                      const qel_complex_double* a, const int64_t* lda,
                                      const qel_complex_double* alpha, qel_complex_double* b,
                                      const int64_t* ldb, const qel_complex_double* beta);
void qel_lapack_ps_avx512_kor_zlacpy3(const char* uplo, const int64_t* m, const int64_t* n,
                                      const qel_complex_double* a, const int64_t* lda,
                                      const qel_complex_double* alpha, qel_complex_double* b,
                                      const qel_complex_double* beta);

/* ?lartv: n plane rotations, rotation k on the pair (x[k incx], y[k incy]) with the cosine
 * c[k incc] and the sine s[k incc]: x := c x + s y, y := c y - s x (complex: conj(s) x). The
 * products with s are rounded first, those with c fused into the sums. For complex data the last
 * bits depend on the path: unit increments take s y, others y s; the last n mod 16 pairs of a
 * single complex unit-step call multiply by c as the complex number (c, 0), so that an infinite
 * part there makes both parts NaN. No start offset is applied for negative increments.
 *
 * ?rot2, ?rot3: the reflector I - tau u u^H with u = (1, conj(u2)) or (1, conj(u2), conj(u3)) on
 * the n pairs (x[k], y[k]) or triples (x[k], y[k], z[k]) of contiguous vectors; the increments are
 * not read. tau = 0 is not skipped. */
void qel_lapack_ps_avx512_kor_slartv(const int64_t* n, float* x, const int64_t* incx, float* y,
                                     const int64_t* incy, const float* c, const float* s,
                                     const int64_t* incc);
void qel_lapack_ps_avx512_kor_srot2(const int64_t* n, float* x, const int64_t* incx, float* y,
                                    const int64_t* incy, const float* tau, const float* u2);
void qel_lapack_ps_avx512_kor_srot3(const int64_t* n, float* x, const int64_t* incx, float* y,
                                    const int64_t* incy, float* z, const int64_t* incz,
                                    const float* tau, const float* u2, const float* u3);
void qel_lapack_ps_avx512_kor_dlartv(const int64_t* n, double* x, const int64_t* incx, double* y,
                                     const int64_t* incy, const double* c, const double* s,
                                     const int64_t* incc);
void qel_lapack_ps_avx512_kor_drot2(const int64_t* n, double* x, const int64_t* incx, double* y,
                                    const int64_t* incy, const double* tau, const double* u2);
void qel_lapack_ps_avx512_kor_drot3(const int64_t* n, double* x, const int64_t* incx, double* y,
                                    const int64_t* incy, double* z, const int64_t* incz,
                                    const double* tau, const double* u2, const double* u3);
void qel_lapack_ps_avx512_kor_clartv(const int64_t* n, qel_complex_float* x, const int64_t* incx,
                                     qel_complex_float* y, const int64_t* incy, const float* c,
                                     const qel_complex_float* s, const int64_t* incc);
void qel_lapack_ps_avx512_kor_crot2(const int64_t* n, qel_complex_float* x, const int64_t* incx,
                                    qel_complex_float* y, const int64_t* incy,
                                    const qel_complex_float* tau, const qel_complex_float* u2);
void qel_lapack_ps_avx512_kor_crot3(const int64_t* n, qel_complex_float* x, const int64_t* incx,
                                    qel_complex_float* y, const int64_t* incy, qel_complex_float* z,
                                    const int64_t* incz, const qel_complex_float* tau,
                                    const qel_complex_float* u2, const qel_complex_float* u3);
void qel_lapack_ps_avx512_kor_zlartv(const int64_t* n, qel_complex_double* x, const int64_t* incx,
                                     qel_complex_double* y, const int64_t* incy, const double* c,
                                     const qel_complex_double* s, const int64_t* incc);
void qel_lapack_ps_avx512_kor_zrot2(const int64_t* n, qel_complex_double* x, const int64_t* incx,
                                    qel_complex_double* y, const int64_t* incy,
                                    const qel_complex_double* tau, const qel_complex_double* u2);
void qel_lapack_ps_avx512_kor_zrot3(const int64_t* n, qel_complex_double* x, const int64_t* incx,
                                    qel_complex_double* y, const int64_t* incy,
                                    qel_complex_double* z, const int64_t* incz,
                                    const qel_complex_double* tau, const qel_complex_double* u2,
                                    const qel_complex_double* u3);

/* dlarfx, clarfx: C := H C (side "L", either case) or C H (any other side) for the reflector
 * H = I - tau v v^H of order k = m or n; v_1 is read like the others. tau = 0 returns at once.
 * Orders 1 to 10 have code of their own with fixed groupings of the sums (the left side with
 * ldc = 0 solves the columns, which then share one storage, one after another, and groups orders
 * 6 to 10 of dlarfx differently); other orders use the core's matrix-vector product and rank-1
 * update, with work of n (left) or m (right) elements. */
void qel_lapack_ps_avx512_kor_dlarfx(const char* side, const int64_t* m, const int64_t* n,
                                     const double* v, const double* tau, double* c,
                                     const int64_t* ldc, double* work);
void qel_lapack_ps_avx512_kor_clarfx(const char* side, const int64_t* m, const int64_t* n,
                                     const qel_complex_float* v, const qel_complex_float* tau,
                                     qel_complex_float* c, const int64_t* ldc,
                                     qel_complex_float* work);

/* ?lasr_l<pivot><direction>: A := P A for m - 1 real plane rotations (c[k], s[k]) from the left,
 * on an m x n matrix. Pivot v: rotation k acts on rows k and k + 1 (0-based); t: rows 0 and k + 1;
 * b: rows k and m - 1. Direction f applies k = 0, 1, ..., m - 2; b the reverse. Rotation k sets
 * A(q) := c A(q) - s A(p) and A(p) := c A(p) + s A(q) from the values before it, the products with
 * s rounded first; no rotation is skipped, so an infinity meets 0 * inf. Real results do not
 * depend on a column's position. In complex matrices with pivot v or b, the columns after the last
 * full block of 16 (c) or 32 (z) fuse the product with s instead, and can differ in the last bit of
 * row p. m <= 1 or n <= 0 reads nothing. */
void qel_lapack_ps_avx512_kor_slasr_lvf(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_slasr_lvb(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_slasr_ltf(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_slasr_ltb(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_slasr_lbf(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_slasr_lbb(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_dlasr_lvf(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_dlasr_lvb(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_dlasr_ltf(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_dlasr_ltb(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_dlasr_lbf(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_dlasr_lbb(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_clasr_lvf(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, qel_complex_float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_clasr_lvb(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, qel_complex_float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_clasr_ltf(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, qel_complex_float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_clasr_ltb(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, qel_complex_float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_clasr_lbf(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, qel_complex_float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_clasr_lbb(const int64_t* m, const int64_t* n, const float* c,
                                        const float* s, qel_complex_float* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_zlasr_lvf(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, qel_complex_double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_zlasr_lvb(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, qel_complex_double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_zlasr_ltf(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, qel_complex_double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_zlasr_ltb(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, qel_complex_double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_zlasr_lbf(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, qel_complex_double* a, const int64_t* lda);
void qel_lapack_ps_avx512_kor_zlasr_lbb(const int64_t* m, const int64_t* n, const double* c,
                                        const double* s, qel_complex_double* a, const int64_t* lda);

/* ?ptts2: A X = B for a positive definite tridiagonal A factored as L D L^T (s, d), or as U^H D U
 * (iuplo = 1) or L D L^H (any other iuplo) for c and z: d holds D, e the off-diagonal of the unit
 * bidiagonal factor. Order 1 scales b through the core. With nrhs >= 4 the reciprocals of d are
 * formed once, in n reals of memory from the core, and multiplied by; the last bits then differ
 * from a division, and for c and z also between the columns in groups of four and the last
 * nrhs mod 4. When that memory is refused, the solve divides. */
void qel_lapack_ps_avx512_kor_sptts2(const int64_t* n, const int64_t* nrhs, const float* d,
                                     const float* e, float* b, const int64_t* ldb);
void qel_lapack_ps_avx512_kor_dptts2(const int64_t* n, const int64_t* nrhs, const double* d,
                                     const double* e, double* b, const int64_t* ldb);
void qel_lapack_ps_avx512_kor_cptts2(const int64_t* iuplo, const int64_t* n, const int64_t* nrhs,
                                     const float* d, const qel_complex_float* e,
                                     qel_complex_float* b, const int64_t* ldb);
void qel_lapack_ps_avx512_kor_zptts2(const int64_t* iuplo, const int64_t* n, const int64_t* nrhs,
                                     const double* d, const qel_complex_double* e,
                                     qel_complex_double* b, const int64_t* ldb);

/* ?dttrfb: factors a diagonally dominant tridiagonal matrix (subdiagonal dl, diagonal d,
 * superdiagonal du) from both ends at once, without pivoting: the top rows eliminate downwards, the
 * bottom rows upwards, and they meet in row n - 1 - (n - 1) / 2 (0-based). d is left holding the
 * reciprocals of the pivots, dl the multipliers of both halves; du is not changed. The reciprocals
 * are refined from the processor's approximation (s, d), formed in double (c) or in the 80-bit
 * format (z). *info = 0, or the 1-based row of the first zero or NaN pivot met in the order row 1,
 * row n, row 2, row n - 1, ...; the factorization then stops. n <= 0 sets *info = 0.
 *
 * x?dttrsb: solves with those factors of A, whatever trans (in either case) says. "N" solves
 * A X = B from the arrays as ?dttrfb left them. "T" solves A^T X = B, and "C" A^H X = B, when the
 * caller passes du where dl goes and the multipliers (?dttrfb's dl) where du goes, d staying, none
 * of them conjugated; the factors of A^T, made by ?dttrfb from du, d and dl, do not solve
 * A^T X = B in either order. Any other letter, n <= 0 or nrhs <= 0 leave b alone; *info is always
 * 0. Columns in full blocks of 8, and remainders of 4 to 7, solve the row below the middle of an
 * even order in another order than the others, so their last bits can differ.
 *
 * ?dtsvb: factor and solve A X = B. One right-hand side is solved in the same pass as the
 * factorization (ldb is then not read); for s and d its bits are those of ?dttrfb followed by
 * x?dttrsb. A singular pivot returns its row in *info with b untouched (more than one right-hand
 * side) or partly transformed (one). */
void qel_lapack_ps_avx512_kor_sdttrfb(const int64_t* n, float* dl, float* d, const float* du,
                                      int64_t* info);
void qel_lapack_ps_avx512_kor_xsdttrsb(const char* trans, const int64_t* n, const int64_t* nrhs,
                                       const float* dl, const float* d, const float* du, float* b,
                                       const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_sdtsvb(const int64_t* n, const int64_t* nrhs, float* dl, float* d,
                                     const float* du, float* b, const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_ddttrfb(const int64_t* n, double* dl, double* d, const double* du,
                                      int64_t* info);
void qel_lapack_ps_avx512_kor_xddttrsb(const char* trans, const int64_t* n, const int64_t* nrhs,
                                       const double* dl, const double* d, const double* du,
                                       double* b, const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_ddtsvb(const int64_t* n, const int64_t* nrhs, double* dl, double* d,
                                     const double* du, double* b, const int64_t* ldb,
                                     int64_t* info);
void qel_lapack_ps_avx512_kor_cdttrfb(const int64_t* n, qel_complex_float* dl, qel_complex_float* d,
                                      const qel_complex_float* du, int64_t* info);
void qel_lapack_ps_avx512_kor_xcdttrsb(const char* trans, const int64_t* n, const int64_t* nrhs,
                                       const qel_complex_float* dl, const qel_complex_float* d,
                                       const qel_complex_float* du, qel_complex_float* b,
                                       const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_cdtsvb(const int64_t* n, const int64_t* nrhs, qel_complex_float* dl,
                                     qel_complex_float* d, const qel_complex_float* du,
                                     qel_complex_float* b, const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_zdttrfb(const int64_t* n, qel_complex_double* dl,
                                      qel_complex_double* d, const qel_complex_double* du,
                                      int64_t* info);
void qel_lapack_ps_avx512_kor_xzdttrsb(const char* trans, const int64_t* n, const int64_t* nrhs,
                                       const qel_complex_double* dl, const qel_complex_double* d,
                                       const qel_complex_double* du, qel_complex_double* b,
                                       const int64_t* ldb, int64_t* info);
void qel_lapack_ps_avx512_kor_zdtsvb(const int64_t* n, const int64_t* nrhs, qel_complex_double* dl,
                                     qel_complex_double* d, const qel_complex_double* du,
                                     qel_complex_double* b, const int64_t* ldb, int64_t* info);

/* The band of a blocked symmetric (Hermitian) reduction: with uplo "U" or "u" (compared directly)
 * the last nb columns of the upper triangle, processed from the right; otherwise the first nb
 * columns of the lower one. nb is clamped to n. Only the stored triangle of those columns is
 * touched; x and y are contiguous, and the increments, trans, and the alpha and beta of the
 * rank-2k updates are not read.
 *
 * ?symv_nb, ?hemv_nb (c, z): y := beta y + alpha H x, H the symmetric (Hermitian) matrix that the
 * band defines, zero elsewhere; beta = 1 leaves y alone, beta = 0 clears it without reading it.
 * The Hermitian members read only the real part of the diagonal. Each column's dot product has a
 * fixed order, independent of alignment.
 * ?syr2_nb, ?her2_nb: A := A + alpha x y^H + conj(alpha) y x^H on the band; the diagonal's
 * imaginary parts become 0.
 * ?syr2k_nb, ?her2k_nb: C := C - A B^H - B A^H on the band, for n x k matrices A and B; the
 * diagonal's imaginary parts are updated like the rest. */
void qel_lapack_ps_avx512_kor_ssymv_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const float* alpha, const float* a, const int64_t* lda,
                                       const float* x, const int64_t* incx, const float* beta,
                                       float* y, const int64_t* incy);
void qel_lapack_ps_avx512_kor_ssyr2_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const float* alpha, const float* x, const int64_t* incx,
                                       const float* y, const int64_t* incy, float* a,
                                       const int64_t* lda);
void qel_lapack_ps_avx512_kor_ssyr2k_nb(const char* uplo, const char* trans, const int64_t* n,
                                        const int64_t* k, const int64_t* nb, const float* alpha,
                                        const float* a, const int64_t* lda, const float* b,
                                        const int64_t* ldb, const float* beta, float* c,
                                        const int64_t* ldc);
void qel_lapack_ps_avx512_kor_dsymv_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const double* alpha, const double* a, const int64_t* lda,
                                       const double* x, const int64_t* incx, const double* beta,
                                       double* y, const int64_t* incy);
void qel_lapack_ps_avx512_kor_dsyr2_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const double* alpha, const double* x, const int64_t* incx,
                                       const double* y, const int64_t* incy, double* a,
                                       const int64_t* lda);
void qel_lapack_ps_avx512_kor_dsyr2k_nb(const char* uplo, const char* trans, const int64_t* n,
                                        const int64_t* k, const int64_t* nb, const double* alpha,
                                        const double* a, const int64_t* lda, const double* b,
                                        const int64_t* ldb, const double* beta, double* c,
                                        const int64_t* ldc);
void qel_lapack_ps_avx512_kor_chemv_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const qel_complex_float* alpha, const qel_complex_float* a,
                                       const int64_t* lda, const qel_complex_float* x,
                                       const int64_t* incx, const qel_complex_float* beta,
                                       qel_complex_float* y, const int64_t* incy);
void qel_lapack_ps_avx512_kor_cher2_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const qel_complex_float* alpha, const qel_complex_float* x,
                                       const int64_t* incx, const qel_complex_float* y,
                                       const int64_t* incy, qel_complex_float* a,
                                       const int64_t* lda);
void qel_lapack_ps_avx512_kor_cher2k_nb(const char* uplo, const char* trans, const int64_t* n,
                                        const int64_t* k, const int64_t* nb,
                                        const qel_complex_float* alpha, const qel_complex_float* a,
                                        const int64_t* lda, const qel_complex_float* b,
                                        const int64_t* ldb, const qel_complex_float* beta,
                                        qel_complex_float* c, const int64_t* ldc);
void qel_lapack_ps_avx512_kor_zhemv_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const qel_complex_double* alpha, const qel_complex_double* a,
                                       const int64_t* lda, const qel_complex_double* x,
                                       const int64_t* incx, const qel_complex_double* beta,
                                       qel_complex_double* y, const int64_t* incy);
void qel_lapack_ps_avx512_kor_zher2_nb(const char* uplo, const int64_t* n, const int64_t* nb,
                                       const qel_complex_double* alpha, const qel_complex_double* x,
                                       const int64_t* incx, const qel_complex_double* y,
                                       const int64_t* incy, qel_complex_double* a,
                                       const int64_t* lda);
void qel_lapack_ps_avx512_kor_zher2k_nb(const char* uplo, const char* trans, const int64_t* n,
                                        const int64_t* k, const int64_t* nb,
                                        const qel_complex_double* alpha,
                                        const qel_complex_double* a, const int64_t* lda,
                                        const qel_complex_double* b, const int64_t* ldb,
                                        const qel_complex_double* beta, qel_complex_double* c,
                                        const int64_t* ldc);

/* cspr: AP := AP + alpha x x^T for a complex symmetric matrix packed by columns, upper with uplo
 * "U" (either case), lower otherwise. x has any increment; a negative one walks it from the far
 * end. alpha = 0 returns at once; a column whose x(j) is zero is passed over, so a NaN in the
 * matrix there stays as it is. */
void qel_lapack_ps_avx512_kor_cspr(const char* uplo, const int64_t* n,
                                   const qel_complex_float* alpha, const qel_complex_float* x,
                                   const int64_t* incx, qel_complex_float* ap);

/* ?lasd4 (s, d): the i-th root sigma (1 <= i <= n) of the secular equation of the
 * divide-and-conquer SVD, 1/rho + sum_j z(j)^2 / ((d(j) - sigma)(d(j) + sigma)) = 0, for poles 0 <=
 * d(1) < ... < d(n), nonzero z and rho > 0: d(i) < sigma < d(i+1), or sigma > d(n) for i = n.
 * delta(j) = d(j) - sigma and work(j) = d(j) + sigma come back formed from the nearer pole, without
 * cancellation (both 1 for n = 1). *info = 0 when the root has converged, or 1 after 400
 * iterations, with the last iterate in sigma, delta and work; a NaN in z ends that way. No argument
 * is checked. */
void qel_lapack_ps_avx512_kor_slasd4(const int64_t* n, const int64_t* i, const float* d,
                                     const float* z, float* delta, const float* rho, float* sigma,
                                     float* work, int64_t* info);
void qel_lapack_ps_avx512_kor_dlasd4(const int64_t* n, const int64_t* i, const double* d,
                                     const double* z, double* delta, const double* rho,
                                     double* sigma, double* work, int64_t* info);

/* ?lasd3 (s, d): the merge step of the divide-and-conquer SVD of an upper bidiagonal matrix of
 * n = nl + nr + 1 rows and m = n + sqre columns. From the deflated secular problem of size k (poles
 * dsigma, vector z) it finds the k singular values d, with ?lasd4, and the first k left (columns of
 * u, ldu >= n) and right (rows of vt, ldvt >= m) singular vectors of the merged matrix, from those
 * of the two sub-problems in u2 and vt2. Columns 2 .. k of u2 (rows of vt2) come in three groups,
 * of ctot(1) columns nonzero only in rows 1 .. nl, ctot(2) nonzero only in rows nl + 2 .. n and
 * ctot(3) dense ones; idxc(j), j = 2 .. k, is the entry of the secular vectors that goes to
 * position j. q (ldq >= k) is workspace; dsigma is rounded in place, z comes back recomputed from
 * the roots, and row ctot(1) + 1 of vt2 may be rewritten. Bad arguments set *info to -1, -2, -3
 * (nl, nr, sqre) or, taking precedence, -4, -7, -10, -12, -14, -16 (k, ldq, ldu, ldu2, ldvt,
 * ldvt2), are reported and change nothing else; n and m are compared as they are, also where they
 * exceed an index. A root that does not converge returns its *info = 1 at once. */
void qel_lapack_ps_avx512_kor_slasd3(const int64_t* nl, const int64_t* nr, const int64_t* sqre,
                                     const int64_t* k, float* d, float* q, const int64_t* ldq,
                                     float* dsigma, float* u, const int64_t* ldu, const float* u2,
                                     const int64_t* ldu2, float* vt, const int64_t* ldvt,
                                     float* vt2, const int64_t* ldvt2, const int64_t* idxc,
                                     const int64_t* ctot, float* z, int64_t* info);
void qel_lapack_ps_avx512_kor_dlasd3(const int64_t* nl, const int64_t* nr, const int64_t* sqre,
                                     const int64_t* k, double* d, double* q, const int64_t* ldq,
                                     double* dsigma, double* u, const int64_t* ldu,
                                     const double* u2, const int64_t* ldu2, double* vt,
                                     const int64_t* ldvt, double* vt2, const int64_t* ldvt2,
                                     const int64_t* idxc, const int64_t* ctot, double* z,
                                     int64_t* info);

QEL_END_C
