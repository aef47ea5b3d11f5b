/* The general matrix product. The conventions are those of qel/blas.h. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** C := alpha op(A) op(B) + beta C, where C is m x n and op(A) is m x k. The letters N, T and C
 * make op(X) X itself, its transpose or its conjugate transpose.
 *
 * With beta = 0, C is not read. With alpha = 0, A and B are not read, except for two real shapes
 * where an infinity or a NaN in them still reaches C: TN with 2 to 7 columns, and, in double, NN
 * with 2 columns, m > 500 and k < 100.
 *
 * The last bits depend on the shape, but never on an address. If the core refuses memory, it warns,
 * and the product is formed more slowly without any, and its last bits may differ. */
void qel_blas_avx512_kor_xsgemm(const char* transa, const char* transb, const int64_t* m,
                                const int64_t* n, const int64_t* k, const float* alpha,
                                const float* a, const int64_t* lda, const float* b,
                                const int64_t* ldb, const float* beta, float* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xdgemm(const char* transa, const char* transb, const int64_t* m,
                                const int64_t* n, const int64_t* k, const double* alpha,
                                const double* a, const int64_t* lda, const double* b,
                                const int64_t* ldb, const double* beta, double* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xcgemm(const char* transa, const char* transb, const int64_t* m,
                                const int64_t* n, const int64_t* k, const qel_complex_float* alpha,
                                const qel_complex_float* a, const int64_t* lda,
                                const qel_complex_float* b, const int64_t* ldb,
                                const qel_complex_float* beta, qel_complex_float* c,
                                const int64_t* ldc);
void qel_blas_avx512_kor_xzgemm(const char* transa, const char* transb, const int64_t* m,
                                const int64_t* n, const int64_t* k, const qel_complex_double* alpha,
                                const qel_complex_double* a, const int64_t* lda,
                                const qel_complex_double* b, const int64_t* ldb,
                                const qel_complex_double* beta, qel_complex_double* c,
                                const int64_t* ldc);

QEL_END_C
