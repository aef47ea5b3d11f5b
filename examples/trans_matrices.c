/* Transposes a matrix out of place and in place, and takes its symmetric part. */
#include <qel/trans.h>

#include "example.h"

enum { n = 600 };

static double a[n][n], b[n][n], symmetric[n][n];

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
}
