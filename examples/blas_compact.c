/* A thousand small systems at once: the matrices go into the compact layout, a product forms the
 * right-hand sides B = L X of known solutions, and a triangular solve brings X back. */
#include <qel/blas.h>

#include "example.h"

enum { count = 1000, order = 5, size = order * order };

int main(void) {
  static double l[count][size], x[count][size], b[count][size];
  static double lp[count * size], xp[count * size], bp[count * size];
  const double *l_of[count], *x_of[count];
  double* b_of[count];
  for (int q = 0; q < count; ++q) {
    for (int j = 0; j < order; ++j)
      for (int i = 0; i < order; ++i) {
        l[q][i + j * order] = i < j ? 0 : i == j ? 2 + q % 3 : 1.0 / (1 + i + j + q % 5);
        x[q][i + j * order] = (i + 2 * j + q) % 7 - 3;
      }
    l_of[q] = l[q], x_of[q] = x[q], b_of[q] = b[q];
  }
  /* Format 2: eight doubles a pack, a whole vector. The count is a multiple of 8, so that every
   * pack is full. */
  const int64_t n = order, all = count, format = 2;
  const double one = 1, zero = 0;

  double start = now();
  qel_blas_avx512_kor_xdgepack_compact("C", &n, &n, l_of, &n, lp, &n, &format, &all);
  qel_blas_avx512_kor_xdgepack_compact("C", &n, &n, x_of, &n, xp, &n, &format, &all);
  qel_blas_avx512_kor_xdgemm_compact("C", "N", "N", &n, &n, &n, &one, lp, &n, xp, &n, &zero, bp, &n,
                                     &format, &all);
  qel_blas_avx512_kor_xdtrsm_compact("C", "L", "L", "N", "N", &n, &n, &one, lp, &n, bp, &n, &format,
                                     &all);
  qel_blas_avx512_kor_xdgeunpack_compact("C", &n, &n, b_of, &n, bp, &n, &format, &all);
  const double seconds = now() - start;

  double error = 0;
  for (int q = 0; q < count; ++q)
    for (int k = 0; k < size; ++k) error = worst(error, b[q][k] - x[q][k]);
  report("dgemm, dtrsm compact: L (L X) / L for 1000 of order 5", error, 1e-13, seconds);
}
