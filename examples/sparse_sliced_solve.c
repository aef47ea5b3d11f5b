/* Triangular solves on sliced storage, laid out here by hand as the core's analysis would: the
 * lower bidiagonal L (2 on the diagonal, -1 below it) with d in slices of 8 rows, whose rows inside
 * a slice hang together through lane masks, and the upper bidiagonal U with s in slices of 5 rows
 * in compressed rows, solved from the highest slice down. Both solutions are 1, 2, ..., n. */
#include <qel/sparse.h>

#include "example.h"

enum { n = 20 };

/* L x = b in d: slices of rows 0-7 and 8-15, and a tail slice of rows 16-19. */
static double lower_solve(void) {
  /* Row 8k of each slice but the first has one entry left of its slice: one step of 8 lanes, the
   * others zero at the same column. */
  int32_t cols[16];
  double vals[16];
  for (int k = 0; k < 16; ++k) cols[k] = k < 8 ? 7 : 15, vals[k] = k % 8 ? 0 : -1;
  const int32_t step_ptr[] = {0, 0, 1, 2}, fwd_steps[] = {0, 1, 1}, forms[] = {1, 1, 1};
  /* Mask word j of a slice names the lane with an entry in column j: lane j + 1, with the
   * coefficient -1 in the one vector of the gap-1 form. */
  int32_t masks[3 * 8] = {0};
  double in_vals[3 * 8];
  for (int k = 0; k < 3 * 8; ++k) {
    if (k % 8 < 7 && k < 16 + 3) masks[k] = 1 << (k % 8 + 1);
    in_vals[k] = k % 8 ? -1 : 0;
  }
  double rhs[n], x[n] = {0}, inv_diag[n];
  for (int i = 0; i < n; ++i) rhs[i] = 2.0 * (i + 1) - i, inv_diag[i] = 0.5;
  qel_sparse_d_sv_fwd_ker_n_i4_avx512_kor(8, 3, n % 8, cols, vals, step_ptr, fwd_steps, masks, NULL,
                                          forms, in_vals, rhs, x, x, inv_diag);
  double error = 0;
  for (int i = 0; i < n; ++i) error = worst(error, x[i] - (i + 1));
  return error;
}

/* U x = b in s: four slices of 5 rows, the highest first. */
static double upper_solve(void) {
  /* The last row of each slice but the highest has one entry right of it, in one step. Steps
   * stand in the order of the solve: slices 3, 2, 1, 0. */
  int32_t cols[15];
  float vals[15];
  for (int k = 0; k < 15; ++k) cols[k] = 15 - 5 * (k / 5), vals[k] = k % 5 == 4 ? -1.0f : 0.0f;
  const int32_t step_ptr[] = {0, 0, 1, 2, 3};
  /* The other rows have their entry in the next row of the slice. */
  int32_t in_row_ptr[n + 1], in_cols[n];
  float in_vals[n];
  int32_t entries = 0;
  for (int i = 0; i < n; ++i) {
    in_row_ptr[i] = entries;
    if (i % 5 < 4) in_cols[entries] = i + 1, in_vals[entries++] = -1;
  }
  in_row_ptr[n] = entries;
  float rhs[n], x[n] = {0}, inv_diag[n];
  for (int i = 0; i < n; ++i) rhs[i] = 2.0f * (i + 1) - (i + 1 < n ? i + 2 : 0), inv_diag[i] = 0.5f;
  /* The rows of the arrays start at the highest slice's first row. */
  const int top = 15;
  qel_sparse_s_sv_bwd_ker0_i4_avx512_kor(5, 4, 0, cols, vals, step_ptr, NULL, in_row_ptr + top,
                                         in_cols, in_vals, rhs + top, x, x + top, inv_diag + top);
  double error = 0;
  for (int i = 0; i < n; ++i) error = worst(error, x[i] - (i + 1));
  return error;
}

int main(void) {
  double start = now();
  double error = lower_solve();
  report("sparse sliced: forward solve of a bidiagonal, d", error, 0, now() - start);
  start = now();
  error = upper_solve();
  report("sparse sliced: backward solve of a bidiagonal, s", error, 0, now() - start);
}
