// The pair scheme: plain cosines and sines on the sums and differences of pairs of points, and
// explicit twiddles between the stages.
#pragma once

#include <bit>
#include <numeric>

#include "prim/kernels/point.h"
#include "simd/pinned.h"

namespace qel::prim::kernels {

// How the points enter the first stage: in pairs, and for an odd length the first one alone.

struct unscaled {
  template <class V>
  QEL_INLINE both_signs<V> pair(V a, V b) const {
    return plus_minus(a, b);
  }
  template <class V>
  QEL_INLINE V lone(V a) const {
    return a;
  }
  template <class V>
  QEL_INLINE V lone_plus(V a, V entered) const {
    return a + entered;
  }
};

/// Scales the rounded sums and differences.
struct scaled_sums {
  factor scale;

  template <class V>
  QEL_INLINE both_signs<V> pair(V a, V b) const {
    return {scale * (a + b), scale * (a - b)};
  }
  template <class V>
  QEL_INLINE V lone(V a) const {
    return scale * a;
  }
  template <class V>
  QEL_INLINE V lone_plus(V a, V entered) const {
    return fma(scale, a, entered);
  }
};

/// Scales the terms, which takes one operation less for each pair.
struct scaled_terms : scaled_sums {
  template <class V>
  QEL_INLINE both_signs<V> pair(V a, V b) const {
    const V scaled_b = scale * b;
    return {fma(scale, a, scaled_b), fms(scale, a, scaled_b)};
  }
};

namespace pair_scheme {

/// The terms First <= j <= Last of the sums of output k, as fused chains. Entry j of `pairs` holds
/// x[j] +- x[N - j].
template <int N, int First, int Last, class Pairs, class V>
QEL_INLINE V add_cosine_terms(V sum, const Pairs& pairs, int k) {
  QEL_UNROLL for (int j = First; j <= Last; ++j) sum =
      fma(factor(unit_roots<N>[j * k % N].cos), pairs[j].plus, sum);
  return sum;
}
template <int N, int First, int Last, class Pairs>
QEL_INLINE auto sine_terms(const Pairs& pairs, int k) {
  constexpr int rounded = min(First + 1, Last);
  auto sum = factor(unit_roots<N>[rounded * k % N].sin) * pairs[rounded].minus;
  QEL_UNROLL for (int j = First; j <= Last; ++j) if (j != rounded) sum =
      fma(factor(unit_roots<N>[j * k % N].sin), pairs[j].minus, sum);
  return sum;
}

template <int N, class V, class Outputs, class Entry>
QEL_INLINE void odd_length(const points<V, N>& x, Outputs& y, Entry entry) {
  constexpr int half = N / 2;
  points<both_signs<V>, half + 1> pairs;
  QEL_UNROLL for (int j = 1; j <= half; ++j) pairs[j] = entry.pair(x[j], x[N - j]);
  const V first = entry.lone(x[0]);

  if constexpr (N == 13) {  // Chains of six would be slow: every sum is taken in halves.
    y.lone(0, ((first + pairs[1].plus) + (pairs[2].plus + pairs[3].plus)) +
                  ((pairs[4].plus + pairs[5].plus) + pairs[6].plus));
    QEL_UNROLL for (int k = 1; k <= half; ++k) {
      const V fourth = factor(unit_roots<N>[4 * k % N].cos) * pairs[4].plus;
      y.pair(
          k,
          add_cosine_terms<N, 1, 3>(first, pairs, k) + add_cosine_terms<N, 5, 6>(fourth, pairs, k),
          sine_terms<N, 1, 3>(pairs, k) + sine_terms<N, 4, 6>(pairs, k));
    }
  } else {
    V total = entry.lone_plus(x[0], pairs[1].plus);
    QEL_UNROLL for (int j = 2; j <= half; ++j) total += pairs[j].plus;
    y.lone(0, total);
    QEL_UNROLL for (int k = 1; k <= half; ++k)
        y.pair(k, add_cosine_terms<N, 1, half>(first, pairs, k), sine_terms<N, 1, half>(pairs, k));
  }
}

/// (a + b) and (a - b) over the square root of 2.
template <class V>
QEL_INLINE both_signs<V> eighth_turn(V a, V b) {
  return scaled_terms{{factor(sqrt_half)}}.pair(a, b);
}

/// The odd outputs of a power of two, from the differences d[j] = x[j] - x[j + N / 2].
template <int N, int Spacing, class V, class Outputs>
QEL_INLINE void odd_outputs(const points<V, N / 2>& d, Outputs& y) {
  if constexpr (N == 2) {
    y.lone(Spacing, d[0]);
  } else if constexpr (N == 4) {
    y.pair(Spacing, d[0], d[1]);
  } else if constexpr (N == 8) {
    const auto turned = eighth_turn(d[1], d[3]);
    y.pair(Spacing, d[0] + turned.minus, d[2] + turned.plus);
    y.pair(3 * Spacing, d[0] - turned.minus, turned.plus - d[2]);
  } else {
    static_assert(N == 16 && Spacing == 1);
    constexpr factor cos(cos_pi(1, 8)), sin(sin_pi(1, 8));
    const auto turned = eighth_turn(d[2], d[6]);
    const auto even_cos = plus_minus(d[0], turned.minus), even_sin = plus_minus(d[4], turned.plus);
    const auto g = plus_minus(fms(cos, d[1], sin * d[5]), fms(sin, d[3], cos * d[7]));
    const auto h = plus_minus(fma(cos, d[5], sin * d[1]), fma(sin, d[7], cos * d[3]));
    y.pair(1, even_cos.plus + g.plus, h.plus + even_sin.plus);
    y.pair(7, even_cos.plus - g.plus, h.plus - even_sin.plus);
    y.pair(3, even_cos.minus + h.minus, g.minus - even_sin.minus);
    y.pair(5, even_cos.minus - h.minus, g.minus + even_sin.minus);
  }
}

/// Whether a length is made in one piece, as real sums, and not in two stages.
constexpr bool is_one_piece(int n) {
  return n <= 16 && (std::has_single_bit(unsigned(n)) || (n % 2 == 1 && n != 9 && n != 15));
}

/// The even outputs of a power of two are the transform of half the length, at twice the spacing.
template <int N, int Spacing = 1, class V, class Outputs, class Entry = unscaled>
QEL_INLINE void in_one_piece(const points<V, N>& x, Outputs& y, Entry entry = {}) {
  if constexpr (N == 1) {
    y.lone(0, entry.lone(x[0]));
  } else if constexpr (N % 2 == 1) {
    odd_length<N>(x, y, entry);
  } else {
    points<V, N / 2> sums, differences;
    QEL_UNROLL for (int j = 0; j < N / 2; ++j) {
      const auto pair = entry.pair(x[j], x[j + N / 2]);
      sums[j] = pair.plus, differences[j] = pair.minus;
    }
    in_one_piece<N / 2, 2 * Spacing>(sums, y);
    odd_outputs<N, Spacing>(differences, y);
  }
}

/// A length as `Second` groups of `First` points, and then `First` columns across the groups.
/// Coprime factors take the prime-factor maps, which need no twiddles.
template <int First, int Second>
struct stages {
  static constexpr int first = First, second = Second, length = First * Second;
  static constexpr bool coprime = std::gcd(First, Second) == 1;

