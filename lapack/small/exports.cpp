// The C entries of the small-matrix drivers: every argument by reference, read once.
#include "lapack/small/cholesky.h"
#include "lapack/small/complete_pivoting.h"
#include "lapack/small/lu_factor.h"
#include "lapack/small/lu_inverse.h"
#include "lapack/small/lu_solve.h"
#include "lapack/small/qr_factor.h"
#include "lapack/small/symmetric_indefinite.h"
#include "lapack/tridiagonal/factored_solve.h"
#include "lapack/tridiagonal/positive_definite_solve.h"
#include "lapack/tridiagonal/two_ended.h"
#include "qel/lapack.h"

using namespace qel;
using namespace qel::lapack;

// Macros stamp out plain C functions per element type, each dereferencing its scalar arguments and
// forwarding to a shared template, so the numerical work stays in the drivers. Matrix and vector
// pointers pass through uncopied, and results overwrite the caller's arrays. Factor entries come
// first: the solve and inverse entries take the factors and the 1-based pivots they leave behind.
// Status travels two ways: some drivers return info for the wrapper to store, others receive the
// pointer and decide when to write. Thus getrfnp_small, from order 2 up, leaves the caller's info
// alone unless it meets a zero pivot.
#define QEL_LU_ENTRIES(p, T)                                                                    \
  void qel_lapack_ps_avx512_kor_##p##getrf_small(const int64_t* m, const int64_t* n, T* a,      \
                                                 const int64_t* lda, int64_t* ipiv,             \
                                                 int64_t* info) {                               \
    getrf_small(*m, *n, a, *lda, ipiv, info);                                                   \
  }                                                                                             \
  void qel_lapack_ps_avx512_kor_##p##getrs_small(                                               \
      const char* trans, const int64_t* n, const int64_t* nrhs, const T* a, const int64_t* lda, \
      const int64_t* ipiv, T* b, const int64_t* ldb, int64_t* info) {                           \
    getrs_small(trans, *n, *nrhs, a, *lda, ipiv, b, *ldb, info);                                \
  }                                                                                             \
  void qel_lapack_ps_avx512_kor_##p##getri_small(const int64_t* n, T* a, const int64_t* lda,    \
                                                 const int64_t* ipiv, T* work,                  \
                                                 const int64_t* lwork, int64_t* info) {         \
    getri_small<pivoting::rows>(*n, a, *lda, ipiv, work, *lwork, info);                         \
  }

// The first argument is pasted into the symbol and the second fixes T, so (s, float) yields
// qel_lapack_ps_avx512_kor_sgetrf_small and selects the float branches of the templates; a
// mismatched pair would still paste a name but run another type's arithmetic. getri_small needs
// the ipiv of getrf_small to undo the row swaps. With lwork = -1 it only puts max(1, n) in
// work[0], leaving a and info untouched. Otherwise orders up to 6 use a stack buffer, while n = 7
// needs work to hold 7 elements. A zero on the diagonal of U returns its 1-based position with a
// unchanged.
QEL_LU_ENTRIES(s, float)
QEL_LU_ENTRIES(d, double)
QEL_LU_ENTRIES(c, cfloat)
QEL_LU_ENTRIES(z, cdouble)

#define QEL_TRIDIAGONAL_SOLVE(p, T)                                                           \
  void qel_lapack_ps_avx512_kor_##p##gtsv_small(const int64_t* n, const int64_t* nrhs, T* dl, \
                                                T* d, T* du, T* b, const int64_t* ldb,        \
                                                int64_t* info) {                              \
    *info = general_tridiagonal_solve(*n, *nrhs, tridiagonal<T>{dl, d, du}, {b, *ldb});       \
  }
QEL_TRIDIAGONAL_SOLVE(s, float)
QEL_TRIDIAGONAL_SOLVE(d, double)

