/* A residual b - A x whose terms cancel: double precision loses it, extra precision does not. */
#include <qel/xblas.h>

#include "example.h"

enum { order = 501 };

int main(void) {
  /* Each row of A is (2^60, 1, ..., 1, -2^60). With x all ones and b = 500, the residual is 1. */
  static double a[order][order], x[order], residual[order];
  for (int j = 0; j < order; ++j) {
    for (int i = 0; i < order; ++i) a[j][i] = j == 0 ? 0x1p60 : j == order - 1 ? -0x1p60 : 1;
    x[j] = 1;
    residual[j] = order - 1;
  }

  const int32_t trans = xblas_no_trans, prec = xblas_prec_extra;
  const int64_t n = order, step = 1;
  const double alpha = -1, beta = 1, start = now();
  qel_xblas_avx512_kor_blas_dgemv_x(&trans, &n, &n, &alpha, a[0], &n, x, &step, &beta, residual,
                                    &step, &prec);
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < order; ++i) error = worst(error, residual[i] - 1);
  report("dgemv_x: a cancelling residual of order 501", error, 0, seconds);
}
