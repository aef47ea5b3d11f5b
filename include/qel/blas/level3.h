/* The triangular and symmetric matrix operations. The conventions are those of qel/blas.h.
 *
 * `side` L puts the square matrix A on the left, and R on the right. `uplo` U or L names the
 * triangle that is stored; the other one is never written, and may hold anything. `transa` N, T or
 * C makes op(A) A itself, its transpose or its conjugate transpose. `diag` U takes the diagonal as
 * ones, and N as it is stored.
 *
 * With alpha = 0, A is not read, and with beta = 0, C is not. The imaginary parts of a Hermitian
 * diagonal are not used; in a result they become +0, unless beta is 1 and alpha or k is 0. If the
 * core refuses memory, the result is formed more slowly without any, and its last bits may differ.
 */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** Solves op(A) X = alpha B or X op(A) = alpha B for a triangular A. X replaces B, which is m x n.
 *
 * A zero on the diagonal is not detected. The solve multiplies by reciprocals, unless the diagonal
 * has a subnormal number: then it divides, and is much slower. */
void qel_blas_avx512_kor_xstrsm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const float* alpha, const float* a, const int64_t* lda, float* b,
                                const int64_t* ldb);
void qel_blas_avx512_kor_xdtrsm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const double* alpha, const double* a, const int64_t* lda, double* b,
                                const int64_t* ldb);
void qel_blas_avx512_kor_xctrsm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const qel_complex_float* alpha, const qel_complex_float* a,
                                const int64_t* lda, qel_complex_float* b, const int64_t* ldb);
void qel_blas_avx512_kor_xztrsm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const qel_complex_double* alpha, const qel_complex_double* a,
                                const int64_t* lda, qel_complex_double* b, const int64_t* ldb);

/** B := alpha op(A) B or alpha B op(A) for a triangular A, where B is m x n. A real triangle of
 * order 10 or less needs no memory. */
void qel_blas_avx512_kor_xstrmm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const float* alpha, const float* a, const int64_t* lda, float* b,
                                const int64_t* ldb);
void qel_blas_avx512_kor_xdtrmm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const double* alpha, const double* a, const int64_t* lda, double* b,
                                const int64_t* ldb);
void qel_blas_avx512_kor_xctrmm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const qel_complex_float* alpha, const qel_complex_float* a,
                                const int64_t* lda, qel_complex_float* b, const int64_t* ldb);
void qel_blas_avx512_kor_xztrmm(const char* side, const char* uplo, const char* transa,
                                const char* diag, const int64_t* m, const int64_t* n,
                                const qel_complex_double* alpha, const qel_complex_double* a,
                                const int64_t* lda, qel_complex_double* b, const int64_t* ldb);

/** The same product, where `ap` has the columns of the triangle one after the other. */
void qel_blas_avx512_kor_xsptrmm(const char* side, const char* uplo, const char* transa,
                                 const char* diag, const int64_t* m, const int64_t* n,
                                 const float* alpha, const float* ap, float* b, const int64_t* ldb);
void qel_blas_avx512_kor_xdptrmm(const char* side, const char* uplo, const char* transa,
                                 const char* diag, const int64_t* m, const int64_t* n,
                                 const double* alpha, const double* ap, double* b,
                                 const int64_t* ldb);

/** C := alpha A B + beta C or alpha B A + beta C for a symmetric A, where C is m x n. */
void qel_blas_avx512_kor_xssymm(const char* side, const char* uplo, const int64_t* m,
                                const int64_t* n, const float* alpha, const float* a,
                                const int64_t* lda, const float* b, const int64_t* ldb,
                                const float* beta, float* c, const int64_t* ldc);
void qel_blas_avx512_kor_xdsymm(const char* side, const char* uplo, const int64_t* m,
                                const int64_t* n, const double* alpha, const double* a,
                                const int64_t* lda, const double* b, const int64_t* ldb,
                                const double* beta, double* c, const int64_t* ldc);
