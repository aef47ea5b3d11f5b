// The blocked drivers. They reach every routine through the kernel info.
#pragma once

#include "blas/level3/kernel_info.h"
#include "blas/level3/problems.h"

namespace qel::blas {

/// What the flags of a triangular or symmetric view say. Without a flag it is lower and transposed.
inline triangle stored_triangle(const gemm_matrix_desc& view) {
  return view.flags & gemm_flag_upper ? triangle::upper : triangle::lower;
}
inline operation triangle_operation(const gemm_matrix_desc& view) {
  if (view.flags & gemm_flag_plain) return operation::plain;
  return view.flags & gemm_flag_conjugated ? operation::conjugate_transpose : operation::transpose;
}
inline line_shape shape_of(side on, const gemm_matrix_desc& view) {
  const triangle stored = stored_triangle(view);
  return shape_of(on, view.flags & gemm_flag_plain ? stored : opposite(stored));
}

template <class T>
side side_of(const gemm_op_desc<T>& op) {
  return op.side == side_code_left ? side::left : side::right;
}

/// The routines for a call with the element type's own map.
template <class T>
gemm_kernel_info default_kernel_info(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                                     const gemm_matrix_desc& b, const gemm_matrix_desc* c) {
  gemm_kernel_info info{};
  kernel_map_init<T>(info.map);
  initialize_kernel_info(op, a, b, c, info.map, info);
  return info;
}

/// B := alpha B, after which the descriptor's alpha is 1. Returns whether anything remains to do.
template <class T>
bool settle_alpha(gemm_op_desc<T>& op, const gemm_matrix_desc& b, const gemm_kernel_info& info) {
  if (op.alpha == one<T>) return true;
  info.beta_scale(&b, &op.alpha);
  if (op.alpha == T{}) return false;
  op.alpha = one<T>;
  return true;
}

/// TRSM and TRMM, or the `direct` slot if there is no memory. Returns 0. The `kc` of a caller's
/// record must be a multiple of the tile's size on the side of the triangle.
template <class T>
std::int32_t triangular_driver(void* op, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                               const gemm_matrix_desc* c, gemm_buffers* callers,
                               const gemm_kernel_info* info);

/// What a rank-k driver returns if it got no memory. The descriptor then has the beta that is still
/// to be applied.
inline constexpr std::int32_t no_pack_buffer = 2;

/// One triangle of alpha A B + beta C, where the diagonal is at i + `*offset` = j.
template <class T>
std::int32_t syrk_driver(void* op, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                         const gemm_matrix_desc* c, const index* offset, gemm_buffers* callers,
                         const gemm_kernel_info* info);

/// The same where `buffers` holds all of alpha A in packed form, and has room for k x nc of B.
template <class T>
std::int32_t syrk_driver_packed_a(void* op, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                                  const gemm_matrix_desc* c, const index* offset,
                                  gemm_buffers* buffers, const gemm_kernel_info* info);

}  // namespace qel::blas
