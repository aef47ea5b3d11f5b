/* BLAS level 1 on sparse vectors: nz values x, which belong at the places indx of a full vector y.
 * Places count from 1 and may repeat; the values are then taken in order. */
#pragma once

#include "qel/types.h"

/* Declares the operations that join a short list of values to chosen places of a full vector:
   adding, summing products, gathering, scattering and rotating. x and indx run side by side with
   nz entries each, and only y is addressed through indx. A typical path gathers places of y into
   x, works on the short x, and scatters it back with the same indx. */
QEL_BEGIN_C

/** y(indx_i) += alpha x_i. Nothing is read for alpha = 0. */
void qel_blas_avx512_kor_saxpyi(const int64_t* nz, const float* alpha, const float* x,
                                const int64_t* indx, float* y);
/* The length of y is not passed, so the caller must see to it that each place lies between 1 and
   that length. A repeated place collects every term: alpha = 1, x = (1, 2) and indx = (3, 3) add 3
   to y(3). */
void qel_blas_avx512_kor_daxpyi(const int64_t* nz, const double* alpha, const double* x,
                                const int64_t* indx, double* y);
void qel_blas_avx512_kor_caxpyi(const int64_t* nz, const qel_complex_float* alpha,
                                const qel_complex_float* x, const int64_t* indx,
                                qel_complex_float* y);
void qel_blas_avx512_kor_zaxpyi(const int64_t* nz, const qel_complex_double* alpha,
                                const qel_complex_double* x, const int64_t* indx,
                                qel_complex_double* y);

/** The sum of x_i y(indx_i). */
float qel_blas_avx512_kor_sdoti(const int64_t* nz, const float* x, const int64_t* indx,
                                const float* y);
/* With x = (2, 3), indx = (4, 1) and y = (5, 6, 7, 8) the sum is 2 * 8 + 3 * 5 = 31. */
double qel_blas_avx512_kor_ddoti(const int64_t* nz, const double* x, const int64_t* indx,
                                 const double* y);
void qel_blas_avx512_kor_cdotui(qel_complex_float* result, const int64_t* nz,
                                const qel_complex_float* x, const int64_t* indx,
                                const qel_complex_float* y);
void qel_blas_avx512_kor_zdotui(qel_complex_double* result, const int64_t* nz,
                                const qel_complex_double* x, const int64_t* indx,
                                const qel_complex_double* y);

/** The sum of conj(x_i) y(indx_i). */
void qel_blas_avx512_kor_cdotci(qel_complex_float* result, const int64_t* nz,
                                const qel_complex_float* x, const int64_t* indx,
                                const qel_complex_float* y);
/* The conjugate falls on the sparse x, not on y. For x = (i) and a matching y of i the sum is 1,
   where zdotui gives -1. */
void qel_blas_avx512_kor_zdotci(qel_complex_double* result, const int64_t* nz,
                                const qel_complex_double* x, const int64_t* indx,
                                const qel_complex_double* y);

/** x_i := y(indx_i). */
void qel_blas_avx512_kor_sgthr(const int64_t* nz, const float* y, float* x, const int64_t* indx);
/* The full vector comes first here and indx last, while the scatter forms take x, indx, y. */
void qel_blas_avx512_kor_dgthr(const int64_t* nz, const double* y, double* x, const int64_t* indx);
void qel_blas_avx512_kor_cgthr(const int64_t* nz, const qel_complex_float* y, qel_complex_float* x,
                               const int64_t* indx);
void qel_blas_avx512_kor_zgthr(const int64_t* nz, const qel_complex_double* y,
                               qel_complex_double* x, const int64_t* indx);

/** x_i := y(indx_i), and then y(indx_i) := 0. */
void qel_blas_avx512_kor_sgthrz(const int64_t* nz, float* y, float* x, const int64_t* indx);
/* y is not const here, as its gathered places are cleared. If a place repeats, its second turn
   finds the zero: indx = (2, 2) with y(2) = 7 gives x = (7, 0). */
void qel_blas_avx512_kor_dgthrz(const int64_t* nz, double* y, double* x, const int64_t* indx);
void qel_blas_avx512_kor_cgthrz(const int64_t* nz, qel_complex_float* y, qel_complex_float* x,
                                const int64_t* indx);
void qel_blas_avx512_kor_zgthrz(const int64_t* nz, qel_complex_double* y, qel_complex_double* x,
                                const int64_t* indx);

/** y(indx_i) := x_i. */
void qel_blas_avx512_kor_ssctr(const int64_t* nz, const float* x, const int64_t* indx, float* y);
/* For a repeated place the last value stands: x = (5, 9) with indx = (2, 2) leaves y(2) = 9. */
void qel_blas_avx512_kor_dsctr(const int64_t* nz, const double* x, const int64_t* indx, double* y);
void qel_blas_avx512_kor_csctr(const int64_t* nz, const qel_complex_float* x, const int64_t* indx,
                               qel_complex_float* y);
void qel_blas_avx512_kor_zsctr(const int64_t* nz, const qel_complex_double* x, const int64_t* indx,
                               qel_complex_double* y);

/** Rotates the pairs (x_i, y(indx_i)) as rot does. Nothing is read for c = 1 and s = 0. */
void qel_blas_avx512_kor_sroti(const int64_t* nz, float* x, const int64_t* indx, float* y,
                               const float* c, const float* s);
/* Both vectors change: x_i becomes c x_i + s y and y becomes c y - s x_i, each from the old pair.
   With c = 0 and s = 1 the pair (2, 3) turns into (3, -2). */
void qel_blas_avx512_kor_droti(const int64_t* nz, double* x, const int64_t* indx, double* y,
                               const double* c, const double* s);

QEL_END_C
