// The C entries of the auxiliary kernels.
#include "lapack/auxiliary/band_updates.h"
#include "lapack/auxiliary/packed_rank_one.h"
#include "lapack/auxiliary/rotation_sequence.h"
#include "lapack/auxiliary/rotations.h"
#include "lapack/auxiliary/short_reflector.h"
#include "lapack/auxiliary/trapezoid_copy.h"
#include "qel/lapack.h"

using namespace qel;
using namespace qel::lapack;

// Both entries take their scalars by address, as Fortran callers pass them, and dereference them
// while building the call, so m, n, lda, alpha and beta must point to readable values even when
// the matrix is empty. The source a becomes a read-only view with its leading dimension; b stays a
// bare pointer. The second entry has no ldb parameter, so it passes 0 in that position and sets
// the template flag to true, while the first passes *ldb with the flag false. The flag and that
// argument have to change together. uplo is decoded by trapezoid_of, once per call.
#define QEL_TRAPEZOID_COPIES(p, T)                                                                 \
  void qel_lapack_ps_avx512_kor_##p##lacpy2(const char* uplo, const int64_t* m, const int64_t* n,  \
                                            const T* a, const int64_t* lda, const T* alpha, T* b,  \
                                            const int64_t* ldb, const T* beta) {                   \
    combine_trapezoid<false>(trapezoid_of(uplo), *m, *n, matrix_view<const T>{a, *lda}, *alpha, b, \
                             *ldb, *beta);                                                         \
  }                                                                                                \
  void qel_lapack_ps_avx512_kor_##p##lacpy3(const char* uplo, const int64_t* m, const int64_t* n,  \
                                            const T* a, const int64_t* lda, const T* alpha, T* b,  \
                                            const T* beta) {                                       \
    combine_trapezoid<true>(trapezoid_of(uplo), *m, *n, matrix_view<const T>{a, *lda}, *alpha, b,  \
                            0, *beta);                                                             \
  }
// The letter is pasted into the name and the type fills the signature, so this line defines
// qel_lapack_ps_avx512_kor_slacpy2 and qel_lapack_ps_avx512_kor_slacpy3 for float. Nothing ties
// the two arguments together: s with double would still expand, under a name whose callers pass
// float pointers. The macro writes no extern "C" either, so C linkage can come only from an
// earlier declaration with the same parameter types; a definition whose types differ would become
// a separate C++ overload. The expansion ends in a complete function body, hence no semicolon.
QEL_TRAPEZOID_COPIES(s, float)
QEL_TRAPEZOID_COPIES(d, double)
QEL_TRAPEZOID_COPIES(c, cfloat)
QEL_TRAPEZOID_COPIES(z, cdouble)

#define QEL_ROTATIONS(p, R, T)                                                                \
  void qel_lapack_ps_avx512_kor_##p##lartv(const int64_t* n, T* x, const int64_t* incx, T* y, \
                                           const int64_t* incy, const R* c, const T* s,       \
                                           const int64_t* incc) {                             \
    apply_rotations(*n, rotation_vectors<T>{{x, *incx}, {y, *incy}, {c, *incc}, {s, *incc}}); \
  }                                                                                           \
  void qel_lapack_ps_avx512_kor_##p##rot2(const int64_t* n, T* x, const int64_t*, T* y,       \
                                          const int64_t*, const T* tau, const T* u2) {        \
    reflect_pairs(*n, x, y, *tau, *u2);                                                       \
  }                                                                                           \
  void qel_lapack_ps_avx512_kor_##p##rot3(const int64_t* n, T* x, const int64_t*, T* y,       \
                                          const int64_t*, T* z, const int64_t*, const T* tau, \
                                          const T* u2, const T* u3) {                         \
    reflect_triples(*n, x, y, z, *tau, *u2, *u3);                                             \
  }
QEL_ROTATIONS(s, float, float)
QEL_ROTATIONS(d, double, double)
QEL_ROTATIONS(c, float, cfloat)
QEL_ROTATIONS(z, double, cdouble)

#define QEL_ROTATION_SEQUENCE(p, R, T, letters, pivot, direction)                             \
  void qel_lapack_ps_avx512_kor_##p##lasr_l##letters(                                         \
      const int64_t* m, const int64_t* n, const R* c, const R* s, T* a, const int64_t* lda) { \
    apply_rotation_sequence<T, pivot, direction>(*m, *n, c, s, matrix_view<T>{a, *lda});      \
  }
