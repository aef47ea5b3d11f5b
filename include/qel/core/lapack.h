/* The LAPACK services of qel_core that the small-matrix drivers call. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** A constant of the floating-point format, chosen by the first letter of `what`, in either case:
 * E the relative precision (half an ulp of 1), S the safe minimum (whose reciprocal does not
 * overflow), B the base, P E times the base, N the digits of the significand, R 1 (rounding to
 * nearest), M the least exponent, U the least normal number, L the largest exponent, O the largest
 * number. Callers may pass the length of `what` after it; it is not read. Any other letter gives 0.
 */
float qel_lapack_slamch(const char* what);
double qel_lapack_dlamch(const char* what);

/** Adjusts the range of a pair of small and large numbers on machines whose exponents are wider
 * than those of IEEE; with IEEE formats it changes nothing. */
void qel_lapack_slabad(float* small, float* large);
void qel_lapack_dlabad(double* small, double* large);

/* The BLAS routines that the drivers call, with 64-bit integers and the arguments of the kernels
 * in qel/blas.h. */

void qel_blas_sswap(const int64_t* n, float* x, const int64_t* incx, float* y, const int64_t* incy);
void qel_blas_dswap(const int64_t* n, double* x, const int64_t* incx, double* y,
                    const int64_t* incy);
void qel_blas_cswap(const int64_t* n, qel_complex_float* x, const int64_t* incx,
                    qel_complex_float* y, const int64_t* incy);
void qel_blas_zswap(const int64_t* n, qel_complex_double* x, const int64_t* incx,
                    qel_complex_double* y, const int64_t* incy);

/** A := A + alpha x y^T, without conjugation. */
void qel_blas_sger(const int64_t* m, const int64_t* n, const float* alpha, const float* x,
                   const int64_t* incx, const float* y, const int64_t* incy, float* a,
                   const int64_t* lda);
void qel_blas_dger(const int64_t* m, const int64_t* n, const double* alpha, const double* x,
                   const int64_t* incx, const double* y, const int64_t* incy, double* a,
                   const int64_t* lda);
void qel_blas_cgeru(const int64_t* m, const int64_t* n, const qel_complex_float* alpha,
                    const qel_complex_float* x, const int64_t* incx, const qel_complex_float* y,
                    const int64_t* incy, qel_complex_float* a, const int64_t* lda);
void qel_blas_zgeru(const int64_t* m, const int64_t* n, const qel_complex_double* alpha,
                    const qel_complex_double* x, const int64_t* incx, const qel_complex_double* y,
                    const int64_t* incy, qel_complex_double* a, const int64_t* lda);

/** The Euclidean norm of n elements incx apart, over both parts of complex ones. */
float qel_blas_xsnrm2(const int64_t* n, const float* x, const int64_t* incx);
double qel_blas_xdnrm2(const int64_t* n, const double* x, const int64_t* incx);
float qel_blas_xscnrm2(const int64_t* n, const qel_complex_float* x, const int64_t* incx);
double qel_blas_xdznrm2(const int64_t* n, const qel_complex_double* x, const int64_t* incx);

/** scale^2 ssq grows by the squares of n elements incx apart (both parts of complex ones). A NaN
 * element makes both NaN; infinite ones make scale infinite. */
void qel_lapack_slassq(const int64_t* n, const float* x, const int64_t* incx, float* scale,
                       float* ssq);
void qel_lapack_dlassq(const int64_t* n, const double* x, const int64_t* incx, double* scale,
                       double* ssq);
void qel_lapack_classq(const int64_t* n, const qel_complex_float* x, const int64_t* incx,
                       float* scale, float* ssq);
void qel_lapack_zlassq(const int64_t* n, const qel_complex_double* x, const int64_t* incx,
                       double* scale, double* ssq);

/** *result := the sum of conj(x_k) y_k; n <= 0 gives zero. */
void qel_blas_cdotc(qel_complex_float* result, const int64_t* n, const qel_complex_float* x,
                    const int64_t* incx, const qel_complex_float* y, const int64_t* incy);
void qel_blas_zdotc(qel_complex_double* result, const int64_t* n, const qel_complex_double* x,
                    const int64_t* incx, const qel_complex_double* y, const int64_t* incy);

/** Both parts of every element times the real alpha. */
void qel_blas_csscal(const int64_t* n, const float* alpha, qel_complex_float* x,
                     const int64_t* incx);
void qel_blas_zdscal(const int64_t* n, const double* alpha, qel_complex_double* x,
                     const int64_t* incx);

/** The 1-based position of the first element of largest magnitude: in 1 .. n for n >= 1, also
 * when x holds NaN; 0 for n <= 0. */
int64_t qel_blas_isamax(const int64_t* n, const float* x, const int64_t* incx);
int64_t qel_blas_idamax(const int64_t* n, const double* x, const int64_t* incx);

/** A := A + alpha x x^T on the triangle that uplo names. The length of uplo is not read. */
void qel_blas_ssyr(const char* uplo, const int64_t* n, const float* alpha, const float* x,
                   const int64_t* incx, float* a, const int64_t* lda, int64_t uplo_length);
void qel_blas_dsyr(const char* uplo, const int64_t* n, const double* alpha, const double* x,
                   const int64_t* incx, double* a, const int64_t* lda, int64_t uplo_length);

