// The stored blocks of a BSR matrix as the handle's kernels read them: b x b blocks by rows or by
// columns, the block column of each, and, for the kernels that walk whole block rows, the block
// rows' starts. The index base is taken off every position and column that is read.
#pragma once

#include "support/blocks.h"

namespace qel::sparse {

template <class T, class I, layout Order>
struct bsr_blocks {
  index size, base;
  const T* values;
  /// Block row i holds the positions pointers[i] up to pointers[i + 1]. Null for the solves, which
  /// are given the starts or ends of their block rows apart.
  const I* pointers = nullptr;
  const I* columns;

  /// The positions of block row i.
  range blocks(index i) const { return {index{pointers[i]} - base, index{pointers[i + 1]} - base}; }
  /// The block column of the block at position k.
  index column(index k) const { return index{columns[k]} - base; }
  square_block<T, Order> block(index k) const { return {values + k * size * size, size}; }
  /// The segment of block row (or block column) j in a dense vector.
  template <class U>
  U* segment(U* v, index j) const {
    return v + j * size;
  }
  /// The segment of x that the block at position k multiplies: that of its block column.
  const T* column_segment(const T* x, index k) const { return segment(x, column(k)); }
};

}  // namespace qel::sparse
