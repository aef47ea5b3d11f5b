/*
 * Turns pointer-argument calls into the by-value structs the compact templates take, for packing,
 * unpacking, products and solves. Each macro reads its scalars through their pointers, views
 * packed storage as plain reals and forwards to one template; a family macro stamps out all four
 * routines per element type. Nothing is returned, so a call with nothing to do just leaves its
 * output as it was.
 */
#include "blas/compact/gemm.h"
#include "blas/compact/packing.h"
#include "blas/compact/trsm.h"
#include "qel/blas/compact.h"

using namespace qel;

// The constness of Packs picks the direction: pack writes its reals, unpack gets a const R and
// writes the matrices instead. The scalars are read before the count is tested, so their pointers
// must be valid even for an empty batch. Format 3, say, has no pack width, so batch_of gives count
// 0 and the routine is not called.
#define QEL_PACKING(name, T, routine, Matrix, Packs)                                              \
  void qel_blas_avx512_kor_##name(const char* layout, const int64_t* m, const int64_t* n,         \
                                  Matrix* a, const int64_t* lda, Packs* ap, const int64_t* ldap,  \
                                  const int64_t* format, const int64_t* nm) {                     \
    using R = std::conditional_t<std::is_const_v<Packs>, const real_t<T>, real_t<T>>;             \
    const auto batch = blas::compact::batch_of<T>(*layout, *m, *n, a, *lda,                       \
                                                  reinterpret_cast<R*>(ap), *ldap, *format, *nm); \
    if (batch.count > 0) blas::compact::routine<T>(batch);                                        \
  }

// Both gemm overloads take the real type as template argument; the struct's element type selects
// the real or the complex one. The initialisers are positional, so they must follow the field
// order of gemm_call: swapping lda and ldb would still compile.
#define QEL_GEMM(prefix, T, P)                                                                     \
  void qel_blas_avx512_kor_x##prefix##gemm_compact(                                                \
      const char* layout, const char* transa, const char* transb, const int64_t* m,                \
      const int64_t* n, const int64_t* k, const T* alpha, const P* a, const int64_t* lda,          \
      const P* b, const int64_t* ldb, const T* beta, P* c, const int64_t* ldc,                     \
      const int64_t* format, const int64_t* nm) {                                                  \
    using R = real_t<T>;                                                                           \
    blas::compact::gemm<R>(blas::compact::gemm_call<T>{                                            \
        *layout, *transa, *transb, *m, *n, *k, *alpha, reinterpret_cast<const R*>(a), *lda,        \
        reinterpret_cast<const R*>(b), *ldb, *beta, reinterpret_cast<R*>(c), *ldc, *format, *nm}); \
  }

// Only b is cast to writable reals, since the solution replaces the right-hand sides there.
#define QEL_TRSM(prefix, T, P)                                                                  \
  void qel_blas_avx512_kor_x##prefix##trsm_compact(                                             \
      const char* layout, const char* side, const char* uplo, const char* transa,               \
      const char* diag, const int64_t* m, const int64_t* n, const T* alpha, const P* a,         \
      const int64_t* lda, P* b, const int64_t* ldb, const int64_t* format, const int64_t* nm) { \
    using R = real_t<T>;                                                                        \
    blas::compact::trsm<R>(blas::compact::trsm_call<T>{                                         \
        *layout, *side, *uplo, *transa, *diag, *m, *n, *alpha, reinterpret_cast<const R*>(a),   \
        *lda, reinterpret_cast<R*>(b), *ldb, *format, *nm});                                    \
  }

// The const placement differs: pack reads through its matrix pointers, unpack writes through them,
// and neither changes the pointer array.
#define QEL_FAMILY(prefix, T, P)                                         \
  QEL_PACKING(x##prefix##gepack_compact, T, pack, const T* const, P)     \
  QEL_PACKING(x##prefix##geunpack_compact, T, unpack, T* const, const P) \
  QEL_GEMM(prefix, T, P)                                                 \
  QEL_TRSM(prefix, T, P)

// The pack type is only the pointer's spelling. In a z pack of width 4, a group is four real parts
// and then four imaginary ones, so its first qel_complex_double holds two real parts, not one
// number.
QEL_FAMILY(s, float, float)
QEL_FAMILY(d, double, double)
QEL_FAMILY(c, qel_complex_float, float)
QEL_FAMILY(z, qel_complex_double, qel_complex_double)
