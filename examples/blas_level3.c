/* From a triangle L comes the symmetric matrix S = L L^T. The product S X is formed in two ways,
 * and two triangular solves bring X back. */
#include <qel/blas.h>
#include <string.h>

#include "example.h"

/* Forms S X once from S and once from L alone, and compares the two. The solves then turn the
   product b back into X in place, with x kept as the reference. An error beyond its tolerance ends
   the program in report. */
enum { order = 500, size = order * order };

static double largest_difference(const double* x, const double* y) {
  double error = 0;
  for (int i = 0; i < size; ++i) error = worst(error, x[i] - y[i]);
  return error;
}

int main(void) {
  static double l[size], s[size], x[size], b[size], by_factors[size];
  for (int j = 0; j < order; ++j) {
    /* dsyrk reads all of l, so the zeros that static storage leaves above the diagonal are needed. */
    for (int i = j; i < order; ++i) l[i + j * order] = 1.0 / (1 + (i - j) * (i - j));
    for (int i = 0; i < order; ++i) x[i + j * order] = (i + 2 * j) % 7 - 3;
  }
  memcpy(by_factors, x, sizeof x);
  const int64_t n = order;
  const double one = 1, zero = 0;

  double start = now();
  /* Fills only the lower triangle of s, the one dsymm is told to read. */
  qel_blas_avx512_kor_xdsyrk("L", "N", &n, &n, &one, l, &n, &zero, s, &n);
  qel_blas_avx512_kor_xdsymm("L", "L", &n, &n, &one, s, &n, x, &n, &zero, b, &n);
  qel_blas_avx512_kor_xdtrmm("L", "L", "T", "N", &n, &n, &one, l, &n, by_factors, &n);
  qel_blas_avx512_kor_xdtrmm("L", "L", "N", "N", &n, &n, &one, l, &n, by_factors, &n);
  double seconds = now() - start;
  report("dsyrk, dsymm, dtrmm: (L L^T) X = L (L^T X), order 500", largest_difference(b, by_factors),
         1e-12, seconds);

  start = now();
  /* S X is L (L^T X), so L must be undone before L^T. */
  qel_blas_avx512_kor_xdtrsm("L", "L", "N", "N", &n, &n, &one, l, &n, b, &n);
  qel_blas_avx512_kor_xdtrsm("L", "L", "T", "N", &n, &n, &one, l, &n, b, &n);
  seconds = now() - start;
  report("dtrsm: 500 right-hand sides through L and L^T", largest_difference(b, x), 1e-12, seconds);
}
