/* Batches of small matrices in the compact layout, in which a vector holds the same element of
 * several matrices.
 *
 * `format` 0, 1 or 2 packs P matrices together: 2, 4 or 8 in double precision and 4, 8 or 16 in
 * single, a quarter, a half or all of a 512-bit vector of reals. Matrix b of a batch lies in pack
 * b / P, lane b % P. Element (i, j) of every matrix of a pack holds one group of P reals, one for
 * each lane in lane order; a complex group is the P real parts followed by the P imaginary parts.
 * The groups of a pack form one ordinary matrix with leading dimension `ldap`, which counts groups:
 * column-major group (i, j) at j * ldap + i, row-major at i * ldap + j. Packs follow each other
 * without a gap, each of ldap * n groups (column-major) or ldap * m groups (row-major). These are
 * the packs of the LAPACK compact routines (qel/lapack/compact.h), whose format codes 181, 182 and
 * 183 are formats 0, 1 and 2 here, and whose layout 102 is C here and 101 is R: a batch packed here
 * can be factored there, and its factors used and unpacked here.
 *
 * Pack and unpack fill and empty ceil(nm / P) packs. When nm is not a multiple of P, the spare
 * lanes of the last pack get the identity: 1 where i = j, 0 elsewhere. The products and solves
 * take only the floor(nm / P) full packs: pass nm rounded up to a multiple of P to compute the
 * last one as well. For them a `format` other than 0, 1 and 2 means P = 1, so that they work on
 * ordinary matrices one after the other; pack and unpack then do nothing.
 *
 * Every argument goes by reference but the arrays; nothing is validated or reported, no memory
 * is taken, and no array needs any alignment. Sizes of zero or less, and nm of zero or less, do
 * nothing. Results do not depend on alignment, but their last bits may depend on the format: a
 * whole vector and a narrower pack sum in different orders. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** Copies nm m x n matrices, the b-th at a[b], into the compact array ap. `layout` C (either
 * case) stores both column-major, and any other letter row-major; lda counts elements. Only the
 * m x n elements are read, and only their groups written. */
void qel_blas_avx512_kor_xsgepack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                          const float* const* a, const int64_t* lda, float* ap,
                                          const int64_t* ldap, const int64_t* format,
                                          const int64_t* nm);
void qel_blas_avx512_kor_xdgepack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                          const double* const* a, const int64_t* lda, double* ap,
                                          const int64_t* ldap, const int64_t* format,
                                          const int64_t* nm);
void qel_blas_avx512_kor_xcgepack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                          const qel_complex_float* const* a, const int64_t* lda,
                                          float* ap, const int64_t* ldap, const int64_t* format,
                                          const int64_t* nm);
void qel_blas_avx512_kor_xzgepack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                          const qel_complex_double* const* a, const int64_t* lda,
                                          qel_complex_double* ap, const int64_t* ldap,
                                          const int64_t* format, const int64_t* nm);

/** The reverse copy. Spare lanes are not read; a matrix named twice gets the later lane. */
void qel_blas_avx512_kor_xsgeunpack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                            float* const* a, const int64_t* lda, const float* ap,
                                            const int64_t* ldap, const int64_t* format,
                                            const int64_t* nm);
void qel_blas_avx512_kor_xdgeunpack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                            double* const* a, const int64_t* lda, const double* ap,
                                            const int64_t* ldap, const int64_t* format,
                                            const int64_t* nm);
void qel_blas_avx512_kor_xcgeunpack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                            qel_complex_float* const* a, const int64_t* lda,
                                            const float* ap, const int64_t* ldap,
                                            const int64_t* format, const int64_t* nm);
void qel_blas_avx512_kor_xzgeunpack_compact(const char* layout, const int64_t* m, const int64_t* n,
                                            qel_complex_double* const* a, const int64_t* lda,
                                            const qel_complex_double* ap, const int64_t* ldap,
                                            const int64_t* format, const int64_t* nm);

/** C := alpha op(A) op(B) + beta C on every full pack; op(A) is m x k and op(B) k x n. `layout` R
 * (either case) is row-major and any other letter column-major. `transa` T or C transposes A, C
 * also conjugates a complex one, and any other letter leaves it as it is.
 *
 * beta = 0 clears C without reading it, and beta = 1 leaves it; alpha = 0 still forms every
 * product, so a NaN in A or B reaches C. A full real pack sums each element in one fused chain
 * over rising k; a narrower one in a fixed tree, to which C is added last. A complex term goes
 * into C at once, alpha times the product. */
