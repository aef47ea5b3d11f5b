/* Smooths a signal by least squares, from assembly to solve: the difference operator D
 * goes from coordinates to CSR, D^T D + I is formed by a sparse product and a sum, and its lower
 * triangle goes to skyline storage for Gauss-Seidel sweeps. */
#include <qel/spblas/algebra.h>
#include <qel/spblas/convert.h>
#include <qel/spblas/skyline.h>

#include "example.h"

enum { points = 20000, room = 3 * points, sweeps = 60 };

typedef struct {
  double values[room];
  int32_t columns[room], row_ptr[points + 1];
} csr;

#define ARRAYS(m) (m).values, (m).columns, (m).row_ptr

static const int32_t n = points, capacity = room, no = 0, yes = 1;
static const double one = 1, minus_one = -1;

/* A one-based matrix of `rows` rows with `weights[k]` in column i + k of row i. */
static void assemble(csr* a, int32_t rows, const double* weights, int width) {
  static double values[room];
  static int32_t row[room], column[room];
  int32_t count = 0, status;
  for (int k = 0; k < width; ++k)
    for (int i = 1; i <= rows; ++i, ++count)
      row[count] = i, column[count] = i + k, values[count] = weights[k];
  const int32_t to_sorted_csr[6] = {2, 1, 1, 0, 0, 0};
  qel_spblas_lp64_avx512_kor_qel_dcsrcoo(to_sorted_csr, &rows, ARRAYS(*a), &count, values, row,
                                         column, &status);
}

int main(void) {
  static csr difference, identity, roughness, system;
  static double sky[room], signal[points], b[points], x[points], step[points];
  static int32_t sky_pointers[points + 1];
  const int32_t gaps = points - 1, first = 1, single_pass = 0, window = 1024;
  const int32_t to_lower_skyline[6] = {0, 1, 1, 0, room, 0};
  int32_t status[3];
  const double start = now();

  assemble(&difference, gaps, (const double[]){-1, 1}, 2);
  assemble(&identity, n, &one, 1);
  qel_spblas_lp64_avx512_kor_dmultcsr_trom(&no, &gaps, &n, &n, &single_pass, &yes, &window,
                                           ARRAYS(difference), ARRAYS(difference),
                                           ARRAYS(roughness), &capacity, &(int32_t){1}, &status[0]);
  qel_spblas_lp64_avx512_kor_dmcsradd_notr(&first, &n, &single_pass, &no, ARRAYS(roughness), &one,
                                           ARRAYS(identity), ARRAYS(system), &capacity, &status[1]);
  qel_spblas_lp64_avx512_kor_qel_dcsrsky(to_lower_skyline, &n, ARRAYS(system), sky, sky_pointers,
                                         &status[2]);
  if (status[0] || status[1] || status[2]) return EXIT_FAILURE;

  /* The right-hand side whose solution is a known signal, worked out without the library. */
  for (int i = 0; i < points; ++i) b[i] = signal[i] = i % 10;
  for (int i = 0; i < gaps; ++i) {
    b[i] -= signal[i + 1] - signal[i];
    b[i + 1] += signal[i + 1] - signal[i];
  }

  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (int i = 0; i < points; ++i) step[i] = b[i];
    qel_spblas_lp64_avx512_kor_dskymmsk(NULL, &n, &first, &yes, &minus_one, sky, sky_pointers, x,
                                        &n, step, &n);
    qel_spblas_lp64_avx512_kor_dskysvk(&no, NULL, &no, &yes, &n, sky, sky_pointers, step);
    for (int i = 0; i < points; ++i) x[i] += step[i];
  }
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < points; ++i) error = worst(error, x[i] - signal[i]);
  report("COO, product, sum, skyline: smoothing of 20,000 points", error, 1e-12, seconds);
}
