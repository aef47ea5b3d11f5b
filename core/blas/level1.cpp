// The core's vector routines: the kernels on the calling thread, with either width of integer.
#include "qel/blas/level1.h"

#include "qel/core/blas.h"

namespace {

/// An integer argument of either width, as the kernels take it.
struct widened {
  // The kernels are handed the address of this copy, which is valid only while the object lives.
  int64_t value;

  // Reads the argument at once, so the pointer must not be null. Widening keeps the sign: an
  // int32_t increment of -1 arrives as -1.
  template <class Integer>
  explicit widened(const Integer* argument) : value(*argument) {}
  // Lets the macros below pass widened(n) where a kernel takes a pointer. The temporary lives
  // until the end of the full call expression, so the address holds while the kernel runs but must
  // not be kept after it.
  operator const int64_t*() const { return &value; }
};

}  // namespace

#define QEL_UPDATES(prefix, I, p, T)                                                       \
  void prefix##p##axpy(const I* n, const T* alpha, const T* x, const I* incx, T* y,        \
                       const I* incy) {                                                    \
    qel_blas_avx512_kor_x##p##axpy(widened(n), alpha, x, widened(incx), y, widened(incy)); \
  }                                                                                        \
  void prefix##p##copy(const I* n, const T* x, const I* incx, T* y, const I* incy) {       \
    qel_blas_avx512_kor_x##p##copy(widened(n), x, widened(incx), y, widened(incy));        \
  }                                                                                        \
  void prefix##p##scal(const I* n, const T* alpha, T* x, const I* incx) {                  \
    qel_blas_avx512_kor_x##p##scal(widened(n), alpha, x, widened(incx));                   \
  }

#define QEL_REAL(prefix, I, p, T)                                                         \
  QEL_UPDATES(prefix, I, p, T)                                                            \
  T prefix##p##dot(const I* n, const T* x, const I* incx, const T* y, const I* incy) {    \
    return qel_blas_avx512_kor_x##p##dot(widened(n), x, widened(incx), y, widened(incy)); \
  }

// The complex product comes back through the pointer in front of the other arguments, while the
// real dot above returns its value.
#define QEL_COMPLEX(prefix, I, p, T)                                                        \
  QEL_UPDATES(prefix, I, p, T)                                                              \
  void prefix##p##dotu(T* result, const I* n, const T* x, const I* incx, const T* y,        \
                       const I* incy) {                                                     \
    qel_blas_avx512_kor_x##p##dotu(result, widened(n), x, widened(incx), y, widened(incy)); \
  }

#define QEL_ALL_TYPES(prefix, I)               \
  QEL_REAL(prefix, I, s, float)                \
  QEL_REAL(prefix, I, d, double)               \
  QEL_COMPLEX(prefix, I, c, qel_complex_float) \
  QEL_COMPLEX(prefix, I, z, qel_complex_double)

// Each of the two expansions defines 16 routines, four for each of four types. So qel_blas_saxpy
// takes int64_t and qel_core_lp64_saxpy takes int32_t, and both reach the same kernel.
QEL_ALL_TYPES(qel_blas_, int64_t)
QEL_ALL_TYPES(qel_core_lp64_, int32_t)
