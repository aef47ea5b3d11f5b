// Lengths 7, 11 and 13 in the chain scheme.
#pragma once

#include "prim/kernels/point.h"

namespace qel::prim::kernels::chain_scheme {

/// Entry l holds cos(pi l / N) / cos(pi (l - 1) / N) and sin(pi (l - 1) / N) / sin(pi l / N).
template <int N>
consteval auto make_level_ratios() {
  std::array<cos_sin<double>, N / 2 + 1> ratios{};
  for (int l = 1; l <= N / 2; ++l)
    ratios[l] = {double(cos_pi(l, N) / cos_pi(l - 1, N)), double(sin_pi(l - 1, N) / sin_pi(l, N))};
  return ratios;
}

template <int N>
inline constexpr auto level_ratios = make_level_ratios<N>();

/// sin(pi floor(N / 2) / N). A template of its own, as some compilers evaluate no immediate call
/// whose arguments hang on a template's parameters.
template <int N>
consteval double largest_sine_of() {
  return double(sin_pi(N / 2, N));
}

/// Each real sum as a nest a + r (b + r' (c + ...)), with the smallest coefficient innermost. In
/// output k, the pair j has the level l = +-2jk mod N: its cosine is (-1)^l cos(pi l / N), and its
/// sine +-sin(pi l / N).
template <int N, class V, class Outputs>
QEL_INLINE void nested_ratios(const points<V, N>& x, const Outputs& y) {
  constexpr int half = N / 2;
  constexpr double largest_sine = largest_sine_of<N>();
  points<both_signs<V>, half + 1> pairs;
  QEL_UNROLL for (int j = 1; j <= half; ++j) pairs[j] = plus_minus(x[j], x[N - j]);
  V total = pairs[half].plus;
  QEL_UNROLL for (int j = half - 1; j >= 1; --j) total += pairs[j].plus;
  y.lone(0, x[0] + total);

  QEL_UNROLL for (int k = 1; k <= half; ++k) {
    points<V, half + 1> sums{x[0]}, differences{};
    points<double, half + 1> sign{};
    QEL_UNROLL for (int j = 1; j <= half; ++j) {
      const int level = min(2 * j * k % N, N - 2 * j * k % N);
      sums[level] = pairs[j].plus, differences[level] = pairs[j].minus;
      sign[level] = j * k % N <= half ? 1 : -1;
    }
    const auto sine_ratio = [&](int l) QEL_LAMBDA {
      return factor(sign[l] * sign[l - 1] * level_ratios<N>[l].sin);
    };

    V cos = sums[half], sin = differences[1];
    QEL_UNROLL for (int l = half; l >= 1; --l) cos =
        fnma(factor(level_ratios<N>[l].cos), cos, sums[l - 1]);
    QEL_UNROLL for (int l = 2; l <= half; ++l) {
      if (N == 11 && k == 4 && l == 3)  // This one nest has its two innermost terms side by side.
        sin = fma(factor(sin_pi(1, 11) / sin_pi(3, 11)), differences[1],
                  fma(sine_ratio(3), differences[2], differences[3]));
      else
        sin = fma(sine_ratio(l), sin, differences[l]);
    }
    y.pair(sign[half] > 0 ? k : N - k, cos, factor(largest_sine) * sin);
  }
}

/// The magnitudes of the two parts of bin j of the 12-point transform, over 12, of the 13th roots
/// of unity in the order of the powers of 2.
consteval complex<exact> rader_weight(int j) {
  exact re = 0, im = 0;
  for (int m = 0; m < 12; ++m) {
    const int angle = 2 * ((12 * (1 << m) + 13 * j * m) % 156);
    re += cos_pi(angle, 156), im += sin_pi(angle, 156);
  }
  return {max(re, -re) / 12, max(im, -im) / 12};
}

/// Rader's method with the generator 2: a 12-point transform of x[2^m], the weights, and the way
/// back. In the names, e and f are the odd and the even part of that transform, by bin.
template <class V, class Outputs>
QEL_INLINE void length_13(const points<V, 13>& x, const Outputs& y) {
  constexpr auto w1 = rader_weight(1), w2 = rader_weight(2), w3 = rader_weight(3),
                 w4 = rader_weight(4), w5 = rader_weight(5), w6 = rader_weight(6);
  constexpr exact s3 = half_sqrt3;
  constexpr factor half(0.5);

  // The pairs (n, n') with n n' = 1 modulo 13.
  const auto p2 = plus_minus(x[7], x[2]), p3 = plus_minus(x[9], x[3]), p4 = plus_minus(x[10], x[4]),
             p5 = plus_minus(x[8], x[5]), p6 = plus_minus(x[11], x[6]);

  const auto odd43 = plus_minus(p4.minus, p3.minus), odd62 = plus_minus(p6.minus, p2.minus);
  const auto [e4, e2] = plus_minus(odd43.minus, odd62.minus);
  const V e3 = p5.minus + odd62.plus;
  const auto [e5, e1] = plus_minus(fnma(half, odd62.plus, p5.minus), factor(s3), odd43.plus);

  const auto even62 = plus_minus(p6.plus, p2.plus);
  const auto [squares, f3] = plus_minus(x[1] + p3.plus, x[12] + p4.plus);
  const auto centres = plus_minus(fnma(half, p3.plus, x[1]), fms(half, p4.plus, x[12]));
  const auto [total, f6] = plus_minus(squares, p5.plus + even62.plus);
  const auto [f4, f2] = plus_minus(centres.minus, fnma(half, even62.plus, p5.plus));
  const auto [f5, f1] = plus_minus(centres.plus, factor(s3), even62.minus);
  y.lone(0, total + x[0]);

  // The even bins give the cosine sums.
  const V g4 = fnma(factor(s3 * w4.re / w4.im), e4, f4),
          h4 = fma(factor(w4.re / (s3 * w4.im)), f4, e4);
  const V g2 = fnma(factor(s3 * w2.im / w2.re), e2, f2),
          h2 = fma(factor(w2.im / (s3 * w2.re)), f2, e2);
  constexpr factor weight4(2 * s3 * w4.im);
  const V base = fnma(factor(1.0 / 12), total, x[0]);
  const auto across = plus_minus(g4, factor(s3 * w2.re / w4.im), h2);
  const auto along = plus_minus(fnma(factor(s3 * w4.im), h4, base), factor(w6.re),
                                fnma(factor(w2.re / w6.re), g2, f6));
  const auto [cos1, cos5] = plus_minus(fma(weight4, h4, base), factor(2 * w2.re),
                                       fma(factor(w6.re / (2 * w2.re)), f6, g2));
  const auto [cos2, cos6] = plus_minus(along.minus, weight4, across.plus);
  const auto [cos3, cos4] = plus_minus(along.plus, weight4, across.minus);

  // The odd bins give the sine sums.
  constexpr factor tan1(w1.im / w1.re), tan3(w3.im / w3.re), tan5(w5.im / w5.re);
  constexpr factor ratio15(w1.re / w5.re), ratio35(w3.re / w5.re), half53(w5.re / (2 * w3.re));
  constexpr factor turn53(s3 * w5.re / w3.re), weight3(2 * w3.re), weight5(2 * w5.re);
  const V g3 = fnma(tan3, f3, e3), h3 = fma(tan3, e3, f3);
  const auto g = plus_minus(fma(tan5, f5, e5), ratio15, fma(tan1, f1, e1));
  const auto h = plus_minus(fnma(tan5, e5, f5), ratio15, fnma(tan1, e1, f1));
  const auto [sin4, sin10] = plus_minus(fnma(half53, g.minus, g3), turn53, h.plus);
  const auto [sin2, sin6] = plus_minus(fnma(half53, h.minus, h3), turn53, g.plus);

  y.pair(12, cos1, weight5 * fma(ratio35, g3, g.minus));
  y.pair(5, cos5, weight5 * fma(ratio35, h3, h.minus));
  y.pair(2, cos2, weight3 * sin2);
  y.pair(6, cos6, weight3 * sin6);
  y.pair(10, cos3, weight3 * sin10);
  y.pair(4, cos4, weight3 * sin4);
}

}  // namespace qel::prim::kernels::chain_scheme
