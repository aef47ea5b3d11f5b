// Length 9 in the chain scheme, as 3 x 3 with the twiddles folded into chains of fused steps. The
// two halves of length 18 have chains of their own.
#pragma once

#include "prim/kernels/chain/three_and_five.h"

namespace qel::prim::kernels::chain_scheme {
namespace degrees {

inline constexpr exact cos10 = cos_pi(1, 18), sin10 = sin_pi(1, 18), tan10 = tan_pi(1, 18);
inline constexpr exact cos20 = cos_pi(1, 9), sin20 = sin_pi(1, 9), tan20 = tan_pi(1, 9);
inline constexpr exact sin40 = sin_pi(2, 9), tan40 = tan_pi(2, 9), sin60 = half_sqrt3;

}  // namespace degrees

template <class V, class Outputs>
QEL_INLINE void length_9(const points<V, 9>& x, const Outputs& y) {
  using namespace degrees;
  const auto [sum0, c0, s0] = three_points(x[0], x[6], x[3]);
  const auto [sum1, c1, s1] = three_points(x[1], x[4], x[7]);
  const auto [sum2, c2, s2] = three_points(x[2], x[8], x[5]);
  length_3(sum0, sum1, sum2, y, 3);

  constexpr factor outer(sin60 * cos10), centre_sine(sin60 / cos10);
  const auto u = plus_minus(fnma(factor(sin60 * tan10), s2, c2), factor(0.5L + sin10),
                            fma(factor(tan40 / sin60), c1, s1));
  const auto v = plus_minus(fma(factor(tan10 / sin60), c2, s2), factor((2 + 4 * sin10) / 3),
                            fnma(factor(sin60 * tan40), s1, c1));
  y.pair(1, fma(outer, v.plus, c0), factor(cos10) * fnma(centre_sine, s0, u.plus));
  y.pair(5, fma(outer, fnma(factor(0.5), v.plus, u.minus), c0),
         factor(sin60) * fma(outer, fma(factor(2.0 / 3), u.plus, v.minus), s0));

  V cos = fnma(factor((4 * cos20 - 2) / 3), c1, s2);
  cos = fnma(factor(2 * sin10), cos, s1);
  cos = fnma(factor(sin60 * cos10 / cos20), cos, c2);
  V sin = fnma(factor(cos20 - 0.5L), s1, c2);
  sin = fnma(factor(tan20 / sin60), sin, s2);
  sin = fnma(factor(1 - sin10), sin, c1);
  y.pair(2, fnma(factor(cos20), cos, c0), factor(cos10) * fma(centre_sine, s0, sin));
}

enum class half_of_18 { sums, differences };

/// The centres and differences of the three triples of a half of 18, whose sums are spent at once.
template <class V>
struct triples_of_9 {
  V c0, s0, c1, s1, c2, s2;
};

/// Outputs 0, 3 and 6 of a half. Both halves take this step before either takes its chains, so
/// that the half that waits holds six values and not nine.
template <class V, class Outputs>
QEL_INLINE triples_of_9<V> triples_within_18(const points<V, 9>& x, const Outputs& y) {
  const auto [sum0, c0, s0] = three_points(x[0], x[3], x[6]);
  const auto [sum1, c1, s1] = three_points(x[4], x[7], x[1]);
  const auto [sum2, c2, s2] = three_points(x[2], x[8], x[5]);
  length_3(sum0, sum1, sum2, y, 3);
  return {c0, s0, c1, s1, c2, s2};
}

/// The other outputs of a half, by chains of fused steps.
template <half_of_18 Half, class V, class Outputs>
QEL_INLINE void length_9_within_18(const triples_of_9<V>& triples, const Outputs& y) {
  using namespace degrees;
  const auto& [c0, s0, c1, s1, c2, s2] = triples;
  constexpr factor outer(sin60 * cos10), centre_sine(sin60 / cos10), two_thirds(2.0 / 3);
  constexpr factor ratio(sin60 * cos10 / cos20), above_half(0.5L + sin10), below_one(1 - sin10);
  // The bins of the second and third triple, each turned by an angle, less a common factor.
  const V cos1_20 = fma(factor(sin60 * tan20), s1, c1),
          sin2_10 = fma(factor(tan10 / sin60), c2, s2);
  const V cos1_10 = fnma(factor(sin60 * tan10), s1, c1),
          sin2_40 = fma(factor(tan40 / sin60), c2, s2);
  const auto t = plus_minus(cos1_20, ratio, sin2_10);
  const auto u = plus_minus(cos1_10, above_half, sin2_40);
  const auto v = plus_minus(fma(factor(tan10 / sin60), c1, s1), factor((2 + 4 * sin10) / 3),
                            fnma(factor(sin60 * tan40), s2, c2));

  if constexpr (Half == half_of_18::sums) {
    const V inner = fnma(factor(tan20 / sin60), fnma(factor(cos20 - 0.5L), s2, c1), s1);
    const V sin1 = fnma(below_one, inner, c2);
    const V cos2 = fnma(above_half, fma(factor(sin40 / sin60), v.plus, sin2_40), cos1_10);
    const V sin4 = fma(factor(1 - sin20 / sin60), sin1, t.plus);
    y.pair(1, fnma(factor(cos20), t.minus, c0), factor(cos10) * fma(centre_sine, s0, sin1));
    y.pair(7, fma(outer, cos2, c0),
           factor(sin60) * fma(outer, fma(two_thirds, u.plus, v.minus), s0));
    const V cos4 = fma(outer, v.plus, c0);
    y.pair(4, cos4, factor(sin60) * fnma(factor(cos20), sin4, s0));
  } else {
    const V cos2_10 = fnma(factor(sin60 * tan10), s2, c2),
            sin1_20 = fnma(factor(tan20 / sin60), c1, s1);
    const V cos2 = fma(below_one, fnma(two_thirds, t.minus, sin1_20), cos2_10);
    const V sin2 =
        fnma(ratio, fms(two_thirds, fnma(below_one, sin1_20, cos2_10), sin2_10), cos1_20);
    y.pair(1, fnma(outer, fma(factor(0.5), v.plus, u.minus), c0),
           factor(sin60) * fnma(outer, fnma(two_thirds, u.plus, v.minus), s0));
    y.pair(7, fnma(outer, cos2, c0), factor(sin60) * fma(factor(cos20), sin2, s0));
    const V cos4 = fma(outer, v.plus, c0);
    y.pair(5, cos4, factor(cos10) * fnma(centre_sine, s0, u.plus));
  }
}

}  // namespace qel::prim::kernels::chain_scheme
