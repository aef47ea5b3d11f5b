/* A symmetric product as a threaded driver runs it: two slices of the lower triangle, each into a
 * vector of its own, and then their reduction. The matrix is the second difference -1, 2, -1. */
#include <qel/spblas.h>

#include "example.h"

enum { order = 100000 };

int main(void) {
  static double values[2 * order], x[order], y[order], partial[order];
  static int32_t columns[2 * order], pointers[order + 1];
  for (int32_t i = 0, k = 0; i < order; ++i) {
    if (i > 0) columns[k] = i - 1, values[k++] = -1;
    columns[k] = i, values[k++] = 2;
    pointers[i + 1] = k;
    x[i] = (double)i * i;
  }

  const int32_t n = order, first[] = {1, order / 2 + 1}, last[] = {order / 2, order}, parts = 2;
  const double alpha = 1, beta = 0, start = now();
  for (int t = 0; t < parts; ++t)
    qel_spblas_lp64_avx512_kor_dcsr0nslnc__mvout_par(&first[t], &last[t], &n, &n, &alpha, values,
                                                     columns, pointers, pointers + 1, x,
                                                     t == 0 ? y : partial, &beta);
  qel_spblas_lp64_avx512_kor_dsplit_par(&first[0], &n, &parts, &n, partial, y);
  const double seconds = now() - start;

  double error = 0;
  for (int i = 1; i < order - 1; ++i) error = worst(error, y[i] + 2);
  report("symmetric CSR product: second differences of i^2", error, 0, seconds);
}
