// Where the triangular and symmetric operations join the framework.
#pragma once

#include "qel/blas/gemm_records.h"

namespace qel::blas {

/// Both are called for the types from SYMM to GEMMT; the Hermitian ones only for a complex T.
template <class T>
struct structured_routines {
  /// Replaces the slots that the operation has of its own. By then `info` has its map, limits and
  /// name, and the slots of a general product, with `diag` and `tri_kernel` null.
  static void choose_slots(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                           gemm_kernel_info& info);

  /// Runs the operation without pack buffers. `c` is null for TRMM and TRSM.
  static void direct(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                     const gemm_matrix_desc& b, const gemm_matrix_desc* c);
};

}  // namespace qel::blas
