/* Transposes a matrix out of place and in place, and takes its symmetric part; then scales a
 * complex matrix while it transposes and conjugates it, with the complex factors passed by value.
 */
#include <qel/trans.h>

#include "example.h"

enum { n = 600, rows = 37, cols = 23 };

static double a[n][n], b[n][n], symmetric[n][n];
static qel_complex_double z[rows][cols], scaled[cols][rows], sum[cols][rows];

/* How far x is from the transpose of y. */
static double distance_from_transpose(double x[n][n], double y[n][n]) {
  double error = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) error = worst(error, x[i][j] - y[j][i]);
  return error;
}

int main(void) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = i * n + j;

  double start = now();
  qel_trans_avx512_kor_qel_domatcopy('R', 'T', n, n, 1, *a, n, *b, n);
  double seconds = now() - start;
  report("domatcopy: B = A^T, 600 x 600", distance_from_transpose(b, a), 0, seconds);

  start = now();
  qel_trans_avx512_kor_qel_domatadd('R', 'N', 'T', n, n, 0.5, *a, n, 0.5, *a, n, *symmetric, n);
  seconds = now() - start;
  const double error = worst(distance_from_transpose(symmetric, symmetric),
                             symmetric[0][1] - (a[0][1] + a[1][0]) / 2);
  report("domatadd: the symmetric part (A + A^T) / 2", error, 0, seconds);

  qel_trans_avx512_kor_qel_domatcopy('R', 'N', n, n, 1, *a, n, *b, n);
  start = now();
  qel_trans_avx512_kor_qel_dimatcopy('R', 'T', n, n, 1, *b, n, n);
  seconds = now() - start;
  report("dimatcopy: a copy of A, transposed in place", distance_from_transpose(b, a), 0, seconds);

  /* Small integers, so that every product is exact. */
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) z[i][j] = (qel_complex_double){i - j, i % 5 + 1};
  const qel_complex_double alpha = {2, -3}, beta = {-1, 4};
  start = now();
  qel_trans_avx512_kor_qel_zomatcopy('R', 'C', rows, cols, alpha, *z, cols, *scaled, rows);
  seconds = now() - start;
  double scaling_error = 0, sum_error = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const double re = z[i][j].re, im = -z[i][j].im; /* conjugated */
      scaling_error = worst(scaling_error, scaled[j][i].re - (alpha.re * re - alpha.im * im));
      scaling_error = worst(scaling_error, scaled[j][i].im - (alpha.re * im + alpha.im * re));
    }
  report("zomatcopy: B = alpha A^H, 37 x 23, alpha = 2 - 3i", scaling_error, 0, seconds);

  /* sum = alpha scaled + beta z^T, with both factors and eleven more arguments. */
  start = now();
  qel_trans_avx512_kor_qel_zomatadd('R', 'N', 'T', cols, rows, alpha, *scaled, rows, beta, *z, cols,
                                    *sum, rows);
  seconds = now() - start;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const qel_complex_double s = scaled[j][i], t = z[i][j];
      const double re = alpha.re * s.re - alpha.im * s.im + (beta.re * t.re - beta.im * t.im);
      const double im = alpha.re * s.im + alpha.im * s.re + (beta.re * t.im + beta.im * t.re);
      sum_error = worst(worst(sum_error, sum[j][i].re - re), sum[j][i].im - im);
    }
  report("zomatadd: alpha B + beta A^T, beta = -1 + 4i", sum_error, 0, seconds);
}
