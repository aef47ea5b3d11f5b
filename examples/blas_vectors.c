/* Moves a cloud of particles: each time step is one axpy, position += dt * velocity. */
#include <qel/blas.h>

#include "example.h"

enum { particles = 100000, steps = 64 };

int main(void) {
  static double position[particles], velocity[particles];
  for (int i = 0; i < particles; ++i) velocity[i] = i % 100;

  const int64_t n = particles, one = 1;
  const double dt = 1.0 / steps, start = now();
  for (int step = 0; step < steps; ++step)
    qel_blas_avx512_kor_xdaxpy(&n, &dt, velocity, &one, position, &one);
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < particles; ++i) error = worst(error, position[i] - velocity[i]);
  report("daxpy: 64 time steps of 100,000 particles", error, 0, seconds);
}
