// Walks over a contiguous array, a vector at a time. The body is called as `body(i, lanes)` with
// the position and with `simd::whole` or, at an edge, a mask: one text serves both.
#pragma once

#include "simd/simd.h"

namespace qel {

/// The elements begin <= i < end: blocks of `Unroll` vectors, single vectors, and a masked rest.
template <class T, int Unroll = 1, class Body>
QEL_INLINE void sweep(index begin, index end, Body body) {
  constexpr index lanes = simd::vec<T>::lanes;
  index i = begin;
  if constexpr (Unroll > 1) {
    for (; i + Unroll * lanes <= end; i += Unroll * lanes) {
      QEL_UNROLL for (int u = 0; u < Unroll; ++u) body(i + u * lanes, simd::whole{});
    }
  }
  for (; i + lanes <= end; i += lanes) body(i, simd::whole{});
  if (i < end) body(i, simd::first<T>(end - i));
}

/// A result of this many bytes would not stay in the cache anyway: stores past the cache serve it
/// better.
inline constexpr index streaming_bytes = 4 << 20;

/// How many elements lie between p and the next 64-byte boundary; 0 if none starts on one.
template <class T>
QEL_INLINE index elements_to_boundary(const T* p) {
  const auto bytes = -reinterpret_cast<std::uintptr_t>(p) % simd::vector_bytes;
  return bytes % sizeof(T) == 0 ? index(bytes / sizeof(T)) : 0;
}

/// The elements 0 <= i < n, after a masked first step that brings `steering` to a 64-byte boundary.
/// Not for sums, whose bits would then depend on an address.
template <int Unroll = 1, class T, class Body>
QEL_INLINE void sweep_aligned(const T* steering, index n, Body body) {
  const index head = min(n, elements_to_boundary(steering));
  if (head > 0) body(index{0}, simd::first<T>(head));
  sweep<T, Unroll>(head, n, body);
}

}  // namespace qel
