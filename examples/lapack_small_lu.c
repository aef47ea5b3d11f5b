/* Solves many small systems: the temperatures of 4 nodes of a thermal network, for 10,000 sets of
 * conductances. Each set is factored once, solved for two loads, and inverted. Then the singular
 * values of a diagonal matrix with a first row added, as a divide-and-conquer SVD merges two
 * halves: the roots of its secular equation, and the vectors that rebuild it. */
#include <math.h>
#include <qel/lapack.h>

#include "example.h"

enum { n = 4, systems = 10000 };

/* The arrow matrix M with first row z and diagonal (0, p_2, ..., p_k), from the two halves of a
 * 9 x 9 bidiagonal matrix (nl = nr = 4) whose vectors are the identity: its singular values are
 * the roots of 1 + sum z_j^2 / (p_j^2 - s^2) = 0, and U diag(s) VT must give M back. */
static void merge_example(void) {
  enum { nl = 4, nr = 4, k = nl + nr + 1 };
  const int64_t left = nl, right = nr, sqre = 0, size = k, ld = k;
  const int64_t ctot[4] = {0, 0, k - 1, 0};
  int64_t idxc[k], info;
  double p[k], z[k], d[k], q[k * k], u[k * k], vt[k * k], u2[k * k], vt2[k * k], m[k * k];
  double error = 0;
  const double start = now();
  for (int j = 0; j < k; ++j) {
    p[j] = j == 0 ? 0 : 0.5 * j + 0.01 * j * j;
    z[j] = j % 2 == 0 ? 0.4 + 0.05 * j : -0.3 - 0.02 * j;
    idxc[j] = j + 1;
  }
  /* The middle row of the merged matrix comes first in the sub-problems' left vectors. */
  for (int j = 0; j < k * k; ++j) u2[j] = vt2[j] = m[j] = 0;
  u2[nl] = 1;
  for (int j = 1; j < k; ++j) u2[(j <= nl ? j - 1 : j) + j * k] = 1;
  for (int j = 0; j < k; ++j) {
    vt2[j + j * k] = 1;
    m[(j == 0 ? nl : j <= nl ? j - 1 : j) + j * k] = p[j];
    m[nl + j * k] = z[j];
  }
  double zsave[k];
  for (int j = 0; j < k; ++j) zsave[j] = z[j];
  qel_lapack_ps_avx512_kor_dlasd3(&left, &right, &sqre, &size, d, q, &ld, p, u, &ld, u2, &ld, vt,
                                  &ld, vt2, &ld, idxc, ctot, z, &info);
  if (info != 0) error = 1;
  for (int c = 0; c < k; ++c) /* U diag(d) VT = M */
    for (int r = 0; r < k; ++r) {
      double sum = 0;
      for (int j = 0; j < k; ++j) sum += u[r + j * k] * d[j] * vt[j + c * k];
      error = worst(error, sum - m[r + c * k]);
    }
  /* One root alone, as the merge step finds each: the second one, with its distances to the poles.
   */
  double norm = 0, zs[k], delta[k], work[k], sigma;
  for (int j = 0; j < k; ++j) norm += zsave[j] * zsave[j];
  for (int j = 0; j < k; ++j) zs[j] = zsave[j] / sqrt(norm);
  const int64_t second = 2;
  qel_lapack_ps_avx512_kor_dlasd4(&size, &second, p, zs, delta, &norm, &sigma, work, &info);
  error = worst(error, sigma - d[1]);
  report("dlasd3, dlasd4: singular values, vectors of a 9 x 9 merge", error, 1e-13, now() - start);
}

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

  merge_example();
}
