// The exports for symmetric and Hermitian matrices. In each macro, T is the element type.
#include "blas/level2/hemv.h"
#include "blas/level2/rank_updates.h"
#include "blas/level2/symv.h"
#include "qel/blas/level2_symmetric.h"

using namespace qel;
using namespace qel::blas::level2;

namespace {

// A view of the caller's array in full storage. T is deduced from the pointer, so a const array
// gives stored_triangle<const T>, which product and symv take, and a mutable one gives a triangle
// that the rank updates can write to. lda stays a pointer, as the exports receive it, until it is
// read here.
template <class T>
stored_triangle<T> full(const char* uplo, int64_t n, T* a, const int64_t* lda) {
  // The result holds a triangle but not whether the letter was a known one, which is why symv is
  // handed the answer of names_a_triangle beside it.
  return stored_triangle<T>::full(triangle_of(*uplo), n, a, *lda);
}

// Packed columns follow one another without gaps, so there is no leading dimension, and the
// triangle and its order decide where a column starts. For n = 4 the upper columns start at
// elements 0, 1, 3 and 6, the lower ones at 0, 4, 7 and 9. In the lower form a wrong n would shift
// every column after the first.
template <class T>
stored_triangle<T> packed(const char* uplo, int64_t n, T* a) {
  return stored_triangle<T>::packed(triangle_of(*uplo), n, a);
}

/// The Hermitian band products have the core read their letter.
template <class T>
stored_triangle<T> band(const char* uplo, int64_t n, int64_t k, T* a, const int64_t* lda) {
  // Both ways of reading the letter ask just for U, so whatever does not match it selects the
  // lower triangle.
  const bool upper = is_complex<T> ? qel_serv_lsame(uplo, "U", 1, 1) != 0 : is_letter(*uplo, 'U');
  return stored_triangle<T>::band(upper ? triangle::upper : triangle::lower, n, k, a, *lda);
}

// y := alpha A x + beta y in two steps, for the storage named by Form. Form cannot be deduced from
// the arguments, so callers spell it out and it must match how `a` was built. The exports call
// this with a positive order.
template <storage Form, class T>
void product(stored_triangle<const T> a, T alpha, const T* x, int64_t incx, T beta, T* y,
             int64_t incy) {
  // Scaling has to come first: the product is then added to beta y. The other way round, beta
  // would multiply the new terms as well.
  apply_beta(a.n, beta, blas_vector(y, a.n, incy));
  // With alpha zero neither the matrix nor x is read, so a NaN in them does not reach y. For alpha
  // = 0, beta = 2 and an element 3, y ends as 6 from the line above alone.
  if (alpha != T{}) add_hemv<Form>(a, alpha, blas_vector(x, a.n, incx), blas_vector(y, a.n, incy));
}

/// Unlike the other routines, symv takes no unknown letter for the lower triangle: it runs no
/// kernel for one.
bool names_a_triangle(char uplo) { return is_letter(uplo, 'U') || is_letter(uplo, 'L'); }

/// One thread's n columns of an update, as a slice of the triangle of order n + extra.
template <class T>
std::pair<stored_triangle<T>, range> panel(const char* uplo, int64_t n, T* a, const int64_t* lda,
                                           int64_t extra) {
  // In the upper triangle the slice is the last n columns and `a` points to the top of its first
  // one, so the extra columns lie to its left. In the lower triangle the slice is the first n
  // columns, `a` is the corner of the triangle, and the extra order lies below and to the right.
  const int64_t first = triangle_of(*uplo) == triangle::upper ? extra : 0;
  // Stepping back `first` columns makes column `first` of the view land on `a` again. With n = 3
  // and extra = 5, an upper slice is columns {5, 8} of a triangle of order 8 that starts 5 * lda
  // elements before `a`; a lower slice is columns {0, 3} of a triangle of order 8 that starts at
  // `a`. The order has to be 8 in both cases, because the columns reach up to row 7.
  return {full(uplo, n + extra, a - first * *lda, lda), {first, first + n}};
}

}  // namespace

