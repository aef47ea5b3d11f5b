// Lengths 3, 5, 12 and 15 in the chain scheme. The 3- and 5-point steps stop short of their last
// factor, which a longer transform folds into its own constants.
#pragma once

#include "prim/kernels/point.h"

namespace qel::prim::kernels::chain_scheme {

/// Output 0 is `sum`; output 1 has the real sums `cos` and sin(pi / 3) `sin`.
template <class V>
struct three_point_step {
  V sum, cos, sin;
};

// As cos(2 pi / 3) is -1/2, outputs 1 and 2 share the real sum x0 - (x1 + x2) / 2 and differ only
// in the sign of the sine part.
template <class V>
QEL_INLINE three_point_step<V> three_points(V x0, V x1, V x2) {
  const auto pair = plus_minus(x1, x2);
  return {x0 + pair.plus, fnma(factor(0.5), pair.plus, x0), pair.minus};
}

template <class V, class Outputs>
QEL_INLINE void length_3(V x0, V x1, V x2, const Outputs& y, int spacing = 1) {
  const auto step = three_points(x0, x1, x2);
  y.lone(0, step.sum);
  y.pair(spacing, step.cos, factor(half_sqrt3) * step.sin);
}

inline constexpr exact sin_fifth = sin_pi(2, 5);
inline constexpr exact golden = sin_pi(1, 5) / sin_fifth;  // (sqrt(5) - 1) / 2
// The cosines of 2 pi / 5 and 4 pi / 5 are -1/4 plus and minus this value: 0.309 and -0.809.
inline constexpr exact quarter_sqrt5 = cos_pi(2, 5) + 0.25L;

/// Output 0 is `sum`; outputs 1 and 3 have the real sums `cos` and sin(2 pi / 5) `sin`.
template <class V>
struct five_point_step {
  V sum, cos1, sin1, cos3, sin3;
};

template <class V>
QEL_INLINE five_point_step<V> five_points(V x0, V x1, V x2, V x3, V x4) {
  const auto outer = plus_minus(x1, x4), inner = plus_minus(x2, x3);
  const auto sums = plus_minus(outer.plus, inner.plus);
  const auto cos = plus_minus(fnma(factor(0.25), sums.plus, x0), factor(quarter_sqrt5), sums.minus);
  // sin(4 pi / 5) is golden times sin(2 pi / 5), so with the latter left out one difference in
  // each sine sum has the coefficient 1.
  return {x0 + sums.plus, cos.plus, fma(factor(golden), inner.minus, outer.minus), cos.minus,
          fnma(factor(golden), outer.minus, inner.minus)};
}

/// Finishes a step as outputs 0, `first` and `third` of a transform.
template <class V, class Outputs>
QEL_INLINE void finish_five(const five_point_step<V>& step, const Outputs& y, int first = 1,
                            int third = 3) {
  y.lone(0, step.sum);
  y.pair(first, step.cos1, factor(sin_fifth) * step.sin1);
  y.pair(third, step.cos3, factor(sin_fifth) * step.sin3);
}

/// Prime factors 3 x 4.
template <class V, class Outputs>
QEL_INLINE void length_12(const points<V, 12>& x, const Outputs& y) {
  constexpr factor sine(half_sqrt3);
  // Point 3 m + 4 j modulo 12 is entry j of triple m: g2 takes 6, 10 and 14 - 12 = 2. As 3 and 4
  // are coprime there are no twiddles, and output k is bin k mod 3 within the triples and bin k
  // mod 4 across them.
  const auto g0 = three_points(x[0], x[4], x[8]), g2 = three_points(x[6], x[10], x[2]);
  const auto g1 = three_points(x[3], x[7], x[11]), g3 = three_points(x[9], x[1], x[5]);

  const auto even_sum = plus_minus(g0.sum, g2.sum), odd_sum = plus_minus(g1.sum, g3.sum);
  y.lone(0, even_sum.plus + odd_sum.plus);
  y.lone(6, even_sum.plus - odd_sum.plus);
  y.pair(9, even_sum.minus, odd_sum.minus);

  const auto even_cos = plus_minus(g0.cos, g2.cos), odd_cos = plus_minus(g1.cos, g3.cos);
  const auto even_sin = plus_minus(g0.sin, g2.sin), odd_sin = plus_minus(g1.sin, g3.sin);
  y.pair(4, even_cos.plus + odd_cos.plus, sine * (even_sin.plus + odd_sin.plus));
  y.pair(10, even_cos.plus - odd_cos.plus, sine * (even_sin.plus - odd_sin.plus));
  // Bin 1 across the triples adds i (g1 - g3), whose i makes the sine part real and negative:
  // hence cos.minus for output 1. Output 5 is bin 2 of the triples, where that sine changes sign.
  const auto cos = plus_minus(even_cos.minus, sine, odd_sin.minus);
  const auto sin = plus_minus(odd_cos.minus, sine, even_sin.minus);
  y.pair(1, cos.minus, sin.plus);
  y.pair(5, cos.plus, sin.minus);
}

/// Prime factors 3 x 5.
template <class V, class Outputs>
QEL_INLINE void length_15(const points<V, 15>& x, const Outputs& y) {
  using triple = three_point_step<V>;
  points<triple, 5> g;
  QEL_UNROLL for (int m = 0; m < 5; ++m) g[m] =
      three_points(x[3 * m], x[(3 * m + 5) % 15], x[(3 * m + 10) % 15]);
  const auto across = [&](V triple::*part) QEL_LAMBDA {
    return five_points(g[0].*part, g[1].*part, g[2].*part, g[3].*part, g[4].*part);
  };
  // Output 6 is 1 modulo 5 and output 3 is 3 modulo 5, and both are multiples of 3, as the sums
  // need.
  finish_five(across(&triple::sum), y, 6, 3);

  const auto c = across(&triple::cos), s = across(&triple::sin);
  y.pair(10, c.sum, factor(half_sqrt3) * s.sum);
  // `k` must be 1 modulo 3. Then k + 10 is 2 modulo 3 with the same remainder modulo 5, so only
  // the 3-point sine changes sign; k = 13 gives 23 - 15 = 8.
  const auto join = [&](int k, V cos_cos, V cos_sin, V sin_cos, V sin_sin) QEL_LAMBDA {
    const auto cos = plus_minus(cos_cos, factor(half_sqrt3 * sin_fifth), sin_sin);
    const auto sin = plus_minus(cos_sin, factor(half_sqrt3 / sin_fifth), sin_cos);
    y.pair(k, cos.minus, factor(sin_fifth) * sin.plus);
    y.pair((k + 10) % 15, cos.plus, factor(sin_fifth) * sin.minus);
  };
  join(1, c.cos1, c.sin1, s.cos1, s.sin1);
  join(13, c.cos3, c.sin3, s.cos3, s.sin3);
}

}  // namespace qel::prim::kernels::chain_scheme