void qel_blas_avx512_kor_xsgemm_compact(const char* layout, const char* transa, const char* transb,
                                        const int64_t* m, const int64_t* n, const int64_t* k,
                                        const float* alpha, const float* a, const int64_t* lda,
                                        const float* b, const int64_t* ldb, const float* beta,
                                        float* c, const int64_t* ldc, const int64_t* format,
                                        const int64_t* nm);
void qel_blas_avx512_kor_xdgemm_compact(const char* layout, const char* transa, const char* transb,
                                        const int64_t* m, const int64_t* n, const int64_t* k,
                                        const double* alpha, const double* a, const int64_t* lda,
                                        const double* b, const int64_t* ldb, const double* beta,
                                        double* c, const int64_t* ldc, const int64_t* format,
                                        const int64_t* nm);
void qel_blas_avx512_kor_xcgemm_compact(const char* layout, const char* transa, const char* transb,
                                        const int64_t* m, const int64_t* n, const int64_t* k,
                                        const qel_complex_float* alpha, const float* a,
                                        const int64_t* lda, const float* b, const int64_t* ldb,
                                        const qel_complex_float* beta, float* c, const int64_t* ldc,
                                        const int64_t* format, const int64_t* nm);
void qel_blas_avx512_kor_xzgemm_compact(const char* layout, const char* transa, const char* transb,
                                        const int64_t* m, const int64_t* n, const int64_t* k,
                                        const qel_complex_double* alpha,
                                        const qel_complex_double* a, const int64_t* lda,
                                        const qel_complex_double* b, const int64_t* ldb,
                                        const qel_complex_double* beta, qel_complex_double* c,
                                        const int64_t* ldc, const int64_t* format,
                                        const int64_t* nm);

/** Solves op(A) X = alpha B (`side` L) or X op(A) = alpha B (R) on every full pack, X in place
 * of B, which is m x n. `uplo` U or L names the triangle of A that is read, `transa` N, T or C
 * gives A, its transpose or its conjugate transpose (C is the transpose for real data), and `diag`
 * U takes the diagonal as ones without reading it. A row-major call is the column-major solve of
 * the transposed problem, with side and triangle exchanged.
 *
 * B is first multiplied by alpha; alpha = 0 clears it without reading A or B, and any other
 * `transa` or `diag` letter returns B scaled but unsolved. A zero diagonal element is not
 * detected: it gives infinities or NaNs in its own lane only. A full pack divides correctly; a
 * narrower one forms its quotients from the mantissas and a reciprocal estimate, so the last bits
 * can depend on the format. A complex diagonal element whose squared modulus would overflow or
 * underflow is divided scaled. */
void qel_blas_avx512_kor_xstrsm_compact(const char* layout, const char* side, const char* uplo,
                                        const char* transa, const char* diag, const int64_t* m,
                                        const int64_t* n, const float* alpha, const float* a,
                                        const int64_t* lda, float* b, const int64_t* ldb,
                                        const int64_t* format, const int64_t* nm);
void qel_blas_avx512_kor_xdtrsm_compact(const char* layout, const char* side, const char* uplo,
                                        const char* transa, const char* diag, const int64_t* m,
                                        const int64_t* n, const double* alpha, const double* a,
                                        const int64_t* lda, double* b, const int64_t* ldb,
                                        const int64_t* format, const int64_t* nm);
void qel_blas_avx512_kor_xctrsm_compact(const char* layout, const char* side, const char* uplo,
                                        const char* transa, const char* diag, const int64_t* m,
                                        const int64_t* n, const qel_complex_float* alpha,
                                        const float* a, const int64_t* lda, float* b,
                                        const int64_t* ldb, const int64_t* format,
                                        const int64_t* nm);
void qel_blas_avx512_kor_xztrsm_compact(const char* layout, const char* side, const char* uplo,
                                        const char* transa, const char* diag, const int64_t* m,
                                        const int64_t* n, const qel_complex_double* alpha,
                                        const qel_complex_double* a, const int64_t* lda,
                                        qel_complex_double* b, const int64_t* ldb,
                                        const int64_t* format, const int64_t* nm);

QEL_END_C
