// Thin real products without pack buffers: B is read in place, and a strip of A is copied to the
// stack only where that is needed or pays.
#pragma once

#include "blas/kernels/problem.h"

namespace qel::blas {

inline constexpr index selfpack_max_depth = 192;

/// With s the sum of `tile_sums`, C becomes alpha s for beta = 0, and otherwise
/// fma(C, beta, alpha s). The depth is at most `selfpack_max_depth`.
template <class T>
void multiply_selfpack(const gemm_problem<T>& p);

}  // namespace qel::blas
