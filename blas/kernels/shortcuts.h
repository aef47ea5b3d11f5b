// Two thin real shapes that skip the framework. Neither tests alpha; both need k >= 1.
#pragma once

#include "blas/kernels/column_update.h"
#include "blas/kernels/mscale.h"

namespace qel::blas {

inline constexpr int tn_small_n_min = 2, tn_small_n_max = 7;

/// A transposed and a few plain columns of B: C := fma(alpha, dot, beta C).
template <class T>
void gemm_tn_small_n(const gemm_problem<T>& p);

/// A tall plain A and two plain columns of B: one fused chain from beta C, over the terms
/// A (alpha B).
inline void gemm_nn_n2(const gemm_problem<double>& p) {
  apply_beta(p.m, p.n, p.beta, p.c);
  update_columns<double>(p, p.alpha, association::chain);
}

}  // namespace qel::blas
