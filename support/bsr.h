// The arrays of a matrix in block sparse rows, as every kernel of the block formats reads them.
//
// Block row i owns the positions begins[i] - origin up to ends[i] - origin, none where the end is
// not beyond the begin. The block at position p is the b x b values from p b^2 on, by rows or by
// columns as `Order` says, and lies in block column columns[p] - column_origin, counted from 0
// (and negative where a caller shifts its columns so).
#pragma once

#include <type_traits>

#include "support/blocks.h"

namespace qel {

template <class T, class I, layout Order>
struct bsr_view {
  static constexpr layout order = Order;
  using block = square_block<T, Order>;

  const T* values;
  const I* columns;
  /// Null for the kernels that are given the starts or ends of their block rows apart.
  const I* begins = nullptr;
  const I* ends = nullptr;
  index size;           ///< Of a block.
  index origin;         ///< Taken off every stored position.
  index column_origin;  ///< Taken off every stored block column.

  range positions(index i) const {
    const index begin = index{begins[i]} - origin;
    return {begin, max(begin, index{ends[i]} - origin)};
  }
  /// The block column of position p, from 0.
  index column(index p) const { return index{columns[p]} - column_origin; }
  block at(index p) const { return {values + p * size * size, size}; }
  /// The same, with `b` standing for the size: a constant where the caller has one.
  block at(index p, index b) const { return {values + p * b * b, b}; }

  /// The segment of block row (or block column) j in a dense vector.
  template <class U>
  U* segment(U* v, index j) const {
    return v + j * size;
  }
  /// The segment of x that the block at position p multiplies: that of its block column.
  const T* column_segment(const T* x, index p) const { return segment(x, column(p)); }
};

/// The arrays as one base counts both positions and columns: block row i holds the positions
/// pointers[i] - base up to pointers[i + 1] - base. `pointers` may be null.
template <layout Order, class T, class I>
bsr_view<T, I, Order> bsr_from_pointers(index size, index base, const T* values,
                                        std::type_identity_t<const I*> pointers, const I* columns) {
  return {values, columns, pointers, pointers ? pointers + 1 : nullptr, size, base, base};
}

}  // namespace qel
