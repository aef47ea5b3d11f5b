/* BLAS level 1: operations on vectors. The conventions are those of qel/blas.h. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** y := alpha x + y. With incy = 0 all terms are added to y[0], in order.
 * For alpha = 0 the s, c and z forms read nothing, but the d form still multiplies: there an
 * infinity or a NaN in x reaches y. */
void qel_blas_avx512_kor_xsaxpy(const int64_t* n, const float* alpha, const float* x,
                                const int64_t* incx, float* y, const int64_t* incy);
void qel_blas_avx512_kor_xdaxpy(const int64_t* n, const double* alpha, const double* x,
                                const int64_t* incx, double* y, const int64_t* incy);
void qel_blas_avx512_kor_xcaxpy(const int64_t* n, const qel_complex_float* alpha,
                                const qel_complex_float* x, const int64_t* incx,
                                qel_complex_float* y, const int64_t* incy);
void qel_blas_avx512_kor_xzaxpy(const int64_t* n, const qel_complex_double* alpha,
                                const qel_complex_double* x, const int64_t* incx,
                                qel_complex_double* y, const int64_t* incy);

QEL_END_C
