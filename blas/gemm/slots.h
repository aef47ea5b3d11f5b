// The slots of a general product: from the untyped views of the kernel info to the kernels.
#pragma once

#include "blas/gemm/descriptors.h"
#include "blas/kernels/mscale.h"
#include "blas/kernels/vog.h"

namespace qel::blas {

enum class packed_layout { ordinary, vog };

// Unlike the kernel slot, this applies an arbitrary beta, which is why drivers call it for values
// other than 0 and 1.
template <class T>
void beta_scale_slot(const gemm_matrix_desc* c, const void* beta) {
  mscale(c->rows, c->cols, scalar_at<T>(beta), matrix_of<T>(*c));
}

// Packs an m x k block of op(A), scaled by alpha. The offset argument is ignored.
template <class T, operation Stored, packed_layout Layout = packed_layout::ordinary>
void pack_a_slot(const gemm_matrix_desc* source, gemm_matrix_desc* panel, const void* alpha,
                 const index* = nullptr) {
  const index m = source->rows, k = source->cols;
  const gemm_operand<T> a = operand_of<T>(*source, Stored);
  if constexpr (Layout == packed_layout::vog) {
    pack_a_block_vog(m, k, scalar_at<T>(alpha), a, static_cast<T*>(panel->base));
  } else {
    // The panel is described depth first, k x m, because the kernel slot reads its depth from
    // `rows`. The vog branch leaves both fields as the caller set them.
    panel->rows = k, panel->cols = m;
    pack_a_block(m, k, scalar_at<T>(alpha), a, static_cast<T*>(panel->base));
  }
}

// The source of B already has the depth as its rows, so here the panel keeps the shape of the
// source.
template <class T, operation Stored, packed_layout Layout = packed_layout::ordinary>
void pack_b_slot(const gemm_matrix_desc* source, gemm_matrix_desc* panel, const void* alpha,
                 const index* = nullptr) {
  const index k = source->rows, n = source->cols;
  const gemm_operand<T> b = operand_of<T>(*source, Stored);
  if constexpr (Layout == packed_layout::vog) {
    pack_b_block_vog(k, n, scalar_at<T>(alpha), b, static_cast<T*>(panel->base));
  } else {
    panel->rows = k, panel->cols = n;
    pack_b_block(k, n, scalar_at<T>(alpha), b, static_cast<T*>(panel->base));
  }
}

template <class T, auto Multiply = multiply_packed<T>>
void kernel_slot(const void*, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                 const void* beta, const gemm_matrix_desc* c, const index*) {
  // Beta is only compared with 0: a beta of 3 would add just as 1 does. The caller must have
  // scaled C beforehand, and alpha must already be in the packed panels, as the first argument is
  // not read.
  const tile_update update = scalar_at<T>(beta) == T{} ? tile_update::store : tile_update::add;
  Multiply(c->rows, c->cols, a->rows, static_cast<const T*>(a->base),
           static_cast<const T*>(b->base), update, matrix_of<T>(*c));
}

}  // namespace qel::blas
