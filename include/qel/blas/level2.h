/* BLAS level 2: general matrices and vectors. The conventions are those of qel/blas.h.
 *
 * In all of level 2, `trans` is N for A, T for its transpose and anything else for its conjugate
 * transpose. For beta = 0 the old y does not count, and for alpha = 0 neither A nor x is read; but
 * an empty matrix leaves y as it is, whatever beta. No product skips a zero in x. The last bits may
 * depend on whether all increments are 1, but never on an address. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** y := alpha op(A) x + beta y, for an m x n matrix A. */
void qel_blas_avx512_kor_xsgemv(const char* trans, const int64_t* m, const int64_t* n,
                                const float* alpha, const float* a, const int64_t* lda,
                                const float* x, const int64_t* incx, const float* beta, float* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xdgemv(const char* trans, const int64_t* m, const int64_t* n,
                                const double* alpha, const double* a, const int64_t* lda,
                                const double* x, const int64_t* incx, const double* beta, double* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xcgemv(const char* trans, const int64_t* m, const int64_t* n,
                                const qel_complex_float* alpha, const qel_complex_float* a,
                                const int64_t* lda, const qel_complex_float* x, const int64_t* incx,
                                const qel_complex_float* beta, qel_complex_float* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xzgemv(const char* trans, const int64_t* m, const int64_t* n,
                                const qel_complex_double* alpha, const qel_complex_double* a,
                                const int64_t* lda, const qel_complex_double* x,
                                const int64_t* incx, const qel_complex_double* beta,
                                qel_complex_double* y, const int64_t* incy);

/** The same for a real A. From 4 x 4 on, work memory for a copy of x and of y is used if it can
 * be had. */
void qel_blas_avx512_kor_scgemv(const char* trans, const int64_t* m, const int64_t* n,
                                const qel_complex_float* alpha, const float* a, const int64_t* lda,
                                const qel_complex_float* x, const int64_t* incx,
                                const qel_complex_float* beta, qel_complex_float* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_dzgemv(const char* trans, const int64_t* m, const int64_t* n,
                                const qel_complex_double* alpha, const double* a,
                                const int64_t* lda, const qel_complex_double* x,
                                const int64_t* incx, const qel_complex_double* beta,
                                qel_complex_double* y, const int64_t* incy);

/** The same for a band with kl diagonals below the main one and ku above: A(i, j) is
 * a[ku + i - j + j lda]. */
void qel_blas_avx512_kor_sgbmv(const char* trans, const int64_t* m, const int64_t* n,
                               const int64_t* kl, const int64_t* ku, const float* alpha,
                               const float* a, const int64_t* lda, const float* x,
                               const int64_t* incx, const float* beta, float* y,
                               const int64_t* incy);
void qel_blas_avx512_kor_dgbmv(const char* trans, const int64_t* m, const int64_t* n,
                               const int64_t* kl, const int64_t* ku, const double* alpha,
                               const double* a, const int64_t* lda, const double* x,
                               const int64_t* incx, const double* beta, double* y,
                               const int64_t* incy);
void qel_blas_avx512_kor_cgbmv(const char* trans, const int64_t* m, const int64_t* n,
                               const int64_t* kl, const int64_t* ku, const qel_complex_float* alpha,
                               const qel_complex_float* a, const int64_t* lda,
                               const qel_complex_float* x, const int64_t* incx,
                               const qel_complex_float* beta, qel_complex_float* y,
                               const int64_t* incy);
void qel_blas_avx512_kor_zgbmv(const char* trans, const int64_t* m, const int64_t* n,
                               const int64_t* kl, const int64_t* ku,
                               const qel_complex_double* alpha, const qel_complex_double* a,
                               const int64_t* lda, const qel_complex_double* x, const int64_t* incx,
                               const qel_complex_double* beta, qel_complex_double* y,
                               const int64_t* incy);

/** y1 := alpha A x1 + beta y1 and y2 := alpha A^H x2 + beta y2, in one sweep over A. */
void qel_blas_avx512_kor_sgem2vu(const int64_t* m, const int64_t* n, const float* alpha,
                                 const float* a, const int64_t* lda, const float* x1,
                                 const int64_t* incx1, const float* x2, const int64_t* incx2,
                                 const float* beta, float* y1, const int64_t* incy1, float* y2,
                                 const int64_t* incy2);
void qel_blas_avx512_kor_dgem2vu(const int64_t* m, const int64_t* n, const double* alpha,
                                 const double* a, const int64_t* lda, const double* x1,
                                 const int64_t* incx1, const double* x2, const int64_t* incx2,
                                 const double* beta, double* y1, const int64_t* incy1, double* y2,
                                 const int64_t* incy2);
void qel_blas_avx512_kor_cgem2vc(const int64_t* m, const int64_t* n, const qel_complex_float* alpha,
                                 const qel_complex_float* a, const int64_t* lda,
                                 const qel_complex_float* x1, const int64_t* incx1,
                                 const qel_complex_float* x2, const int64_t* incx2,
                                 const qel_complex_float* beta, qel_complex_float* y1,
                                 const int64_t* incy1, qel_complex_float* y2, const int64_t* incy2);
void qel_blas_avx512_kor_zgem2vc(const int64_t* m, const int64_t* n,
                                 const qel_complex_double* alpha, const qel_complex_double* a,
                                 const int64_t* lda, const qel_complex_double* x1,
                                 const int64_t* incx1, const qel_complex_double* x2,
                                 const int64_t* incx2, const qel_complex_double* beta,
                                 qel_complex_double* y1, const int64_t* incy1,
                                 qel_complex_double* y2, const int64_t* incy2);

/** A += alpha x y^T. Nothing is read for alpha = 0. A column whose y_j is 0 is left alone, as is,
 * in real single precision, one whose alpha y_j rounds to 0; but in double precision no column is
 * skipped, and an infinity or a NaN in x reaches it. */
void qel_blas_avx512_kor_xsger(const int64_t* m, const int64_t* n, const float* alpha,
                               const float* x, const int64_t* incx, const float* y,
                               const int64_t* incy, float* a, const int64_t* lda);
void qel_blas_avx512_kor_xdger(const int64_t* m, const int64_t* n, const double* alpha,
                               const double* x, const int64_t* incx, const double* y,
                               const int64_t* incy, double* a, const int64_t* lda);
void qel_blas_avx512_kor_xcgeru(const int64_t* m, const int64_t* n, const qel_complex_float* alpha,
                                const qel_complex_float* x, const int64_t* incx,
                                const qel_complex_float* y, const int64_t* incy,
                                qel_complex_float* a, const int64_t* lda);
void qel_blas_avx512_kor_xzgeru(const int64_t* m, const int64_t* n, const qel_complex_double* alpha,
                                const qel_complex_double* x, const int64_t* incx,
                                const qel_complex_double* y, const int64_t* incy,
                                qel_complex_double* a, const int64_t* lda);

/** A += alpha x y^H, in the same way. */
void qel_blas_avx512_kor_xcgerc(const int64_t* m, const int64_t* n, const qel_complex_float* alpha,
                                const qel_complex_float* x, const int64_t* incx,
                                const qel_complex_float* y, const int64_t* incy,
                                qel_complex_float* a, const int64_t* lda);
void qel_blas_avx512_kor_xzgerc(const int64_t* m, const int64_t* n, const qel_complex_double* alpha,
                                const qel_complex_double* x, const int64_t* incx,
                                const qel_complex_double* y, const int64_t* incy,
                                qel_complex_double* a, const int64_t* lda);

QEL_END_C
