// The exports for general matrices. In each macro, T is the element type and p its letter.
#include "blas/level2/gbmv.h"
#include "blas/level2/gem2v.h"
#include "blas/level2/mixed_gemv.h"
#include "blas/level2/rank_updates.h"
#include "qel/blas/level2.h"

using namespace qel;
using namespace qel::blas::level2;

// `scale` applies beta and `add` the product. A has elements of type E.
#define QEL_GEMV(name, E, T, scale, add)                                                           \
  void qel_blas_avx512_kor_##name(const char* trans, const int64_t* m, const int64_t* n,           \
                                  const T* alpha, const E* a, const int64_t* lda, const T* x,      \
                                  const int64_t* incx, const T* beta, T* y, const int64_t* incy) { \
    if (*m <= 0 || *n <= 0) return;                                                                \
    const general_matrix<E> matrix{operation_of(*trans), *m, *n, {a, *lda}};                       \
    const strided<T> result = blas_vector(y, matrix.y_length(), *incy);                            \
    scale(matrix.y_length(), *beta, result);                                                       \
    if (*alpha != T{}) add(matrix, *alpha, blas_vector(x, matrix.x_length(), *incx), result);      \
  }

// Beta is applied to y before the product, and a zero alpha then leaves A and x unread. An empty
// matrix returns earlier still, with y not even scaled. `of` advances the pointer by ku and steps
// columns by lda - 1, so that a plain row index reaches its element: with ku = 1 and lda = 4, row
// 2 of column 1 (from 0) is a[1 + 3 + 2] = a[6]. It takes kl before ku, as `below` and `above`.
#define QEL_GBMV(p, T)                                                                             \
  void qel_blas_avx512_kor_##p##gbmv(                                                              \
      const char* trans, const int64_t* m, const int64_t* n, const int64_t* kl, const int64_t* ku, \
      const T* alpha, const T* a, const int64_t* lda, const T* x, const int64_t* incx,             \
      const T* beta, T* y, const int64_t* incy) {                                                  \
    if (*m <= 0 || *n <= 0) return;                                                                \
    const operation op = operation_of(*trans);                                                     \
    const int64_t x_length = transposes(op) ? *m : *n, y_length = transposes(op) ? *n : *m;        \
    const strided<T> result = blas_vector(y, y_length, *incy);                                     \
    apply_beta(y_length, *beta, result);                                                           \
    if (*alpha != T{})                                                                             \
      add_gbmv(op, *m, *n, band_matrix<T>::of(a, *lda, *kl, *ku), *alpha,                          \
               blas_vector(x, x_length, *incx), result);                                           \
  }

// Two products share A, alpha and beta, and their vectors have opposite lengths: for a 3 x 2
// matrix, x1 and y2 have 2 elements, y1 and x2 have 3. Both results take beta before the product,
// which a zero alpha leaves out. No flag for conjugation is passed, so T is all that add_gem2v has
// to tell the real case from the complex one.
#define QEL_GEM2V(name, T)                                                                        \
  void qel_blas_avx512_kor_##name(const int64_t* m, const int64_t* n, const T* alpha, const T* a, \
                                  const int64_t* lda, const T* x1, const int64_t* incx1,          \
                                  const T* x2, const int64_t* incx2, const T* beta, T* y1,        \
                                  const int64_t* incy1, T* y2, const int64_t* incy2) {            \
    if (*m <= 0 || *n <= 0) return;                                                               \
    const strided<T> first = blas_vector(y1, *m, *incy1), second = blas_vector(y2, *n, *incy2);   \
    apply_beta_as_scal(*m, *beta, first);                                                         \
    apply_beta_as_scal(*n, *beta, second);                                                        \
    if (*alpha != T{})                                                                            \
      add_gem2v<T>(*m, *n, *alpha, {a, *lda}, blas_vector(x1, *n, *incx1),                        \
                   blas_vector(x2, *m, *incx2), first, second);                                   \
  }

// Only `conjugate` is spelled out; T is deduced, which lets double pick its own overload of ger,
// the one that takes columns in groups. The two treat zeros differently: with y_j = 0 and a NaN in
// x, the general template leaves column j as it was, while the double one carries the NaN into it.
// A zero alpha returns here for every type, with A untouched.
#define QEL_GER(name, T, conjugate)                                                               \
  void qel_blas_avx512_kor_##name(const int64_t* m, const int64_t* n, const T* alpha, const T* x, \
                                  const int64_t* incx, const T* y, const int64_t* incy, T* a,     \
                                  const int64_t* lda) {                                           \
    if (*m > 0 && *n > 0 && *alpha != T{})                                                        \
      ger<conjugate>(*m, *n, *alpha, blas_vector(x, *m, *incx), blas_vector(y, *n, *incy),        \
                     matrix_view<T>{a, *lda});                                                    \
  }

// The letter is pasted into each exported name, so `s` yields xsgemv, sgbmv, sgem2vu and xsger.
// Conjugation does nothing to real elements, hence a single ger here against the geru and gerc of
// the complex types.
#define QEL_REAL(p, T)                             \
  QEL_GEMV(x##p##gemv, T, T, apply_beta, add_gemv) \
  QEL_GBMV(p, T)                                   \
  QEL_GEM2V(p##gem2vu, T)                          \
  QEL_GER(x##p##ger, T, false)

// R is the type of a part, and r its letter.
#define QEL_COMPLEX(p, T, r, R)                                  \
  QEL_GEMV(x##p##gemv, T, T, apply_beta, add_gemv)               \
  QEL_GEMV(r##p##gemv, R, T, apply_beta_as_scal, add_mixed_gemv) \
  QEL_GBMV(p, T)                                                 \
  QEL_GEM2V(p##gem2vc, T)                                        \
  QEL_GER(x##p##geru, T, false)                                  \
  QEL_GER(x##p##gerc, T, true)

// In the complex lines the last two arguments must describe the parts of the second: `c` with `s`
// gives xcgemv for a complex matrix and scgemv for a float matrix with cfloat vectors. add_gemv is
// only declared in its header, so a type added here also needs a QEL_INSTANCE in gemv.cpp, or the
// link fails.
QEL_REAL(s, float)
QEL_REAL(d, double)
QEL_COMPLEX(c, cfloat, s, float)
QEL_COMPLEX(z, cdouble, d, double)
