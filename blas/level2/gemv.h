// The product of a general matrix and a vector.
#pragma once

#include "blas/level2/storage.h"

namespace qel::blas::level2 {

/// The m x n matrix a, and what is to be done to it.
template <class T>
struct general_matrix {
  operation op;
  index m, n;
  matrix_view<const T> a;

  index x_length() const { return transposes(op) ? m : n; }
  index y_length() const { return transposes(op) ? n : m; }
};

/// y += alpha op(A) x.
template <class T>
void add_gemv(const general_matrix<T>& matrix, T alpha, strided<const T> x, strided<T> y);

}  // namespace qel::blas::level2
