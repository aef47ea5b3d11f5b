/* The vector and matrix-vector routines of qel_core, which choose a kernel of this library. Their
 * arguments are those of the kernels in qel/blas.h. */
#pragma once

#include "qel/blas/level1_lp64.h"

/* Gives the library one set of entry points for y := alpha x + y, copying, scaling, dot products
   and matrix-vector products, on real and complex data in single and double precision. Scalars and
   integers go in by address, except for the trailing `trans_length`, so a constant has to be
   stored in a variable first. The vector operations come twice, with int64_t and with int32_t
   counts and increments, while the matrix-vector product exists with 64-bit integers only. The two
   sets must not be mixed by a pointer cast: a callee that expects int64_t reads eight bytes where
   an int32_t has four. No routine returns a status. */
QEL_BEGIN_C

/* With 64-bit integers. */

void qel_blas_saxpy(const int64_t* n, const float* alpha, const float* x, const int64_t* incx,
                    float* y, const int64_t* incy);
/* Increments count elements, not bytes. With n = 3, alpha = 2, x = {1, 9, 2, 9, 3}, incx = 2, y =
   {10, 10, 10} and incy = 1, the nines are skipped and y becomes {12, 14, 16}. */
void qel_blas_daxpy(const int64_t* n, const double* alpha, const double* x, const int64_t* incx,
                    double* y, const int64_t* incy);
/* The product with alpha is the plain complex one, and x is not conjugated: alpha = i and x = 1 +
   2i add -2 + i to y. An increment of 1 steps over a whole complex element, both parts together. */
void qel_blas_caxpy(const int64_t* n, const qel_complex_float* alpha, const qel_complex_float* x,
                    const int64_t* incx, qel_complex_float* y, const int64_t* incy);
void qel_blas_zaxpy(const int64_t* n, const qel_complex_double* alpha, const qel_complex_double* x,
                    const int64_t* incx, qel_complex_double* y, const int64_t* incy);

/* The two increments are independent, so a row of a column-major matrix is gathered into a dense
   vector with incx = lda and incy = 1. */
void qel_blas_scopy(const int64_t* n, const float* x, const int64_t* incx, float* y,
                    const int64_t* incy);
void qel_blas_dcopy(const int64_t* n, const double* x, const int64_t* incx, double* y,
                    const int64_t* incy);
void qel_blas_ccopy(const int64_t* n, const qel_complex_float* x, const int64_t* incx,
                    qel_complex_float* y, const int64_t* incy);
void qel_blas_zcopy(const int64_t* n, const qel_complex_double* x, const int64_t* incx,
                    qel_complex_double* y, const int64_t* incy);

/* Works in place: x is both input and output, so there is a single increment. */
void qel_blas_sscal(const int64_t* n, const float* alpha, float* x, const int64_t* incx);
void qel_blas_dscal(const int64_t* n, const double* alpha, double* x, const int64_t* incx);
/* A real factor must still be passed as a complex number with imaginary part 0, because both parts
   of alpha are read; qel_blas_csscal takes a real alpha instead. */
void qel_blas_cscal(const int64_t* n, const qel_complex_float* alpha, qel_complex_float* x,
                    const int64_t* incx);
void qel_blas_zscal(const int64_t* n, const qel_complex_double* alpha, qel_complex_double* x,
                    const int64_t* incx);

/* The real dot products return their sum by value, unlike the complex ones: {1, 2, 3} and {4, 5,
   6} give 32. */
float qel_blas_sdot(const int64_t* n, const float* x, const int64_t* incx, const float* y,
                    const int64_t* incy);
double qel_blas_ddot(const int64_t* n, const double* x, const int64_t* incx, const double* y,
                     const int64_t* incy);
/* The sum is stored through the first argument, so a call does not depend on how a compiler
   returns complex values. Neither vector is conjugated: x = y = {i} gives -1, where qel_blas_cdotc
   gives 1. */
void qel_blas_cdotu(qel_complex_float* result, const int64_t* n, const qel_complex_float* x,
                    const int64_t* incx, const qel_complex_float* y, const int64_t* incy);
void qel_blas_zdotu(qel_complex_double* result, const int64_t* n, const qel_complex_double* x,
                    const int64_t* incx, const qel_complex_double* y, const int64_t* incy);

/* With 32-bit integers. Call these as qel_blas_lp64_*, the names under which the library hands
 * them on: they have a second name here so that a forwarder cannot bind to itself. */

