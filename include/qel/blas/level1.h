/* BLAS level 1: operations on vectors. The conventions are those of qel/blas.h. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/* Updates. Elements are taken in rising order, also at an increment of 0, and each gets the same
 * bits at any increment and alignment. */

/** y := alpha x + y. For alpha = 0 the s, c and z forms read nothing, but the d form still
 * multiplies: there an infinity or a NaN in x reaches y. */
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

/** y := alpha x + beta y. For beta = 0 the old y does not count; x counts unless alpha = 0 and
 * beta = 1. */
void qel_blas_avx512_kor_xsaxpby(const int64_t* n, const float* alpha, const float* x,
                                 const int64_t* incx, const float* beta, float* y,
                                 const int64_t* incy);
void qel_blas_avx512_kor_xdaxpby(const int64_t* n, const double* alpha, const double* x,
                                 const int64_t* incx, const double* beta, double* y,
                                 const int64_t* incy);
void qel_blas_avx512_kor_xcaxpby(const int64_t* n, const qel_complex_float* alpha,
                                 const qel_complex_float* x, const int64_t* incx,
                                 const qel_complex_float* beta, qel_complex_float* y,
                                 const int64_t* incy);
void qel_blas_avx512_kor_xzaxpby(const int64_t* n, const qel_complex_double* alpha,
                                 const qel_complex_double* x, const int64_t* incx,
                                 const qel_complex_double* beta, qel_complex_double* y,
                                 const int64_t* incy);

