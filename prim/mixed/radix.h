// A radix as the stages see it: `radix`, `way`, and a call with `load(k)` and `store(k, y)`. So one
// frame serves the radices that have a butterfly and those that have only a matrix.
#pragma once

#include "prim/mixed/stages.h"

namespace qel::prim {

template <int Radix, direction Way, scheme Scheme>
struct fixed_radix {
  static constexpr int radix = Radix;
  static constexpr direction way = Way;
  static constexpr bool keeps_twiddles = Radix <= 8;

  QEL_INLINE void operator()(auto load, auto store) const {
    butterfly<Radix, Way, Scheme>(load, store);
  }
};

/// Any odd radix, from the sums and differences of the inputs k and radix - k.
template <class R, direction Way>
struct generic_radix {
  static constexpr direction way = Way;
  static constexpr bool keeps_twiddles = false;
  int radix;
  dft_matrix<R> matrix;

  QEL_INLINE void operator()(auto load, auto store) const {
    using V = decltype(load(0));
    const int half = radix / 2;
    const V first = load(0);
    V total = first;
    kernels::both_signs<V> pairs[max_radix / 2 + 1];
    for (int k = 1; k <= half; ++k) {
      pairs[k] = kernels::plus_minus(load(k), load(radix - k));
      total += pairs[k].plus;
    }
    store(0, total);
    for (int j = 1; j <= half; ++j) {
      const complex<R>* roots = matrix.row(j);
      V with_re = first, with_im{};
      for (int k = 1; k <= half; ++k) {
        with_re = fma(kernels::factor(roots[k].re), pairs[k].plus, with_re);
        with_im = fma(kernels::factor(roots[k].im), pairs[k].minus, with_im);
      }
      const auto [near, far] = mirror_outputs<Way>(with_re, with_im);
      store(j, near);
      store(radix - j, far);
    }
  }
};

template <class Radix>
inline constexpr bool is_generic = !std::is_empty_v<Radix>;

/// Radices 3, 5 and 14 take plain cosines and sines in every kind of stage.
constexpr scheme scheme_of(int radix, scheme preferred) {
  return radix == 3 || radix == 5 || radix == 14 ? scheme::pair : preferred;
}

/// Calls `frame(radix)` with the radix of the stage: fixed if it is among `Radices`.
template <scheme Scheme, int... Radices, class R, class Frame>
QEL_INLINE void with_radix(direction way, const radix_stage<R>& stage, Frame frame) {
  with_direction(way, [&](auto sign) QEL_LAMBDA {
    const bool fixed = dispatch<Radices...>(stage.radix, [&](auto radix) QEL_LAMBDA {
      frame(fixed_radix<radix, decltype(sign)::value, scheme_of(radix, Scheme)>{});
    });
    if (!fixed) frame(generic_radix<R, sign>{stage.radix, stage.matrix});
  });
}

/// The same for what trial division can give: an odd prime, or also one of `Even`.
template <int... Even, class R, class Frame>
QEL_INLINE void with_prime_radix(direction way, const radix_stage<R>& stage, Frame frame) {
  with_radix<scheme::pair, Even..., 3, 5, 7, 11, 13>(way, stage, frame);
}

/// Calls `body(first)` for the blocks of `length` up to `end`. If a vector `overhangs` into the
/// next block, a load there would wait for the masked store before it: the even blocks then go
/// first.
template <class Body>
QEL_INLINE void for_each_block(index end, index length, bool overhangs, Body body) {
  const index step = overhangs ? 2 * length : length;
  for (index start = 0; start < step; start += length)
    for (index first = start; first < end; first += step) body(first);
}

/// For the vector of positions from j on: a function `(k, x)` that multiplies x by the twiddles of
/// input k. Those of a small radix are loaded once, and stay in registers for all blocks.
template <stage_use Use, class Radix, class R>
QEL_INLINE auto twiddles_at(Radix radix, const complex<R>* table, index j) {
  const auto load = [=](int k) QEL_LAMBDA {
    const twiddle_layout layout = twiddle_layout::of(radix.radix, Use);
    const complex<R>* first = table + j * layout.per_position + layout.place<R>(0, k);
    return layout.grouped ? simd::load(first) : simd::load_strided(first, layout.per_position);
  };
  const auto multiplier = [](auto twiddle) QEL_LAMBDA {
    return [=](int k, interleaved<R> x)
               QEL_LAMBDA { return k == 0 ? x : twiddled<Radix::way>(twiddle(k), x); };
  };
  if constexpr (Radix::keeps_twiddles) {
    std::array<interleaved<R>, Radix::radix - 1> kept;
    QEL_UNROLL for (int k = 1; k < Radix::radix; ++k) kept[k - 1] = load(k);
    return multiplier([=](int k) QEL_LAMBDA { return kept[k - 1]; });
  } else {
    return multiplier(load);
  }
}

}  // namespace qel::prim
