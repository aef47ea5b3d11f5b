/*
 * Single-precision products whose depth is taken four steps at a time by `fma4`. The two packing
 * functions lay A and B out in panels and pad the depth with zeros to a multiple of `vog_quad`;
 * `multiply_packed_vog` then walks the same panels and hands each pair to a register tile. Packing
 * and multiplying must agree on m, n and k, since every panel offset follows from them.
 */
#include "blas/kernels/vog.h"

#include "blas/kernels/tile.h"
#include "simd/emulated.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

using V = simd::vec<float>;
constexpr index lanes = V::lanes;

// Packing and multiplying both split B here, so their panels match: n = 50 gives widths 28 and 16,
// then six single columns.
template <class Visit>
void for_each_b_panel(index n, Visit visit) {
  index j = 0;
  for (const index width : {28, 16, 1})
    for (; j + width <= n; j += width) visit(range{j, j + width});
}

template <int Columns>
void multiply_tile(index depth, const float* a, const float* b, simd::mask<float> rows,
                   tile_update update, matrix_view<float> c) {
  prefetch_tile<1, Columns>(c.data, c.ld);
  std::array<V, Columns> sums{};
  for (index p = 0; p < depth; p += vog_quad) {
    std::array<V, vog_quad> steps;
    QEL_UNROLL for (int q = 0; q < vog_quad; ++q) steps[q] = simd::load(a + (p + q) * lanes);
    // b runs through four depth steps of one column before the next column.
    QEL_UNROLL for (int j = 0; j < Columns; ++j, b += vog_quad) sums[j] = fma4(steps, b, sums[j]);
  }
  QEL_UNROLL for (int j = 0; j < Columns; ++j) {
    if (update == tile_update::add) sums[j] += simd::load(c.column(j), rows);
    simd::store(c.column(j), sums[j], rows);
  }
}

}  // namespace

void pack_a_block_vog(index m, index k, float alpha, gemm_operand<float> a, float* packed) {
  const index depth = round_up(k, vog_quad);
  for_each_span(m, lanes, [&](range rows) {
    const matrix_view<float> panel{packed + rows.begin * depth, lanes};
    // A short panel is cleared whole, because the copy fills only its first rows; a full one needs
    // zeros only past k.
    for (index p = rows.size() < lanes ? 0 : k; p < depth; ++p) simd::store(panel.column(p), V{});
    copy_scaled(rows.size(), k, alpha, a.from(rows.begin, 0), panel);
  });
}

void pack_b_block_vog(index k, index n, float alpha, gemm_operand<float> b, float* packed) {
  const index depth = round_up(k, vog_quad);
  for_each_b_panel(n, [&](range panel) {
    for_each_span(k, lanes, [&](range steps) {
      const auto present = simd::first<float>(steps.size());
      float* to = packed + panel.begin * depth + steps.begin * panel.size();
      for (index j = panel.begin; j < panel.end; ++j, to += vog_quad) {
        const V values = select(present, V(alpha) * b.load(steps.begin, j, present), V{});
        // Lanes q .. q + 3 go q * width elements on.
        for (index q = 0; q < steps.size(); q += vog_quad)
          simd::store(to + q * (panel.size() - 1), values, simd::mask<float>::of(0xf << q));
      }
    });
  });
}

void multiply_packed_vog(index m, index n, index k, const float* a, const float* b,
                         tile_update update, matrix_view<float> c) {
  if (k < 1) return;
  const index depth = round_up(k, vog_quad);
  for_each_span(m, lanes, [&](range rows) {
    for_each_b_panel(n, [&](range panel) {
      dispatch<28, 16, 1>(panel.size(), [&](auto width) {
        multiply_tile<width>(depth, a + rows.begin * depth, b + panel.begin * depth,
                             simd::first<float>(rows.size()), update,
                             c.from(rows.begin, panel.begin));
      });
    });
  });
}

}  // namespace qel::blas
