/* Two thousand small matrices inverted at once: LU without pivoting and the inverse from its
 * factors, in the compact layout, and a compact product checks that A inv(A) = I. */
#include <qel/blas.h>
#include <qel/lapack.h>

#include "example.h"

enum { count = 2000, order = 6, size = order * order };

int main(void) {
  static double a[count][size], product[count][size];
  static double ap[count * size], inverse_p[count * size], product_p[count * size];
  static double work[order * 8];
  const double* a_of[count];
  double* product_of[count];
  for (int q = 0; q < count; ++q) {
    for (int j = 0; j < order; ++j)
      for (int i = 0; i < order; ++i)
        a[q][i + j * order] = i == j ? 4 + q % 3 : 1.0 / (1 + i + 2 * j + q % 5);
    a_of[q] = a[q], product_of[q] = product[q];
  }
  /* Format 183 (factorizations) and 2 (products) are the same packs of eight doubles. */
  const int64_t n = order, all = count, packs = 2, lwork = order * 8;
  const int32_t column_major = 102, format = 183;
  const double one = 1, zero = 0;
  int64_t info = 0;

  double start = now();
  qel_blas_avx512_kor_xdgepack_compact("C", &n, &n, a_of, &n, ap, &n, &packs, &all);
  for (int k = 0; k < count * size; ++k) inverse_p[k] = ap[k];
  qel_lapack_ps_avx512_kor_dgetrfnp_compact_ps(&column_major, &n, &n, inverse_p, &n, &info, &format,
                                               &all);
  qel_lapack_ps_avx512_kor_dgetrinp_compact_ps(&column_major, &n, inverse_p, &n, work, &lwork,
                                               &info, &format, &all);
  qel_blas_avx512_kor_xdgemm_compact("C", "N", "N", &n, &n, &n, &one, ap, &n, inverse_p, &n, &zero,
                                     product_p, &n, &packs, &all);
  qel_blas_avx512_kor_xdgeunpack_compact("C", &n, &n, product_of, &n, product_p, &n, &packs, &all);
  const double seconds = now() - start;

  double error = 0;
  for (int q = 0; q < count; ++q)
    for (int j = 0; j < order; ++j)
      for (int i = 0; i < order; ++i) error = worst(error, product[q][i + j * order] - (i == j));
  report("dgetrfnp, dgetrinp compact: A inv(A) for 2000 of order 6", error, 1e-14, seconds);
}
