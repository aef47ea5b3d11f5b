// The compact layout: a batch of equal small matrices stored as packs of P, in which every element
// position holds the same element of P matrices side by side, one matrix per lane.
//
//   real     element (i, j) of matrix q P + l at q S + (i r + j c) P + l
//   complex  its real part there with 2P in place of P, its imaginary part P reals further on
//
// with S the reals of one pack, and (r, c) = (1, ld) for column-major matrices, (ld, 1) for
// row-major ones. The P reals of a position (complex: 2P) are one "group": a whole vector where P
// fills one, and otherwise the first P lanes of one under a mask. Lanes never mix, so a narrow
// pack runs the arithmetic of one lane on all of its lanes at once.
#pragma once

#include "arith/complex.h"
#include "simd/gather.h"

namespace qel {

/// How much of a vector of reals one pack fills.
enum class pack_fill { quarter, half, whole };

/// Matrices per pack: a quarter, a half or all of the lanes of a vector of reals.
template <class R>
constexpr index compact_width(pack_fill fill) {
  return (simd::vec<R>::lanes / 4) << int(fill);
}

/// Reals of one group of P lanes.
template <class T>
constexpr index group_reals(index p) {
  return is_complex<T> ? 2 * p : p;
}

/// Reals of one pack, S: `outer` columns (row-major: rows) of `ld` positions each.
template <class T>
constexpr index pack_reals(index p, index ld, index outer) {
  return group_reals<T>(p) * ld * outer;
}

/// A group in registers: a vector of reals, or the split complex one.
template <class T>
using group_t =
    std::conditional_t<is_complex<T>, complex<simd::vec<real_t<T>>>, simd::vec<real_t<T>>>;

/// The group at `at`, whole vectors (`simd::whole`) or the lanes of a mask.
template <class T, class Mask>
QEL_INLINE group_t<T> load_group(const real_t<T>* at, index p, Mask m) {
  if constexpr (is_complex<T>)
    return {simd::load(at, m), simd::load(at + p, m)};
  else
    return simd::load(at, m);
}
template <class T, class Mask>
QEL_INLINE void store_group(real_t<T>* at, index p, group_t<T> x, Mask m) {
  if constexpr (is_complex<T>) {
    simd::store(at, x.re, m);
    simd::store(at + p, x.im, m);
  } else {
    simd::store(at, x, m);
  }
}

/// The groups of one pack: (i, j) is i `row_stride` + j `col_stride` groups after `base`.
/// `Real` is const for a pack that is only read.
template <class T, class Mask, class Real = real_t<T>>
struct pack_groups {
  using R = real_t<T>;
  using V = simd::vec<R>;
  using G = group_t<T>;
  static constexpr bool whole = std::is_same_v<Mask, simd::whole>;

  Real* base;
  index row_stride, col_stride, p;
  Mask m;

  QEL_INLINE Real* at(index i, index j) const {
    return base + (i * row_stride + j * col_stride) * group_reals<T>(p);
  }
  QEL_INLINE G get(index i, index j) const { return load_group<T>(at(i, j), p, m); }
  QEL_INLINE void set(index i, index j, G x) const { store_group<T>(at(i, j), p, x, m); }
};

/// Calls `body(lanes)` with `simd::whole` where P fills a vector, and with the mask of its first
/// P lanes otherwise.
template <class R, class Body>
QEL_INLINE void with_pack_lanes(index p, Body&& body) {
  if (p == simd::vec<R>::lanes)
    body(simd::whole{});
  else
    body(simd::first<R>(p));
}

}  // namespace qel
