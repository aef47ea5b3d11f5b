/*
 * Stamps out the entry points of the complex product made from three real ones, in single and
 * double precision. Each product entry takes its arguments by pointer and passes them by value to
 * the `gemm3m` template. Beside it stand the copy routines for the three operation letters, which
 * hand their arguments straight to `split_copy` and write three separate real arrays.
 */
#include "blas/gemm3m/gemm3m.h"
#include "qel/blas/gemm_extended.h"

using namespace qel;

// The A and the B routine of one letter are one copy.
#define QEL_GEMM3M_COPY(p, R, letter, stored)                                           \
  void qel_blas_avx512_kor_##p##gemm3m_copya##letter(                                   \
      int64_t rows, int64_t cols, const complex<R>* x, int64_t ldx, int64_t row_offset, \
      int64_t col_offset, R* out_re, R* out_im, R* out_sum) {                           \
    blas::split_copy<R, operation::stored>(rows, cols, x, ldx, row_offset, col_offset,  \
                                           {out_re, out_im, out_sum});                  \
  }                                                                                     \
  void qel_blas_avx512_kor_##p##gemm3m_copyb##letter(                                   \
      int64_t rows, int64_t cols, const complex<R>* x, int64_t ldx, int64_t row_offset, \
      int64_t col_offset, R* out_re, R* out_im, R* out_sum) {                           \
    blas::split_copy<R, operation::stored>(rows, cols, x, ldx, row_offset, col_offset,  \
                                           {out_re, out_im, out_sum});                  \
  }

// The sizes are tested before the call because building its arguments reads alpha, beta and the
// leading dimensions; with m or n below 1, none of those pointers is followed.
#define QEL_GEMM3M(p, R)                                                                           \
  void qel_blas_avx512_kor_x##p##gemm3m(                                                           \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,                  \
      const int64_t* k, const complex<R>* alpha, const complex<R>* a, const int64_t* lda,          \
      const complex<R>* b, const int64_t* ldb, const complex<R>* beta, complex<R>* c,              \
      const int64_t* ldc) {                                                                        \
    if (*m < 1 || *n < 1) return;                                                                  \
    blas::gemm3m<R>(*transa, *transb, *m, *n, *k, *alpha, {a, *lda}, {b, *ldb}, *beta, {c, *ldc}); \
  }                                                                                                \
  QEL_GEMM3M_COPY(p, R, n, plain)                                                                  \
  QEL_GEMM3M_COPY(p, R, t, transpose)                                                              \
  QEL_GEMM3M_COPY(p, R, c, conjugate_transpose)

// The first argument is pasted into the names: `c` gives `qel_blas_avx512_kor_xcgemm3m` and, among
// the copies, `qel_blas_avx512_kor_cgemm3m_copyan`.
QEL_GEMM3M(c, float)
QEL_GEMM3M(z, double)
