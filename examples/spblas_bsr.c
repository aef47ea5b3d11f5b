/* A block tridiagonal matrix of 3 x 3 blocks in BSR form, zero-based: y := A x in two slices, the
 * same product from the lower triangle alone, and x back from (L + D) x by a forward block
 * Gauss-Seidel sweep. */
#include <qel/spblas.h>

#include "example.h"

enum { rows = 20000, lb = 3, order = rows * lb };

int main(void) {
  /* An inner block row holds three blocks and the first and last hold two, so full uses 3 * rows -
     2 of its blocks and lower 2 * rows - 1. */
  static double full[3 * rows][lb * lb], lower[2 * rows][lb * lb], x[order], y[order], z[order],
      b[order];
  /* Static storage makes entry 0 of both begins arrays zero, which the fill loop relies on: it
     writes only entries i + 1. */
  static int32_t full_columns[3 * rows], full_begins[rows + 1], lower_columns[2 * rows],
      lower_begins[rows + 1];
  /* Both blocks are symmetric, and so is the whole matrix; that is why its lower triangle alone
     can give the same product. */
  const double diagonal[lb * lb] = {4, -1, 0, -1, 4, -1, 0, -1, 4};
  const double neighbour[lb * lb] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
  for (int32_t i = 0, k = 0, l = 0; i < rows; ++i) {
    for (int32_t j = i - 1; j <= i + 1; ++j) {
      if (j < 0 || j >= rows) continue;
      for (int e = 0; e < lb * lb; ++e) full[k][e] = j == i ? diagonal[e] : neighbour[e];
      full_columns[k++] = j;
      if (j > i) continue;
      /* k has already moved past the block just stored, hence k - 1. */
      for (int e = 0; e < lb * lb; ++e) lower[l][e] = full[k - 1][e];
      lower_columns[l++] = j;
    }
    full_begins[i + 1] = k;
    lower_begins[i + 1] = l;
  }
  for (int i = 0; i < order; ++i) x[i] = i % 7 - 3;

  /* Slice bounds are one-based and inclusive, although the column indices are zero-based: block
     rows 1 to 10000, then 10001 to 20000. */
  const int32_t m = rows, size = lb, first[] = {1, rows / 2 + 1}, last[] = {rows / 2, rows};
  const int32_t all = 1, one = 1, stored = 1, forward = 1, zero = 0;
  const double alpha = 1, beta = 0, start = now();
  /* Block rows lie back to back, so begins + 1 doubles as the array of row ends. */
  for (int t = 0; t < 2; ++t)
    qel_spblas_lp64_avx512_kor_dbsr0ng__c__gemvout_par(&first[t], &last[t], &m, &size, &alpha,
                                                       full[0], full_columns, full_begins,
                                                       full_begins + 1, x, &beta, y);
  qel_spblas_lp64_avx512_kor_dbsr0nslnc__mvout_par(
      &all, &m, &m, &size, &alpha, lower[0], lower_columns, lower_begins, lower_begins + 1, x, z);
  qel_spblas_lp64_avx512_kor_cspblas_dbsrmmtr(&one, &one, &stored, &m, &one, &size, &alpha, full[0],
                                              full_columns, full_begins, full_begins + 1, x, &one,
                                              b, &one, &zero);
  /* The sweep works in place: b enters as (L + D) x and leaves as the recovered x. */
  qel_spblas_lp64_avx512_kor_dbsr_cspblas_gauss(&forward, &stored, &m, &one, &size, full[0],
                                                full_columns, full_begins, full_begins + 1, b, &one,
                                                &zero);
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < order; ++i) error = worst(worst(error, z[i] - y[i]), b[i] - x[i]);
  report("BSR products and a forward block Gauss-Seidel sweep", error, 1e-12, seconds);
}
