// How many columns of its source a transposition reads side by side.
#pragma once

#include "simd/simd.h"

namespace qel::trans {

struct band {
  index width;
  /// The source's columns all fall into the same cache sets, so each piece of them must be used up
  /// as soon as it is loaded. Only for single precision.
  bool staged = false;
};

/// The band whose source and target pages fit the address translation buffer together.
template <class T>
band band_by_pages(index source_ld, index target_ld) {
  constexpr std::uint64_t page = 4096, pages = 62, alias_period = 32768;
  constexpr std::uint64_t lanes = simd::vec<T>::lanes, cache_ways = 8;
  constexpr bool can_stage = std::is_same_v<T, float>;

  const std::uint64_t stride = max(source_ld * sizeof(T), sizeof(T));
  const std::uint64_t per_page = 1 + (page - 1) / stride;
  std::uint64_t width = per_page * (target_ld * sizeof(T) <= page ? lanes : pages - lanes);
  if (width > 8) width -= width % 8;

  const std::uint64_t drift = stride * per_page % alias_period / 8;
  const bool aliased = drift == 0 || (can_stage && (drift == 4 || drift == 60));
  if (!aliased || width <= cache_ways * per_page) return {index(width)};
  if (can_stage && per_page == 1) return {index(width), true};
  return {index(cache_ways * per_page)};
}

}  // namespace qel::trans
