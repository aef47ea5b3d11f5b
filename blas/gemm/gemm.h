// The general matrix product: the choice of a road.
#pragma once

#include "support/view.h"

namespace qel::blas {

/// C := alpha op(A) op(B) + beta C, where C is m x n and op(A) is m x k.
template <class T>
void gemm(char transa, char transb, index m, index n, index k, T alpha, matrix_view<const T> a,
          matrix_view<const T> b, T beta, matrix_view<T> c);

}  // namespace qel::blas
