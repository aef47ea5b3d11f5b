/* Four routines of qel/blas/level1.h with 32-bit integers. The library only hands these calls on
 * to the core. */
#pragma once

#include "qel/types.h"

/* Declares axpy, copy, scal and dot for callers whose integers are 32 bits wide, each in real and
   complex, single and double precision. Counts, increments and scalars all come by pointer, as
   Fortran passes them, so a constant needs an object to hold it. */
QEL_BEGIN_C

void qel_blas_lp64_saxpy(const int32_t* n, const float* alpha, const float* x, const int32_t* incx,
                         float* y, const int32_t* incy);
/* y is both input and output, y := alpha x + y. With alpha = 2, x = (1, 3) and y = (10, 20) it
   ends as (12, 26). */
void qel_blas_lp64_daxpy(const int32_t* n, const double* alpha, const double* x,
                         const int32_t* incx, double* y, const int32_t* incy);
void qel_blas_lp64_caxpy(const int32_t* n, const qel_complex_float* alpha,
                         const qel_complex_float* x, const int32_t* incx, qel_complex_float* y,
                         const int32_t* incy);
void qel_blas_lp64_zaxpy(const int32_t* n, const qel_complex_double* alpha,
                         const qel_complex_double* x, const int32_t* incx, qel_complex_double* y,
                         const int32_t* incy);

/* Increments count elements, not bytes: n = 3 with incx = 2 spans 1 + 2 * 2 = 5 elements of x. */
void qel_blas_lp64_scopy(const int32_t* n, const float* x, const int32_t* incx, float* y,
                         const int32_t* incy);
void qel_blas_lp64_dcopy(const int32_t* n, const double* x, const int32_t* incx, double* y,
                         const int32_t* incy);
void qel_blas_lp64_ccopy(const int32_t* n, const qel_complex_float* x, const int32_t* incx,
                         qel_complex_float* y, const int32_t* incy);
void qel_blas_lp64_zcopy(const int32_t* n, const qel_complex_double* x, const int32_t* incx,
                         qel_complex_double* y, const int32_t* incy);

/* x is overwritten in place, so a caller who needs the old values must copy them first. */
void qel_blas_lp64_sscal(const int32_t* n, const float* alpha, float* x, const int32_t* incx);
void qel_blas_lp64_dscal(const int32_t* n, const double* alpha, double* x, const int32_t* incx);
void qel_blas_lp64_cscal(const int32_t* n, const qel_complex_float* alpha, qel_complex_float* x,
                         const int32_t* incx);
void qel_blas_lp64_zscal(const int32_t* n, const qel_complex_double* alpha, qel_complex_double* x,
                         const int32_t* incx);

float qel_blas_lp64_sdot(const int32_t* n, const float* x, const int32_t* incx, const float* y,
                         const int32_t* incy);
double qel_blas_lp64_ddot(const int32_t* n, const double* x, const int32_t* incx, const double* y,
                          const int32_t* incy);
/* The complex sums come back through `result`, which stands ahead of n, so every later argument is
   one place further on than in sdot and ddot. Neither vector is conjugated: x = y = (i) gives -1. */
void qel_blas_lp64_cdotu(qel_complex_float* result, const int32_t* n, const qel_complex_float* x,
                         const int32_t* incx, const qel_complex_float* y, const int32_t* incy);
void qel_blas_lp64_zdotu(qel_complex_double* result, const int32_t* n, const qel_complex_double* x,
                         const int32_t* incx, const qel_complex_double* y, const int32_t* incy);

QEL_END_C
