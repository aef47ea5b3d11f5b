/* The core's matrix product, for the families that build on it. */
#pragma once

#include "qel/types.h"

/* Declares the general matrix product for the four element types, with 64-bit integers and all
   arguments by address. Unlike the qel_blas_?gemv routines, these take no character lengths after
   the other arguments. */
QEL_BEGIN_C

/** C := alpha op(A) op(B) + beta C, with the arguments that qel/blas/gemm.h explains. */
void qel_blas_sgemm(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                    const int64_t* k, const float* alpha, const float* a, const int64_t* lda,
                    const float* b, const int64_t* ldb, const float* beta, float* c,
                    const int64_t* ldc);
/* Here m, n and k describe the operands after op: op(A) is m x k, op(B) is k x n and C is m x n.
   With m = 2, n = 3, k = 4 and transa "T", A is stored as 4 x 2, so lda must be at least 4, not 2. */
void qel_blas_dgemm(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                    const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                    const double* b, const int64_t* ldb, const double* beta, double* c,
                    const int64_t* ldc);
void qel_blas_cgemm(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                    const int64_t* k, const qel_complex_float* alpha, const qel_complex_float* a,
                    const int64_t* lda, const qel_complex_float* b, const int64_t* ldb,
                    const qel_complex_float* beta, qel_complex_float* c, const int64_t* ldc);
void qel_blas_zgemm(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                    const int64_t* k, const qel_complex_double* alpha, const qel_complex_double* a,
                    const int64_t* lda, const qel_complex_double* b, const int64_t* ldb,
                    const qel_complex_double* beta, qel_complex_double* c, const int64_t* ldc);

QEL_END_C
