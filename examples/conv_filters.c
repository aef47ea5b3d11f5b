/* Finds an echo by correlation, and blurs an image both by direct sums and by Fourier transforms.
 */
#include <qel/conv.h>

#include "example.h"

/* find_echo recovers a known delay from the highest correlation, while blur computes one result by
   two methods and compares them. In both, a task is created, told where its output starts, run and
   then deleted, and require ends the program on the first status other than conv_ok. The input is
   noise from an unseeded rand, so a given C library repeats the same data in each run. */
enum { samples = 50000, pulse = 500, delay = 31234 };
enum { side = 256, taps = 9 };

static void require(conv_status_code status) {
  if (status == conv_ok) return;
  printf("  status %d\n", (int)status);
  exit(EXIT_FAILURE);
}

static float noise(void) { return (float)rand() / (float)RAND_MAX - 0.5f; }

static void find_echo(void) {
  static float ping[pulse], record[samples], match[samples - pulse + 1];
  for (int i = 0; i < samples; ++i) record[i] = noise();
  /* Adds the echo to the noise already there. Its end, delay + pulse = 31734, must not exceed
     samples. */
  for (int i = 0; i < pulse; ++i) record[delay + i] += ping[i] = noise();

  /* The task keeps the ping. Only the lags from 0 on at which all of it overlaps are wanted. */
  const int32_t xshape = pulse, yshape = samples, lags = samples - pulse + 1, first_lag = 0;
  conv_task* task;
  require(qel_conv_avx512_kor_newtaskx(&task, conv_correlation, 0, conv_automatic, conv_real,
                                       conv_single, 1, &xshape, &yshape, &lags, ping, NULL));
  require(qel_conv_avx512_kor_edittask(task, conv_edit_start, &first_lag));
  const double start = now();
  require(qel_conv_avx512_kor_execx(task, record, NULL, match, NULL));
  const double seconds = now() - start;
  require(qel_conv_avx512_kor_deletetask(&task));

  int best = 0;
  /* At the true delay the ping's products are squares with a mean of about 1/12, so 500 of them
     add up to about 42. At other lags positive and negative products tend to cancel. */
  for (int lag = 0; lag < lags; ++lag)
    if (match[lag] > match[best]) best = lag;
  report("correlation: the delay of an echo in 50,000 samples", abs(best - delay), 0, seconds);
}

static void blur(void) {
  static double image[side * side], mean[taps * taps], by_sums[side * side],
      by_fourier[side * side];
  for (int i = 0; i < side * side; ++i) image[i] = noise();
  for (int i = 0; i < taps * taps; ++i) mean[i] = 1.0 / (taps * taps);

  /* Starting half a kernel into the full result gives an image of the same size. */
  const int32_t kernel[] = {taps, taps}, shape[] = {side, side}, centre[] = {taps / 2, taps / 2};
  /* The full result is 256 + 9 - 1 = 264 pixels wide, and a start of 4 keeps pixels 4 to 259. */
  const int32_t fourier = conv_fourier;
  conv_task *direct, *transformed;
  require(qel_conv_avx512_kor_newtask(&direct, conv_convolution, 0, conv_direct, conv_real,
                                      conv_double, 2, kernel, shape, shape));
  require(qel_conv_avx512_kor_edittask(direct, conv_edit_start, centre));
  /* Copied after the start is set, so that the two tasks differ only in their mode. */
  require(qel_conv_avx512_kor_copytask(&transformed, direct));
  require(qel_conv_avx512_kor_edittask(transformed, conv_edit_mode, &fourier));

  const double start = now();
  require(qel_conv_avx512_kor_exec(direct, mean, NULL, image, NULL, by_sums, NULL));
  require(qel_conv_avx512_kor_exec(transformed, mean, NULL, image, NULL, by_fourier, NULL));
  const double seconds = now() - start;
  require(qel_conv_avx512_kor_deletetask(&direct));
  require(qel_conv_avx512_kor_deletetask(&transformed));

  double error = 0;
  for (int i = 0; i < side * side; ++i) error = worst(error, by_sums[i] - by_fourier[i]);
  report("convolution: a 9 x 9 blur of 256 x 256 pixels, both ways", error, 1e-14, seconds);
}

int main(void) {
  find_echo();
  blur();
}
