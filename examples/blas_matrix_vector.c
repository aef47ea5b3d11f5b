/* Solves a symmetric positive definite system by conjugate gradients, made of symv, dot, axpy and
 * axpby, and checks the answer with gemv and nrm2. Then undoes a triangular product with a solve.
 */
#include <qel/blas.h>

#include "example.h"

/* conjugate_gradients reads a and b and leaves its answer in x, all of them shared static arrays.
   main then turns b into the residual b - A x, whose norm is the error, and reuses b for the round
   trip through the lower triangle of a. The scalars are named constants because the routines take
   them by address. */
enum { order = 500, iterations = 40 };

static const int64_t n = order, step = 1;
static const double zero = 0, one = 1, minus_one = -1;
static double a[order * order], b[order], x[order];

/* x must be zero on entry, as static storage leaves it: the residual starts as b, which equals b -
   A x only then. */
static void conjugate_gradients(void) {
  static double residual[order], direction[order], image[order];
  qel_blas_avx512_kor_xdcopy(&n, b, &step, residual, &step);
  double previous = 1;
  for (int k = 0; k < iterations; ++k) {
    const double square = qel_blas_avx512_kor_xddot(&n, residual, &step, residual, &step);
    /* The first step has no earlier direction to keep, so the starting value of previous is not
       used. */
    const double keep = k == 0 ? 0 : square / previous;
    qel_blas_avx512_kor_xdaxpby(&n, &one, residual, &step, &keep, direction, &step);
    qel_blas_avx512_kor_xdsymv("L", &n, &one, a, &n, direction, &step, &zero, image, &step);
    const double length = square / qel_blas_avx512_kor_xddot(&n, direction, &step, image, &step);
    const double back = -length;
    qel_blas_avx512_kor_xdaxpy(&n, &length, direction, &step, x, &step);
    qel_blas_avx512_kor_xdaxpy(&n, &back, image, &step, residual, &step);
    previous = square;
  }
}

int main(void) {
  for (int j = 0; j < order; ++j) {
    b[j] = j % 7 - 3;
    for (int i = 0; i < order; ++i) a[i + j * order] = (i == j ? 4 : 1) / (1.0 + abs(i - j));
  }

  double start = now();
  conjugate_gradients();
  double seconds = now() - start;
  /* Computes the residual afresh from a and x, so it does not rely on the one updated step by
     step. */
  qel_blas_avx512_kor_xdgemv("N", &n, &n, &minus_one, a, &n, x, &step, &one, b, &step);
  report("dsymv: 40 steps of conjugate gradients, order 500",
         qel_blas_avx512_kor_xdnrm2(&n, b, &step), 1e-11, seconds);

  qel_blas_avx512_kor_xdcopy(&n, x, &step, b, &step);
  start = now();
  qel_blas_avx512_kor_xdtrmv("L", "N", "N", &n, a, &n, b, &step);
  qel_blas_avx512_kor_xdtrsv("L", "N", "N", &n, a, &n, b, &step);
  seconds = now() - start;
  qel_blas_avx512_kor_xdaxpy(&n, &minus_one, x, &step, b, &step);
  report("dtrmv and dtrsv: there and back", qel_blas_avx512_kor_xdnrm2(&n, b, &step), 1e-12,
         seconds);
}