#define QEL_FACTORED_TRIDIAGONAL_SOLVE(p, T)                                                 \
  void qel_lapack_ps_avx512_kor_##p##gtts2(                                                  \
      const int64_t* itrans, const int64_t* n, const int64_t* nrhs, const T* dl, const T* d, \
      const T* du, const T* du2, const int64_t* ipiv, T* b, const int64_t* ldb) {            \
    gtts2(*itrans, *n, *nrhs, factored_tridiagonal<T>{dl, d, du, du2, ipiv}, {b, *ldb});     \
  }
QEL_FACTORED_TRIDIAGONAL_SOLVE(s, float)
QEL_FACTORED_TRIDIAGONAL_SOLVE(d, double)
QEL_FACTORED_TRIDIAGONAL_SOLVE(c, cfloat)
QEL_FACTORED_TRIDIAGONAL_SOLVE(z, cdouble)

#define QEL_UNPIVOTED_LU_ENTRIES(p, T)                                                             \
  void qel_lapack_ps_avx512_kor_##p##getrfnp_small(const int64_t* m, const int64_t* n, T* a,       \
                                                   const int64_t* lda, int64_t* info) {            \
    getrfnp_small(*m, *n, a, *lda, info);                                                          \
  }                                                                                                \
  void qel_lapack_ps_avx512_kor_##p##getrinp_small(const int64_t* n, T* a, const int64_t* lda,     \
                                                   T* work, const int64_t* lwork, int64_t* info) { \
    getri_small<pivoting::none>(*n, a, *lda, nullptr, work, *lwork, info);                         \
  }
QEL_UNPIVOTED_LU_ENTRIES(s, float)
QEL_UNPIVOTED_LU_ENTRIES(d, double)
QEL_UNPIVOTED_LU_ENTRIES(c, cfloat)
QEL_UNPIVOTED_LU_ENTRIES(z, cdouble)

#define QEL_COMPLETE_PIVOTING(p, T)                                                       \
  void qel_lapack_ps_avx512_kor_##p##getc2(const int64_t* n, T* a, const int64_t* lda,    \
                                           int64_t* ipiv, int64_t* jpiv, int64_t* info) { \
    *info = 0;                                                                            \
    *info = complete_pivoting_lu(*n, matrix_view<T>{a, *lda}, ipiv, jpiv);                \
  }
QEL_COMPLETE_PIVOTING(s, float)
QEL_COMPLETE_PIVOTING(d, double)
QEL_COMPLETE_PIVOTING(c, cfloat)
QEL_COMPLETE_PIVOTING(z, cdouble)

#define QEL_CHOLESKY(p, T)                                                                 \
  void qel_lapack_ps_avx512_kor_##p##potrf_small(const char* uplo, const int64_t* n, T* a, \
                                                 const int64_t* lda, int64_t* info) {      \
    potrf_small(uplo, *n, a, *lda, info);                                                  \
  }                                                                                        \
  void qel_lapack_ps_avx512_kor_##p##potrf_l_small(const char*, const int64_t* n, T* a,    \
                                                   const int64_t* lda, int64_t* info) {    \
    potrf_by_blas<triangle::lower>(*n, a, *lda, info);                                     \
  }                                                                                        \
  void qel_lapack_ps_avx512_kor_##p##potrf_u_small(const char*, const int64_t* n, T* a,    \
                                                   const int64_t* lda, int64_t* info) {    \
    potrf_by_blas<triangle::upper>(*n, a, *lda, info);                                     \
  }
QEL_CHOLESKY(s, float)
QEL_CHOLESKY(d, double)
QEL_CHOLESKY(c, cfloat)
QEL_CHOLESKY(z, cdouble)

