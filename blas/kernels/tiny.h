// Complex products so small that a vector of rows of A stays in registers, whole.
#pragma once

#include "blas/kernels/problem.h"

namespace qel::blas {

inline constexpr int tiny_max_size = 10;

/// C += alpha A B, for sizes from 1 to `tiny_max_size`; beta is not read. The terms `mul`(a, b) are
/// summed from left to right, and for alpha = 1 that sum starts with C.
template <class T>
void gemm_tiny(const gemm_problem<T>& p);

}  // namespace qel::blas
