// The routines with 32-bit integers, which the core implements: each is a jump to its target.
#include "qel/core/blas.h"

// Passes the level 1 calls with 32-bit integers on to functions of the core that take the same
// arguments in the same order. Nothing is dereferenced here, so an empty vector, a negative
// increment or a null pointer is met only by the core. The three updates in this macro are shared
// by the real and complex types.
#define QEL_UPDATES(p, T)                                                                         \
  void qel_blas_lp64_##p##axpy(const int32_t* n, const T* alpha, const T* x, const int32_t* incx, \
                               T* y, const int32_t* incy) {                                       \
    qel_core_lp64_##p##axpy(n, alpha, x, incx, y, incy);                                          \
  }                                                                                               \
  void qel_blas_lp64_##p##copy(const int32_t* n, const T* x, const int32_t* incx, T* y,           \
                               const int32_t* incy) {                                             \
    qel_core_lp64_##p##copy(n, x, incx, y, incy);                                                 \
  }                                                                                               \
  void qel_blas_lp64_##p##scal(const int32_t* n, const T* alpha, T* x, const int32_t* incx) {     \
    qel_core_lp64_##p##scal(n, alpha, x, incx);                                                   \
  }

// A real dot product comes back as the return value. `exports.cpp` gives this macro and
// `QEL_COMPLEX` other bodies, so the two sources cannot share a translation unit.
#define QEL_REAL(p, T)                                                                    \
  QEL_UPDATES(p, T)                                                                       \
  T qel_blas_lp64_##p##dot(const int32_t* n, const T* x, const int32_t* incx, const T* y, \
                           const int32_t* incy) {                                         \
    return qel_core_lp64_##p##dot(n, x, incx, y, incy);                                   \
  }

// The complex result travels through the pointer `result`, which the core fills. Only the
// unconjugated product is forwarded.
#define QEL_COMPLEX(p, T)                                                                    \
  QEL_UPDATES(p, T)                                                                          \
  void qel_blas_lp64_##p##dotu(T* result, const int32_t* n, const T* x, const int32_t* incx, \
                               const T* y, const int32_t* incy) {                            \
    qel_core_lp64_##p##dotu(result, n, x, incx, y, incy);                                    \
  }

// The letters select the core's functions by name, so each must match its type.
QEL_REAL(s, float)
QEL_REAL(d, double)
QEL_COMPLEX(c, qel_complex_float)
QEL_COMPLEX(z, qel_complex_double)
