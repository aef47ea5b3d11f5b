// Length 25 in the chain scheme: 5 x 5, with the twiddles in tangent form.
//
// Column j holds the points j, j + 5, ... Its bin k, turned by 2 pi jk / 25, is kept as p + i q,
// each part short of the larger of that angle's cosine and sine. The second pass restores those
// factors through ratios, joining column 1 with 4 and column 2 with 3. One function for each k
// gives the outputs k, k + 5, ... and their mirrors.
#pragma once

#include "prim/kernels/chain/three_and_five.h"

namespace qel::prim::kernels::chain_scheme {
namespace twenty_five {

/// Magnitudes of the cosines and sines of 2 pi m / 25.
inline constexpr exact c1 = cos_pi(2, 25), c2 = cos_pi(4, 25), c3 = cos_pi(6, 25),
                       c5 = cos_pi(10, 25), c12 = cos_pi(1, 25);
inline constexpr exact s4 = sin_pi(8, 25), s5 = sin_fifth, s6 = sin_pi(12, 25), s8 = sin_pi(16, 25),
                       s9 = sin_pi(18, 25), s10 = sin_pi(20, 25);

/// The tangent or cotangent t of a twiddle, for the two sums of a 5-point step.
struct slope {
  // The sine sum of a 5-point step lacks s5, so its term in the cosine sum needs t s5, and the
  // cosine sum's term in it needs t / s5.
  factor on_sin, on_cos;
  consteval slope(exact t) : on_sin(t * s5), on_cos(t / s5) {}
};
// Each t is the one of tangent and cotangent that is below 1, by magnitude. For t4 the angle 8 pi
// / 25 is past pi / 4, so its cotangent is taken: tan(pi / 2 - 8 pi / 25) = tan(9 pi / 50).
inline constexpr slope t1 = tan_pi(2, 25), t2 = tan_pi(4, 25), t3 = tan_pi(6, 25),
                       t4 = tan_pi(9, 50), t6 = tan_pi(1, 50), t8 = tan_pi(7, 50),
                       t9 = tan_pi(11, 50), t12 = tan_pi(1, 25);

/// One pair of mirror bins of the five columns.
template <class V>
struct bins {
  points<V, 5> cos, sin;
};

// Turns bin 1 of the columns into outputs 1, 6 and 11, with the mirrors 24, 19 and 14.
template <class V, class Outputs>
QEL_INLINE void residue_1(const bins<V>& columns, const Outputs& y) {
  const auto& [c, s] = columns;
  const V p1 = fnma(t1.on_sin, s[1], c[1]), q1 = fma(t1.on_cos, c[1], s[1]);
  const V p2 = fnma(t2.on_sin, s[2], c[2]), q2 = fma(t2.on_cos, c[2], s[2]);
  const V p3 = fnma(t3.on_sin, s[3], c[3]), q3 = fma(t3.on_cos, c[3], s[3]);
  // Here the sine is the larger part and is left out, so p lacks s5 and q does not, the reverse of
  // the tangent form. Hence the factor s5 s4 / c1 for p14 but s4 / (s5 c1) for q14.
  const V p4 = fms(t4.on_cos, c[4], s[4]), q4 = fma(t4.on_sin, s[4], c[4]);
  const auto p14 = plus_minus(p1, factor(s5 * s4 / c1), p4),
             p23 = plus_minus(p2, factor(c3 / c2), p3);
  const auto q14 = plus_minus(q1, factor(s4 / (s5 * c1)), q4),
             q23 = plus_minus(q2, factor(c3 / c2), q3);
  const auto p = plus_minus(p14.plus, factor(c2 / c1), p23.plus);
  const auto q = plus_minus(q14.plus, factor(c2 / c1), q23.plus);
  y.pair(1, fma(factor(c1), p.plus, c[0]), factor(s5) * fma(factor(c1), q.plus, s[0]));

  // Both cosines of a 5-point step contain -1/4, which is applied once here for outputs 6 and 11.
  const V cos = fnma(factor(c1 / 4), p.plus, c[0]), sin = fnma(factor(c1 / 4), q.plus, s[0]);
  // golden s5 s5 equals quarter_sqrt5, so the closing factor s5 s5 c1 also gives p.minus its
  // coefficient.
  const V cos6 = fnma(factor(golden), fnma(factor(c2 / c1), q23.minus, p.minus), q14.minus);
  const V sin6 =
      fma(factor(quarter_sqrt5), q.minus, fma(factor(golden * c2 / c1), p23.minus, p14.minus));
  y.pair(6, fnma(factor(s5 * s5 * c1), cos6, cos), factor(s5) * fma(factor(c1), sin6, sin));

  constexpr factor ratio(golden * c1 / c2);
  const V cos11 = fms(ratio, p.minus + q14.minus, q23.minus);
  const V sin11 = fma(factor(quarter_sqrt5 * c1 / c2), q.minus, fnma(ratio, p14.minus, p23.minus));
  y.pair(11, fnma(factor(s5 * s5 * c2), cos11, cos), factor(s5) * fnma(factor(c2), sin11, sin));
}

// Treats bin 3 of the columns as bin -2 and turns column j by -4 pi j / 25, for outputs 23, 18 and
// 13 with the mirrors 2, 7 and 12.
template <class V, class Outputs>
QEL_INLINE void residue_2(const bins<V>& columns, const Outputs& y) {
  const auto& [c, s] = columns;
  const V p1 = fma(t2.on_sin, s[1], c[1]), q1 = fnma(t2.on_cos, c[1], s[1]);
  const V p2 = fma(t4.on_cos, c[2], s[2]), q2 = fms(t4.on_sin, s[2], c[2]);
  const V p3 = fma(t6.on_cos, c[3], s[3]), q3 = fms(t6.on_sin, s[3], c[3]);
  const V p4 = fnma(t8.on_cos, c[4], s[4]), q4 = fnms(t8.on_sin, s[4], c[4]);
  // Of the differences, only p14.minus keeps the order of residue_1. The others are 3 less 2, 4
  // less 1 and 23 less 14, and the signs in cos18 to sin13 depend on that.
  const auto p14 = plus_minus(p1, factor(s5 * s8 / c2), p4),
             p23 = plus_minus(p3, factor(s4 / s6), p2);
  const auto q14 = plus_minus(q4, factor(s5 * c2 / s8), q1),
             q23 = plus_minus(q3, factor(s4 / s6), q2);
  const auto p = plus_minus(p23.plus, factor(c2 / (s5 * s6)), p14.plus);
  const auto q = plus_minus(q23.plus, factor(s8 / s6), q14.plus);
  y.pair(23, fma(factor(s5 * s6), p.plus, c[0]), factor(s6) * fma(factor(s5 / s6), s[0], q.plus));

  const V cos = fnma(factor(s5 * s6 / 4), p.plus, c[0]),
          sin = fnma(factor(s6 / (4 * s5)), q.plus, s[0]);
  // s10 equals both golden s5 and quarter_sqrt5 / s5, so one ratio fits q.minus and p23.minus.
  constexpr factor ratio(s6 * s10 / c2);
  const V cos18 =
      fma(factor(golden * s6 / s8), fma(factor(s5 * s5), p.minus, q23.minus), q14.minus);
  const V sin18 = fma(ratio, q.minus, fnma(ratio, p23.minus, p14.minus));
  y.pair(18, fnma(factor(s5 * s8), cos18, cos), factor(s5) * fnma(factor(c2), sin18, sin));

  const V cos13 =
      fma(factor(golden * s8 / s6), fms(factor(s5 * s5 * s6 / s8), p.minus, q14.minus), q23.minus);
  const V sin13 =
      fms(factor(golden), q.minus, fma(factor(golden * c2 / (s5 * s6)), p14.minus, p23.minus));
  y.pair(13, fma(factor(s5 * s6), cos13, cos), factor(s5) * fma(factor(s5 * s6), sin13, sin));
}

// Turns column j by 6 pi j / 25 but keeps each q with its sign reversed, as output 22 is the
// mirror of 3. That is why s[0], which is not reversed, is subtracted in output 22.
template <class V, class Outputs>
QEL_INLINE void residue_3(const bins<V>& columns, const Outputs& y) {
  const auto& [c, s] = columns;
  const V p1 = fnma(t3.on_sin, s[1], c[1]), q1 = fnms(t3.on_cos, c[1], s[1]);
  const V p2 = fms(t6.on_cos, c[2], s[2]), q2 = fnms(t6.on_sin, s[2], c[2]);
  const V p3 = fnms(t9.on_cos, c[3], s[3]), q3 = fms(t9.on_sin, s[3], c[3]);
  const V p4 = fnms(t12.on_sin, s[4], c[4]), q4 = fnma(t12.on_cos, c[4], s[4]);
  const auto p14 = plus_minus(p4, factor(c3 / c12), p1), p23 = plus_minus(p2, factor(s9 / s6), p3);
  const auto q14 = plus_minus(q4, factor(c3 / c12), q1), q23 = plus_minus(q2, factor(s9 / s6), q3);
  y.pair(22, fma(factor(c12), fma(factor(s5 * s6 / c12), p23.plus, p14.plus), c[0]),
         factor(s6) * fnma(factor(s5 / s6), s[0], fma(factor(s5 * c12 / s6), q14.plus, q23.plus)));

  constexpr factor inner(c12 / (2 * s5 * s6)), outer(s6 / (2 * s10 * c12));
  // The nest rests on golden^2 = 1 - golden and cos(pi / 5) = 1 / (2 golden). `outer` gives
  // p23.plus its -cos(pi / 5); the factor 2 - 2 golden then leaves golden for q23.minus and,
  // through `inner`, golden / 2 = cos(2 pi / 5) for p14.plus.
  const V cos8 = fms(factor(2 - 2 * golden), fma(inner, p14.plus, q23.minus), p23.plus);
  const V sin8 = fnma(factor(1 - c5), fms(inner, q14.plus, p23.minus), q23.plus);
  y.pair(8, fma(factor(s5 * s5 * c12), fms(outer, cos8, q14.minus), c[0]),
         factor(s5) * fma(factor(c12), fms(outer, sin8, p14.minus), s[0]));
}

// Turns column j of bin 1 by -8 pi j / 25, for outputs 21 and 16, which residue_1 leaves out, and
// the mirrors 4 and 9.
template <class V, class Outputs>
QEL_INLINE void residue_4(const bins<V>& columns, const Outputs& y) {
  const auto& [c, s] = columns;
  const V p1 = fma(t4.on_cos, c[1], s[1]), q1 = fms(t4.on_sin, s[1], c[1]);
  const V p2 = fnma(t8.on_cos, c[2], s[2]), q2 = fnms(t8.on_sin, s[2], c[2]);
  const V p3 = fms(t12.on_sin, s[3], c[3]), q3 = fnms(t12.on_cos, c[3], s[3]);
  // Sixteen steps of 2 pi / 25 backward equal nine forward, so t9 serves here, with the signs of a
  // positive angle.
  const V p4 = fnms(t9.on_cos, c[4], s[4]), q4 = fnma(t9.on_sin, s[4], c[4]);
  const auto p14 = plus_minus(p1, factor(s9 / s4), p4),
             p23 = plus_minus(p3, factor(s5 * s8 / c12), p2);
  const auto q14 = plus_minus(q1, factor(s9 / s4), q4),
             q23 = plus_minus(q3, factor(s8 / (s5 * c12)), q2);
  y.pair(21, fma(factor(c12), fma(factor(s5 * s4 / c12), p14.plus, p23.plus), c[0]),
         factor(s5) * fma(factor(c12), fma(factor(s4 / (s5 * c12)), q14.plus, q23.plus), s[0]));

  constexpr factor inner(s4 / (2 * s5 * c12)), outer(c12 / (2 * s4 * s10));
  // The pair of columns 1 and 4 lacks s5 in p, and the pair 2 and 3 in q, the reverse of
  // residue_3, so 1 - c5 and 2 - 2 golden change places.
  const V cos16 = fms(factor(1 - c5), fms(inner, p14.plus, q23.minus), p23.plus);
  const V sin16 = fnma(factor(2 - 2 * golden), fma(inner, q14.plus, p23.minus), q23.plus);
  y.pair(16, fma(factor(s5 * s4), fma(outer, cos16, q14.minus), c[0]),
         factor(s5) * fnma(factor(s5 * s4), fma(outer, sin16, p14.minus), s[0]));
}

}  // namespace twenty_five

template <class Input, class Outputs>
QEL_INLINE void length_25(const Input& x, const Outputs& y) {
  using namespace twenty_five;
  using V = point_of<Input>;
  points<V, 5> sums;
  bins<V> outer, inner;
  QEL_UNROLL for (int j = 0; j < 5; ++j) {
    const auto column = five_points(x[j], x[j + 5], x[j + 10], x[j + 15], x[j + 20]);
    sums[j] = column.sum;
    outer.cos[j] = column.cos1, outer.sin[j] = column.sin1;
    inner.cos[j] = column.cos3, inner.sin[j] = column.sin3;
  }
  // Bin 0 of a column needs no twiddle, so a plain 5-point step gives the multiples of 5. The bins
  // 4 and 2 are mirrors of 1 and 3, so `outer` and `inner` suffice for the other 20 outputs.
  finish_five(five_points(sums[0], sums[1], sums[2], sums[3], sums[4]), y, 5, 15);
  residue_1(outer, y);
  residue_4(outer, y);
  residue_2(inner, y);
  residue_3(inner, y);
}

}  // namespace qel::prim::kernels::chain_scheme