#define QEL_TWO_ENDED(p, T)                                                                        \
  void qel_lapack_ps_avx512_kor_##p##dttrfb(const int64_t* n, T* dl, T* d, const T* du,            \
                                            int64_t* info) {                                       \
    *info = two_ended_factor(*n, dominant_tridiagonal<T>{dl, d, du});                              \
  }                                                                                                \
  void qel_lapack_ps_avx512_kor_x##p##dttrsb(                                                      \
      const char* trans, const int64_t* n, const int64_t* nrhs, const T* dl, const T* d,           \
      const T* du, T* b, const int64_t* ldb, int64_t* info) {                                      \
    *info = 0;                                                                                     \
    two_ended_solve(*trans, *n, *nrhs, two_ended_factors<T>{dl, d, du}, {b, *ldb});                \
  }                                                                                                \
  void qel_lapack_ps_avx512_kor_##p##dtsvb(const int64_t* n, const int64_t* nrhs, T* dl, T* d,     \
                                           const T* du, T* b, const int64_t* ldb, int64_t* info) { \
    *info = two_ended_factor_and_solve(*n, *nrhs, dominant_tridiagonal<T>{dl, d, du},              \
                                       {b, *nrhs == 1 ? 0 : *ldb});                                \
  }
QEL_TWO_ENDED(s, float)
QEL_TWO_ENDED(d, double)
QEL_TWO_ENDED(c, cfloat)
QEL_TWO_ENDED(z, cdouble)

#define QEL_POSITIVE_DEFINITE_REAL(p, T)                                                      \
  void qel_lapack_ps_avx512_kor_##p##ptts2(const int64_t* n, const int64_t* nrhs, const T* d, \
                                           const T* e, T* b, const int64_t* ldb) {            \
    positive_definite_solve(bidiagonal::lower, *n, *nrhs, d, e, b, *ldb);                     \
  }
#define QEL_POSITIVE_DEFINITE_COMPLEX(p, R, T)                                                    \
  void qel_lapack_ps_avx512_kor_##p##ptts2(const int64_t* iuplo, const int64_t* n,                \
                                           const int64_t* nrhs, const R* d, const T* e, T* b,     \
                                           const int64_t* ldb) {                                  \
    positive_definite_solve(*iuplo == 1 ? bidiagonal::upper : bidiagonal::lower, *n, *nrhs, d, e, \
                            b, *ldb);                                                             \
  }
QEL_POSITIVE_DEFINITE_REAL(s, float)
QEL_POSITIVE_DEFINITE_REAL(d, double)
QEL_POSITIVE_DEFINITE_COMPLEX(c, float, cfloat)
QEL_POSITIVE_DEFINITE_COMPLEX(z, double, cdouble)

#define QEL_SYMMETRIC_INDEFINITE(p, T)                                                             \
  void qel_lapack_ps_avx512_kor_##p##sytrf_l_small(const char* uplo, const int64_t* n, T* a,       \
                                                   const int64_t* lda, int64_t* ipiv,              \
                                                   int64_t* info) {                                \
    *info = symmetric_indefinite_factor<triangle::lower>(uplo, *n, matrix_view<T>{a, *lda}, ipiv); \
  }                                                                                                \
  void qel_lapack_ps_avx512_kor_##p##sytrf_u_small(const char* uplo, const int64_t* n, T* a,       \
                                                   const int64_t* lda, int64_t* ipiv,              \
                                                   int64_t* info) {                                \
    *info = symmetric_indefinite_factor<triangle::upper>(uplo, *n, matrix_view<T>{a, *lda}, ipiv); \
  }
QEL_SYMMETRIC_INDEFINITE(s, float)
QEL_SYMMETRIC_INDEFINITE(d, double)

#define QEL_QR(p, T)                                                                       \
  void qel_lapack_ps_avx512_kor_##p##geqrf_small(const int64_t* m, const int64_t* n, T* a, \
                                                 const int64_t* lda, T* tau, T* work,      \
                                                 const int64_t* lwork, int64_t* info) {    \
    geqrf_small(*m, *n, a, *lda, tau, work, *lwork, info);                                 \
  }
QEL_QR(s, float)
QEL_QR(d, double)
QEL_QR(c, cfloat)
QEL_QR(z, cdouble)
