// Writes a length as a product of radices.
#pragma once

#include <array>
#include <optional>

#include "simd/element.h"

namespace qel::prim {

inline constexpr int max_stages = 20;

/// Trial division gives up at a prime factor above this.
inline constexpr int max_radix = 75;

/// At least two radices: the outermost stage first, the first pass last.
struct factors {
  std::array<int, max_stages> radix{};
  int count = 0;

  void append(index factor) { radix[count++] = int(factor); }
};

/// The tuned factorization of n, if it is one of the 73 lengths that have one.
std::optional<factors> preferred_factors(index n, bool single);

/// A 2 if one is left over, the 4s, and then the odd primes in rising order. Users see this order
/// in a scrambled spectrum. n is no power of two.
std::optional<factors> trial_division(index n);

}  // namespace qel::prim
