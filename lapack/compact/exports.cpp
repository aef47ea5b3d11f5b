/*
 * Exposes batched LU, Cholesky, inversion and QR on compact storage as entry points that take
 * scalar arguments by pointer, one per element type. Each wrapper sets *info to 0, reads the
 * scalars, bundles the batch description into a compact_call and hands the rest to the matching
 * template. The templates never receive info, so it stays 0 whatever happens in a lane; potrf, for
 * instance, returns with ap untouched for a format outside 181 to 183, and info is still 0.
 */
#include "lapack/compact/cholesky.h"
#include "lapack/compact/inversion.h"
#include "lapack/compact/qr.h"
#include "qel/lapack/compact.h"

using namespace qel;
using lapack::compact::compact_call;

// The braces fill compact_call by position: layout, ldap, format, nm. Layout and format share one
// integer type here, and ldap and nm another, so a swapped pair would still compile. The scalar
// pointers are read unconditionally and must be valid even when the batch is empty.
#define QEL_GETRFNP(prefix, T, Real)                                                            \
  void qel_lapack_ps_avx512_kor_##prefix##getrfnp_compact_ps(                                   \
      const int32_t* layout, const int64_t* m, const int64_t* n, Real* ap, const int64_t* ldap, \
      int64_t* info, const int32_t* format, const int64_t* nm) {                                \
    *info = 0;                                                                                  \
    lapack::compact::getrfnp<T>(compact_call{*layout, *ldap, *format, *nm}, *m, *n, ap);        \
  }

// T picks the arithmetic and Real the storage: the c variant computes in cfloat but takes float*,
// because a complex group keeps its real parts together, followed by its imaginary parts.
QEL_GETRFNP(s, float, float)
QEL_GETRFNP(d, double, double)
QEL_GETRFNP(c, cfloat, float)
QEL_GETRFNP(z, cdouble, double)

#define QEL_POTRF(prefix, T, Real)                                                                 \
  void qel_lapack_ps_avx512_kor_##prefix##potrf_compact_ps(                                        \
      const int32_t* layout, const int32_t* uplo, const int64_t* n, Real* ap, const int64_t* ldap, \
      int64_t* info, const int32_t* format, const int64_t* nm) {                                   \
    *info = 0;                                                                                     \
    lapack::compact::potrf<T>(compact_call{*layout, *ldap, *format, *nm}, *uplo, *n, ap);          \
  }

QEL_POTRF(s, float, float)
QEL_POTRF(d, double, double)
QEL_POTRF(c, cfloat, float)
QEL_POTRF(z, cdouble, double)

#define QEL_GETRINP(prefix, T, Real)                                                               \
  void qel_lapack_ps_avx512_kor_##prefix##getrinp_compact_ps(                                      \
      const int32_t* layout, const int64_t* n, Real* ap, const int64_t* ldap, Real* work,          \
      const int64_t* lwork, int64_t* info, const int32_t* format, const int64_t* nm) {             \
    *info = 0;                                                                                     \
    lapack::compact::getrinp<T>(compact_call{*layout, *ldap, *format, *nm}, *n, ap, work, *lwork); \
  }

QEL_GETRINP(s, float, float)
QEL_GETRINP(d, double, double)
QEL_GETRINP(c, cfloat, float)
QEL_GETRINP(z, cdouble, double)

#define QEL_GEQRF(prefix, T, Real)                                                                \
  void qel_lapack_ps_avx512_kor_##prefix##geqrf_compact_ps(                                       \
      const int32_t* layout, const int64_t* m, const int64_t* n, Real* ap, const int64_t* ldap,   \
      Real* taup, Real* work, const int64_t* lwork, int64_t* info, const int32_t* format,         \
      const int64_t* nm) {                                                                        \
    *info = 0;                                                                                    \
    lapack::compact::geqrf<T>(compact_call{*layout, *ldap, *format, *nm}, *m, *n, ap, taup, work, \
                              *lwork);                                                            \
  }

QEL_GEQRF(s, float, float)
QEL_GEQRF(d, double, double)
QEL_GEQRF(c, cfloat, float)
QEL_GEQRF(z, cdouble, double)
