// The unscaled transform of N points in natural order, as straight-line code on any kind of point
// (see point.h). Real points have theirs in real_butterfly.h.
//
// Backward output k has the bits of forward output N - k, but for lengths 9 and 32 of the pair
// scheme, which conjugate their twiddles.
#pragma once

#include "prim/kernels/chain_scheme.h"
#include "prim/kernels/pair_scheme.h"

namespace qel::prim::kernels {

enum class scheme {
  pair,   ///< Lengths 1 to 16 and 32.
  chain,  ///< Lengths 1 to 16, 18, 25, 32 and 64, in fewer operations.
};

/// Reads each `x[j]` once, when it is needed, and calls `store(k, y)` as soon as an output is
/// ready, which keeps few values alive. No store comes before the last read.
template <int N, direction Way, scheme Scheme, class Input, class Store>
QEL_INLINE void butterfly(const Input& x, Store&& store) {
  if constexpr (Scheme == scheme::pair)
    pair_scheme::transform<N, Way>(x, store);
  else
    chain_scheme::transform<N>(x, outputs<N, Way, std::remove_reference_t<Store>>{store});
}

template <int N, direction Way, scheme Scheme, class V>
QEL_INLINE points<V, N> butterfly(const points<V, N>& x) {
  collector<V, N> y;
  butterfly<N, Way, Scheme>(x, y);
  return y.values;
}

}  // namespace qel::prim::kernels
