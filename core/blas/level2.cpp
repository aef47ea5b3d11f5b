// The core's matrix-vector product: the kernel, on the calling thread.
#include "qel/blas/level2.h"

#include "qel/core/blas.h"

// Each product passes its arguments on unchanged, except the unnamed last integer, which is
// dropped.
#define QEL_GEMV(p, T)                                                                           \
  void qel_blas_##p##gemv(const char* trans, const int64_t* m, const int64_t* n, const T* alpha, \
                          const T* a, const int64_t* lda, const T* x, const int64_t* incx,       \
                          const T* beta, T* y, const int64_t* incy, int64_t) {                   \
    qel_blas_avx512_kor_x##p##gemv(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);          \
  }

// `QEL_GEMV(s, float)` defines `qel_blas_sgemv`, which calls `qel_blas_avx512_kor_xsgemv`; note
// the extra x in the kernel's name.
QEL_GEMV(s, float)
QEL_GEMV(d, double)
QEL_GEMV(c, qel_complex_float)
QEL_GEMV(z, qel_complex_double)
