/* Block-sparse triangular solves on plain arrays: A y = x for a block lower bidiagonal matrix of
 * 2 x 2 blocks, once block row by block row through the kernel that a driver calls in a dependency
 * order, and once in one call that factors the diagonal blocks itself. */
#include <qel/sparse.h>

#include "example.h"

enum { block_rows = 50000, n = 2 * block_rows };

int main(void) {
  static double values[2 * block_rows * 4], x[n], y[n], z[n];
  static int32_t begins[block_rows + 1], columns[2 * block_rows], diagonals[block_rows],
      order[block_rows];
  /* Block row i: the identity in block column i - 1, then (4 0; 1 4) on the diagonal. */
  int32_t stored = 0;
  for (int32_t i = 0; i < block_rows; ++i) {
    begins[i] = stored;
    if (i > 0) {
      double* block = values + 4 * stored;
      block[0] = block[3] = 1;
      block[1] = block[2] = 0;
      columns[stored++] = i - 1;
    }
    diagonals[i] = stored;
    order[i] = i;
    double* d = values + 4 * stored;
    d[0] = d[3] = 4;
    d[1] = 0;
    d[2] = 1;
    columns[stored++] = i;
  }
  begins[block_rows] = stored;
  for (int e = 0; e < n; ++e) x[e] = e % 7;

  const double start = now();
  for (int32_t k = 0; k < block_rows; ++k)
    qel_sparse_d_bsr_ntl_sv_ker_i4_avx512_kor(0, k, 2, 0, 1, values, columns, begins, order,
                                              diagonals, x, y, 0, NULL, QEL_SPARSE_TRIANGULAR, 0);
  const qel_sparse_status status = qel_sparse_d_bsr_nt_sv_noopt_i4_avx512_kor(
      block_rows, 2, 0, 1, values, columns, begins, begins + 1, x, z, QEL_SPARSE_NON_UNIT, 0, 'L');
  const double seconds = now() - start;

  /* The residuals A y - x and A z - x. */
  double error = status == QEL_SPARSE_SUCCESS ? 0 : 1;
  for (int e = 0; e < n; ++e) {
    const int r = e % 2, first = e - r;
    double ay = 4 * y[e] + (r ? y[first] : 0) - x[e], az = 4 * z[e] + (r ? z[first] : 0) - x[e];
    if (first >= 2) ay += y[e - 2], az += z[e - 2];
    error = worst(worst(error, ay), az);
  }
  report("sparse block solves: 2 x 2 lower block triangle, twice", error, 1e-12, seconds);
}
