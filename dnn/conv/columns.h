// Between the channels of one image and group, and their column matrix. That has one plane of
// output pixels for each filter tap (kx, ky, channel), which holds the source as the tap sees it.
#pragma once

#include "dnn/conv/convolution.h"
#include "dnn/rows.h"

namespace qel::dnn {

/// The places that fall into the padding are not written: they must be zero already.
template <class T>
void build_columns(const conv_problem& problem, const T* src, T* columns) {
  const window_axis x = problem.x, y = problem.y;
  for (index c = 0; c < problem.inputs; ++c, src += x.in * y.in)
    for (index ky = 0; ky < y.kernel; ++ky)
      for (index kx = 0; kx < x.kernel; ++kx, columns += x.out * y.out) {
        const range rows = y.outputs_inside({ky, ky + 1}), inside = x.outputs_inside({kx, kx + 1});
        for (index oy = rows.begin; oy < rows.end; ++oy) {
          const T* from = src + y.input(oy, ky) * x.in + x.input(inside.begin, kx);
          T* to = columns + oy * x.out + inside.begin;
          // Stores that straddle two lines would cost the most of a build that writes little else.
          if (x.stride == 1)
            sweep_aligned(to, inside.size(), [=](index i, auto lanes) QEL_LAMBDA {
              simd::store(to + i, simd::load(from + i, lanes), lanes);
            });
          else
            sweep_aligned(to, inside.size(), [=, step = x.stride](index i, auto lanes) QEL_LAMBDA {
              simd::store(to + i, load_every(from + i * step, step, lanes), lanes);
            });
        }
      }
}

/// The outputs whose windows cover an input coordinate, whether they exist or not.
inline range outputs_over(const window_axis& along, index input) {
  const auto floor_div = [&](index n) { return n / along.stride - (n % along.stride < 0); };
  const index shifted = input + along.pad_begin;
  return {floor_div(shifted - along.kernel) + 1, floor_div(shifted) + 1};
}

/// The reverse: each source element is the sum of the places that hold it, by rising output row and
/// column. Elements a stride apart lie under the same taps of neighbouring outputs, so that a
/// vector of them is summed in a register from contiguous loads.
template <class T>
void fold_columns(const conv_problem& problem, const T* columns, T* src) {
  constexpr index prefetch_bytes = 1024;
  const window_axis x = problem.x, y = problem.y;
  const index pixels = x.out * y.out, taps = x.kernel * y.kernel;
  for (index c = 0; c < problem.inputs; ++c, columns += taps * pixels, src += x.in * y.in)
    for (index phase = 0; phase < min(x.stride, x.in); ++phase) {
      const range shifts = outputs_over(x, phase);
      const index count = ceil_div(x.in - phase, x.stride);
      for (index iy = 0; iy < y.in; ++iy) {
        const range rows = outputs_over(y, iy);
        sweep<T>(0, count, [&](index i, auto lanes) QEL_LAMBDA {
          simd::vec<T> sum{};
          for (index oy = max<index>(rows.begin, 0); oy < min(rows.end, y.out); ++oy)
            for (index shift = shifts.begin; shift < shifts.end; ++shift) {
              const index tap = (iy - y.input(oy)) * x.kernel + phase - x.input(shift);
              const index ox = i + shift;
              const T* term = columns + tap * pixels + oy * x.out + ox;
              simd::prefetch(term, prefetch_bytes);
              sum += simd::load(term, simd::up_to<T>(x.out - ox) & !simd::up_to<T>(-ox));
            }
          store_every(src + iy * x.in + phase + i * x.stride, x.stride, sum, lanes);
        });
      }
    }
}

}  // namespace qel::dnn