// The packed and band products, for real and complex T alike: the real ones also run through
// product and add_hemv. Arguments arrive as pointers, and n is tested before the rest are read, so
// an order of zero or less leaves y as it was, even where beta would have scaled it.
#define QEL_PRODUCTS(packed_name, band_name, T)                                                    \
  void qel_blas_avx512_kor_##packed_name(const char* uplo, const int64_t* n, const T* alpha,       \
                                         const T* ap, const T* x, const int64_t* incx,             \
                                         const T* beta, T* y, const int64_t* incy) {               \
    if (*n > 0) product<storage::packed>(packed(uplo, *n, ap), *alpha, x, *incx, *beta, y, *incy); \
  }                                                                                                \
  void qel_blas_avx512_kor_##band_name(const char* uplo, const int64_t* n, const int64_t* k,       \
                                       const T* alpha, const T* a, const int64_t* lda, const T* x, \
                                       const int64_t* incx, const T* beta, T* y,                   \
                                       const int64_t* incy) {                                      \
    if (*n > 0)                                                                                    \
      product<storage::band>(band(uplo, *n, *k, a, lda), *alpha, x, *incx, *beta, y, *incy);       \
  }

// The rank-1 and rank-2 updates of a whole matrix; {0, *n} is the range of all its columns. Alpha
// of the rank-1 update is real_t<T>, since alpha x x^H is Hermitian only for a real alpha, while
// the rank-2 update pairs its term with the conjugate transpose and so takes a full T. A zero
// alpha returns before x or the matrix is touched. The names of the rank-2 exports are the rank-1
// names with a 2 pasted on.
#define QEL_UPDATES(full_name, packed_name, T)                                                     \
  void qel_blas_avx512_kor_##full_name(const char* uplo, const int64_t* n, const real_t<T>* alpha, \
                                       const T* x, const int64_t* incx, T* a,                      \
                                       const int64_t* lda) {                                       \
    if (*n > 0 && *alpha != 0)                                                                     \
      rank1_update(full(uplo, *n, a, lda), {0, *n}, *alpha, blas_vector(x, *n, *incx));            \
  }                                                                                                \
  void qel_blas_avx512_kor_##packed_name(const char* uplo, const int64_t* n,                       \
                                         const real_t<T>* alpha, const T* x, const int64_t* incx,  \
                                         T* ap) {                                                  \
    if (*n > 0 && *alpha != 0)                                                                     \
      rank1_update(packed(uplo, *n, ap), {0, *n}, *alpha, blas_vector(x, *n, *incx));              \
  }                                                                                                \
  void qel_blas_avx512_kor_##full_name##2(const char* uplo, const int64_t* n, const T* alpha,      \
                                          const T* x, const int64_t* incx, const T* y,             \
                                          const int64_t* incy, T* a, const int64_t* lda) {         \
    if (*n > 0 && *alpha != T{})                                                                   \
      rank2_update(full(uplo, *n, a, lda), {0, *n}, *alpha, blas_vector(x, *n, *incx),             \
                   blas_vector(y, *n, *incy));                                                     \
  }                                                                                                \
  void qel_blas_avx512_kor_##packed_name##2(const char* uplo, const int64_t* n, const T* alpha,    \
                                            const T* x, const int64_t* incx, const T* y,           \
                                            const int64_t* incy, T* ap) {                          \
    if (*n > 0 && *alpha != T{})                                                                   \
      rank2_update(packed(uplo, *n, ap), {0, *n}, *alpha, blas_vector(x, *n, *incx),               \
                   blas_vector(y, *n, *incy));                                                     \
  }

