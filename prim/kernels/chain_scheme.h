// The chain scheme: networks of real coefficients, written as ratios or tangents so that nearly
// every product is fused, with i applied once to each pair of outputs (k, N - k).
//
// A network hands its results to an `outputs`, so the same text serves both directions.
#pragma once

#include "prim/kernels/chain/nine.h"
#include "prim/kernels/chain/primes.h"
#include "prim/kernels/chain/split_radix.h"
#include "prim/kernels/chain/three_and_five.h"
#include "prim/kernels/chain/twenty_five.h"

namespace qel::prim::kernels::chain_scheme {

/// Output k of one half of a length 2 Odd is output `step` k + `offset` of the whole.
template <int Odd, class Outputs>
struct every_other {
  const Outputs& whole;
  int step, offset;

  template <class V>
  QEL_INLINE void lone(int, V value) const {
    whole.lone(offset, value);
  }
  template <class V>
  QEL_INLINE void pair(int k, V cos, V sin) const {
    whole.pair((step * k + offset) % (2 * Odd), cos, sin);
  }
};

template <int N, class Input, class Outputs>
QEL_INLINE void transform(const Input& x, const Outputs& y);

/// Prime factors 2 x Odd. Of the two index maps, one goes in steps of 2 and one of Odd + 1.
template <int Odd, class Input, class Outputs>
QEL_INLINE void twice_odd(const Input& x, const Outputs& y) {
  constexpr int in_step = Odd == 9 ? Odd + 1 : 2, out_step = Odd == 9 ? 2 : Odd + 1;
  points<point_of<Input>, Odd> sums, differences;
  QEL_UNROLL for (int j = 0; j < Odd; ++j) {
    const auto pair = plus_minus(x[in_step * j % (2 * Odd)], x[(in_step * j + Odd) % (2 * Odd)]);
    sums[j] = pair.plus, differences[j] = pair.minus;
  }
  const every_other<Odd, Outputs> even{y, out_step, 0}, odd{y, out_step, Odd};
  if constexpr (Odd == 9) {
    const auto even_triples = triples_within_18(sums, even);
    const auto odd_triples = triples_within_18(differences, odd);
    length_9_within_18<half_of_18::sums>(even_triples, even);
    length_9_within_18<half_of_18::differences>(odd_triples, odd);
  } else {
    transform<Odd>(sums, even);
    transform<Odd>(differences, odd);
  }
}

template <int N, class Input, class Outputs>
QEL_INLINE void transform(const Input& x, const Outputs& y) {
  if constexpr (std::has_single_bit(unsigned(N)))
    split_radix<N, N>(x, 0, y);
  else if constexpr (N % 4 == 2)
    twice_odd<N / 2>(x, y);
  else if constexpr (N == 3)
    length_3(x[0], x[1], x[2], y);
  else if constexpr (N == 5)
    finish_five(five_points(x[0], x[1], x[2], x[3], x[4]), y);
  else if constexpr (N == 7 || N == 11)
    nested_ratios<N>(fetch<N>(x), y);
  else if constexpr (N == 9)
    length_9(fetch<N>(x), y);
  else if constexpr (N == 12)
    length_12(fetch<N>(x), y);
  else if constexpr (N == 13)
    length_13(fetch<N>(x), y);
  else if constexpr (N == 15)
    length_15(fetch<N>(x), y);
  else {
    static_assert(N == 25);
    length_25(x, y);
  }
}

}  // namespace qel::prim::kernels::chain_scheme