/** A := A + alpha x y^H. */
void qel_blas_cgerc(const int64_t* m, const int64_t* n, const qel_complex_float* alpha,
                    const qel_complex_float* x, const int64_t* incx, const qel_complex_float* y,
                    const int64_t* incy, qel_complex_float* a, const int64_t* lda);

/* The services of the secular-equation solvers. Character arguments are followed, after all
 * others, by their lengths, which are not read. */

/** The root of index i (1 or 2) of 1/rho + z1^2 / (d1^2 - s^2) + z2^2 / (d2^2 - s^2) = 0 for
 * 0 <= d1 < d2 and rho > 0, in *dsigma, with delta(j) = d(j) - s and work(j) = d(j) + s formed
 * without cancellation from the pole nearer the root. */
void qel_lapack_slasd5(const int64_t* i, const float* d, const float* z, float* delta,
                       const float* rho, float* dsigma, float* work);
void qel_lapack_dlasd5(const int64_t* i, const double* d, const double* z, double* delta,
                       const double* rho, double* dsigma, double* work);

/** The root x of rho + sum z(j) / (d(j) - x) = 0 (three terms, z > 0) between d(2) and d(3)
 * when *orgati is nonzero and between d(1) and d(2) otherwise, where the function's value at 0 is
 * *finit; kk, the caller's iteration count, is not read. *info = 0 with the root in *tau, or 1
 * when it does not settle. z is not written. */
void qel_lapack_slaed6(const int64_t* kk, const int64_t* orgati, const float* rho, const float* d,
                       const float* z, const float* finit, float* tau, int64_t* info);
void qel_lapack_dlaed6(const int64_t* kk, const int64_t* orgati, const double* rho, const double* d,
                       const double* z, const double* finit, double* tau, int64_t* info);

/** a + b, rounded to the format and stored before it is returned. */
float qel_lapack_slamc3(const float* a, const float* b);
double qel_lapack_dlamc3(const double* a, const double* b);

/** A := A cto / cfrom for an m x n general matrix (type "G", either case), without overflow or
 * underflow on the way; kl and ku are not read. A zero or NaN cfrom, a NaN cto or a bad size or
 * lda sets *info to the argument's negated position and is reported; otherwise *info = 0. */
void qel_lapack_slascl(const char* type, const int64_t* kl, const int64_t* ku, const float* cfrom,
                       const float* cto, const int64_t* m, const int64_t* n, float* a,
                       const int64_t* lda, int64_t* info, int64_t type_length);
void qel_lapack_dlascl(const char* type, const int64_t* kl, const int64_t* ku, const double* cfrom,
                       const double* cto, const int64_t* m, const int64_t* n, double* a,
                       const int64_t* lda, int64_t* info, int64_t type_length);

/** B := A on the upper ("U") or lower ("L") triangle, or the whole m x n matrix (any other
 * letter). */
void qel_lapack_xslacpy(const char* uplo, const int64_t* m, const int64_t* n, const float* a,
                        const int64_t* lda, float* b, const int64_t* ldb, int64_t uplo_length);
void qel_lapack_xdlacpy(const char* uplo, const int64_t* m, const int64_t* n, const double* a,
                        const int64_t* lda, double* b, const int64_t* ldb, int64_t uplo_length);

/* LU with partial pivoting and the solve with its factors, as LAPACK's getrf and getrs define
 * them, with 64-bit integers and no character lengths. Safe to call from several threads at once on
 * disjoint data. */

/** A = P L U for the m x n column-major A; ipiv holds the 1-based row interchanges. *info is 0, or
 * the first column whose pivot is zero; the factorization goes on. */
void qel_lapack_sgetrf(const int64_t* m, const int64_t* n, float* a, const int64_t* lda,
                       int64_t* ipiv, int64_t* info);
void qel_lapack_dgetrf(const int64_t* m, const int64_t* n, double* a, const int64_t* lda,
                       int64_t* ipiv, int64_t* info);
void qel_lapack_cgetrf(const int64_t* m, const int64_t* n, qel_complex_float* a, const int64_t* lda,
                       int64_t* ipiv, int64_t* info);
void qel_lapack_zgetrf(const int64_t* m, const int64_t* n, qel_complex_double* a,
                       const int64_t* lda, int64_t* ipiv, int64_t* info);

/** B := inv(op(A)) B with the factors of ?getrf, op given by *trans: N, T or C (conjugate
 * transpose), in either case. A bad argument sets *info to minus its position and leaves B. */
void qel_lapack_sgetrs(const char* trans, const int64_t* n, const int64_t* nrhs, const float* a,
                       const int64_t* lda, const int64_t* ipiv, float* b, const int64_t* ldb,
                       int64_t* info);
void qel_lapack_dgetrs(const char* trans, const int64_t* n, const int64_t* nrhs, const double* a,
                       const int64_t* lda, const int64_t* ipiv, double* b, const int64_t* ldb,
                       int64_t* info);
void qel_lapack_cgetrs(const char* trans, const int64_t* n, const int64_t* nrhs,
                       const qel_complex_float* a, const int64_t* lda, const int64_t* ipiv,
                       qel_complex_float* b, const int64_t* ldb, int64_t* info);
void qel_lapack_zgetrs(const char* trans, const int64_t* n, const int64_t* nrhs,
                       const qel_complex_double* a, const int64_t* lda, const int64_t* ipiv,
                       qel_complex_double* b, const int64_t* ldb, int64_t* info);

QEL_END_C
