// The scaling of a matrix.
#pragma once

#include "arith/complex.h"
#include "support/sweep.h"
#include "support/view.h"

namespace qel::blas {

/// C := `mul`(C, factor), whatever the factor.
template <class T>
void multiply_matrix(index m, index n, T factor, matrix_view<T> c) {
  const auto factors = simd::broadcast(factor);
  for (index j = 0; j < n; ++j) {
    sweep<T, 2>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
      simd::store(&c(i, j), mul(simd::load(&c(i, j), lanes), factors), lanes);
    });
  }
}

/// C := beta C. A beta of 0 writes +0 and reads nothing; any other multiplies, even 1.
template <class T>
void mscale(index m, index n, T beta, matrix_view<T> c) {
  if (beta != T{}) return multiply_matrix(m, n, beta, c);
  for (index j = 0; j < n; ++j) {
    sweep<T, 2>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
      simd::store(&c(i, j), simd::vec<T>{}, lanes);
    });
  }
}

/// The same, but a beta of 1 leaves C alone.
template <class T>
void apply_beta(index m, index n, T beta, matrix_view<T> c) {
  if (beta != one<T>) mscale(m, n, beta, c);
}

}  // namespace qel::blas
