// The tables of a family of codelets, whose `member<N, Way>` is the entry of a length.
#pragma once

#include <array>
#include <bit>

#include "prim/kernels/direction.h"
#include "simd/element.h"

namespace qel::prim::kernels {

/// Slot N - 1 holds length N, for N up to 16 and the powers of two up to `Family::longest`; the
/// other slots are null. Lengths 1 and 2 have one member for both directions.
template <class Family, direction Way, int N = 1>
constexpr void fill_codelet_table(auto& table) {
  table[N - 1] = Family::template member<N, (N <= 2 ? direction::forward : Way)>;
  if constexpr (N < Family::longest)
    fill_codelet_table<Family, Way, (N < 16 ? N + 1 : 2 * N)>(table);
}

template <class Family>
const auto& codelet_table(direction way) {
  static constexpr auto tables = [] {
    std::array<std::array<typename Family::entry, Family::longest>, 2> both{};
    fill_codelet_table<Family, direction::forward>(both[0]);
    fill_codelet_table<Family, direction::backward>(both[1]);
    return both;
  }();
  return tables[way == direction::backward];
}

template <class Family>
typename Family::entry find_codelet(index length, direction way) {
  if (length < 1 || length > Family::longest) return {};
  return codelet_table<Family>(way)[length - 1];
}

}  // namespace qel::prim::kernels