  static QEL_INLINE constexpr int input(int group, int j) {
    return (Second * j + (coprime ? First : 1) * group) % length;
  }
  static QEL_INLINE constexpr int twiddle(int group, int column) {
    return coprime ? 0 : group * column;
  }
  static QEL_INLINE constexpr int output(int column, int k) {
    return coprime ? (unit * column + (length + 1 - unit) * k) % length : column + First * k;
  }

 private:
  /// 1 modulo `First` and 0 modulo `Second`.
  static constexpr int unit = [] {
    int multiple = 0;
    while (coprime && multiple % First != 1) multiple += Second;
    return multiple;
  }();
};

constexpr int first_factor(int n) {
  for (const int prime : {7, 5, 3})
    if (n % prime == 0) return prime;
  return n < 16 ? 2 : 4;
}

template <int N>
using stages_of = stages<first_factor(N), N / first_factor(N)>;

/// Whether a length has twiddles between its stages, and so a twiddle order that counts.
template <int N>
inline constexpr bool has_twiddles = !is_one_piece(N) && !stages_of<N>::coprime;

template <int N, direction Way, twiddle_order Order = root_leads, class Input, class Store,
          class Entry = unscaled>
QEL_INLINE void transform(const Input& x, Store& store, Entry entry = {});

template <int N, direction Way, class V, class Entry = unscaled>
QEL_INLINE points<V, N> transformed(const points<V, N>& x, Entry entry = {}) {
  collector<V, N> y;
  transform<N, Way>(x, y, entry);
  return y.values;
}

/// Whether a length's points and the values in flight outgrow the 32 vector registers: then each
/// twiddle is read from memory where it is used, and not held in a register for the next group.
template <class Stages, class V>
inline constexpr bool crowded =
    Stages::length == 32 && std::is_same_v<V, interleaved<simd::slot_t<V>>>;

/// The cosines, and the factors (-t, t) of i t, of the twiddles of `rotate`.
template <int N, direction Way, class R>
struct stored_twiddles {
  R cos[N];
  complex<R> across[N];
};
template <int N, direction Way, class R>
inline constexpr auto stored_twiddles_of = [] {
  stored_twiddles<N, Way, R> table{};
  for (int e = 0; e < N; ++e) {
    const double t = Way == direction::forward ? -unit_roots<N>[e].sin : unit_roots<N>[e].sin;
    table.cos[e] = R(unit_roots<N>[e].cos), table.across[e] = {R(-t), R(t)};
  }
  return table;
}();

/// `rotate`, with the same bits, on constants that the compiler cannot keep in registers.
template <int N, direction Way, class R>
QEL_INLINE interleaved<R> rotate_from_memory(interleaved<R> z, int e) {
  if (e == 0) return z;
  const auto& table = *simd::unrelated(&stored_twiddles_of<N, Way, R>);
  const interleaved<R> across = simd::broadcast(table.across[e]) * swap_parts(z);
  return 4 * e == N ? across : fma(interleaved<R>(table.cos[e]), z, across);
}

/// Group number `group` after the first stage and its twiddles.
template <class Stages, direction Way, twiddle_order Order = root_leads, class Input, class Entry>
QEL_INLINE auto first_stage(const Input& x, int group, Entry entry) {
  using V = point_of<Input>;
  points<V, Stages::first> z;
  QEL_UNROLL for (int j = 0; j < Stages::first; ++j) z[j] = x[Stages::input(group, j)];
  z = transformed<Stages::first, Way>(z, entry);
  QEL_UNROLL for (int k = 1; k < Stages::first; ++k) {
    if constexpr (crowded<Stages, V>) {
      static_assert(Order.in(Way) == lead::first);
      z[k] =
          rotate_from_memory<Stages::length, Way, simd::slot_t<V>>(z[k], Stages::twiddle(group, k));
    } else {
      z[k] = rotate<Stages::length, Way, Order>(z[k], Stages::twiddle(group, k));
    }
  }
  return z;
}

template <class Stages, direction Way, twiddle_order Order = root_leads, class Input, class Store,
          class Entry = unscaled>
QEL_INLINE void in_stages(const Input& x, Store& store, Entry entry = {}) {
  points<points<point_of<Input>, Stages::second>, Stages::first> columns;
  QEL_UNROLL for (int group = 0; group < Stages::second; ++group) {
    const auto z = first_stage<Stages, Way, Order>(x, group, entry);
    QEL_UNROLL for (int column = 0; column < Stages::first; ++column) columns[column][group] =
        z[column];
  }
  QEL_UNROLL for (int column = 0; column < Stages::first; ++column) {
    const auto y = transformed<Stages::second, Way>(columns[column]);
    QEL_UNROLL for (int k = 0; k < Stages::second; ++k) store(Stages::output(column, k), y[k]);
  }
}

template <int N, direction Way, twiddle_order Order, class Input, class Store, class Entry>
QEL_INLINE void transform(const Input& x, Store& store, Entry entry) {
  if constexpr (is_one_piece(N)) {
    const outputs<N, Way, Store> y{store};
    in_one_piece<N>(fetch<N>(x), y, entry);
  } else {
    in_stages<stages_of<N>, Way, Order>(x, store, entry);
  }
}

}  // namespace pair_scheme
}  // namespace qel::prim::kernels
