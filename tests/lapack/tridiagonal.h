// Tridiagonal matrices by their diagonals, and op(A) X in long double for residuals of solves.
#pragma once

#include "tests/support/check.h"

namespace qel::test {

template <class T>
struct diagonals {
  std::vector<T> dl, d, du;
};

/// op(A) X, in long double, column after column; op 1 transposes, 2 conjugates too.
template <class T>
std::vector<wide> apply(int op, const diagonals<T>& a, const std::vector<T>& x, index n, index nrhs,
                        index ldb) {
  const auto entry = [&](index i, index k) -> wide {
    if (op != 0) std::swap(i, k);
    const wide value = i == k       ? widen(a.d[i])
                       : i == k + 1 ? widen(a.dl[k])
                       : k == i + 1 ? widen(a.du[i])
                                    : wide(0);
    return op == 2 ? std::conj(value) : value;
  };
  std::vector<wide> product;
  for (index j = 0; j < nrhs; ++j)
    for (index i = 0; i < n; ++i) {
      wide sum = 0;
      for (index k = max<index>(0, i - 1); k <= min(n - 1, i + 1); ++k)
        sum += entry(i, k) * widen(x[k + j * ldb]);
      product.push_back(sum);
    }
  return product;
}

/// The first n entries of each of nrhs columns, column after column.
template <class T>
std::vector<wide> column_entries(const std::vector<T>& b, index n, index nrhs, index ldb) {
  std::vector<wide> all;
  for (index j = 0; j < nrhs; ++j)
    for (index i = 0; i < n; ++i) all.push_back(widen(b[i + j * ldb]));
  return all;
}

}  // namespace qel::test
