// The three argument lists that the triangular products and solves share. Each macro defines the
// export `name` for elements of type T as a call of `routine`.
#pragma once

#include "blas/level2/triangular.h"
#include "qel/blas/level2_triangular.h"

// Expands to three parameters, whose names QEL_TRIANGULAR relies on; an export that uses that
// macro must declare them.
#define QEL_OPTIONS const char *uplo, const char *trans, const char *diag
// Fills the aggregate in order: the stored_triangle base, then op, then diag. `form` names the
// factory of the base, and the remaining arguments are passed to it after the triangle.
#define QEL_TRIANGULAR(T, form, ...)                                                       \
  triangular<T> {                                                                          \
    stored_triangle<const T>::form(triangle_of(*uplo), __VA_ARGS__), operation_of(*trans), \
        diagonal_of(*diag)                                                                 \
  }

// x is both input and result. When n is not positive, nothing else is read and x keeps its values.
// `routine` is looked up where the macro is used and deduces T from its arguments.
#define QEL_FULL(name, T, routine)                                                               \
  void qel_blas_avx512_kor_##name(QEL_OPTIONS, const int64_t* n, const T* a, const int64_t* lda, \
                                  T* x, const int64_t* incx) {                                   \
    if (*n > 0) routine(QEL_TRIANGULAR(T, full, *n, a, *lda), blas_vector(x, *n, *incx));        \
  }

// As above, without a leading dimension, since packed columns have no gaps.
#define QEL_PACKED(name, T, routine)                                                   \
  void qel_blas_avx512_kor_##name(QEL_OPTIONS, const int64_t* n, const T* ap, T* x,    \
                                  const int64_t* incx) {                               \
    if (*n > 0) routine(QEL_TRIANGULAR(T, packed, *n, ap), blas_vector(x, *n, *incx)); \
  }

// k is the bandwidth, the number of diagonals stored beside the main one.
#define QEL_BAND(name, T, routine)                                                             \
  void qel_blas_avx512_kor_##name(QEL_OPTIONS, const int64_t* n, const int64_t* k, const T* a, \
                                  const int64_t* lda, T* x, const int64_t* incx) {             \
    if (*n > 0) routine(QEL_TRIANGULAR(T, band, *n, *k, a, *lda), blas_vector(x, *n, *incx));  \
  }
