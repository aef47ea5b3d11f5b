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

/// The 1x1 road over one run of rows of an output block: every input block of 16 channels in
/// turn, and in each the rows in order, each in `pieces` pieces of U pixels, the first `wider` of
/// them one more. Strides in floats; the weights of an input block are its 16 channels' vectors,
/// one after another.
struct pointwise_args {
  const float* src;      ///< Channel 0 of the first pixel of the first row.
  const float* weights;  ///< The output block's vector of input channel 0.
  float* dst;            ///< The first pixel of the first row.
  index blocks, rows, pieces, wider;
  index src_block, src_row, dst_row;
};

/// U pixels of a row, summed in registers over the 16 channels of an input block, each channel's
/// weight vector once for all of them.
template <index Step, int U>
QEL_INLINE void pointwise_pixels(const float* src, const float* weights, float* dst) {
  using V = simd::vec<float>;
  std::array<V, U> sum;
  QEL_UNROLL for (int j = 0; j < U; ++j) sum[j] = simd::load(dst + j * V::lanes);
  for (int c = 0; c < V::lanes; ++c) {
    const V weight = simd::load(weights + c * V::lanes);
    QEL_UNROLL for (int j = 0; j < U; ++j) sum[j] =
        fma(weight, simd::broadcast(src[c + j * Step]), sum[j]);
  }
  QEL_UNROLL for (int j = 0; j < U; ++j) simd::store(dst + j * V::lanes, sum[j]);
}

template <index Step, int U>
void pointwise_tile(const pointwise_args& a) {
  using V = simd::vec<float>;
  const float* weights = a.weights;
  for (index b = 0; b < a.blocks; ++b, weights += V::lanes * V::lanes)
    for (index y = 0; y < a.rows; ++y) {
      const float* src = a.src + b * a.src_block + y * a.src_row;
      float* dst = a.dst + y * a.dst_row;
      index piece = 0;
      if constexpr (U < 28)
        for (; piece < a.wider; ++piece, src += (U + 1) * Step, dst += (U + 1) * V::lanes)
          pointwise_pixels<Step, U + 1>(src, weights, dst);
      for (; piece < a.pieces; ++piece, src += U * Step, dst += U * V::lanes)
        pointwise_pixels<Step, U>(src, weights, dst);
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
