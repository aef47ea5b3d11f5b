/*
 * Exported level-3 entry points for triangular, symmetric and rank-k work, which take each
 * argument by pointer. The macros define one function per operation and element type. A function
 * returns early on an empty size, reads its scalars, wraps the arrays in views with their leading
 * dimensions, and calls a template in blas. The rank-k and rank-2k routines go through
 * rank_update, which turns one transposition letter into the operations of both operands. No
 * arithmetic on matrix elements happens here, and results are written straight into the caller's B
 * or C.
 */
#include "blas/level3/level3.h"
#include "qel/blas/level3.h"

using namespace qel;
using blas::symmetry, blas::update_kind;

namespace {

/// The alpha and beta of a Hermitian update may be real.
template <class T, class Scalar>
T as_element(Scalar x) {
  // HERK hands over both scalars as real_t<T> and HER2K only beta. Everything after this point
  // works with elements of T, so a real scalar for a complex T is widened here.
  if constexpr (std::is_same_v<Scalar, T>)
    return x;
  else
    return from_real<T>(x);
}

/// Any letter but N makes the first operand the transposed one.
template <class T, class Alpha, class Beta>
blas::update_problem<T> rank_update(update_kind kind, symmetry result, char uplo, char trans,
                                    int64_t n, int64_t k, Alpha alpha, matrix_view<const T> a,
                                    matrix_view<const T> b, Beta beta, matrix_view<T> c) {
  using enum operation;
  // The kind of result decides about conjugation, not the caller's letter. A complex SYRK
  // therefore uses the plain transpose even if the letter is C.
  const operation flip = result == symmetry::hermitian ? conjugate_transpose : transpose;
  // Exactly one operand is flipped. For HERK, N describes A times its conjugate transpose, and C
  // describes the conjugate transpose times A. For a rank-2k update the same two operations also
  // serve the second product, since swapped() exchanges the arrays but leaves the operations in
  // place.
  const bool a_is_plain = is_letter(trans, 'N');
  // The values are matched to the fields of update_problem by position. n and k have the same
  // type, so exchanging them would still compile.
  return {kind,
          result,
          triangle_of(uplo),
          n,
          k,
          as_element<T>(alpha),
          {a.data, a.ld, a_is_plain ? plain : flip},
          {b.data, b.ld, a_is_plain ? flip : plain},
          as_element<T>(beta),
          c};
}

}  // namespace

// The four letters travel on undecoded, and `routine` names the template in blas. The size test
// comes before alpha is read, so an empty B leaves the scalar and both arrays untouched.
#define QEL_TRIANGULAR(name, T, routine)                                                    \
  void qel_blas_avx512_kor_##name(const char* side, const char* uplo, const char* transa,   \
                                  const char* diag, const int64_t* m, const int64_t* n,     \
                                  const T* alpha, const T* a, const int64_t* lda, T* b,     \
                                  const int64_t* ldb) {                                     \
    if (*m < 1 || *n < 1) return;                                                           \
    blas::routine<T>({*side, *uplo, *transa, *diag}, *m, *n, *alpha, {a, *lda}, {b, *ldb}); \
  }

// A packed triangle has no leading dimension, so A stays a bare pointer. The start of a column
// follows from the triangle and the order: in an upper one, column 2 starts at element 2 * 3 / 2 =
// 3, after columns of one and two elements.
#define QEL_PACKED_TRMM(name, T)                                                           \
  void qel_blas_avx512_kor_##name(const char* side, const char* uplo, const char* transa,  \
                                  const char* diag, const int64_t* m, const int64_t* n,    \
                                  const T* alpha, const T* ap, T* b, const int64_t* ldb) { \
    if (*m < 1 || *n < 1) return;                                                          \
    blas::ptrmm<T>({*side, *uplo, *transa, *diag}, *m, *n, *alpha, ap, {b, *ldb});         \
  }

// `kind` must be the name of an enumerator of symmetry. The letter for the triangle is passed
// twice, decoded within the problem and raw beside it. Zero scalars are not singled out here, so
// scaling C by beta is left to blas::symm.
#define QEL_SYMM(name, T, kind)                                                                \
  void qel_blas_avx512_kor_##name(const char* side, const char* uplo, const int64_t* m,        \
                                  const int64_t* n, const T* alpha, const T* a,                \
                                  const int64_t* lda, const T* b, const int64_t* ldb,          \
                                  const T* beta, T* c, const int64_t* ldc) {                   \
    if (*m < 1 || *n < 1) return;                                                              \
    const matrix_view<const T> square{a, *lda}, general{b, *ldb};                              \
    const matrix_view<T> result{c, *ldc};                                                      \
    blas::symm<T>({symmetry::kind, side_of(*side), triangle_of(*uplo), *m, *n, *alpha, square, \
                   general, *beta, result},                                                    \
                  *uplo);                                                                      \
  }

