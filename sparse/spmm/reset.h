// The marker resets of the product passes: marker[indices[s] - shift] = value for s < n, in
// vector steps that load the indices and scatter the value.
//
// The steps change nothing but the speed; what follows is their scheme. A list that starts off
// the integers' alignment takes masked steps throughout, and a long list that starts on it peels
// to a 64-byte boundary first, so that its body loads whole lines.
#pragma once

#include <algorithm>
#include <cstdint>

#include "simd/gather.h"

namespace qel::sparse {

/// The scheme of a reset: `step` indices a body step (one or two vectors), masked steps only
/// below `masked_below` entries, and an alignment peel from `peel_from` entries on. 32-bit indices
/// peel in one masked step, 64-bit ones one at a time.
struct reset_scheme {
  int step;
  index masked_below;
  index peel_from;
};

/// A row of the result, which `c_columns` holds: the product's and the Gram products' marker.
template <class I>
inline constexpr reset_scheme row_reset = sizeof(I) == 4 ? reset_scheme{16, 0, 1105}
                                                         : reset_scheme{16, 16, 1457};
/// The columns of an intermediate row of the triple product.
template <class I>
inline constexpr reset_scheme list_reset = sizeof(I) == 4 ? reset_scheme{32, 0, 3681}
                                                          : reset_scheme{16, 16, 1329};

template <class I, reset_scheme Scheme>
void reset_marker(I* marker, const I* indices, index n, index shift, I value) {
  using V = simd::vec<I>;
  constexpr int lanes = V::lanes;
  const V shifts{I(shift)}, values{value};
  const auto masked = [&](index s) QEL_LAMBDA {
    for (; s < n; s += lanes) {
      const auto m = simd::up_to<I>(n - s);
      simd::scatter(marker, simd::load(indices + s, m) - shifts, values, m);
    }
  };
  const auto address = std::uintptr_t(indices);
  if (n < Scheme.masked_below || (n >= Scheme.peel_from && address % sizeof(I) != 0))
    return masked(0);
  index s = 0;
  if (n >= Scheme.peel_from) {
    const index peel = std::min(n, index((64 - address % 64) % 64 / sizeof(I)));
    if constexpr (lanes == 16) {
      const auto m = simd::up_to<I>(peel);
      simd::scatter(marker, simd::load(indices, m) - shifts, values, m);
    } else {
      for (; s < peel; ++s) marker[index(indices[s]) - shift] = value;
    }
    s = peel;
  }
  for (; s + Scheme.step <= n; s += Scheme.step)
    QEL_UNROLL for (int h = 0; h < Scheme.step; h += lanes)
        simd::scatter(marker, simd::load(indices + s + h) - shifts, values);
  masked(s);
}

}  // namespace qel::sparse
