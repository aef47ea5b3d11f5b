// The triangular and symmetric level-3 operations: the choice of a road.
#pragma once

#include "blas/level3/problems.h"

namespace qel::blas {

/// The caller's letters, since the roads differ in how they read an unknown one.
struct triangular_letters {
  char side, uplo, trans, diag;
};

template <class T>
void trsm(triangular_letters letters, index m, index n, T alpha, matrix_view<const T> a,
          matrix_view<T> b);

template <class T>
void trmm(triangular_letters letters, index m, index n, T alpha, matrix_view<const T> a,
          matrix_view<T> b);

/// TRMM with a triangle in packed storage. Real only.
template <class T>
void ptrmm(triangular_letters letters, index m, index n, T alpha, const T* packed,
           matrix_view<T> b);

/// `uplo` is the letter from which the problem's triangle was read.
template <class T>
void symm(const symmetric_problem<T>& p, char uplo);

/// GEMMT and the rank-k and rank-2k updates.
template <class T>
void update_triangle(const update_problem<T>& p);

/// SYRK or HERK in panels, which go to GEMM, and triangles on the diagonal.
template <class T>
void update_by_panels(const update_problem<T>& p);

/// Real SYRK of order 4, in registers.
template <class T>
void syrk_4k(const update_problem<T>& p);

constexpr char letter_of(operation op) {
  return op == operation::plain ? 'N' : op == operation::transpose ? 'T' : 'C';
}

}  // namespace qel::blas