// `order` is that of C, which is `*n` unless the routine has only one.
#define QEL_RANK_K(name, T, Scalar, result, routine, order)                                       \
  void qel_blas_avx512_kor_##name(const char* uplo, const char* trans, const int64_t* n,          \
                                  const int64_t* k, const Scalar* alpha, const T* a,              \
                                  const int64_t* lda, const Scalar* beta, T* c,                   \
                                  const int64_t* ldc) {                                           \
    if (*n == 0 || order < 0) return;                                                             \
    blas::routine(rank_update<T>(update_kind::rank_k, symmetry::result, *uplo, *trans, order, *k, \
                                 *alpha, {a, *lda}, {a, *lda}, *beta, {c, *ldc}));                \
  }

// Beta has a type of its own because HER2K combines a complex alpha with a real beta. Only the
// first product is described, as the second can be derived with swapped(). A k of zero does not
// return early, since C may still have to be scaled by beta.
#define QEL_RANK_2K(name, T, Beta, result)                                                         \
  void qel_blas_avx512_kor_##name(const char* uplo, const char* trans, const int64_t* n,           \
                                  const int64_t* k, const T* alpha, const T* a,                    \
                                  const int64_t* lda, const T* b, const int64_t* ldb,              \
                                  const Beta* beta, T* c, const int64_t* ldc) {                    \
    if (*n < 1) return;                                                                            \
    blas::update_triangle(rank_update<T>(update_kind::rank_2k, symmetry::result, *uplo, *trans,    \
                                         *n, *k, *alpha, {a, *lda}, {b, *ldb}, *beta, {c, *ldc})); \
  }

// Each operand has its own letter here, so rank_update, which derives both operations from one,
// does not fit. The value `symmetric` keeps hermitian() false; it does not promise that the
// product is symmetric, and only the triangle `uplo` of C is described.
#define QEL_GEMMT(name, T)                                                                         \
  void qel_blas_avx512_kor_##name(const char* uplo, const char* transa, const char* transb,        \
                                  const int64_t* n, const int64_t* k, const T* alpha, const T* a,  \
                                  const int64_t* lda, const T* b, const int64_t* ldb,              \
                                  const T* beta, T* c, const int64_t* ldc) {                       \
    if (*n < 1) return;                                                                            \
    const blas::gemm_operand<T> left{a, *lda, operation_of(*transa)};                              \
    const blas::gemm_operand<T> right{b, *ldb, operation_of(*transb)};                             \
    blas::update_triangle<T>({update_kind::gemmt, symmetry::symmetric, triangle_of(*uplo), *n, *k, \
                              *alpha, left, right, *beta, matrix_view<T>{c, *ldc}});               \
  }

// The routines for precision letter p and element type T: those that all types have, and the rest.

#define QEL_LEVEL3(p, T)                                         \
  QEL_TRIANGULAR(x##p##trsm, T, trsm)                            \
  QEL_TRIANGULAR(x##p##trmm, T, trmm)                            \
  QEL_SYMM(x##p##symm, T, symmetric)                             \
  QEL_RANK_K(x##p##syrk, T, T, symmetric, update_triangle, *n)   \
  QEL_RANK_K(p##syrk_pst, T, T, symmetric, update_by_panels, *n) \
  QEL_RANK_2K(x##p##syr2k, T, T, symmetric)                      \
  QEL_GEMMT(x##p##gemmt, T)

// The last argument of syrk_4k is the order of C, fixed at 4, so `*n` is only compared with zero
// there.
#define QEL_REAL_LEVEL3(p, T)     \
  QEL_LEVEL3(p, T)                \
  QEL_PACKED_TRMM(x##p##ptrmm, T) \
  QEL_RANK_K(p##syrk_4k, T, T, symmetric, syrk_4k, 4)

// HEMM keeps complex scalars, HERK takes both as real, and HER2K takes only beta as real.
#define QEL_COMPLEX_LEVEL3(p, T)                                         \
  QEL_LEVEL3(p, T)                                                       \
  QEL_SYMM(x##p##hemm, T, hermitian)                                     \
  QEL_RANK_K(x##p##herk, T, real_t<T>, hermitian, update_triangle, *n)   \
  QEL_RANK_K(p##herk_pst, T, real_t<T>, hermitian, update_by_panels, *n) \
  QEL_RANK_2K(x##p##her2k, T, real_t<T>, hermitian)

// The letter is pasted into each name, so s gives xstrsm but ssyrk_pst, without the x. Each real
// line defines nine functions and each complex line eleven. A further type would also need
// instances of the templates called.
QEL_REAL_LEVEL3(s, float)
QEL_REAL_LEVEL3(d, double)
QEL_COMPLEX_LEVEL3(c, cfloat)
QEL_COMPLEX_LEVEL3(z, cdouble)