/** y := x, bit for bit. */
void qel_blas_avx512_kor_xscopy(const int64_t* n, const float* x, const int64_t* incx, float* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xdcopy(const int64_t* n, const double* x, const int64_t* incx, double* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xccopy(const int64_t* n, const qel_complex_float* x, const int64_t* incx,
                                qel_complex_float* y, const int64_t* incy);
void qel_blas_avx512_kor_xzcopy(const int64_t* n, const qel_complex_double* x, const int64_t* incx,
                                qel_complex_double* y, const int64_t* incy);

/** x and y change places, bit for bit. */
void qel_blas_avx512_kor_xsswap(const int64_t* n, float* x, const int64_t* incx, float* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xdswap(const int64_t* n, double* x, const int64_t* incx, double* y,
                                const int64_t* incy);
void qel_blas_avx512_kor_xcswap(const int64_t* n, qel_complex_float* x, const int64_t* incx,
                                qel_complex_float* y, const int64_t* incy);
void qel_blas_avx512_kor_xzswap(const int64_t* n, qel_complex_double* x, const int64_t* incx,
                                qel_complex_double* y, const int64_t* incy);

/** x := alpha x, at any increment. An alpha of 0 multiplies too, so that a NaN stays. */
void qel_blas_avx512_kor_xsscal(const int64_t* n, const float* alpha, float* x,
                                const int64_t* incx);
void qel_blas_avx512_kor_xdscal(const int64_t* n, const double* alpha, double* x,
                                const int64_t* incx);
void qel_blas_avx512_kor_xcscal(const int64_t* n, const qel_complex_float* alpha,
                                qel_complex_float* x, const int64_t* incx);
void qel_blas_avx512_kor_xzscal(const int64_t* n, const qel_complex_double* alpha,
                                qel_complex_double* x, const int64_t* incx);
void qel_blas_avx512_kor_xcsscal(const int64_t* n, const float* alpha, qel_complex_float* x,
                                 const int64_t* incx);
void qel_blas_avx512_kor_xzdscal(const int64_t* n, const double* alpha, qel_complex_double* x,
                                 const int64_t* incx);

/* Reductions. An empty vector gives 0. The last bits depend on whether the increments are 1, but
 * never on an address. */

/** The sum of x_i y_i. */
float qel_blas_avx512_kor_xsdot(const int64_t* n, const float* x, const int64_t* incx,
                                const float* y, const int64_t* incy);
double qel_blas_avx512_kor_xddot(const int64_t* n, const double* x, const int64_t* incx,
                                 const double* y, const int64_t* incy);
void qel_blas_avx512_kor_xcdotu(qel_complex_float* result, const int64_t* n,
                                const qel_complex_float* x, const int64_t* incx,
                                const qel_complex_float* y, const int64_t* incy);
void qel_blas_avx512_kor_xzdotu(qel_complex_double* result, const int64_t* n,
                                const qel_complex_double* x, const int64_t* incx,
                                const qel_complex_double* y, const int64_t* incy);

/** The sum of conj(x_i) y_i. */
void qel_blas_avx512_kor_xcdotc(qel_complex_float* result, const int64_t* n,
                                const qel_complex_float* x, const int64_t* incx,
                                const qel_complex_float* y, const int64_t* incy);
void qel_blas_avx512_kor_xzdotc(qel_complex_double* result, const int64_t* n,
                                const qel_complex_double* x, const int64_t* incx,
                                const qel_complex_double* y, const int64_t* incy);

/** The sum of x_i y_i, formed in double precision. sdsdot adds sb before it rounds. */
double qel_blas_avx512_kor_xdsdot(const int64_t* n, const float* x, const int64_t* incx,
                                  const float* y, const int64_t* incy);
float qel_blas_avx512_kor_xsdsdot(const int64_t* n, const float* sb, const float* x,
                                  const int64_t* incx, const float* y, const int64_t* incy);

/** |re| + |im|, which the routines below call the magnitude. */
float qel_blas_avx512_kor_scabs1(const qel_complex_float* z);
double qel_blas_avx512_kor_dcabs1(const qel_complex_double* z);

/** The sum of the magnitudes, at any increment. */
float qel_blas_avx512_kor_xsasum(const int64_t* n, const float* x, const int64_t* incx);
double qel_blas_avx512_kor_xdasum(const int64_t* n, const double* x, const int64_t* incx);
float qel_blas_avx512_kor_xscasum(const int64_t* n, const qel_complex_float* x,
                                  const int64_t* incx);
double qel_blas_avx512_kor_xdzasum(const int64_t* n, const qel_complex_double* x,
                                   const int64_t* incx);

/** The Euclidean norm. Only the result can overflow or underflow. The sign of incx is ignored. */
float qel_blas_avx512_kor_xsnrm2(const int64_t* n, const float* x, const int64_t* incx);
double qel_blas_avx512_kor_xdnrm2(const int64_t* n, const double* x, const int64_t* incx);
float qel_blas_avx512_kor_xscnrm2(const int64_t* n, const qel_complex_float* x,
                                  const int64_t* incx);
double qel_blas_avx512_kor_xdznrm2(const int64_t* n, const qel_complex_double* x,
                                   const int64_t* incx);

/** The position, from 1, of the first element of largest or smallest magnitude; 0 if n or incx
 * is not positive. With a NaN in x the answer is some position, not always that of the NaN or of
 * the extreme. */
int64_t qel_blas_avx512_kor_xisamax(const int64_t* n, const float* x, const int64_t* incx);
int64_t qel_blas_avx512_kor_xidamax(const int64_t* n, const double* x, const int64_t* incx);
int64_t qel_blas_avx512_kor_xicamax(const int64_t* n, const qel_complex_float* x,
                                    const int64_t* incx);
int64_t qel_blas_avx512_kor_xizamax(const int64_t* n, const qel_complex_double* x,
                                    const int64_t* incx);
int64_t qel_blas_avx512_kor_xisamin(const int64_t* n, const float* x, const int64_t* incx);
int64_t qel_blas_avx512_kor_xidamin(const int64_t* n, const double* x, const int64_t* incx);
int64_t qel_blas_avx512_kor_xicamin(const int64_t* n, const qel_complex_float* x,
                                    const int64_t* incx);
int64_t qel_blas_avx512_kor_xizamin(const int64_t* n, const qel_complex_double* x,
                                    const int64_t* incx);

/* Plane rotations. */

/** (x, y) := (c x + s y, c y - conj(s) x). */
void qel_blas_avx512_kor_xsrot(const int64_t* n, float* x, const int64_t* incx, float* y,
                               const int64_t* incy, const float* c, const float* s);
void qel_blas_avx512_kor_xdrot(const int64_t* n, double* x, const int64_t* incx, double* y,
                               const int64_t* incy, const double* c, const double* s);
void qel_blas_avx512_kor_xcsrot(const int64_t* n, qel_complex_float* x, const int64_t* incx,
                                qel_complex_float* y, const int64_t* incy, const float* c,
                                const float* s);
void qel_blas_avx512_kor_xzdrot(const int64_t* n, qel_complex_double* x, const int64_t* incx,
                                qel_complex_double* y, const int64_t* incy, const double* c,
                                const double* s);
void qel_blas_avx512_kor_xcrot(const int64_t* n, qel_complex_float* x, const int64_t* incx,
                               qel_complex_float* y, const int64_t* incy, const float* c,
                               const qel_complex_float* s);
void qel_blas_avx512_kor_xzrot(const int64_t* n, qel_complex_double* x, const int64_t* incx,
                               qel_complex_double* y, const int64_t* incy, const double* c,
                               const qel_complex_double* s);

/** Finds the c and s that rotate (a, b) to (r, 0), and leaves r in a. The real forms leave in b
 * the number s if |a| > |b|, and otherwise 1 / c, or 1 for c = 0. */
void qel_blas_avx512_kor_srotg(float* a, float* b, float* c, float* s);
void qel_blas_avx512_kor_drotg(double* a, double* b, double* c, double* s);
void qel_blas_avx512_kor_crotg(qel_complex_float* a, const qel_complex_float* b, float* c,
                               qel_complex_float* s);
void qel_blas_avx512_kor_zrotg(qel_complex_double* a, const qel_complex_double* b, double* c,
                               qel_complex_double* s);

/** (x, y) := (h11 x + h12 y, h21 x + h22 y), with param = {flag, h11, h21, h12, h22}. A flag of -2
 * means the identity, and another negative one that all four entries count; 0 implies
 * h11 = h22 = 1, and any other flag h12 = 1 and h21 = -1. */
void qel_blas_avx512_kor_xsrotm(const int64_t* n, float* x, const int64_t* incx, float* y,
                                const int64_t* incy, const float* param);
void qel_blas_avx512_kor_xdrotm(const int64_t* n, double* x, const int64_t* incx, double* y,
                                const int64_t* incy, const double* param);

/** Finds the param of rotm that annihilates the second element of (sqrt(d1) x1, sqrt(d2) y1), and
 * updates d1, d2 and x1. Implied entries are not written. Where there is no such rotation, as for
 * d1 < 0, the flag is -1 and all else 0. */
void qel_blas_avx512_kor_srotmg(float* d1, float* d2, float* x1, const float* y1, float* param);
void qel_blas_avx512_kor_drotmg(double* d1, double* d2, double* x1, const double* y1,
                                double* param);

QEL_END_C
