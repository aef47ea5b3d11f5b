// Index ranges, and the split of work among threads.
#pragma once

#include <algorithm>
#include <bit>

#include "simd/element.h"

namespace qel {

// For n >= 0 and unit > 0.
constexpr index ceil_div(index n, index unit) { return (n + unit - 1) / unit; }
constexpr index round_up(index n, index unit) { return ceil_div(n, unit) * unit; }
constexpr index round_down(index n, index unit) { return n / unit * unit; }

/// Whether n, taken as unsigned, has a single bit set.
constexpr bool is_power_of_two(index n) { return std::has_single_bit(std::uint64_t(n)); }
/// The least power of two that is n or more, for n >= 0.
constexpr index power_of_two_from(index n) { return index(std::bit_ceil(std::uint64_t(n))); }

/// The indices begin <= i < end.
struct range {
  index begin, end;

  constexpr index size() const { return end - begin; }
  constexpr bool empty() const { return end <= begin; }
  constexpr bool contains(index i) const { return begin <= i && i < end; }
};

/// Share number `part` of n items among `parts`; the first n mod parts shares are one longer.
constexpr range balanced_share(index n, index parts, index part) {
  const index base = n / parts, longer = n % parts;
  const index begin = part * base + std::min(part, longer);
  return {begin, begin + base + (part < longer)};
}

/// The same in whole blocks of `block` items, of which the last may be short: the shares' numbers
/// of blocks differ by one at most, and every share begins at a multiple of `block`.
constexpr range balanced_block_share(index n, index block, index parts, index part) {
  const range blocks = balanced_share(ceil_div(n, block), parts, part);
  return {std::min(blocks.begin * block, n), std::min(blocks.end * block, n)};
}

}  // namespace qel
