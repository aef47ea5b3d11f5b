// Powers of two in the chain scheme: the conjugate-pair split radix, on real sums.
//
// Y[k] = E[k] + w^k U[k] + w^-k L[k], where E transforms the even points, U the points 1, 5, 9, ...
// and L the points -1, 3, 7, ... A twiddle is cos (1 - i tan): the tangent enters at once, and the
// cosine in the fused step that joins the odd points to E.
#pragma once

#include "dft/kernels/point.h"

namespace qel::dft::chain_scheme {

template <int N>
consteval auto make_tangent_twiddles() {
  struct twiddle {
    double cos, tan;
  };
  std::array<twiddle, N / 8 + 1> twiddles{};
  for (int k = 0; k <= N / 8; ++k)
    twiddles[k] = {double(cos_pi(2 * k, N)), double(tan_pi(2 * k, N))};
  return twiddles;
}

template <int N>
inline constexpr auto tangent_twiddles = make_tangent_twiddles<N>();

/// Takes results as `outputs` does, but keeps them as they are. sin[0] is not used.
template <class V, int N>
struct real_sums {
  points<V, N / 2 + 1> cos;
  points<V, (N + 1) / 2> sin;

  QEL_INLINE void lone(int k, V value) { cos[k] = value; }
  QEL_INLINE void pair(int k, V cosines, V sines) { cos[k] = cosines, sin[k] = sines; }
};

template <int N, int Whole, class Input, class Outputs>
QEL_INLINE void split_radix(const Input& x, int start, Outputs& y);

template <int N, int Whole, class Input>
QEL_INLINE real_sums<point_of<Input>, N> split_radix_sums(const Input& x, int start) {
  real_sums<point_of<Input>, N> y{};
  split_radix<N, Whole>(x, start, y);
  return y;
}

/// The transform of N evenly spaced points from `start` on, in a cycle of `Whole` points.
template <int N, int Whole, class Input, class Outputs>
QEL_INLINE void split_radix(const Input& x, int start, Outputs& y) {
  using V = point_of<Input>;
  constexpr int step = Whole / N, quarter = N / 4, eighth = N / 8;
  if constexpr (N == 1) {
    y.lone(0, x[start]);
  } else if constexpr (N == 2) {
    const auto pair = plus_minus(x[start], x[(start + step) % Whole]);
    y.lone(0, pair.plus), y.lone(1, pair.minus);
  } else {
    const auto even = split_radix_sums<N / 2, Whole>(x, start);
    const auto upper = split_radix_sums<quarter, Whole>(x, (start + step) % Whole);
    const auto lower = split_radix_sums<quarter, Whole>(x, (start + Whole - step) % Whole);
    const auto join = [&](int k, factor cos, V odd_cos, V odd_sin) QEL_LAMBDA {
      y.pair(k, fma(cos, odd_cos, even.cos[k]), fma(cos, odd_sin, even.sin[k]));
      y.pair(N / 2 - k, fnma(cos, odd_cos, even.cos[k]), fms(cos, odd_sin, even.sin[k]));
    };

    const auto totals = plus_minus(upper.cos[0], lower.cos[0]);
    y.lone(0, even.cos[0] + totals.plus);
    y.lone(N / 2, even.cos[0] - totals.plus);
    y.pair(quarter, even.cos[quarter], totals.minus);
    if constexpr (N >= 8) {
      const auto last = plus_minus(upper.cos[eighth], lower.cos[eighth]);
      join(eighth, factor(sqrt_half), last.plus, last.minus);
    }
    QEL_UNROLL for (int k = 1; k < eighth; ++k) {
      const factor cos(tangent_twiddles<N>[k].cos), tan(tangent_twiddles<N>[k].tan);
      const auto c =
          plus_minus(fnma(tan, upper.sin[k], upper.cos[k]), fma(tan, lower.sin[k], lower.cos[k]));
      const auto s =
          plus_minus(fma(tan, upper.cos[k], upper.sin[k]), fnma(tan, lower.cos[k], lower.sin[k]));
      join(k, cos, c.plus, s.plus);
      join(quarter - k, cos, s.minus, c.minus);
    }
  }
}

}  // namespace qel::dft::chain_scheme
