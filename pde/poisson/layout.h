// The layout a box commit writes into ints[15..28]: 1-based first and last positions, in reals, of
// the spectra and of the embedded transforms' tables; and how a solve holds on to it.
#pragma once

#include <cstdint>

#include "pde/poisson/parameters.h"

namespace qel::pde {

/// The layout slots of a commit, and the value it writes into each of them. The values are reckoned
/// in wrapping arithmetic, so that no count read back from ints overflows them.
class box_layout {
 public:
  static constexpr int first_slot = 15, last_slot = 28;

  void set(int slot, std::uint64_t value) {
    at_[slot - first_slot] = index(value);
    written_ |= 1u << (slot - first_slot);
  }
  std::uint64_t operator[](int slot) const { return std::uint64_t(at_[slot - first_slot]); }
  bool writes(int slot) const { return (written_ >> (slot - first_slot)) & 1u; }
  void write(index* ints) const {
    for (int k = first_slot; k <= last_slot; ++k)
      if (writes(k)) ints[k] = at_[k - first_slot];
  }

 private:
  index at_[last_slot - first_slot + 1] = {};
  std::uint32_t written_ = 0;
};

/// 2-D: the x spectrum from 6, then the x tables; PP keeps ny + 2 positions [17..18] between them,
/// and the tables of its second transform at [25..26].
inline box_layout layout_2d(index nx, index ny, bool periodic_x) {
  const std::uint64_t n = std::uint64_t(nx), m = std::uint64_t(ny);
  box_layout l;
  l.set(15, 6);
  if (!periodic_x) {
    l.set(16, n + 6), l.set(19, n + 7), l.set(20, l[19] + n / 2 * 3 + n % 2 * 3 / 2);
    return l;
  }
  const std::uint64_t quarter = n / 4 * 3 + n % 4 * 3 / 4;  // 3n/4, truncated
  l.set(16, n + 7), l.set(17, n + 8), l.set(18, n + m + 9);
  l.set(19, n + m + 10), l.set(20, l[19] + quarter);
  l.set(25, l[20] + 1), l.set(26, l[25] + quarter);
  return l;
}

/// 3-D: the spectra of the two transformed directions of a and b intervals from 6, then the tables
/// of the first (at [19], a PP pair's second transform at [25]) and of the second (at [21], [27]).
inline box_layout layout_3d(index a, index b, bool a_periodic, bool b_periodic) {
  const std::uint64_t n = std::uint64_t(a), m = std::uint64_t(b);
  box_layout l;
  l.set(15, 6), l.set(16, n + 6), l.set(17, n + 7), l.set(18, n + m + 7);
  // The tables of a direction of k intervals from `from`; the last position written.
  const auto tables = [&l](int slot, std::uint64_t k, std::uint64_t from, bool periodic) {
    l.set(slot, from);
    if (!periodic) {
      l.set(slot + 1, from + k / 2 * 3 + k % 2 * 3 / 2 + 1);
      return l[slot + 1];
    }
    const std::uint64_t quarter = k / 4 * 3 + k % 4 * 3 / 4;
    l.set(slot + 1, from + quarter);
    l.set(slot + 6, l[slot + 1] + 1);
    l.set(slot + 7, l[slot + 6] + quarter);
    return l[slot + 7];
  };
  const std::uint64_t first_last = tables(19, n, n + m + 8, a_periodic);
  if (!a_periodic) l.set(25, first_last), l.set(26, first_last);
  tables(21, m, first_last + 1, b_periodic);
  return l;
}

/// For the length of a solve, the layout slots hold what the commit wrote for the counts and pairs
/// in ints: a slot the caller changed since could name areas past the end of reals, and nothing
/// tells whether they lie inside it. The caller's values are put back at the end.
class committed_layout {
 public:
  committed_layout(index* ints, const box_layout& layout) : ints_(ints), layout_(layout) {
    for (int k = box_layout::first_slot; k <= box_layout::last_slot; ++k)
      kept_[k - box_layout::first_slot] = ints[k];
    layout.write(ints);
  }
  ~committed_layout() {
    for (int k = box_layout::first_slot; k <= box_layout::last_slot; ++k)
      if (layout_.writes(k)) ints_[k] = kept_[k - box_layout::first_slot];
  }
  committed_layout(const committed_layout&) = delete;
  committed_layout& operator=(const committed_layout&) = delete;

 private:
  index* ints_;
  box_layout layout_;
  index kept_[box_layout::last_slot - box_layout::first_slot + 1];
};

}  // namespace qel::pde
