// The BLAS routines that the LAPACK drivers call: the kernels, on the calling thread.
#include "qel/blas/level1.h"
#include "qel/blas/level2.h"
#include "qel/blas/level2_symmetric.h"
#include "qel/core/lapack.h"

// The macros here paste a type letter or a whole routine name into both the entry point and its
// kernel, and hand the pointers on unchanged. T has to match the element type that the kernel
// declares, since C++ does not convert between such pointer types. Rank-one updates, norms and
// real scalings take the whole name, because their endings or prefixes differ between types. The
// norms and real scalings also take R, the real type of the result or of alpha, beside the element
// type T.
#define QEL_SWAP(p, T)                                                       \
  void qel_blas_##p##swap(const int64_t* n, T* x, const int64_t* incx, T* y, \
                          const int64_t* incy) {                             \
    qel_blas_avx512_kor_x##p##swap(n, x, incx, y, incy);                     \
  }
// This line defines qel_blas_sswap, which calls qel_blas_avx512_kor_xsswap. QEL_LARGEST alone does
// more than forward: for *n <= 0 it returns 0 without calling the kernel, and otherwise it keeps
// the 1-based answer within 1 to *n. With *n = 4, a kernel answer of 3 stays 3, while 0 or 5
// becomes 1, so a caller can index with it. QEL_SYMMETRIC_RANK_ONE drops its unnamed last
// argument, which the kernel does not take.
QEL_SWAP(s, float)
QEL_SWAP(d, double)
QEL_SWAP(c, qel_complex_float)
QEL_SWAP(z, qel_complex_double)

#define QEL_RANK_ONE(name, T)                                                          \
  void qel_blas_##name(const int64_t* m, const int64_t* n, const T* alpha, const T* x, \
                       const int64_t* incx, const T* y, const int64_t* incy, T* a,     \
                       const int64_t* lda) {                                           \
    qel_blas_avx512_kor_x##name(m, n, alpha, x, incx, y, incy, a, lda);                \
  }
QEL_RANK_ONE(sger, float)
QEL_RANK_ONE(dger, double)
QEL_RANK_ONE(cgeru, qel_complex_float)
QEL_RANK_ONE(zgeru, qel_complex_double)
QEL_RANK_ONE(cgerc, qel_complex_float)

#define QEL_NORM(name, R, T)                                              \
  R qel_blas_x##name(const int64_t* n, const T* x, const int64_t* incx) { \
    return qel_blas_avx512_kor_x##name(n, x, incx);                       \
  }
QEL_NORM(snrm2, float, float)
QEL_NORM(dnrm2, double, double)
QEL_NORM(scnrm2, float, qel_complex_float)
QEL_NORM(dznrm2, double, qel_complex_double)

#define QEL_CONJUGATED_DOT(p, T)                                                        \
  void qel_blas_##p##dotc(T* result, const int64_t* n, const T* x, const int64_t* incx, \
                          const T* y, const int64_t* incy) {                            \
    qel_blas_avx512_kor_x##p##dotc(result, n, x, incx, y, incy);                        \
  }
QEL_CONJUGATED_DOT(c, qel_complex_float)
QEL_CONJUGATED_DOT(z, qel_complex_double)

#define QEL_REAL_SCALE(name, R, T)                                                    \
  void qel_blas_##name(const int64_t* n, const R* alpha, T* x, const int64_t* incx) { \
    qel_blas_avx512_kor_x##name(n, alpha, x, incx);                                   \
  }
QEL_REAL_SCALE(csscal, float, qel_complex_float)
QEL_REAL_SCALE(zdscal, double, qel_complex_double)

#define QEL_LARGEST(p, T)                                                          \
  int64_t qel_blas_i##p##amax(const int64_t* n, const T* x, const int64_t* incx) { \
    if (*n <= 0) return 0;                                                         \
    const int64_t position = qel_blas_avx512_kor_xi##p##amax(n, x, incx);          \
    return position < 1 || position > *n ? 1 : position;                           \
  }
QEL_LARGEST(s, float)
QEL_LARGEST(d, double)

#define QEL_SYMMETRIC_RANK_ONE(p, T)                                                     \
  void qel_blas_##p##syr(const char* uplo, const int64_t* n, const T* alpha, const T* x, \
                         const int64_t* incx, T* a, const int64_t* lda, int64_t) {       \
    qel_blas_avx512_kor_x##p##syr(uplo, n, alpha, x, incx, a, lda);                      \
  }
QEL_SYMMETRIC_RANK_ONE(s, float)
QEL_SYMMETRIC_RANK_ONE(d, double)