void qel_core_lp64_saxpy(const int32_t* n, const float* alpha, const float* x, const int32_t* incx,
                         float* y, const int32_t* incy);
/* An int32_t count ends at 2^31 - 1; longer vectors need the 64-bit set. */
void qel_core_lp64_daxpy(const int32_t* n, const double* alpha, const double* x,
                         const int32_t* incx, double* y, const int32_t* incy);
void qel_core_lp64_caxpy(const int32_t* n, const qel_complex_float* alpha,
                         const qel_complex_float* x, const int32_t* incx, qel_complex_float* y,
                         const int32_t* incy);
void qel_core_lp64_zaxpy(const int32_t* n, const qel_complex_double* alpha,
                         const qel_complex_double* x, const int32_t* incx, qel_complex_double* y,
                         const int32_t* incy);

void qel_core_lp64_scopy(const int32_t* n, const float* x, const int32_t* incx, float* y,
                         const int32_t* incy);
void qel_core_lp64_dcopy(const int32_t* n, const double* x, const int32_t* incx, double* y,
                         const int32_t* incy);
void qel_core_lp64_ccopy(const int32_t* n, const qel_complex_float* x, const int32_t* incx,
                         qel_complex_float* y, const int32_t* incy);
void qel_core_lp64_zcopy(const int32_t* n, const qel_complex_double* x, const int32_t* incx,
                         qel_complex_double* y, const int32_t* incy);

void qel_core_lp64_sscal(const int32_t* n, const float* alpha, float* x, const int32_t* incx);
void qel_core_lp64_dscal(const int32_t* n, const double* alpha, double* x, const int32_t* incx);
void qel_core_lp64_cscal(const int32_t* n, const qel_complex_float* alpha, qel_complex_float* x,
                         const int32_t* incx);
void qel_core_lp64_zscal(const int32_t* n, const qel_complex_double* alpha, qel_complex_double* x,
                         const int32_t* incx);

float qel_core_lp64_sdot(const int32_t* n, const float* x, const int32_t* incx, const float* y,
                         const int32_t* incy);
double qel_core_lp64_ddot(const int32_t* n, const double* x, const int32_t* incx, const double* y,
                          const int32_t* incy);
/* As in the 64-bit set, `result` comes before n, which shifts the other arguments by one place
   against the real dot products. */
void qel_core_lp64_cdotu(qel_complex_float* result, const int32_t* n, const qel_complex_float* x,
                         const int32_t* incx, const qel_complex_float* y, const int32_t* incy);
void qel_core_lp64_zdotu(qel_complex_double* result, const int32_t* n, const qel_complex_double* x,
                         const int32_t* incx, const qel_complex_double* y, const int32_t* incy);

/** y := alpha op(A) x + beta y. The length of `trans` is not read. */
void qel_blas_sgemv(const char* trans, const int64_t* m, const int64_t* n, const float* alpha,
                    const float* a, const int64_t* lda, const float* x, const int64_t* incx,
                    const float* beta, float* y, const int64_t* incy, int64_t trans_length);
/* m and n are the shape of A as stored, not of op(A), so a transpose swaps the lengths of x and y.
   A is column-major with columns lda elements apart: for a = {1, 2, 3, 4}, m = n = lda = 2, x =
   {1, 1}, alpha = 1 and beta = 0, "N" gives {4, 6} and "T" gives {3, 7}. */
void qel_blas_dgemv(const char* trans, const int64_t* m, const int64_t* n, const double* alpha,
                    const double* a, const int64_t* lda, const double* x, const int64_t* incx,
                    const double* beta, double* y, const int64_t* incy, int64_t trans_length);
/* For complex A the choice between "T" and "C" matters, as only "C" conjugates the elements. Both
   alpha and beta are complex here. */
void qel_blas_cgemv(const char* trans, const int64_t* m, const int64_t* n,
                    const qel_complex_float* alpha, const qel_complex_float* a, const int64_t* lda,
                    const qel_complex_float* x, const int64_t* incx, const qel_complex_float* beta,
                    qel_complex_float* y, const int64_t* incy, int64_t trans_length);
void qel_blas_zgemv(const char* trans, const int64_t* m, const int64_t* n,
                    const qel_complex_double* alpha, const qel_complex_double* a,
                    const int64_t* lda, const qel_complex_double* x, const int64_t* incx,
                    const qel_complex_double* beta, qel_complex_double* y, const int64_t* incy,
                    int64_t trans_length);

QEL_END_C
