/* Block-sparse products on plain arrays: y = A x for a block-tridiagonal matrix of 2 x 2 blocks,
 * once as a general matrix, once from its upper triangle, in two slices whose partial vectors are
 * then gathered, and once from its block triangles: the upper one, plus the lower one, less the
 * block diagonal that both hold; and C = A B for the two columns x and 2 x of B. */
#include <qel/sparse.h>

#include "example.h"

enum { block_rows = 50000, n = 2 * block_rows };

int main(void) {
  static double values[3 * block_rows * 4], x[n], y[n], symmetric[n], first[n], second[n],
      triangles[n];
  static double b[2 * n], c[2 * n];
  static int32_t pointers[block_rows + 1], columns[3 * block_rows];
  /* Block row i: the identity in the block columns i - 1 and i + 1, and (4 1; 1 4) in column i. */
  int32_t stored = 0;
  for (int32_t i = 0; i < block_rows; ++i) {
    pointers[i] = stored;
    for (int32_t j = i - 1; j <= i + 1; ++j) {
      if (j < 0 || j >= block_rows) continue;
      double* block = values + 4 * stored;
      block[0] = block[3] = j == i ? 4 : 1;
      block[1] = block[2] = j == i ? 1 : 0;
      columns[stored++] = j;
    }
  }
  pointers[block_rows] = stored;
  for (int e = 0; e < n; ++e) x[e] = e % 7;

  const double start = now();
  qel_sparse_d_bsr0ng_n_mv_ker_i4_avx512_kor(0, block_rows, 2, 0, 0, 1, y, x, values, pointers,
                                             columns);
  const qel_sparse_structure_descr upper = {QEL_SPARSE_SYMMETRIC, QEL_SPARSE_UPPER, 0};
  const int32_t half = block_rows / 2;
  qel_sparse_d_bsr0nsym_n_mv_ker_i4_avx512_kor(0, half, 2, 0, 0, 1, first, x, values, pointers,
                                               columns, &upper);
  qel_sparse_d_bsr0nsym_n_mv_ker_i4_avx512_kor(half, block_rows, 2, 0, 0, 1, second, x, values,
                                               pointers, columns, &upper);
  double* parts[] = {first, second};
  qel_sparse_d_gather_sym_part_i4_avx512_kor(NULL, 2, 0, n, parts, symmetric, 0);
  const qel_sparse_structure_descr upper_blocks = {QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_UPPER,
                                                   0};
  const qel_sparse_structure_descr lower_blocks = {QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_LOWER,
                                                   0};
  const qel_sparse_structure_descr diagonal_blocks = {QEL_SPARSE_BLOCK_DIAGONAL, 0, 0};
  qel_sparse_d_bsr0nblt_n_mv_ker_i4_avx512_kor(0, block_rows, 2, 0, 0, 1, triangles, x, values,
                                               pointers, columns, &upper_blocks);
  qel_sparse_d_bsr0nblt_n_mv_ker_i4_avx512_kor(0, block_rows, 2, 0, 1, 1, triangles, x, values,
                                               pointers, columns, &lower_blocks);
  qel_sparse_d_bsr0nblt_n_mv_ker_i4_avx512_kor(0, block_rows, 2, 0, 1, -1, triangles, x, values,
                                               pointers, columns, &diagonal_blocks);
  const double seconds = now() - start;

  double error = 0;
  for (int e = 0; e < n; ++e) {
    const int r = e % 2;
    const double expected =
        4 * x[e] + x[e - r + 1 - r] + (e >= 2 ? x[e - 2] : 0) + (e + 2 < n ? x[e + 2] : 0);
    error = worst(worst(error, y[e] - expected), symmetric[e] - expected);
    error = worst(error, triangles[e] - expected);
  }
  report("sparse blocks: 2 x 2 general, symmetric, block-triangular", error, 0, seconds);

  /* B and C by columns, the blocks by rows: each block row is summed in a tile, then stored. */
  for (int e = 0; e < n; ++e) b[e] = x[e], b[n + e] = 2 * x[e];
  const double start_mm = now();
  qel_sparse_d_bsr_ng_n_mm_rows_i4_avx512_kor(0, block_rows, 0, 2, 2, 0, pointers, columns, values,
                                              1, 1, b, n, 0, c, n, 0);
  const double seconds_mm = now() - start_mm;
  error = 0;
  for (int e = 0; e < n; ++e) error = worst(worst(error, c[e] - y[e]), c[n + e] - 2 * y[e]);
  report("sparse blocks: 2 x 2 blocks times two dense columns", error, 0, seconds_mm);
}
