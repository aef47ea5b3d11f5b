// Sums over lanes, each with a stated tree: the tree decides the last bits.
//
// A tree is the list of its levels' distances: lanes that lie the first distance apart are
// combined, then the results at the second, and so on, lane i taking lane i ^ distance as its
// right operand. `fold<4, 1, 2>` is ((v0 + v4) + (v1 + v5)) + ((v2 + v6) + (v3 + v7)). Distances
// that the lanes do not reach are passed over, so that one tree can be written for all counts.
//
// The lanes may be those of a vector, or values held one after the other: scalars, or vectors
// that are folded lane by lane (`fold_values`). Both take a tree by the same list.
#pragma once

#include <array>
#include <bit>
#include <utility>

#include "arith/complex.h"
#include "simd/tree_lanes.h"

namespace qel {

struct plus {
  template <class V>
  QEL_INLINE V operator()(V a, V b) const {
    return a + b;
  }
};

template <int... Distance>
struct tree {};

/// The usual tree of real lanes. With p the two halves added, that is (p0 + p3) + (p1 + p2) for
/// eight lanes, and ((p0 + p6) + (p2 + p4)) + ((p1 + p7) + (p3 + p5)) for sixteen; that of the
/// halves, ((v0 + v4) + (v2 + v6)) + ((v1 + v5) + (v3 + v7)), for any other count.
template <int Lanes>
using crosswise_tree =
    std::conditional_t<Lanes == 16, tree<8, 6, 2, 1>,
                       std::conditional_t<Lanes == 8, tree<4, 3, 1>, tree<8, 4, 2, 1>>>;

/// The tree of a row's lanes: the halves for complex values, crosswise for real ones.
template <class T, int Lanes>
using row_tree = std::conditional_t<is_complex<T>, tree<8, 4, 2, 1>, crosswise_tree<Lanes>>;

/// Lanes i and i ^ Distance change places.
template <int Distance, class T>
QEL_INLINE simd::vec<T> partner(simd::vec<T> v) {
  return shuffle(v, [](int i) { return i ^ Distance; });
}

namespace detail {

/// The distances of a tree that `Lanes` values reach.
template <int Lanes, int... Distance>
inline constexpr auto levels_within = [] {
  std::array<int, (0 + ... + int{Distance < Lanes})> kept{};
  int n = 0;
  ((Distance < Lanes ? void(kept[n++] = Distance) : void()), ...);
  return kept;
}();

}  // namespace detail

template <int... Distance, class T, class Combine = plus>
QEL_INLINE T fold_by(tree<Distance...>, simd::vec<T> v, Combine combine = {}) {
  constexpr int lanes = simd::vec<T>::lanes;
  if constexpr (std::is_same_v<Combine, plus> && std::is_floating_point_v<real_t<T>>) {
    constexpr auto levels = detail::levels_within<lanes, Distance...>;
    return simd::sum_levels<levels>(v);
  } else {
    ((v = Distance < lanes ? combine(v, partner<Distance % lanes>(v)) : v), ...);
    return v[0];
  }
}

namespace detail {

/// One level, formed only where it is needed. Where a level forms the first lanes from as many
/// that lie side by side beyond them (i ^ Distance = i + Distance), as the first level usually
/// does, it is a plain loop, which the compiler makes one vector operation.
template <int Distance, unsigned Needed, class T, std::size_t Lanes, class Combine>
QEL_INLINE void fold_level(std::array<T, Lanes>& v, Combine combine) {
  constexpr int first = std::countr_one(Needed);
  if constexpr (Needed == (1u << first) - 1 && Distance % std::bit_ceil(unsigned(first)) == 0) {
    QEL_UNROLL for (int i = 0; i < first; ++i) v[i] = combine(v[i], v[i + Distance]);
  } else {
    std::array<T, Lanes> next = v;
    QEL_UNROLL for (int i = 0; i < int{Lanes}; ++i) if (Needed >> i & 1) next[i] =
        combine(v[i], v[i ^ Distance]);
    v = next;
  }
}

}  // namespace detail

/// The tree over `Lanes` values held one after the other.
template <int Lanes, int... Distance, class T, class Combine = plus>
QEL_INLINE T fold_by(tree<Distance...>, const T* lane, Combine combine = {}) {
  constexpr auto levels = detail::levels_within<Lanes, Distance...>;
  constexpr auto needed = simd::needed_lanes<Lanes, levels>;
  std::array<T, Lanes> v;
  QEL_UNROLL for (int i = 0; i < Lanes; ++i) v[i] = lane[i];
  [&]<std::size_t... Level>(std::index_sequence<Level...>) QEL_LAMBDA {
    (detail::fold_level<levels[Level], needed[Level + 1]>(v, combine), ...);
  }
  (std::make_index_sequence<levels.size()>{});
  return v[0];
}

template <int... Distance, class T, class Combine = plus>
QEL_INLINE T fold(simd::vec<T> v, Combine combine = {}) {
  return fold_by(tree<Distance...>{}, v, combine);
}

/// `fold` over `Lanes` values held one after the other.
template <int Lanes, int... Distance, class T, class Combine = plus>
QEL_INLINE T fold_values(const T* lane, Combine combine = {}) {
  return fold_by<Lanes>(tree<Distance...>{}, lane, combine);
}

/// ((v0 + v4) + (v2 + v6)) + ((v1 + v5) + (v3 + v7)), and so on for more lanes.
template <class T, class Combine = plus>
QEL_INLINE T fold_halves(simd::vec<T> v, Combine combine = {}) {
  return fold_by(tree<8, 4, 2, 1>{}, v, combine);
}

template <class T>
QEL_INLINE T fold_crosswise(simd::vec<T> v) {
  return fold_by(crosswise_tree<simd::vec<T>::lanes>{}, v);
}

/// The sum of a row's lanes. With p(j) the sum of lane j and the lane half a vector further on:
///   double   (p0 + p3) + (p1 + p2)
///   float    ((p0 + p6) + (p2 + p4)) + ((p1 + p7) + (p3 + p5))
///   complex  (p0 + p2) + (p1 + p3), or p0 + p1 in double precision
template <class T>
QEL_INLINE T fold_row(simd::vec<T> v) {
  return fold_by(row_tree<T, simd::vec<T>::lanes>{}, v);
}

/// The same tree over `Lanes` values held one after the other, as if they were a vector's lanes.
template <int Lanes, class T>
QEL_INLINE T fold_row(const T* lane) {
  return fold_by<Lanes>(row_tree<T, Lanes>{}, lane);
}

}  // namespace qel
