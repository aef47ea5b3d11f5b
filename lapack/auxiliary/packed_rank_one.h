// AP := AP + alpha x x^T for a complex symmetric (not Hermitian) matrix in packed storage. A
// column whose x(j) is zero is passed over; each product is rounded before it is added.
#pragma once

#include "lapack/small/forms.h"
#include "qel/core/services.h"

namespace qel::lapack {

template <class T>
void packed_symmetric_rank_one(bool upper, index n, T alpha, strided<const T> x, T* ap) {
  if (n == 0 || alpha == T{}) return;
  index kk = 0;  // The start of column j.
  for (index j = 0; j < n; ++j) {
    const T xj = x[j];
    if (!(xj == T{})) {
      const T temp = mul(alpha, xj);
      T& diagonal = ap[upper ? kk + j : kk];
      if (!upper) diagonal = diagonal + mul(temp, xj);
      // Row i of column j: kk + i above the diagonal, kk + i - j below it.
      for (index i = upper ? 0 : j + 1; i < (upper ? j : n); ++i) {
        T& element = ap[upper ? kk + i : kk + i - j];
        element = element + mul(x[i], temp);
      }
      if (upper) diagonal = diagonal + mul(temp, xj);
    }
    kk += upper ? j + 1 : n - j;
  }
}

}  // namespace qel::lapack
