// What the BSR product tests share: the shapes of their matrices, the kernels' bases, conjugation
// and narrowing, and the products as the models of the kernels' orders round them.
#pragma once

#include <cmath>

#include "tests/spblas/bsr/block_matrix.h"
#include "tests/spblas/bsr/kernel_rows.h"
#include "tests/support/complex_model.h"

namespace qel::test {

/// The block size of a case and the block rows and columns of its matrix.
struct block_sizes {
  index lb, rows, columns;
};

/// The base that a kernel's name implies: the zero-based ones say `cspblas` or `bsr0`.
inline int base_of(const char* name) { return has(name, "cspblas") || has(name, "bsr0") ? 0 : 1; }

inline wide conj_if(bool conjugate, wide a) { return conjugate ? std::conj(a) : a; }

template <class T>
guarded_array<T> narrowed(const wide_vector& values) {
  return narrow_all<T>(values);
}

/// c + u v: one fused step for real values, the product first for complex ones.
template <class T>
T fused(T u, T v, T c) {
  if constexpr (is_complex<T>)
    return c + led_product(u, v);
  else
    return std::fma(u, v, c);
}

}  // namespace qel::test
