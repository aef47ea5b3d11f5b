// The choice of the routines for one level-3 call, of any operation.
#pragma once

#include "blas/gemm/kernel_info.h"

namespace qel::blas {

/// Fills `info` with the slots of a general product, and replaces those that the operation has of
/// its own. `c` may be null, and `map` may be that of `info`.
template <class T>
void initialize_kernel_info(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                            const gemm_matrix_desc& b, const gemm_matrix_desc* c,
                            const gemm_kernel_map& map, gemm_kernel_info& info);

}  // namespace qel::blas
