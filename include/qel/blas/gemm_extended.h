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

/* C := alpha op(A) op(B) + beta C, C m x n, as three real products (3M) with the arguments of the
 * complex general product. With T0 = Ar Br, T1 = Ai Bi and T2 = (Ar + Ai)(Br + Bi) over blocks of
 * at most 1000 rows, 128 depth steps and 1000 columns, C gets the real part T0 - T1 and the
 * imaginary part (T2 - T0) - T1, combined with alpha and beta in fused steps. It is accurate
 * normwise, not element by element.
 *
 * k = 0 or alpha = 0 gives beta C (beta 0 writes zeros, beta 1 still multiplies). Products with
 * m, n or k of 8 or less, and those for which memory is refused (with a warning), go to the
 * complex product. An option letter other than N, T and C leaves C unchanged. */
#define QEL_DECLARE_GEMM3M(p, R, T)                                                 \
  void qel_blas_avx512_kor_x##p##gemm3m(                                            \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,   \
      const int64_t* k, const T* alpha, const T* a, const int64_t* lda, const T* b, \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc);                 \
  QEL_DECLARE_GEMM3M_COPY(p, R, T, an)                                              \
  QEL_DECLARE_GEMM3M_COPY(p, R, T, at)                                              \
  QEL_DECLARE_GEMM3M_COPY(p, R, T, ac)                                              \
  QEL_DECLARE_GEMM3M_COPY(p, R, T, bn)                                              \
  QEL_DECLARE_GEMM3M_COPY(p, R, T, bt)                                              \
  QEL_DECLARE_GEMM3M_COPY(p, R, T, bc)

/* The block of op(X) at (row_offset, col_offset), rows x cols, into its real parts, imaginary
 * parts and their sums, each column-major with leading dimension rows. The last letter says how
 * X is stored: n as is, t transposed, c conjugate-transposed (the imaginary parts are negated).
 * copya? and copyb? are the same. Every argument goes by value. */
#define QEL_DECLARE_GEMM3M_COPY(p, R, T, letters)                                                  \
  void qel_blas_avx512_kor_##p##gemm3m_copy##letters(                                              \
      int64_t rows, int64_t cols, const T* x, int64_t ldx, int64_t row_offset, int64_t col_offset, \
      R* out_re, R* out_im, R* out_sum);

QEL_DECLARE_GEMM3M(c, float, qel_complex_float)
QEL_DECLARE_GEMM3M(z, double, qel_complex_double)
#undef QEL_DECLARE_GEMM3M
#undef QEL_DECLARE_GEMM3M_COPY

QEL_END_C
