/* Other forms of the general product: a product of depth one, the 3M complex product, products of
 * a real and a complex matrix, and integer products. The conventions are those of qel/blas.h. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/* C := alpha x' y'^T + beta C, C m x n: the general product of depth one, with op(A) the column x
 * and op(B) the row y. Element i of x lies at x[i * incx] and element j of y at y[j * incy], also
 * for a negative increment: the start is not moved to the far end. In the complex forms, any
 * letter but N and T conjugates x (transa) or y (transb); the real ones do not read them.
 *
 * Each element is rounded alike whatever its place: with t = alpha y'_j, C := x'_i t for beta 0
 * (C is not read), C + x'_i t for beta 1, and C beta + x'_i t otherwise, where a real C + u v is
 * one fused step. With alpha 0, x and y are not read, and C := beta C. */
#define QEL_DECLARE_GEMMGER(p, T)                                                                  \
  void qel_blas_avx512_kor_x##p##gemmger(const char* transa, const char* transb, const int64_t* m, \
                                         const int64_t* n, const T* alpha, const T* x,             \
                                         const int64_t* incx, const T* y, const int64_t* incy,     \
                                         const T* beta, T* c, const int64_t* ldc);
QEL_DECLARE_GEMMGER(s, float)
QEL_DECLARE_GEMMGER(d, double)
QEL_DECLARE_GEMMGER(c, qel_complex_float)
QEL_DECLARE_GEMMGER(z, qel_complex_double)
#undef QEL_DECLARE_GEMMGER

QEL_END_C
