// The choice of the routines for one level-3 call.
#pragma once

#include "blas/gemm/descriptors.h"
#include "blas/gemm/kernel_map.h"

namespace qel::blas {

/// Fills `info` with the slots of a general product, leaving alone those that the operation does
/// not use. The operations of level 3 take these too, and replace those they have of their own. `c`
/// may be null, and `map` may be that of `info`.
template <class T>
void initialize_general_kernel_info(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                                    const gemm_matrix_desc& b, const gemm_matrix_desc* c,
                                    const gemm_kernel_map& map, gemm_kernel_info& info);

/// Whether the operation has routines of its own: those of level 3 that the element type has. The
/// others run as a general product.
template <class T>
bool is_structured(const gemm_op_desc<T>& op);

}  // namespace qel::blas