// Besides the shared exports, the real types get symv and the pieces a threaded caller runs. The
// kernel's first and last count from 1 and include both ends: 9 and 16 become the range {8, 16}.
// Its x and y are contiguous and indexed from the start of the whole vectors. An upper slice needs
// only order last, as its columns end there; a lower one reaches down to row n. A nonzero store
// overwrites the rows reached, otherwise they are added to. The in_thread updates size their
// vectors by matrix.n, which is n + nextra, not by the slice's n.
#define QEL_REAL(p, T)                                                                             \
  QEL_PRODUCTS(p##spmv, p##sbmv, T)                                                                \
  QEL_UPDATES(x##p##syr, p##spr, T)                                                                \
  void qel_blas_avx512_kor_x##p##symv(                                                             \
      const char* uplo, const int64_t* n, const T* alpha, const T* a, const int64_t* lda,          \
      const T* x, const int64_t* incx, const T* beta, T* y, const int64_t* incy) {                 \
    if (*n > 0)                                                                                    \
      symv(full(uplo, *n, a, lda), names_a_triangle(*uplo), *alpha, blas_vector(x, *n, *incx),     \
           *beta, blas_vector(y, *n, *incy));                                                      \
  }                                                                                                \
  void qel_blas_avx512_kor_x##p##symv_kernel(                                                      \
      const char* uplo, const int64_t* n, const int64_t* first, const int64_t* last,               \
      const T* alpha, const T* a, const int64_t* lda, const T* x, const int64_t* store, T* y) {    \
    if (names_a_triangle(*uplo) && *first <= *last)                                                \
      (*store ? store_symv_slice<T>                                                                \
              : add_symv_slice<T>)(full(uplo, is_letter(*uplo, 'U') ? *last : *n, a, lda),         \
                                   {*first - 1, *last}, *alpha, x, y);                             \
  }                                                                                                \
  void qel_blas_avx512_kor_x##p##syr_in_thread(const char* uplo, const int64_t* n, const T* alpha, \
                                               const T* x, const int64_t* incx, T* a,              \
                                               const int64_t* lda, const int64_t* nextra) {        \
    if (*n <= 0 || *alpha == 0) return;                                                            \
    const auto [matrix, slice] = panel(uplo, *n, a, lda, *nextra);                                 \
    rank1_update(matrix, slice, *alpha, blas_vector(x, matrix.n, *incx),                           \
                 matrix.upper() && *incx == 1 ? zero_columns::updated : zero_columns::skipped);    \
  }                                                                                                \
  void qel_blas_avx512_kor_x##p##syr2_in_thread(                                                   \
      const char* uplo, const int64_t* n, const T* alpha, const T* x, const int64_t* incx,         \
      const T* y, const int64_t* incy, T* a, const int64_t* lda, const int64_t* nextra) {          \
    if (*n <= 0 || *alpha == 0) return;                                                            \
    const auto [matrix, slice] = panel(uplo, *n, a, lda, *nextra);                                 \
    rank2_update(matrix, slice, *alpha, blas_vector(x, matrix.n, *incx),                           \
                 blas_vector(y, matrix.n, *incy));                                                 \
  }

// Hermitian full storage goes through product like the packed and band forms. So, unlike the real
// symv, hemv has no flag for an unknown letter and goes by whichever triangle triangle_of returns.
#define QEL_COMPLEX(p, T)                                                                          \
  QEL_PRODUCTS(p##hpmv, p##hbmv, T)                                                                \
  QEL_UPDATES(p##her, p##hpr, T)                                                                   \
  void qel_blas_avx512_kor_##p##hemv(                                                              \
      const char* uplo, const int64_t* n, const T* alpha, const T* a, const int64_t* lda,          \
      const T* x, const int64_t* incx, const T* beta, T* y, const int64_t* incy) {                 \
    if (*n > 0) product<storage::full>(full(uplo, *n, a, lda), *alpha, x, *incx, *beta, y, *incy); \
  }

// The letter goes only into the export names and the type only into the code, so these pairs alone
// tie the two together.
QEL_REAL(s, float)
QEL_REAL(d, double)
QEL_COMPLEX(c, cfloat)
QEL_COMPLEX(z, cdouble)
