// The register tile of the forward direct convolution: U output pixels of each of `Rows` rows, and
// of each of `Blocks` blocks of 16 output channels, one vector each, summed in registers over a
// slice of the filter. Short rows go several at a time, and tiny planes several channel blocks at
// a time, so that enough independent sums are in flight to hide the fused multiply-add's latency.
//
// The taps are walked as outer x inner x kx, and both layouts fit that: 16-channel input runs
// channel, filter row, column; narrow input filter row, channel, column. Each tap's weight vector
// serves all pixels of its block, each with one fused multiply-add of an input value broadcast to
// all lanes, so a sum's order depends on neither the tile's shape nor the pixel's place in it.
#pragma once

#include <algorithm>
#include <array>
#include <utility>

#include "simd/simd.h"

namespace qel::dnn::direct {

/// Strides in floats. The pixels of a tile are `Step` floats apart in the input, or `step` for the
/// tiles of `Step` 0.
struct tile_args {
  const float* src;  ///< The first tap of the first pixel.
  const float* weights;
  float* dst;  ///< The first pixel.
  index outer, inner, taps;
  index src_outer, src_inner, src_tap;
  index w_outer, w_inner;  ///< The weight vectors of a tap row are one vector apart.
  index step = 0;
  index src_row = 0, dst_row = 0;    ///< From one row of the tile to the next, for `Rows` > 1.
  index w_block = 0, dst_block = 0;  ///< From one channel block to the next, for `Blocks` > 1.
};

/// Narrow input fetches the next weights: 320 bytes past the row's first vector.
inline constexpr index weight_prefetch_bytes = 320;

template <index Step, int U, int Rows = 1, int Blocks = 1>
void forward_tile(const tile_args& a) {
  using V = simd::vec<float>;
  constexpr bool narrow = Step < V::lanes;
  constexpr int pixels = U * Rows;
  const index step = Step ? Step : a.step;
  const auto out = [&](int b, int r, int j) {
    return a.dst + b * a.dst_block + r * a.dst_row + j * V::lanes;
  };
  std::array<V, pixels * Blocks> sum;
  QEL_UNROLL for (int b = 0; b < Blocks; ++b) QEL_UNROLL for (int r = 0; r < Rows; ++r)
      QEL_UNROLL for (int j = 0; j < U; ++j) sum[b * pixels + r * U + j] = simd::load(out(b, r, j));
  for (index o = 0; o < a.outer; ++o)
    for (index i = 0; i < a.inner; ++i) {
      const float* w = a.weights + o * a.w_outer + i * a.w_inner;
      // A pointer a row: with both strides known only at run time, one index per pixel would
      // take more registers than there are.
      std::array<const float*, Rows> s;
      QEL_UNROLL for (int r = 0; r < Rows; ++r) s[r] =
          a.src + o * a.src_outer + i * a.src_inner + r * a.src_row;
      for (index kx = 0; kx < a.taps; ++kx, w += V::lanes) {
        if constexpr (narrow)
          simd::prefetch(a.weights + o * a.w_outer + i * a.w_inner, weight_prefetch_bytes);
        std::array<V, Blocks> weight;
        QEL_UNROLL for (int b = 0; b < Blocks; ++b) weight[b] = simd::load(w + b * a.w_block);
        QEL_UNROLL for (int r = 0; r < Rows; ++r) {
          QEL_UNROLL for (int j = 0; j < U; ++j) {
            const V x = simd::broadcast(s[r][j * step]);
            QEL_UNROLL for (int b = 0; b < Blocks; ++b) sum[b * pixels + r * U + j] =
                fma(weight[b], x, sum[b * pixels + r * U + j]);
          }
          s[r] += a.src_tap;
        }
      }
    }
  QEL_UNROLL for (int b = 0; b < Blocks; ++b) QEL_UNROLL for (int r = 0; r < Rows; ++r)
      QEL_UNROLL for (int j = 0; j < U; ++j) simd::store(out(b, r, j), sum[b * pixels + r * U + j]);
}

using tile_kernel = void (*)(const tile_args&);

/// The 1x1 road over the same rows of `outputs` consecutive output blocks. Each band of rows
/// takes every input block of 16 channels in turn, and in each the output blocks, the band's rows
/// in order, each row in `pieces` pieces of U pixels, the first `wider` of them one more. Strides
/// in floats; the weights of an input block are its 16 channels' vectors, one after another.
struct pointwise_args {
  const float* src;      ///< Channel 0 of the first pixel of the first row.
  const float* weights;  ///< The first output block's vector of input channel 0.
  float* dst;            ///< The first pixel of the first row of the first output block.
  index blocks, outputs, rows, pieces, wider;
  index src_block, src_row, dst_row;
  index w_output, dst_output;  ///< From one output block to the next.
};

/// Rows that a band of the 1x1 road takes through all input blocks, their sums resting in cache.
inline constexpr index pointwise_band = 4;

/// U pixels of a row of `Blocks` output blocks, summed in registers over the 16 channels of an
/// input block, each channel's weight vectors once for all pixels and each input value once for
/// all blocks.
template <index Step, int U, int Blocks>
QEL_INLINE void pointwise_pixels(const pointwise_args& a, const float* src, const float* weights,
                                 float* dst) {
  using V = simd::vec<float>;
  std::array<V, U * Blocks> sum;
  QEL_UNROLL for (int o = 0; o < Blocks; ++o) QEL_UNROLL for (int j = 0; j < U; ++j)
      sum[o * U + j] = simd::load(dst + o * a.dst_output + j * V::lanes);
  for (int c = 0; c < V::lanes; ++c) {
    std::array<V, Blocks> weight;
    QEL_UNROLL for (int o = 0; o < Blocks; ++o) weight[o] =
        simd::load(weights + o * a.w_output + c * V::lanes);
    QEL_UNROLL for (int j = 0; j < U; ++j) {
      const V x = simd::broadcast(src[c + j * Step]);
      QEL_UNROLL for (int o = 0; o < Blocks; ++o) sum[o * U + j] =
          fma(weight[o], x, sum[o * U + j]);
    }
  }
  QEL_UNROLL for (int o = 0; o < Blocks; ++o) QEL_UNROLL for (int j = 0; j < U; ++j)
      simd::store(dst + o * a.dst_output + j * V::lanes, sum[o * U + j]);
}

/// Pieces of U pixels of one row, each `Blocks` output blocks at once where the sums fit in
/// registers, else one at a time.
template <index Step, int U, int Blocks>
QEL_INLINE void pointwise_pieces(const pointwise_args& a, index first, index last, const float* src,
                                 const float* weights, float* dst) {
  using V = simd::vec<float>;
  for (index piece = first; piece < last; ++piece, src += U * Step, dst += U * V::lanes) {
    if constexpr (U * Blocks <= 28) {
      pointwise_pixels<Step, U, Blocks>(a, src, weights, dst);
    } else {
      QEL_UNROLL for (int o = 0; o < Blocks; ++o)
          pointwise_pixels<Step, U, 1>(a, src, weights + o * a.w_output, dst + o * a.dst_output);
    }
  }
}

/// The rows of `Blocks` output blocks for one input block.
template <index Step, int U, int Blocks>
QEL_INLINE void pointwise_rows(const pointwise_args& a, index rows, const float* src,
                               const float* weights, float* dst) {
  for (index y = 0; y < rows; ++y, src += a.src_row, dst += a.dst_row) {
    if constexpr (U < 28) pointwise_pieces<Step, U + 1, Blocks>(a, 0, a.wider, src, weights, dst);
    pointwise_pieces<Step, U, Blocks>(a, a.wider, a.pieces, src + a.wider * (U + 1) * Step, weights,
                                      dst + a.wider * (U + 1) * simd::vec<float>::lanes);
  }
}

/// Pieces of up to 14 pixels go two output blocks at a time, each input value read once for both.
template <index Step, int U>
void pointwise_tile(const pointwise_args& a) {
  using V = simd::vec<float>;
  constexpr int together = U <= 14 ? 2 : 1;
  for (index y = 0; y < a.rows; y += pointwise_band) {
    const index rows = std::min(pointwise_band, a.rows - y);
    for (index b = 0; b < a.blocks; ++b) {
      const float* src = a.src + b * a.src_block + y * a.src_row;
      const float* weights = a.weights + b * V::lanes * V::lanes;
      float* dst = a.dst + y * a.dst_row;
      index o = 0;
      for (; o + together <= a.outputs; o += together)
        pointwise_rows<Step, U, together>(a, rows, src, weights + o * a.w_output,
                                          dst + o * a.dst_output);
      if constexpr (together > 1)
        for (; o < a.outputs; ++o)
          pointwise_rows<Step, U, 1>(a, rows, src, weights + o * a.w_output,
                                     dst + o * a.dst_output);
    }
  }
}

using pointwise_kernel = void (*)(const pointwise_args&);

/// The tiles of one pixel step, for U = 1 .. 28; `Step` 0 takes the step from the arguments.
template <index Step, int... Us>
constexpr std::array<tile_kernel, sizeof...(Us)> tiles_of(std::integer_sequence<int, Us...>) {
  return {forward_tile<Step, Us + 1>...};
}

/// The 1x1 tiles of one pixel step, by the smaller of a row's piece sizes, U = 1 .. 28.
template <index Step, int... Us>
constexpr std::array<pointwise_kernel, sizeof...(Us)> pointwise_tiles_of(
    std::integer_sequence<int, Us...>) {
  return {pointwise_tile<Step, Us + 1>...};
}

}  // namespace qel::dnn::direct
