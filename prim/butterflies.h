// The butterflies of prim/kernels, as the engine's passes call them: with input k from `load(k)`
// and output k to `store(k, y)`. Every load comes before the first store.
#pragma once

#include "prim/kernels/butterfly.h"
#include "prim/kernels/real_butterfly.h"

namespace qel::prim {

using kernels::direction, kernels::scheme;

template <class Load>
struct computed_points {
  Load load;
  QEL_INLINE auto operator[](int k) const { return load(k); }
};

template <int Radix, direction Way, scheme Scheme = scheme::chain, class Load, class Store>
QEL_INLINE void butterfly(Load load, Store store) {
  kernels::butterfly<Radix, Way, Scheme>(computed_points<Load>{load}, store);
}

/// Outputs k and n - k of an odd length, from the sums with the real parts of the forward roots
/// and with their imaginary parts.
template <direction Way, class V>
QEL_INLINE std::array<V, 2> mirror_outputs(V with_re, V with_im) {
  const auto y = kernels::plus_minus_i(with_re, with_im);
  return Way == direction::forward ? std::array{y.plus, y.minus} : std::array{y.minus, y.plus};
}

}  // namespace qel::prim
