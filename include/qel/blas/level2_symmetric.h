/* BLAS level 2: real symmetric and complex Hermitian matrices. See qel/blas/level2.h.
 *
 * Only one triangle is touched: the upper if `uplo` is U, and otherwise the lower; but for a
 * letter other than U or L, ssymv and dsymv and their slices form no product (below). The
 * imaginary part of a diagonal element is never read. Packed storage holds that triangle column
 * after column. Band storage holds k diagonals beside the main one: A(i, j) is a[k + i - j + j lda]
 * (upper) or a[i - j + j lda] (lower). */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** y := alpha A x + beta y. The real forms copy a strided vector into work memory if it can be
 * had. If `uplo` is neither U nor L the real forms form no product: y is scaled by beta unless
 * beta is 0, where it is left as it was (with alpha 0, y := beta y as always); chemv and zhemv,
 * like the packed and band forms, take such a letter as L. */
void qel_blas_avx512_kor_xssymv(const char* uplo, const int64_t* n, const float* alpha,
                                const float* a, const int64_t* lda, const float* x,
                                const int64_t* incx, const float* beta, float* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xdsymv(const char* uplo, const int64_t* n, const double* alpha,
                                const double* a, const int64_t* lda, const double* x,
                                const int64_t* incx, const double* beta, double* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_chemv(const char* uplo, const int64_t* n, const qel_complex_float* alpha,
                               const qel_complex_float* a, const int64_t* lda,
                               const qel_complex_float* x, const int64_t* incx,
                               const qel_complex_float* beta, qel_complex_float* y,
                               const int64_t* incy);
void qel_blas_avx512_kor_zhemv(const char* uplo, const int64_t* n, const qel_complex_double* alpha,
                               const qel_complex_double* a, const int64_t* lda,
                               const qel_complex_double* x, const int64_t* incx,
                               const qel_complex_double* beta, qel_complex_double* y,
                               const int64_t* incy);

/** The same for packed and for band storage. */
void qel_blas_avx512_kor_sspmv(const char* uplo, const int64_t* n, const float* alpha,
                               const float* ap, const float* x, const int64_t* incx,
                               const float* beta, float* y, const int64_t* incy);
void qel_blas_avx512_kor_dspmv(const char* uplo, const int64_t* n, const double* alpha,
                               const double* ap, const double* x, const int64_t* incx,
                               const double* beta, double* y, const int64_t* incy);
void qel_blas_avx512_kor_chpmv(const char* uplo, const int64_t* n, const qel_complex_float* alpha,
                               const qel_complex_float* ap, const qel_complex_float* x,
                               const int64_t* incx, const qel_complex_float* beta,
                               qel_complex_float* y, const int64_t* incy);
void qel_blas_avx512_kor_zhpmv(const char* uplo, const int64_t* n, const qel_complex_double* alpha,
                               const qel_complex_double* ap, const qel_complex_double* x,
                               const int64_t* incx, const qel_complex_double* beta,
                               qel_complex_double* y, const int64_t* incy);
void qel_blas_avx512_kor_ssbmv(const char* uplo, const int64_t* n, const int64_t* k,
                               const float* alpha, const float* a, const int64_t* lda,
                               const float* x, const int64_t* incx, const float* beta, float* y,
                               const int64_t* incy);
void qel_blas_avx512_kor_dsbmv(const char* uplo, const int64_t* n, const int64_t* k,
                               const double* alpha, const double* a, const int64_t* lda,
                               const double* x, const int64_t* incx, const double* beta, double* y,
                               const int64_t* incy);
void qel_blas_avx512_kor_chbmv(const char* uplo, const int64_t* n, const int64_t* k,
                               const qel_complex_float* alpha, const qel_complex_float* a,
                               const int64_t* lda, const qel_complex_float* x, const int64_t* incx,
                               const qel_complex_float* beta, qel_complex_float* y,
                               const int64_t* incy);
void qel_blas_avx512_kor_zhbmv(const char* uplo, const int64_t* n, const int64_t* k,
                               const qel_complex_double* alpha, const qel_complex_double* a,
                               const int64_t* lda, const qel_complex_double* x, const int64_t* incx,
                               const qel_complex_double* beta, qel_complex_double* y,
                               const int64_t* incy);

/** A += alpha x x^H. Nothing is touched for alpha = 0. Otherwise a column whose x_j is 0 is left
 * alone, but every Hermitian diagonal element gets an imaginary part of +0. */
void qel_blas_avx512_kor_xssyr(const char* uplo, const int64_t* n, const float* alpha,
                               const float* x, const int64_t* incx, float* a, const int64_t* lda);
void qel_blas_avx512_kor_xdsyr(const char* uplo, const int64_t* n, const double* alpha,
                               const double* x, const int64_t* incx, double* a, const int64_t* lda);
void qel_blas_avx512_kor_cher(const char* uplo, const int64_t* n, const float* alpha,
                              const qel_complex_float* x, const int64_t* incx, qel_complex_float* a,
                              const int64_t* lda);
void qel_blas_avx512_kor_zher(const char* uplo, const int64_t* n, const double* alpha,
                              const qel_complex_double* x, const int64_t* incx,
                              qel_complex_double* a, const int64_t* lda);
void qel_blas_avx512_kor_sspr(const char* uplo, const int64_t* n, const float* alpha,
                              const float* x, const int64_t* incx, float* ap);
void qel_blas_avx512_kor_dspr(const char* uplo, const int64_t* n, const double* alpha,
                              const double* x, const int64_t* incx, double* ap);
void qel_blas_avx512_kor_chpr(const char* uplo, const int64_t* n, const float* alpha,
                              const qel_complex_float* x, const int64_t* incx,
                              qel_complex_float* ap);
void qel_blas_avx512_kor_zhpr(const char* uplo, const int64_t* n, const double* alpha,
                              const qel_complex_double* x, const int64_t* incx,
                              qel_complex_double* ap);

/** A += alpha x y^H + conj(alpha) y x^H, in the same way: a column is left alone if both x_j and
 * y_j are 0. */
void qel_blas_avx512_kor_xssyr2(const char* uplo, const int64_t* n, const float* alpha,
                                const float* x, const int64_t* incx, const float* y,
                                const int64_t* incy, float* a, const int64_t* lda);
void qel_blas_avx512_kor_xdsyr2(const char* uplo, const int64_t* n, const double* alpha,
                                const double* x, const int64_t* incx, const double* y,
                                const int64_t* incy, double* a, const int64_t* lda);
void qel_blas_avx512_kor_cher2(const char* uplo, const int64_t* n, const qel_complex_float* alpha,
                               const qel_complex_float* x, const int64_t* incx,
                               const qel_complex_float* y, const int64_t* incy,
                               qel_complex_float* a, const int64_t* lda);
void qel_blas_avx512_kor_zher2(const char* uplo, const int64_t* n, const qel_complex_double* alpha,
                               const qel_complex_double* x, const int64_t* incx,
                               const qel_complex_double* y, const int64_t* incy,
                               qel_complex_double* a, const int64_t* lda);
void qel_blas_avx512_kor_sspr2(const char* uplo, const int64_t* n, const float* alpha,
                               const float* x, const int64_t* incx, const float* y,
                               const int64_t* incy, float* ap);
void qel_blas_avx512_kor_dspr2(const char* uplo, const int64_t* n, const double* alpha,
                               const double* x, const int64_t* incx, const double* y,
                               const int64_t* incy, double* ap);
void qel_blas_avx512_kor_chpr2(const char* uplo, const int64_t* n, const qel_complex_float* alpha,
                               const qel_complex_float* x, const int64_t* incx,
                               const qel_complex_float* y, const int64_t* incy,
                               qel_complex_float* ap);
void qel_blas_avx512_kor_zhpr2(const char* uplo, const int64_t* n, const qel_complex_double* alpha,
                               const qel_complex_double* x, const int64_t* incx,
                               const qel_complex_double* y, const int64_t* incy,
                               qel_complex_double* ap);

/* One thread's share of an operation. The caller does the slicing. */

/** Adds to y alpha times what the stored columns `first` to `last` (from 1) give to A x, or stores
 * that if `store` is not 0. a, x and y are whole and contiguous. The rows written are 1 to `last`
 * (U) or `first` to n (L), so slices that run together need a y each. With a letter other than U
 * or L nothing is written. */
void qel_blas_avx512_kor_xssymv_kernel(const char* uplo, const int64_t* n, const int64_t* first,
                                       const int64_t* last, const float* alpha, const float* a,
                                       const int64_t* lda, const float* x, const int64_t* store,
                                       float* y);
void qel_blas_avx512_kor_xdsymv_kernel(const char* uplo, const int64_t* n, const int64_t* first,
                                       const int64_t* last, const double* alpha, const double* a,
                                       const int64_t* lda, const double* x, const int64_t* store,
                                       double* y);

/** syr and syr2 on n columns, which have `nextra` rows above (U) or below (L) their diagonal block.
 * a is the first stored element of the first column, and the vectors have n + nextra elements, one
 * for each row. Slices of syr give the bits of one whole call; but for U and incx = 1 they skip no
 * column. */
void qel_blas_avx512_kor_xssyr_in_thread(const char* uplo, const int64_t* n, const float* alpha,
                                         const float* x, const int64_t* incx, float* a,
                                         const int64_t* lda, const int64_t* nextra);
void qel_blas_avx512_kor_xdsyr_in_thread(const char* uplo, const int64_t* n, const double* alpha,
                                         const double* x, const int64_t* incx, double* a,
                                         const int64_t* lda, const int64_t* nextra);
void qel_blas_avx512_kor_xssyr2_in_thread(const char* uplo, const int64_t* n, const float* alpha,
                                          const float* x, const int64_t* incx, const float* y,
                                          const int64_t* incy, float* a, const int64_t* lda,
                                          const int64_t* nextra);
void qel_blas_avx512_kor_xdsyr2_in_thread(const char* uplo, const int64_t* n, const double* alpha,
                                          const double* x, const int64_t* incx, const double* y,
                                          const int64_t* incy, double* a, const int64_t* lda,
                                          const int64_t* nextra);

QEL_END_C
