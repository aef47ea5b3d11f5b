// The stand-in hands each product whole to the kernel library.
#include "qel/core/gemm.h"

#include "qel/blas/gemm.h"

// The letter p is pasted into both names, so s defines qel_blas_sgemm on top of
// qel_blas_avx512_kor_xsgemm. All thirteen arguments go on as the pointers they came in as, in the
// same order, and none is read here.
#define QEL_FORWARD_GEMM(p, T)                                                                     \
  void qel_blas_##p##gemm(const char* transa, const char* transb, const int64_t* m,                \
                          const int64_t* n, const int64_t* k, const T* alpha, const T* a,          \
                          const int64_t* lda, const T* b, const int64_t* ldb, const T* beta, T* c, \
                          const int64_t* ldc) {                                                    \
    qel_blas_avx512_kor_x##p##gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);  \
  }

QEL_FORWARD_GEMM(s, float)
QEL_FORWARD_GEMM(d, double)
QEL_FORWARD_GEMM(c, qel_complex_float)
QEL_FORWARD_GEMM(z, qel_complex_double)
