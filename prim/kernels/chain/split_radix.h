// Powers of two in the chain scheme: the conjugate-pair split radix, on real sums.
//
// Y[k] = E[k] + w^k U[k] + w^-k L[k], where E transforms the even points, U the points 1, 5, 9, ...
// and L the points -1, 3, 7, ... A twiddle is cos (1 - i tan): the tangent enters at once, and the
// cosine in the fused step that joins the odd points to E.
#pragma once

#include "prim/kernels/point.h"

namespace qel::prim::kernels::chain_scheme {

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

/// The quarters of a length-N split radix, turned by their twiddles and combined into sums and
/// differences: all that the even half needs to finish the transform. Entry k of `c` and `s`
/// serves frequencies k and N / 4 - k.
template <class V, int N>
struct turned_quarters {
  both_signs<V> totals, last;
  points<both_signs<V>, N / 8> c, s;
};

template <int N, int Whole, class Input>
QEL_INLINE turned_quarters<point_of<Input>, N> turn_quarters(const Input& x, int start) {
  constexpr int step = Whole / N, eighth = N / 8;
  const auto upper = split_radix_sums<N / 4, Whole>(x, (start + step) % Whole);
  const auto lower = split_radix_sums<N / 4, Whole>(x, (start + Whole - step) % Whole);
  turned_quarters<point_of<Input>, N> turned{};
  turned.totals = plus_minus(upper.cos[0], lower.cos[0]);
  turned.last = plus_minus(upper.cos[eighth], lower.cos[eighth]);
  QEL_UNROLL for (int k = 1; k < eighth; ++k) {
    const factor tan(tangent_twiddles<N>[k].tan);
    turned.c[k] =
        plus_minus(fnma(tan, upper.sin[k], upper.cos[k]), fma(tan, lower.sin[k], lower.cos[k]));
    turned.s[k] =
        plus_minus(fma(tan, upper.cos[k], upper.sin[k]), fnma(tan, lower.cos[k], lower.sin[k]));
  }
  return turned;
}

/// Takes the results of the even half and joins each with the turned quarters at once, so that
/// the even half's sums are never all alive together.
template <int N, class V, class Outputs>
struct join_with_quarters {
  const turned_quarters<V, N>& odd;
  Outputs& y;

  QEL_INLINE void join(int k, factor cos, V odd_cos, V odd_sin, V even_cos, V even_sin) const {
    y.pair(k, fma(cos, odd_cos, even_cos), fma(cos, odd_sin, even_sin));
    y.pair(N / 2 - k, fnma(cos, odd_cos, even_cos), fms(cos, odd_sin, even_sin));
  }
  QEL_INLINE void lone(int k, V value) const {
    if (k == 0) {
      y.lone(0, value + odd.totals.plus);
      y.lone(N / 2, value - odd.totals.plus);
    } else {
      y.pair(N / 4, value, odd.totals.minus);
    }
  }
  QEL_INLINE void pair(int k, V cos, V sin) const {
    constexpr int quarter = N / 4, eighth = N / 8;
    if (k == eighth) {
      join(k, factor(sqrt_half), odd.last.plus, odd.last.minus, cos, sin);
    } else if (k < eighth) {
      join(k, factor(tangent_twiddles<N>[k].cos), odd.c[k].plus, odd.s[k].plus, cos, sin);
    } else {
      const int mirror = quarter - k;
      join(k, factor(tangent_twiddles<N>[mirror].cos), odd.s[mirror].minus, odd.c[mirror].minus,
           cos, sin);
    }
  }
};

/// From this length on, the quarters are turned first and the even half streams its results into
/// them: the sums of a whole length-N network do not fit the registers.
inline constexpr int streamed_split_radix = 64;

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
  } else if constexpr (N >= streamed_split_radix) {
    // Laundering `turned` through memory models fewer spills, but runs at half the speed.
    const auto turned = turn_quarters<N, Whole>(x, start);
    join_with_quarters<N, V, Outputs> join{turned, y};
    split_radix<N / 2, Whole>(x, start, join);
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

}  // namespace qel::prim::kernels::chain_scheme
