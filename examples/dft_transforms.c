/* Finds a tone in a complex signal, and takes a real image to its spectrum and back. */
#include <qel/core/dft.h>
#include <qel/dft.h>

#include "example.h"

enum { length = 4096, width = 360, height = 240, half_width = width / 2 + 1 };

static void check(dft_status status) {
  if (status == dft_ok) return;
  fprintf(stderr, "DFT status %d\n", (int)status);
  exit(EXIT_FAILURE);
}

/* The signal i^j is the tone of frequency length / 4. */
static void find_tone(void) {
  static qel_complex_double x[length];
  const qel_complex_double powers_of_i[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int j = 0; j < length; ++j) x[j] = powers_of_i[j % 4];

  dft_descriptor* d;
  check(qel_dft_avx512_kor_dfti_create_dc1d(&d, length));
  /* Before anything else the core fills the services that all descriptors share, as its own
   * creators of qel/core/dfti.h do. Later descriptors find them filled. */
  qel_dft_fill_env(d->env);
  check(d->methods->set_scale(d, 1.0 / length, dft_forward_scale));
  check(d->methods->commit(d));
  const double start = now();
  check(d->compute_forward(d, x, NULL, NULL, NULL));
  const double seconds = now() - start;
  d->destroy(d);

  double error = 0;
  for (int k = 0; k < length; ++k)
    error = worst(worst(error, x[k].re - (k == length / 4)), x[k].im);
  report("dc1d: one tone among 4096 frequencies, in place", error, 1e-14, seconds);
}

/* The route of the README: strides, distances and numbers of transforms are the descriptor's. */
static void image_and_back(void) {
  static float image[height][width], back[height][width];
  static qel_complex_float spectrum[height][half_width];
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) image[i][j] = (float)((i * j + i) % 7);

  const double start = now();
  dft_descriptor* d;
  check(qel_dft_avx512_kor_dfti_create_srmd(&d, 2, (int64_t[]){width, height}));
  qel_dft_fill_env(d->env);
  d->placement = dft_not_in_place;
  d->conjugate_even_storage = dft_complex_complex;
  check(d->methods->set_input_strides(d, (int64_t[]){0, 1, width}));
  check(d->methods->set_output_strides(d, (int64_t[]){0, 1, half_width}));
  check(d->methods->commit(d));
  check(d->compute_forward(d, image, spectrum, NULL, NULL));
  /* Input and output are those of the call, so the way back has its own strides and commit. */
  check(d->methods->set_input_strides(d, (int64_t[]){0, 1, half_width}));
  check(d->methods->set_output_strides(d, (int64_t[]){0, 1, width}));
  check(d->methods->set_scale(d, 1.0 / (width * height), dft_backward_scale));
  check(d->methods->commit(d));
  check(d->compute_backward(d, spectrum, back, NULL, NULL));
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) error = worst(error, back[i][j] - image[i][j]);
  report("srmd: a 360 x 240 image to its half spectrum and back", error, 1e-5, seconds);

  /* In its verbose mode the core prints this line at every commit of its own interface. */
  printf(
      "  the core's verbose line for this descriptor: its name | single, real, out of place,\n"
      "  each dimension as length:input stride:output stride, the last first | its options\n");
  *qel_serv_verbose_mode() = 1;
  qel_dft_avx512_kor_dfti_verbose(d);
  d->destroy(d);
}

int main(void) {
  find_tone();
  image_and_back();
}