void qel_blas_avx512_kor_xcsymm(const char* side, const char* uplo, const int64_t* m,
                                const int64_t* n, const qel_complex_float* alpha,
                                const qel_complex_float* a, const int64_t* lda,
                                const qel_complex_float* b, const int64_t* ldb,
                                const qel_complex_float* beta, qel_complex_float* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xzsymm(const char* side, const char* uplo, const int64_t* m,
                                const int64_t* n, const qel_complex_double* alpha,
                                const qel_complex_double* a, const int64_t* lda,
                                const qel_complex_double* b, const int64_t* ldb,
                                const qel_complex_double* beta, qel_complex_double* c,
                                const int64_t* ldc);

/** The same for a Hermitian A. */
void qel_blas_avx512_kor_xchemm(const char* side, const char* uplo, const int64_t* m,
                                const int64_t* n, const qel_complex_float* alpha,
                                const qel_complex_float* a, const int64_t* lda,
                                const qel_complex_float* b, const int64_t* ldb,
                                const qel_complex_float* beta, qel_complex_float* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xzhemm(const char* side, const char* uplo, const int64_t* m,
                                const int64_t* n, const qel_complex_double* alpha,
                                const qel_complex_double* a, const int64_t* lda,
                                const qel_complex_double* b, const int64_t* ldb,
                                const qel_complex_double* beta, qel_complex_double* c,
                                const int64_t* ldc);

/** One triangle of C := alpha op(A) op(B) + beta C, where C is n x n and op(A) is n x k. */
void qel_blas_avx512_kor_xsgemmt(const char* uplo, const char* transa, const char* transb,
                                 const int64_t* n, const int64_t* k, const float* alpha,
                                 const float* a, const int64_t* lda, const float* b,
                                 const int64_t* ldb, const float* beta, float* c,
                                 const int64_t* ldc);
void qel_blas_avx512_kor_xdgemmt(const char* uplo, const char* transa, const char* transb,
                                 const int64_t* n, const int64_t* k, const double* alpha,
                                 const double* a, const int64_t* lda, const double* b,
                                 const int64_t* ldb, const double* beta, double* c,
                                 const int64_t* ldc);
void qel_blas_avx512_kor_xcgemmt(const char* uplo, const char* transa, const char* transb,
                                 const int64_t* n, const int64_t* k, const qel_complex_float* alpha,
                                 const qel_complex_float* a, const int64_t* lda,
                                 const qel_complex_float* b, const int64_t* ldb,
                                 const qel_complex_float* beta, qel_complex_float* c,
                                 const int64_t* ldc);
void qel_blas_avx512_kor_xzgemmt(const char* uplo, const char* transa, const char* transb,
                                 const int64_t* n, const int64_t* k,
                                 const qel_complex_double* alpha, const qel_complex_double* a,
                                 const int64_t* lda, const qel_complex_double* b,
                                 const int64_t* ldb, const qel_complex_double* beta,
                                 qel_complex_double* c, const int64_t* ldc);

/** One triangle of C := alpha A A^T + beta C for `trans` N, where A is n x k, and of
 * alpha A^T A + beta C for any other letter, where A is k x n. */
void qel_blas_avx512_kor_xssyrk(const char* uplo, const char* trans, const int64_t* n,
                                const int64_t* k, const float* alpha, const float* a,
                                const int64_t* lda, const float* beta, float* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xdsyrk(const char* uplo, const char* trans, const int64_t* n,
                                const int64_t* k, const double* alpha, const double* a,
                                const int64_t* lda, const double* beta, double* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xcsyrk(const char* uplo, const char* trans, const int64_t* n,
                                const int64_t* k, const qel_complex_float* alpha,
                                const qel_complex_float* a, const int64_t* lda,
                                const qel_complex_float* beta, qel_complex_float* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xzsyrk(const char* uplo, const char* trans, const int64_t* n,
                                const int64_t* k, const qel_complex_double* alpha,
                                const qel_complex_double* a, const int64_t* lda,
                                const qel_complex_double* beta, qel_complex_double* c,
                                const int64_t* ldc);

/** The same with A^H for A^T, and with real scalars. */
void qel_blas_avx512_kor_xcherk(const char* uplo, const char* trans, const int64_t* n,
                                const int64_t* k, const float* alpha, const qel_complex_float* a,
                                const int64_t* lda, const float* beta, qel_complex_float* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xzherk(const char* uplo, const char* trans, const int64_t* n,
                                const int64_t* k, const double* alpha, const qel_complex_double* a,
                                const int64_t* lda, const double* beta, qel_complex_double* c,
                                const int64_t* ldc);

/** One triangle of C := alpha A B^T + alpha B A^T + beta C for `trans` N, and of
 * alpha A^T B + alpha B^T A + beta C for any other letter. */
void qel_blas_avx512_kor_xssyr2k(const char* uplo, const char* trans, const int64_t* n,
                                 const int64_t* k, const float* alpha, const float* a,
                                 const int64_t* lda, const float* b, const int64_t* ldb,
                                 const float* beta, float* c, const int64_t* ldc);
void qel_blas_avx512_kor_xdsyr2k(const char* uplo, const char* trans, const int64_t* n,
                                 const int64_t* k, const double* alpha, const double* a,
                                 const int64_t* lda, const double* b, const int64_t* ldb,
                                 const double* beta, double* c, const int64_t* ldc);
void qel_blas_avx512_kor_xcsyr2k(const char* uplo, const char* trans, const int64_t* n,
                                 const int64_t* k, const qel_complex_float* alpha,
                                 const qel_complex_float* a, const int64_t* lda,
                                 const qel_complex_float* b, const int64_t* ldb,
                                 const qel_complex_float* beta, qel_complex_float* c,
                                 const int64_t* ldc);
void qel_blas_avx512_kor_xzsyr2k(const char* uplo, const char* trans, const int64_t* n,
                                 const int64_t* k, const qel_complex_double* alpha,
                                 const qel_complex_double* a, const int64_t* lda,
                                 const qel_complex_double* b, const int64_t* ldb,
                                 const qel_complex_double* beta, qel_complex_double* c,
                                 const int64_t* ldc);

/** The same with conjugate transposes, conj(alpha) in the second term, and a real beta. */
void qel_blas_avx512_kor_xcher2k(const char* uplo, const char* trans, const int64_t* n,
                                 const int64_t* k, const qel_complex_float* alpha,
                                 const qel_complex_float* a, const int64_t* lda,
                                 const qel_complex_float* b, const int64_t* ldb, const float* beta,
                                 qel_complex_float* c, const int64_t* ldc);
void qel_blas_avx512_kor_xzher2k(const char* uplo, const char* trans, const int64_t* n,
                                 const int64_t* k, const qel_complex_double* alpha,
                                 const qel_complex_double* a, const int64_t* lda,
                                 const qel_complex_double* b, const int64_t* ldb,
                                 const double* beta, qel_complex_double* c, const int64_t* ldc);

/** SYRK in panels: the triangles on the diagonal are formed apart, and the rest by GEMM. It differs
 * from ?syrk in the last bits only. */
void qel_blas_avx512_kor_ssyrk_pst(const char* uplo, const char* trans, const int64_t* n,
                                   const int64_t* k, const float* alpha, const float* a,
                                   const int64_t* lda, const float* beta, float* c,
                                   const int64_t* ldc);
void qel_blas_avx512_kor_dsyrk_pst(const char* uplo, const char* trans, const int64_t* n,
                                   const int64_t* k, const double* alpha, const double* a,
                                   const int64_t* lda, const double* beta, double* c,
                                   const int64_t* ldc);
void qel_blas_avx512_kor_csyrk_pst(const char* uplo, const char* trans, const int64_t* n,
                                   const int64_t* k, const qel_complex_float* alpha,
                                   const qel_complex_float* a, const int64_t* lda,
                                   const qel_complex_float* beta, qel_complex_float* c,
                                   const int64_t* ldc);
void qel_blas_avx512_kor_zsyrk_pst(const char* uplo, const char* trans, const int64_t* n,
                                   const int64_t* k, const qel_complex_double* alpha,
                                   const qel_complex_double* a, const int64_t* lda,
                                   const qel_complex_double* beta, qel_complex_double* c,
                                   const int64_t* ldc);

/** The same for HERK. */
void qel_blas_avx512_kor_cherk_pst(const char* uplo, const char* trans, const int64_t* n,
                                   const int64_t* k, const float* alpha, const qel_complex_float* a,
                                   const int64_t* lda, const float* beta, qel_complex_float* c,
                                   const int64_t* ldc);
void qel_blas_avx512_kor_zherk_pst(const char* uplo, const char* trans, const int64_t* n,
                                   const int64_t* k, const double* alpha,
                                   const qel_complex_double* a, const int64_t* lda,
                                   const double* beta, qel_complex_double* c, const int64_t* ldc);

/** SYRK for a C of order 4, without any memory. Every n but 0 counts as 4. */
void qel_blas_avx512_kor_ssyrk_4k(const char* uplo, const char* trans, const int64_t* n,
                                  const int64_t* k, const float* alpha, const float* a,
                                  const int64_t* lda, const float* beta, float* c,
                                  const int64_t* ldc);
void qel_blas_avx512_kor_dsyrk_4k(const char* uplo, const char* trans, const int64_t* n,
                                  const int64_t* k, const double* alpha, const double* a,
                                  const int64_t* lda, const double* beta, double* c,
                                  const int64_t* ldc);

QEL_END_C
