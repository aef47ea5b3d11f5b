// How the plans split a length.
#pragma once

#include "simd/simd.h"

namespace qel::dft::plans {

/// The first factor has a plain batched kernel; the others have a twiddled one, or are 1.
struct factorization {
  std::uint8_t first, second = 1, third = 1;

  constexpr index length() const { return first * second * third; }
};

/// Null unless the length is one of the 139 that the batched kernels serve.
const factorization* find_factorization(index length);

/// The largest divisor of n that is not above its square root.
inline index divisor_near_root(index n) {
  index divisor = index(sqrt(double(n)));
  while (n % divisor != 0) --divisor;
  return divisor;
}

}  // namespace qel::dft::plans
