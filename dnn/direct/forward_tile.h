// The register tile of the forward direct convolution: U output pixels of one row, one vector of
// 16 output channels each, summed in registers over a slice of the filter.
//
// The taps are walked as outer x inner x kx, and both layouts fit that: 16-channel input runs
// channel, filter row, column; narrow input filter row, channel, column. Each tap's weight vector
// serves all U pixels, each with one fused multiply-add of an input value broadcast from memory,
// so a sum's order depends on neither U nor the pixel's place in the row.
#pragma once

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
};

/// Narrow input fetches the next weights: 320 bytes past the row's first vector.
inline constexpr index weight_prefetch_bytes = 320;

template <index Step, int U>
void forward_tile(const tile_args& a) {
  using V = simd::vec<float>;
  constexpr bool narrow = Step < V::lanes;
  const index step = Step ? Step : a.step;
  std::array<V, U> sum;
  QEL_UNROLL for (int j = 0; j < U; ++j) sum[j] = simd::load(a.dst + j * V::lanes);
  for (index o = 0; o < a.outer; ++o)
    for (index i = 0; i < a.inner; ++i) {
      const float* w = a.weights + o * a.w_outer + i * a.w_inner;
      const float* s = a.src + o * a.src_outer + i * a.src_inner;
      for (index kx = 0; kx < a.taps; ++kx, w += V::lanes, s += a.src_tap) {
        if constexpr (narrow)
          simd::prefetch(a.weights + o * a.w_outer + i * a.w_inner, weight_prefetch_bytes);
        const V weight = simd::load(w);
        QEL_UNROLL for (int j = 0; j < U; ++j) sum[j] =
            fma(weight, simd::broadcast(s[j * step]), sum[j]);
      }
    }
  QEL_UNROLL for (int j = 0; j < U; ++j) simd::store(a.dst + j * V::lanes, sum[j]);
}

using tile_kernel = void (*)(const tile_args&);

/// The tiles of one pixel step, for U = 1 .. 28; `Step` 0 takes the step from the arguments.
template <index Step, int... Us>
constexpr std::array<tile_kernel, sizeof...(Us)> tiles_of(std::integer_sequence<int, Us...>) {
  return {forward_tile<Step, Us + 1>...};
}

}  // namespace qel::dnn::direct
