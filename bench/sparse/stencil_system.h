// The 27-point system that the sparse solves and sweeps race on.
#pragma once

#include "bench/support/sparse_matrices.h"

namespace qel::bench {

/// The 27-point stencil on a cube of 64^3 with a dominant diagonal, as its lower triangle when
/// `lower_only`; diagonals[i] is the position of row i's diagonal entry.
template <class T>
struct stencil_system {
  csr_matrix<T> a;
  array<std::int32_t> diagonals, order;

  explicit stencil_system(bool lower_only, index edge = 64)
      : a(stencil_matrix<T>(lower_only ? stencil::lower_cube : stencil::cube, edge)),
        diagonals(a.rows()),
        order(a.rows()) {
    for (index i = 0; i < a.rows(); ++i) {
      order[i] = std::int32_t(i);
      for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k)
        if (a.columns[k] == i) {
          diagonals[i] = std::int32_t(k);
          a.values[k] = from_real<T>(30);
        }
    }
  }
};

}  // namespace qel::bench
