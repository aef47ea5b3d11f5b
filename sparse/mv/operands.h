// The dense side of y := alpha A x + beta y.
#pragma once

#include "sparse/scalar.h"

namespace qel::sparse {

template <class T>
struct mv_operands {
  T alpha, beta;
  const T* x;
  T* y;
  real_t<T>* dot;  ///< Null unless the sum of x[i] y[i] is wanted.

  /// The real part of x[i] y[i].
  real_t<T> dot_term(index i) const { return real_part(mul(x[i], y[i])); }
};

template <class T, class Scalar>
mv_operands<T> operands(Scalar alpha, Scalar beta, const T* x, T* y, real_t<T>* dot = nullptr) {
  return {value_of(alpha), value_of(beta), x, y, dot};
}

}  // namespace qel::sparse
