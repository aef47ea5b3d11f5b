// Single precision on the later processor, whose four-iteration FMA takes four depth steps at once.
// The sums have the bits of the ordinary kernel's, but the layout differs:
//
// - The depth is padded with zeros to whole quads of steps.
// - Every micro-panel of A has 16 rows; the last is padded with zeros.
// - B has micro-panels of 28 columns, at most one of 16, and then single columns. Each quad holds
//   its four steps of one column after those of the other.
#pragma once

#include "blas/kernels/packed_product.h"

namespace qel::blas {

inline constexpr index vog_quad = 4;

void pack_a_block_vog(index m, index k, float alpha, gemm_operand<float> a, float* packed);
void pack_b_block_vog(index k, index n, float alpha, gemm_operand<float> b, float* packed);

/// As `multiply_packed`, but for k = 0 it leaves C alone.
void multiply_packed_vog(index m, index n, index k, const float* a, const float* b,
                         tile_update update, matrix_view<float> c);

}  // namespace qel::blas
