// One block row of a product of two block-sparse matrices into a dense array: every dot product
// of a row of an A block with a column of a B block is formed whole, as in the dense block
// products, and added once to its element of C.
#pragma once

#include "sparse/blocks/product.h"
#include "support/csr.h"
#include "support/dense_slice.h"

namespace qel::sparse {

/// A block row of a block-sparse matrix: block t starts at element t b^2 of `values`.
template <class T, class I>
struct block_sparse_row {
  const T* values;
  const I* columns;
  index size;
};

namespace detail {

template <bool AByColumns, bool BByColumns, class T, class I>
void add_block_row_products(index i, index b, block_sparse_row<T, I> a, index a_base,
                            csr_view<T, I> bm, dense_slice<T> c) {
  // Row r of an A block and column m of a B block, as lines along the inner index.
  const auto a_row = [&](const T* block, index r) {
    return AByColumns ? strided<const T>{block + r, b} : strided<const T>{block + r * b, 1};
  };
  const auto b_column = [&](const T* block, index m) {
    return BByColumns ? strided<const T>{block + m * b, 1} : strided<const T>{block + m, b};
  };
  for (index t = 0; t < a.size; ++t) {
    const T* a_block = a.values + t * b * b;
    // The pointers of B count blocks: its row gives positions, whose blocks lie b^2 apart.
    const sparse_row<T, I> blocks = bm.row(index(a.columns[t]) - a_base);
    const index first = blocks.values - bm.values;
    for (index q = 0; q < blocks.size; ++q) {
      const T* b_block = bm.values + (first + q) * b * b;
      const index column = (index(blocks.columns[q]) - bm.origin) * b;
      for (index r = 0; r < b; ++r) {
        const strided<const T> line = a_row(a_block, r);
        for (index m = 0; m < b; ++m) {
          T& element = c(i * b + r, column + m);
          element =
              element + line_dots<1, !AByColumns, BByColumns>(line, {b_column(b_block, m)}, b)[0];
        }
      }
    }
  }
}

}  // namespace detail

/// Block row i of C = A B: its b rows over the `block_columns` b columns are cleared, then gain
/// each A block of the row times the blocks of B's matching block row. `bm` addresses B's blocks
/// by position: its values advance b^2 elements per position.
template <class T, class I>
void block_row_product_into_dense(index i, index b, block_sparse_row<T, I> a, index a_base,
                                  bool a_by_columns, csr_view<T, I> bm, bool b_by_columns,
                                  index block_columns, dense_slice<T> c) {
  if (b <= 0) return;
  for (index r = 0; r < b; ++r)
    for (index j = 0; j < block_columns * b; ++j) c(i * b + r, j) = T{};
  const auto run = [&]<bool AC, bool BC>() {
    detail::add_block_row_products<AC, BC>(i, b, a, a_base, bm, c);
  };
  if (a_by_columns)
    b_by_columns ? run.template operator()<true, true>() : run.template operator()<true, false>();
  else
    b_by_columns ? run.template operator()<false, true>() : run.template operator()<false, false>();
}

}  // namespace qel::sparse
