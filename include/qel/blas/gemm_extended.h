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
 * An option letter other than N, T and C (either case) leaves C unchanged, and A and B unread, at
 * every size; this rule comes first. Otherwise k = 0 or alpha = 0 gives beta C (beta 0 writes
 * zeros, beta 1 still multiplies). Products with m, n or k of 8 or less, and those for which
 * memory is refused (with a warning), go to the complex product. */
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

/* C := alpha op(A) op(B) + beta C with a real A (op(A) is A for transa N, else its transpose) and
 * a complex alpha, B, beta and C (op(B): N as is, T transposed, any other letter conjugate-
 * transposed). k = 0 or alpha = 0 gives beta C (beta 1 leaves C alone). Products with m, n or k
 * below 4, or for which memory is refused, run on the caller's arrays (?gemm_pst); the others as
 * one real product op(A) [Re W, Im W] per block, W = alpha op(B), merged as C beta + product. The
 * two roads may differ in the last bits.
 *
 * ?gemm_pst: the same on the caller's arrays, without memory. For op(A) = A, or with a
 * conjugate-transposed B, C := C beta and then C += op(A)(:, l) (alpha op(B)(l, j)), beta 1
 * leaving C alone; otherwise C := C beta + alpha s, s the sum of the products, and for transposed
 * A and B with beta 0, C := s and then C alpha.
 *
 * ?gemm_copyb writes alpha op(B) (rows x cols) split into real and imaginary parts with leading
 * dimension ld_out; alpha exactly (1, 0) copies. ?gemm_copyc_fwd splits C and ?gemm_copyc_bwd joins
 * it again. ?gemm_mscale is C := beta C (beta 0 writes zeros, beta 1 still multiplies).
 * ?gemm_getbufs obtains one block and four areas in it at page boundaries, of 20,000,000 bytes,
 * 20,000,000 bytes and twice 5,120,000 (dz) or 2,560,000 (sc); all five are null without memory,
 * and ?gemm_freebufs releases the raw block. */
#define QEL_DECLARE_MIXED_GEMM(p, R, T)                                                          \
  void qel_blas_avx512_kor_x##p##gemm(                                                           \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,                \
      const int64_t* k, const T* alpha, const R* a, const int64_t* lda, const T* b,              \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc);                              \
  void qel_blas_avx512_kor_##p##gemm_pst(                                                        \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,                \
      const int64_t* k, const T* alpha, const R* a, const int64_t* lda, const T* b,              \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc);                              \
  void qel_blas_avx512_kor_##p##gemm_copyb(                                                      \
      const char* transb, const int64_t* rows, const int64_t* cols, const T* b,                  \
      const int64_t* ldb, R* out_re, R* out_im, const int64_t* ld_out, const T* alpha);          \
  void qel_blas_avx512_kor_##p##gemm_copyc_fwd(const int64_t* m, const int64_t* n, const T* c,   \
                                               const int64_t* ldc, R* c_re, R* c_im,             \
                                               const int64_t* ld_split);                         \
  void qel_blas_avx512_kor_##p##gemm_copyc_bwd(const int64_t* m, const int64_t* n, T* c,         \
                                               const int64_t* ldc, const R* c_re, const R* c_im, \
                                               const int64_t* ld_split);                         \
  void qel_blas_avx512_kor_##p##gemm_mscale(const int64_t* m, const int64_t* n, const T* beta,   \
                                            T* c, const int64_t* ldc);                           \
  void qel_blas_avx512_kor_##p##gemm_getbufs(const void* unused1, const void* unused2,           \
                                             const void* unused3, void** raw, void** area0,      \
                                             void** area1, void** area2, void** area3);          \
  void qel_blas_avx512_kor_##p##gemm_freebufs(void* raw);
QEL_DECLARE_MIXED_GEMM(sc, float, qel_complex_float)
QEL_DECLARE_MIXED_GEMM(dz, double, qel_complex_double)
#undef QEL_DECLARE_MIXED_GEMM

QEL_END_C
