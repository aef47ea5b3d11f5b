/* B := L X for the lower triangle of a tridiagonal CSR matrix, and X back from B by a solve. The 16
 * row-major columns go in two slices, as a threaded driver would cut them. */
#include <qel/spblas.h>

#include "example.h"

enum { order = 50000, width = 16 };

int main(void) {
  static double values[3 * order], x[order][width], b[order][width];
  static int32_t columns[3 * order], pointers[order + 1];
  for (int32_t i = 0, k = 0; i < order; ++i) {
    for (int32_t j = i - 1; j <= i + 1; ++j)
      if (0 <= j && j < order) columns[k] = j, values[k++] = j == i ? 2 : -1;
    pointers[i + 1] = k;
    for (int j = 0; j < width; ++j) x[i][j] = (i + 3 * j) % 11;
  }

  const int32_t m = order, n = width, first[] = {1, 9}, last[] = {8, 16}, shift = 0;
  const double alpha = 1, beta = 0, start = now();
  for (int t = 0; t < 2; ++t) {
    qel_spblas_lp64_avx512_kor_dcsr0ntlnc__mmout_par(&first[t], &last[t], &m, &n, &m, &alpha,
                                                     values, columns, pointers, pointers + 1, x[0],
                                                     &n, b[0], &n, &beta);
    qel_spblas_lp64_avx512_kor_dcsr0ntlnc__smout_par(&first[t], &last[t], &m, &n, &alpha, values,
                                                     columns, pointers, pointers + 1, b[0], &n,
                                                     &shift);
  }
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < order; ++i)
    for (int j = 0; j < width; ++j) error = worst(error, b[i][j] - x[i][j]);
  report("triangular CSR product and solve, 16 columns", error, 0, seconds);
}
