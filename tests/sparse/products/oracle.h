// The dense products that the products of handles are checked against.
#pragma once

#include "tests/support/sparse_matrix.h"

namespace qel::test {

/// The m x n product of dense operands by rows.
inline wide_vector multiply(const wide_vector& a, const wide_vector& b, index m, index k, index n) {
  wide_vector c(m * n);
  for (index i = 0; i < m; ++i)
    for (index t = 0; t < k; ++t)
      for (index j = 0; j < n; ++j) c[i * n + j] += a[i * k + t] * b[t * n + j];
  return c;
}

}  // namespace qel::test
