/* One operand packed once and used by many products, the 3M complex product, a real matrix times a
 * complex one, and an integer product with offsets. */
#include <qel/blas.h>

#include "example.h"

enum { rows = 300, depth = 200, columns = 40, blocks = 5 };

static double a[rows * depth], b[depth * columns], c[rows * columns];
static qel_complex_double zb[depth * columns], zc[rows * columns], za[rows * depth];
static int16_t ia[rows * depth], ib[depth * columns];
static int32_t ic[rows * columns];

/* The exact element (i, j) of A B for the integer data below. */
static double product(int i, int j) {
  double sum = 0;
  for (int l = 0; l < depth; ++l) sum += a[i + l * rows] * b[l + j * depth];
  return sum;
}

int main(void) {
  for (int l = 0; l < depth; ++l)
    for (int i = 0; i < rows; ++i)
      a[i + l * rows] = ia[i + l * rows] = (int16_t)((i + 2 * l) % 7 - 3);
  for (int j = 0; j < columns; ++j)
    for (int l = 0; l < depth; ++l) {
      b[l + j * depth] = ib[l + j * depth] = (int16_t)((3 * l + j) % 5 - 2);
      zb[l + j * depth] = (qel_complex_double){b[l + j * depth], -b[l + j * depth]};
    }

  /* Pack A once; each block of B then packs only itself. */
  const int64_t m = rows, n = columns, k = depth;
  const double one = 1, zero = 0;
  gemm_pack_handle* handle = NULL;
  int32_t code = 0;
  double start = now();
  qel_blas_avx512_kor_xdgemm_internal("N", "N", &m, &n, &k, &one, a, &m, b, &k, &zero, c, &m, &code,
                                      &handle);
  code = 1;
  qel_blas_avx512_kor_xdgemm_internal("N", "N", &m, &n, &k, &one, a, &m, b, &k, &zero, c, &m, &code,
                                      &handle);
  code = 2;
  int served = 0;
  for (int block = 0; block < blocks; ++block)
    served += qel_blas_avx512_kor_xdgemm_internal("N", "N", &m, &n, &k, &one, a, &m, b, &k, &zero,
                                                  c, &m, &code, &handle) == 0;
  double seconds = now() - start;
  double error = served == blocks ? 0 : 1;
  for (int j = 0; j < columns; ++j)
    for (int i = 0; i < rows; ++i) error = worst(error, c[i + j * rows] - product(i, j));
  report("dgemm_internal: five products from one packed A", error, 0, seconds);
  code = 4;
  qel_blas_avx512_kor_xdgemm_internal("N", "N", &m, &n, &k, &one, a, &m, b, &k, &zero, c, &m, &code,
                                      &handle);

  /* A real A times a complex B, and the same as a complex product in three real ones. */
  const qel_complex_double z_one = {1, 0}, z_zero = {0, 0};
  for (int i = 0; i < rows * depth; ++i) za[i] = (qel_complex_double){a[i], 0};
  start = now();
  qel_blas_avx512_kor_xdzgemm("N", "N", &m, &n, &k, &z_one, a, &m, zb, &k, &z_zero, zc, &m);
  seconds = now() - start;
  error = 0;
  for (int j = 0; j < columns; ++j)
    for (int i = 0; i < rows; ++i) {
      error = worst(error, zc[i + j * rows].re - product(i, j));
      error = worst(error, zc[i + j * rows].im + product(i, j));
    }
  report("xdzgemm: real times complex", error, 0, seconds);
  start = now();
  qel_blas_avx512_kor_xzgemm3m("N", "N", &m, &n, &k, &z_one, za, &m, zb, &k, &z_zero, zc, &m);
  seconds = now() - start;
  error = 0;
  for (int j = 0; j < columns; ++j)
    for (int i = 0; i < rows; ++i) {
      error = worst(error, zc[i + j * rows].re - product(i, j));
      error = worst(error, zc[i + j * rows].im + product(i, j));
    }
  report("xzgemm3m: the complex product in three real ones", error, 0, seconds);

  /* (A + 1)(B - 2) + 7, in 32-bit integers. */
  const int16_t ao = 1, bo = -2;
  const int32_t co = 7;
  const float alpha = 1, beta = 0;
  start = now();
  qel_blas_avx512_kor_xgemm_s16s16s32("N", "N", "F", &m, &n, &k, &alpha, ia, &m, &ao, ib, &k, &bo,
                                      &beta, ic, &m, &co);
  seconds = now() - start;
  error = 0;
  for (int j = 0; j < columns; ++j)
    for (int i = 0; i < rows; ++i) {
      double sum = co;
      for (int l = 0; l < depth; ++l) sum += (a[i + l * rows] + ao) * (b[l + j * depth] + bo);
      error = worst(error, ic[i + j * rows] - sum);
    }
  report("xgemm_s16s16s32: offsets on both operands and on C", error, 0, seconds);
}
