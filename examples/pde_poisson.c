/* Solves -u_xx - u_yy = f on the unit square for u = sin(pi x) sin(2 pi y) + x, with the value
 * given on three sides and the outward derivative on the fourth, then -Laplacian u + u = f on the
 * whole sphere for u = cos(theta). */
#include <math.h>
#include <qel/pde.h>

#include "example.h"

enum { n = 128, cells = (n + 1) * (n + 1) };

static double f[cells], bxs[n + 1], bxe[n + 1], bys[n + 1], bye[n + 1];
static double reals[n + 7 + 3 * n / 2 + 1], sphere_reals[2 * n + n + 10 + 2 * (3 * 2 * n / 4) + 1];
static double g[(2 * n + 1) * (n + 1)];

int main(void) {
  const double pi = 3.14159265358979323846, h = 1.0 / n, zero = 0, one = 1, q = 0;
  const int64_t size = n;
  int64_t ints[128] = {0}, stat;
  void* handle = NULL;

  /* D on x = 0, x = 1 and y = 0; N on y = 1, where the outward derivative is u_y. */
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = i * h, y = j * h;
      f[i + (n + 1) * j] = 5 * pi * pi * sin(pi * x) * sin(2 * pi * y);
    }
  for (int k = 0; k <= n; ++k) {
    const double t = k * h;
    bxs[k] = 0, bxe[k] = 1, bys[k] = t, bye[k] = 2 * pi * sin(pi * t);
  }
  qel_pdepl_avx512_kor_d_init_helmholtz_2d(&zero, &one, &zero, &one, &size, &size, "DDDN", &q, ints,
                                           reals, &stat);
  double start = now();
  qel_pdepl_avx512_kor_d_commit_helmholtz_2d(f, bxs, bxe, bys, bye, &handle, ints, reals, &stat);
  if (stat != 0) return EXIT_FAILURE;
  qel_pdepl_avx512_kor_d_helmholtz_2d(f, bxs, bxe, bys, bye, &handle, ints, reals, &stat);
  double seconds = now() - start, error = 0;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = i * h, y = j * h;
      error = worst(error, f[i + (n + 1) * j] - (sin(pi * x) * sin(2 * pi * y) + x));
    }
  report("2-D Poisson, 128^2, D and N sides, second order in h", error, 1e-3, seconds);
  qel_pdepl_avx512_kor_free_helmholtz_2d(&handle, ints, &stat);

  /* The sphere: -Laplacian cos(theta) = 2 cos(theta), so f = 3 cos(theta) for q = 1. */
  const int64_t n_phi = 2 * n, n_theta = n;
  const double two_pi = 2 * pi, q1 = 1;
  int64_t sphere_ints[128] = {0};
  void* handle2 = NULL;
  for (int j = 0; j <= n_theta; ++j)
    for (int i = 0; i <= n_phi; ++i) g[i + (n_phi + 1) * j] = 3 * cos(j * pi / n_theta);
  qel_pdepl_avx512_kor_d_init_sph_p(&zero, &two_pi, &zero, &pi, &n_phi, &n_theta, &q1, sphere_ints,
                                    sphere_reals, &stat);
  start = now();
  qel_pdepl_avx512_kor_d_commit_sph_p(g, &handle, &handle2, sphere_ints, sphere_reals, &stat);
  if (stat != 0) return EXIT_FAILURE;
  qel_pdepl_avx512_kor_d_sph_p(g, &handle, &handle2, sphere_ints, sphere_reals, &stat);
  seconds = now() - start, error = 0;
  for (int j = 0; j <= n_theta; ++j)
    for (int i = 0; i <= n_phi; ++i)
      error = worst(error, g[i + (n_phi + 1) * j] - cos(j * pi / n_theta));
  report("whole sphere, 256 x 128, through the poles", error, 1e-3, seconds);
  qel_pdepl_avx512_kor_free_sph_p(&handle, &handle2, sphere_ints, &stat);
  return EXIT_SUCCESS;
}
