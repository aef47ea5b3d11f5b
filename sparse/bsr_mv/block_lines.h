// Reading the lines of a real block narrower than a vector as whole vectors, nothing read beyond
// the block: near its end, the block's last vector moved into place.
#pragma once

#include "support/bsr.h"

namespace qel::sparse {

/// Whether the lines of a real block of constant size `Size`, narrower than a vector, are read
/// by whole loads: the block fills a vector or more, so that a line near its end can be read as
/// the block's last vector. (Loads masked within the vector time several times slower.)
template <class T, int Size>
constexpr bool whole_line_reads() {
  constexpr int width = simd::vec<T>::lanes;
  return !is_complex<T> && Size > 1 && Size < width && Size * Size >= width;
}

/// The elements of a block of `Area` elements from `Start` on, a vector's worth, with nothing read
/// beyond the block: lane l holds element Start + l wherever that is in the block, and the lanes
/// beyond it other elements of the block. Where the vector would pass the block's end, the block's
/// last vector is read and moved into place.
template <int Area, int Start, class T>
QEL_INLINE simd::vec<T> load_in_block(const T* block) {
  constexpr int width = simd::vec<T>::lanes;
  static_assert(Area >= width && Start < Area);
  if constexpr (Start + width <= Area)
    return simd::load(block + Start);
  else
    return simd::shuffle(simd::load(block + Area - width),
                         [](int l) { return (l + Start - Area + width) % width; });
}

/// Line `Line` of a block of size `Size` with `whole_line_reads`, its lanes beyond the line zero:
/// the same vector as a load masked to the line.
template <int Size, int Line, class T>
QEL_INLINE simd::vec<T> line_in_block(const T* block) {
  return simd::select(simd::first<T>(Size), load_in_block<Size * Size, Line * Size>(block),
                      simd::vec<T>{});
}

}  // namespace qel::sparse
