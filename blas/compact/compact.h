// The compact layout: a batch of equal small matrices stored as packs of P, in which every element
// position holds the same element of P matrices side by side, one matrix per lane.
//
//   real     element (i, j) of matrix q P + l at ((q n + j) ld + i) P + l          (column-major)
//   complex  its real part there with 2P in place of P, its imaginary part P reals further on
//
// A row-major batch of m x n matrices is, real for real, the column-major batch of their
// transposes, so everything below works column-major. The P lanes of a position are one "group":
// a vector under the mask of its first P lanes, and for complex elements two of them. Lanes never
// mix, so a narrow pack runs the arithmetic of one lane on all of its lanes at once.
#pragma once

#include "simd/gather.h"
#include "support/options.h"

namespace qel::blas::compact {

/// Matrices per pack for a format index 0, 1 or 2: a quarter, a half or all of a vector of reals.
/// Any other index gives 0.
template <class R>
constexpr index pack_width(std::int64_t format) {
  return format >= 0 && format <= 2 ? (simd::vec<R>::lanes / 4) << format : 0;
}

/// Every format that is no pack width gives packs of one matrix in the products and solves.
template <class R>
constexpr index product_width(std::int64_t format) {
  const index p = pack_width<R>(format);
  return p == 0 ? 1 : p;
}

/// Reals of one element position.
template <class T>
constexpr index position_reals(index p) {
  return is_complex<T> ? 2 * p : p;
}

/// The lanes of one pack: a whole vector, or the first P lanes of one.
template <class R>
struct lanes {
  index p;
  simd::mask<R> m;

  explicit lanes(index width) : p(width), m(simd::first<R>(width)) {}
  bool full() const { return p == simd::vec<R>::lanes; }
};

/// One group of lanes: a whole vector (`simd::whole`) or a mask.
template <class R, class Mask>
QEL_INLINE simd::vec<R> load_group(const R* p, Mask m) {
  return simd::load(p, m);
}
template <class R, class Mask>
QEL_INLINE void store_group(R* p, simd::vec<R> v, Mask m) {
  simd::store(p, v, m);
}

/// The layout letters. Pack and unpack take anything but C as row-major; the products and solves
/// take anything but R as column-major.
constexpr bool packs_column_major(char layout) { return is_letter(layout, 'C'); }
constexpr bool computes_row_major(char layout) { return is_letter(layout, 'R'); }

}  // namespace qel::blas::compact
