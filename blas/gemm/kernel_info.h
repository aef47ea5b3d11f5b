// The choice of the routines for one level-3 call.
#pragma once

#include "blas/gemm/descriptors.h"
#include "blas/gemm/kernel_map.h"

namespace qel::blas {

/// Fills `info`, leaving alone the slots that the operation does not use. `c` may be null, and
/// `map` may be that of `info`.
template <class T>
void initialize_kernel_info(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                            const gemm_matrix_desc& b, const gemm_matrix_desc* c,
                            const gemm_kernel_map& map, gemm_kernel_info& info);

}  // namespace qel::blas
