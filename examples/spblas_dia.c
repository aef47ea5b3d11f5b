/* A tridiagonal matrix in diagonal storage: y := A x by the lower triangle of the symmetric matrix,
 * then B := L X for the lower triangle over 8 columns, and X back from B by the solve, with the
 * diagonal range that the split helper finds. */
#include <qel/spblas.h>

#include "example.h"

enum { order = 100000, width = 8 };

int main(void) {
  static double values[2][order], x[width][order], y[order], b[width][order];
  const int64_t m = order, n = width, ld = order, distances[] = {-1, 0}, count = 2;
  for (int i = 0; i < order; ++i) {
    values[0][i] = -1, values[1][i] = 4;
    for (int j = 0; j < width; ++j) x[j][i] = (i + 3 * j) % 11;
  }

  const double alpha = 1, unread = 0, start = now();
  qel_spblas_avx512_kor_ddia1nslnf__mvout_par(&m, &m, &m, &m, &alpha, values[0], &ld, distances,
                                              &count, x[0], y);
  double error = 0;
  for (int i = 0; i < order; ++i) {
    const double left = i > 0 ? x[0][i - 1] : 0, right = i + 1 < order ? x[0][i + 1] : 0;
    error = worst(error, y[i] - (4 * x[0][i] - left - right));
  }
  report("symmetric DIA product", error, 0, now() - start);

  const int64_t first = 1;
  int64_t first_diag, last_diag, first_tri, last_tri, missing;
  qel_spblas_avx512_kor_find_diag_par_ln(distances, &count, &first_diag, &last_diag, &first_tri,
                                         &last_tri, &missing);
  const double begin = now();
  qel_spblas_avx512_kor_ddia1ntlnf__mmout_par(&first, &n, &m, &m, &alpha, values[0], &ld, distances,
                                              &count, x[0], &ld, &unread, b[0], &ld);
  qel_spblas_avx512_kor_ddia1ntlnf__smout_par(&first, &n, &m, values[0], &ld, distances, &count,
                                              b[0], &ld, &first_diag, &last_diag, &first_tri,
                                              &last_tri);
  const double seconds = now() - begin;
  error = missing;
  for (int j = 0; j < width; ++j)
    for (int i = 0; i < order; ++i) error = worst(error, b[j][i] - x[j][i]);
  report("triangular DIA product and solve, 8 columns", error, 1e-12, seconds);
}
