/* A tridiagonal matrix in COO storage, its entries shuffled: y := A v, then B := L X for the lower
 * triangle and X back from B by a solve, on 16 row-major columns in two slices, as a threaded
 * driver would cut them. */
#include <qel/spblas.h>

#include "example.h"

enum { order = 50000, width = 16, stored = 3 * order - 2 };

int main(void) {
  static double values[stored], x[order][width], b[order][width], v[order], y[order];
  static int64_t rows[stored], columns[stored];
  int64_t nnz = 0;
  for (int64_t i = 0; i < order; ++i) {
    for (int64_t j = i - 1; j <= i + 1; ++j)
      if (0 <= j && j < order) rows[nnz] = i, columns[nnz] = j, values[nnz++] = j == i ? 2 : -1;
    for (int j = 0; j < width; ++j) x[i][j] = (i + 3 * j) % 11;
    v[i] = i % 7;
  }
  for (int64_t p = nnz - 1; p > 0; --p) { /* COO entries come in any order. */
    const int64_t q = (p * 7919) % (p + 1);
    const double value = values[p];
    const int64_t row = rows[p], column = columns[p];
    values[p] = values[q], rows[p] = rows[q], columns[p] = columns[q];
    values[q] = value, rows[q] = row, columns[q] = column;
  }

  const int64_t m = order, n = width, unread = 0;
  const double alpha = 1, beta = 0;
  double start = now(); /* The zero-based general product does it all in one call. */
  qel_spblas_avx512_kor_dcoo0ng__c__mvout_par(&unread, &unread, &m, &m, &alpha, values, rows,
                                              columns, &nnz, v, y);
  double seconds = now() - start, error = 0;
  for (int64_t i = 0; i < order; ++i) {
    const double left = i > 0 ? v[i - 1] : 0, right = i + 1 < order ? v[i + 1] : 0;
    error = worst(error, y[i] - (2 * v[i] - left - right));
  }
  report("COO product with a vector", error, 0, seconds);

  const int64_t slice_first[] = {1, 9}, slice_last[] = {8, 16};
  start = now();
  for (int t = 0; t < 2; ++t) {
    qel_spblas_avx512_kor_dcoo0ntlnc__mmout_par(&slice_first[t], &slice_last[t], &m, &m, &alpha,
                                                values, rows, columns, &nnz, x[0], &n, b[0], &n,
                                                &beta);
    qel_spblas_avx512_kor_dcoo0ntlnc__smout_par(&slice_first[t], &slice_last[t], &m, NULL, NULL,
                                                values, rows, columns, &nnz, b[0], &n);
  }
  seconds = now() - start, error = 0;
  for (int i = 0; i < order; ++i)
    for (int j = 0; j < width; ++j) error = worst(error, b[i][j] - x[i][j]);
  report("triangular COO product and solve, 16 columns", error, 0, seconds);
}