#define QEL_ROTATION_SEQUENCES(p, R, T)                                    \
  QEL_ROTATION_SEQUENCE(p, R, T, vf, pivot::variable, direction::forward)  \
  QEL_ROTATION_SEQUENCE(p, R, T, vb, pivot::variable, direction::backward) \
  QEL_ROTATION_SEQUENCE(p, R, T, tf, pivot::top, direction::forward)       \
  QEL_ROTATION_SEQUENCE(p, R, T, tb, pivot::top, direction::backward)      \
  QEL_ROTATION_SEQUENCE(p, R, T, bf, pivot::bottom, direction::forward)    \
  QEL_ROTATION_SEQUENCE(p, R, T, bb, pivot::bottom, direction::backward)
QEL_ROTATION_SEQUENCES(s, float, float)
QEL_ROTATION_SEQUENCES(d, double, double)
QEL_ROTATION_SEQUENCES(c, float, cfloat)
QEL_ROTATION_SEQUENCES(z, double, cdouble)

#define QEL_BAND_UPDATES(p, T, mv, r2, r2k)                                                     \
  void qel_lapack_ps_avx512_kor_##p##mv##_nb(                                                   \
      const char* uplo, const int64_t* n, const int64_t* nb, const T* alpha, const T* a,        \
      const int64_t* lda, const T* x, const int64_t*, const T* beta, T* y, const int64_t*) {    \
    band_symv(band_of(uplo, *n, *nb), *alpha, matrix_view<const T>{a, *lda}, x, *beta, y);      \
  }                                                                                             \
  void qel_lapack_ps_avx512_kor_##p##r2##_nb(                                                   \
      const char* uplo, const int64_t* n, const int64_t* nb, const T* alpha, const T* x,        \
      const int64_t*, const T* y, const int64_t*, T* a, const int64_t* lda) {                   \
    band_syr2(band_of(uplo, *n, *nb), *alpha, x, y, matrix_view<T>{a, *lda});                   \
  }                                                                                             \
  void qel_lapack_ps_avx512_kor_##p##r2k##_nb(                                                  \
      const char* uplo, const char*, const int64_t* n, const int64_t* k, const int64_t* nb,     \
      const T*, const T* a, const int64_t* lda, const T* b, const int64_t* ldb, const T*, T* c, \
      const int64_t* ldc) {                                                                     \
    band_syr2k(band_of(uplo, *n, *nb), *k, matrix_view<const T>{a, *lda},                       \
               matrix_view<const T>{b, *ldb}, matrix_view<T>{c, *ldc});                         \
  }
QEL_BAND_UPDATES(s, float, symv, syr2, syr2k)
QEL_BAND_UPDATES(d, double, symv, syr2, syr2k)
QEL_BAND_UPDATES(c, cfloat, hemv, her2, her2k)
QEL_BAND_UPDATES(z, cdouble, hemv, her2, her2k)

void qel_lapack_ps_avx512_kor_cspr(const char* uplo, const int64_t* n, const cfloat* alpha,
                                   const cfloat* x, const int64_t* incx, cfloat* ap) {
  // Every uplo that does not match U selects the lower layout, with no error return. The flag must
  // agree with how ap was packed, because it decides where each column starts: for n = 3 the
  // columns begin at 0, 1, 3 in the upper layout and at 0, 3, 5 in the lower one, so ap[2] is the
  // diagonal element (1, 1) in the first and element (2, 0) in the second. The kernel leaves ap
  // untouched when n or alpha is zero, but *n, *alpha and *incx are read before it can test them.
  // As x is never conjugated, the diagonal may keep a nonzero imaginary part.
  packed_symmetric_rank_one(qel_serv_lsame(uplo, "U", 1, 1) != 0, *n, *alpha,
                            blas_vector(x, *n, *incx), ap);
}

// A zero tau makes the reflector I - tau v v^H the identity, so the entry returns with c unchanged
// and without reading side, m, n, v, ldc or work. Only tau itself must be readable in that case.
// The test is an equality, so a real tau of -0.0 also returns early, while a NaN compares unequal
// and goes on to the kernel. side is handed over as a pointer and is interpreted there, whereas m,
// n, tau and ldc are passed by value.
#define QEL_SHORT_REFLECTOR(p, T)                                                                \
  void qel_lapack_ps_avx512_kor_##p##larfx(const char* side, const int64_t* m, const int64_t* n, \
                                           const T* v, const T* tau, T* c, const int64_t* ldc,   \
                                           T* work) {                                            \
    if (!(*tau == T{})) apply_short_reflector(side, *m, *n, v, *tau, c, *ldc, work);             \
  }
// This macro is expanded for double and single complex alone, so the file defines the larfx entry
// under the letters d and c, unlike the four-type groups above. T{} in the tau test is then 0.0 or
// a complex zero.
QEL_SHORT_REFLECTOR(d, double)
QEL_SHORT_REFLECTOR(c, cfloat)
