// LU factorization and solve: the library's small-matrix kernels, which keep no state, on the
// calling thread.
#include "qel/core/lapack.h"
#include "qel/lapack.h"

// getrf overwrites a with the factors and fills ipiv; getrs only reads both, so it must follow
// getrf and get the same a, lda and ipiv. The kernels write info directly, and nothing here checks
// the arguments first.
#define QEL_LU(p, T)                                                                               \
  void qel_lapack_##p##getrf(const int64_t* m, const int64_t* n, T* a, const int64_t* lda,         \
                             int64_t* ipiv, int64_t* info) {                                       \
    qel_lapack_ps_avx512_kor_##p##getrf_small(m, n, a, lda, ipiv, info);                           \
  }                                                                                                \
  void qel_lapack_##p##getrs(const char* trans, const int64_t* n, const int64_t* nrhs, const T* a, \
                             const int64_t* lda, const int64_t* ipiv, T* b, const int64_t* ldb,    \
                             int64_t* info) {                                                      \
    qel_lapack_ps_avx512_kor_##p##getrs_small(trans, n, nrhs, a, lda, ipiv, b, ldb, info);         \
  }
// The letter goes into all four names: s gives qel_lapack_sgetrf and qel_lapack_sgetrs with their
// two kernels.
QEL_LU(s, float)
QEL_LU(d, double)
QEL_LU(c, qel_complex_float)
QEL_LU(z, qel_complex_double)
