// Which lanes of a vector a tree of sums still needs, level by level.
#pragma once

#include <array>

namespace qel::simd {

/// needed[k] has bit i set where lane i after k levels goes into lane 0 after the last, level k
/// combining lane i with lane i ^ Levels[k].
template <int Lanes, auto Levels>
inline constexpr auto needed_lanes = [] {
  constexpr int count = int{Levels.size()};
  std::array<unsigned, count + 1> needed{};
  needed[count] = 1;
  for (int k = count; k > 0; --k) {
    needed[k - 1] = needed[k];
    for (int i = 0; i < Lanes; ++i)
      if (needed[k] >> i & 1) needed[k - 1] |= 1u << (i ^ Levels[k - 1]);
  }
  return needed;
}();

}  // namespace qel::simd
