// Real TRMM with a triangle so small that its coefficients are prepared once, and nothing is
// packed.
#pragma once

#include "blas/level3/level3.h"

namespace qel::blas {

inline constexpr int small_trmm_order = 10;

/// For sizes of at least 1. On the left side, a B with a leading dimension of 0 is one column,
/// which is multiplied n times over.
template <class T>
void trmm_small_order(triangular_letters letters, index m, index n, T alpha, matrix_view<const T> a,
                      matrix_view<T> b);

}  // namespace qel::blas
