#include "blas/level1/axpy.h"
#include "qel/blas/level1.h"

using namespace qel;

// The routines that all four types have, for precision letter p and element type T.
#define QEL_LEVEL1(p, T)                                                                \
  void qel_blas_avx512_kor_x##p##axpy(const int64_t* n, const T* alpha, const T* x,     \
                                      const int64_t* incx, T* y, const int64_t* incy) { \
    blas::axpy(*n, *alpha, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy));       \
  }

QEL_LEVEL1(s, float)
QEL_LEVEL1(d, double)
QEL_LEVEL1(c, cfloat)
QEL_LEVEL1(z, cdouble)
