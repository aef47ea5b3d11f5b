/* One thread's share of C := alpha A B + beta C for the block rows first <= i < last of a BSR
 * matrix A with square blocks, B and C dense. Block row i holds the stored blocks k from
 * pointers[i] - base up to pointers[i + 1] - base; block k lies in block column columns[k] - base
 * and takes b * b values from values + k * b * b on, by rows when blocks_by_columns is 0 and by
 * columns otherwise. B and C are both stored by rows (dense_by_columns 0) or both by columns, and
 * block row i writes rows i b to i b + b - 1 of C, columns 0 to n_columns - 1. The third argument
 * is not read. A block size or column count below 1 writes nothing. Every call returns 0.
 *
 * Each block row sums into a tile of b x n_columns values, which is then merged with one rounding,
 * C := beta C + tile; a beta of zero (either sign) copies it and never reads C. When the tile
 * cannot be allocated, C is scaled by beta first and the blocks add straight into it, which may
 * round differently. Every block adds by itself: block sizes 2 and 3 add alpha times each row's sum
 * of products; other sizes fold alpha into the block's entry (B and C by rows) or into the element
 * of B (by columns) and add each product on its own. Real values fuse each step; complex ones round
 * each product before they add it, and C leads its product with beta.
 *
 * s and d with both flags exactly 1 need no tile: the columns go four at a time, sizes 2 and 3 sum
 * each block from its last column down and apply alpha and beta once, C := fma(beta, C, alpha sum);
 * other sizes scale C by beta and then add fma(alpha, block row sum, C) for each block. Here too a
 * beta of zero never reads C. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_BSR_MM_ROWS(p, T, w, I)                                                 \
  int QEL_SPARSE_NAME(p##_bsr_ng_n_mm_rows, w)(                                            \
      I first, I last, I unused, I n_columns, I block_size, I blocks_by_columns,           \
      const I* pointers, const I* columns, const T* values, qel_sparse_##p##_scalar alpha, \
      I dense_by_columns, const T* b, I ldb, qel_sparse_##p##_scalar beta, T* c, I ldc, I base)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_MM_ROWS, ;)

QEL_END_C
