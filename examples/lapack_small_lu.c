/* Solves many small systems: the temperatures of 4 nodes of a thermal network, for 10,000 sets of
 * conductances. Each set is factored once, solved for two loads, and inverted. */
#include <qel/lapack.h>

#include "example.h"

enum { n = 4, systems = 10000 };

int main(void) {
  const int64_t order = n, nrhs = 2, lwork = n;
  double error = 0;
  const double start = now();
  for (int s = 0; s < systems; ++s) {
    double a[n * n], lu[n * n], b[n * 2], work[n];
    int64_t ipiv[n], info;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) a[i + j * n] = i == j ? 4 + s % 7 : -1.0 / (1 + (i + j + s) % 5);
    for (int k = 0; k < n * n; ++k) lu[k] = a[k];
    for (int i = 0; i < n * 2; ++i) b[i] = i < n ? 1 : i - n;
    qel_lapack_ps_avx512_kor_dgetrf_small(&order, &order, lu, &order, ipiv, &info);
    qel_lapack_ps_avx512_kor_dgetrs_small("N", &order, &nrhs, lu, &order, ipiv, b, &order, &info);
    for (int c = 0; c < 2; ++c) /* A x = load */
      for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += a[i + k * n] * b[k + c * n];
        error = worst(error, sum - (c == 0 ? 1 : i));
      }
    qel_lapack_ps_avx512_kor_dgetri_small(&order, lu, &order, ipiv, work, &lwork, &info);
    for (int j = 0; j < n; ++j) /* A inv(A) = I */
      for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += a[i + k * n] * lu[k + j * n];
        error = worst(error, sum - (i == j));
      }
  }
  report("dgetrf, dgetrs, dgetri: 10,000 systems of order 4", error, 1e-14, now() - start);
}
