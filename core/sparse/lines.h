// Sorting the entries of a compressed matrix into lines, on which its transposes are built.
#pragma once

#include <algorithm>
#include <numeric>

#include "simd/element.h"

namespace qel::core {

/// A stable counting sort of entries into lines. `for_each(visit)` calls `visit(line, other,
/// position)` for every entry, with both indices from 0; `move(from, to)` moves an entry's value.
template <class I>
void sort_into_lines(index lines, I base, I* starts, I* indices, auto for_each, auto move) {
  I* next = starts + 1;
  std::fill_n(starts, lines + 1, 0);
  for_each([&](index line, index, index) { ++next[line]; });
  std::exclusive_scan(next, next + lines, next, base);
  for_each([&](index line, index other, index position) {
    const index to = next[line]++ - base;
    indices[to] = I(other + base);
    move(position, to);
  });
  starts[0] = base;
}

}  // namespace qel::core
