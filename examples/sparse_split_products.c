/* Products with a matrix held in split storage, as the core's Gauss-Seidel analysis lays it out:
 * the tridiagonal matrix (-1 4 -1) with its strictly lower part, its diagonal and its strictly
 * upper part apart, in chunks of 8 rows of one step each. One call forms y = U x + L x + D x over
 * the whole range, another the same with the dot product of y and x. */
#include <qel/sparse.h>

#include "example.h"

enum { height = 8, chunks = 12500, tail = 3, n = height * (chunks - 1) + tail };

int main(void) {
  static double lower_val[height * chunks], upper_val[height * chunks], x[n], diag[n], y[n];
  static int32_t lower_col[height * chunks], upper_col[height * chunks], steps[chunks + 1];
  /* Lane r of chunk k's only step belongs to row 8k + r; lanes without an entry hold 0 at column
   * 0, also the lanes of the partial last chunk that belong to no row. */
  for (int32_t lane = 0; lane < height * chunks; ++lane) {
    const int32_t row = lane, inside = row < n;
    lower_col[lane] = inside && row > 0 ? row - 1 : 0;
    lower_val[lane] = inside && row > 0 ? -1 : 0;
    upper_col[lane] = inside && row + 1 < n ? row + 1 : 0;
    upper_val[lane] = inside && row + 1 < n ? -1 : 0;
  }
  for (int32_t k = 0; k <= chunks; ++k) steps[k] = k;
  for (int i = 0; i < n; ++i) x[i] = i % 5, diag[i] = 4;

  const double start = now();
  qel_sparse_d_mv_all_ker_i4_avx512_kor(height, chunks, tail, upper_col, upper_val, steps,
                                        lower_col, lower_val, steps, x, y, x, diag);
  double dot = 0;
  qel_sparse_d_dotmv_all_ker_i4_avx512_kor(height, chunks, tail, upper_col, upper_val, steps,
                                           lower_col, lower_val, steps, x, y, x, diag, &dot);
  const double seconds = now() - start;

  double error = 0, expected_dot = 0;
  for (int i = 0; i < n; ++i) {
    const double expected = 4 * x[i] - (i > 0 ? x[i - 1] : 0) - (i + 1 < n ? x[i + 1] : 0);
    error = worst(error, y[i] - expected);
    expected_dot += expected * x[i];
  }
  error = worst(error, dot - expected_dot);
  report("sparse split storage: product and dot product", error, 0, seconds);
}
