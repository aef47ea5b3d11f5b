// Sums over the lanes of a vector, each with a stated tree: the tree decides the last bits.
#pragma once

#include "arith/complex.h"

namespace qel {

struct plus {
  template <class V>
  QEL_INLINE V operator()(V a, V b) const {
    return a + b;
  }
};

/// Lanes i and i ^ Distance change places.
template <int Distance, class T>
QEL_INLINE simd::vec<T> partner(simd::vec<T> v) {
  return shuffle(v, [](int i) { return i ^ Distance; });
}

/// Combines lanes that lie the first distance apart, then the results at the second, and so on.
/// `fold<4, 1, 2>` is ((v0 + v4) + (v1 + v5)) + ((v2 + v6) + (v3 + v7)). Distances that the vector
/// does not have are passed over, so that one tree can be written for all types.
template <int... Distance, class T, class Combine = plus>
QEL_INLINE T fold(simd::vec<T> v, Combine combine = {}) {
  constexpr int lanes = simd::vec<T>::lanes;
  ((v = Distance < lanes ? combine(v, partner<Distance % lanes>(v)) : v), ...);
  return v[0];
}

/// The upper half onto the lower, again and again: ((v0 + v4) + (v2 + v6)) + ((v1 + v5) + ...).
template <class T, class Combine = plus>
QEL_INLINE T fold_halves(simd::vec<T> v, Combine combine = {}) {
  return fold<8, 4, 2, 1>(v, combine);
}

/// Neighbours first: ((v0 + v1) + (v2 + v3)) + ((v4 + v5) + ...).
template <class T, class Combine = plus>
QEL_INLINE T fold_neighbours(simd::vec<T> v, Combine combine = {}) {
  return fold<1, 2, 4, 8>(v, combine);
}

/// The usual sum over lanes. With p the two halves added, that is (p0 + p3) + (p1 + p2) for eight
/// lanes, and ((p0 + p6) + (p2 + p4)) + ((p1 + p7) + (p3 + p5)) for sixteen; `fold_halves` for
/// any other count.
template <class T>
QEL_INLINE T fold_crosswise(simd::vec<T> v) {
  constexpr int lanes = simd::vec<T>::lanes;
  if constexpr (lanes == 16) return fold<8, 6, 2, 1>(v);
  if constexpr (lanes == 8) return fold<4, 3, 1>(v);
  return fold_halves(v);
}

/// From left to right: ((v0 + v1) + v2) + ...
template <class T>
QEL_INLINE T fold_in_order(simd::vec<T> v) {
  T sum = v[0];
  QEL_UNROLL for (int i = 1; i < simd::vec<T>::lanes; ++i) sum += v[i];
  return sum;
}

}  // namespace qel
