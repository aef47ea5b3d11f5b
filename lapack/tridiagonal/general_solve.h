// A X = B for a general tridiagonal A, by elimination with partial pivoting between neighbouring
// rows. U, with its diagonal d and the superdiagonals du and dl, is written over A; the
// interchanges are not kept. Every update x - f y is one fused step and every quotient a true
// division, so that each column gets the same bits whichever columns it is solved with.
#pragma once

#include <cmath>
#include <utility>

#include "simd/simd.h"
#include "support/view.h"

namespace qel::lapack {

template <class R>
struct tridiagonal {
  R* dl;
  R* d;
  R* du;
};

/// Returns info: 0, or the 1-based position of the first exactly zero pivot.
template <class R>
index general_tridiagonal_solve(index n, index nrhs, tridiagonal<R> a, matrix_view<R> b) {
  if (n == 0) return 0;
  const auto [dl, d, du] = a;
  for (index i = 0; i + 1 < n; ++i) {
    const bool last = i + 2 == n;
    if (std::abs(d[i]) >= std::abs(dl[i])) {
      if (d[i] == 0) return i + 1;
      const R f = dl[i] / d[i];
      d[i + 1] = fnma(f, du[i], d[i + 1]);
      for (index j = 0; j < nrhs; ++j) b(i + 1, j) = fnma(f, b(i, j), b(i + 1, j));
      if (!last) dl[i] = 0;
    } else {
      const R f = d[i] / dl[i], t = d[i + 1];
      d[i] = dl[i];
      d[i + 1] = fnma(f, t, du[i]);
      du[i] = t;
      if (!last) {
        dl[i] = du[i + 1];
        du[i + 1] = -(f * dl[i]);
      }
      for (index j = 0; j < nrhs; ++j) {
        const R s = b(i, j);
        b(i, j) = b(i + 1, j);
        b(i + 1, j) = fnma(f, b(i, j), s);
      }
    }
  }
  if (d[n - 1] == 0) return n;
  for (index j = 0; j < nrhs; ++j) {
    R* x = b.column(j);
    x[n - 1] = x[n - 1] / d[n - 1];
    if (n > 1) x[n - 2] = fnma(du[n - 2], x[n - 1], x[n - 2]) / d[n - 2];
    for (index i = n - 3; i >= 0; --i)
      x[i] = fnma(dl[i], x[i + 2], fnma(du[i], x[i + 1], x[i])) / d[i];
  }
  return 0;
}

}  // namespace qel::lapack
