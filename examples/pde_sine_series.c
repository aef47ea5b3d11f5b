/* Expands a function in a sine series, recovers it, and solves u'' = f with zero ends by dividing
 * the sine coefficients by their eigenvalues. */
#include <math.h>
#include <qel/pde.h>

#include "example.h"

enum { n = 512 };

static double f[n + 1], u[n + 1], reals[5 * n / 2 + 2];

int main(void) {
  const double pi = 3.14159265358979323846, h = 1.0 / n;
  const int64_t size = n, sine = 0;
  int64_t ints[11], stat;
  void* handle = NULL;

  /* f = u'' for u(x) = x (1 - x) sin(3 pi x), which is zero at both ends. */
  for (int j = 0; j <= n; ++j) {
    const double x = j * h, s = sin(3 * pi * x), c = cos(3 * pi * x);
    u[j] = x * (1 - x) * s;
    f[j] = -2 * s + 2 * (1 - 2 * x) * 3 * pi * c - x * (1 - x) * 9 * pi * pi * s;
  }
  f[0] = f[n] = 0;

  qel_pdett_avx512_kor_d_init_trig_transform(&size, &sine, ints, reals, &stat);
  qel_pdett_avx512_kor_d_commit_trig_transform(f, &handle, ints, reals, &stat);
  if (stat != 0) return EXIT_FAILURE;

  /* The backward transform of the forward one gives the data back. */
  static double g[n + 1];
  for (int j = 0; j <= n; ++j) g[j] = f[j];
  double start = now();
  qel_pdett_avx512_kor_d_forward_trig_transform(g, &handle, ints, reals, &stat);
  qel_pdett_avx512_kor_d_backward_trig_transform(g, &handle, ints, reals, &stat);
  double seconds = now() - start, error = 0;
  for (int j = 0; j <= n; ++j) error = worst(error, g[j] - f[j]);
  report("sine transform there and back, n = 512", error, 1e-12, seconds);

  /* The second difference (u[j-1] - 2 u[j] + u[j+1]) / h^2 has the sine eigenvalues
   * -(2 - 2 cos(pi k / n)) / h^2. */
  start = now();
  qel_pdett_avx512_kor_d_forward_trig_transform(f, &handle, ints, reals, &stat);
  for (int k = 1; k < n; ++k) f[k] /= -(2 - 2 * cos(pi * k / n)) / (h * h);
  qel_pdett_avx512_kor_d_backward_trig_transform(f, &handle, ints, reals, &stat);
  seconds = now() - start, error = 0;
  for (int j = 0; j <= n; ++j) error = worst(error, f[j] - u[j]);
  report("u'' = f with zero ends, second order in h", error, 1e-4, seconds);

  qel_pdett_avx512_kor_free_trig_transform(&handle, ints, &stat);
  return stat == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
