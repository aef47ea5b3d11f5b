/* A 3x3 convolution of 32 to 32 channels. With channels in multiples of 16 the library generates
 * machine code for the layer, which then asks for its data in channel-blocked layouts. */
#include "dnn_example.h"

/* Checks the layer's output against a direct sum over the same random integers. The inputs pass
   through buffer_for into the layouts that the layer chooses, and the output is converted back to
   plain order before the comparison. Only the execution is timed, not the conversions. Should the
   layer choose a plain layout, the path is the same and only the text of the report changes. */
enum { side = 56, depth = 32, taps = 3 };

static float image[depth][side][side], filter[depth][depth][taps][taps], maps[depth][side][side];

/* Skips positions outside the image, which amounts to a border of zeros, and applies the filter
   without flipping it. */
static double by_definition(int output, int y, int x) {
  double sum = 0;
  for (int c = 0; c < depth; ++c)
    for (int row = y - 1; row <= y + 1; ++row)
      for (int column = x - 1; column <= x + 1; ++column)
        if (row >= 0 && row < side && column >= 0 && column < side)
          sum += image[c][row][column] * filter[output][c][row - y + 1][column - x + 1];
  return sum;
}

static void fill_with_small_integers(void* array, size_t bytes) {
  /* Values from -3 to 3 keep the float sums exact: 32 * 9 = 288 products of at most 9 reach no
     more than 2592. That is why the tolerance can be 0. */
  for (size_t i = 0; i < bytes / sizeof(float); ++i) ((float*)array)[i] = (float)(rand() % 7 - 3);
}

int main(void) {
  fill_with_small_integers(image, sizeof image);
  fill_with_small_integers(filter, sizeof filter);

  /* The innermost index comes first, the reverse of the C arrays: x, y, input channel, output
     channel for the filter. */
  const uint64_t sizes[] = {side, side, depth, 1}, filter_sizes[] = {taps, taps, depth, depth};
  const uint64_t strides[] = {1, 1};
  /* One pixel before the image; one more is needed after it, since 56 + 2 - 3 + 1 = 56. */
  const int32_t padding[] = {-1, -1};
  dnn_primitive* convolution;

  DNN(ConvolutionCreateForward, &convolution, NULL, QEL_DNN_CONVOLUTION_DIRECT, 4, sizes, sizes,
      filter_sizes, strides, padding, QEL_DNN_BORDER_DERIVED);
  dnn_layout *plain = dense(sizes), *blocked;
  DNN(LayoutCreateFromPrimitive, &blocked, convolution, QEL_DNN_DST);
  const int is_blocked = !qel_dnn_avx512_kor_LayoutCompare_F32(plain, blocked);

  void* src = buffer_for(convolution, QEL_DNN_SRC, image[0][0], sizes);
  void* weights = buffer_for(convolution, QEL_DNN_FILTER, filter[0][0][0], filter_sizes);
  void* dst = buffer_for(convolution, QEL_DNN_DST, NULL, NULL);
  const double start = now();
  DNN(Execute, convolution,
      (void*[]){[QEL_DNN_SRC] = src, [QEL_DNN_DST] = dst, [QEL_DNN_FILTER] = weights});
  const double seconds = now() - start;
  /* plain was made from the input's sizes, and fits the output because both have 32 channels of 56
     x 56. */
  convert(blocked, dst, plain, maps);

  double error = 0;
  for (int c = 0; c < depth; ++c)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) error = worst(error, maps[c][y][x] - by_definition(c, y, x));
  report(is_blocked ? "3x3 convolution of 56x56x32, channel-blocked"
                    : "3x3 convolution of 56x56x32, plain: no code was generated",
         error, 0, seconds);

  void* const buffers[] = {src, weights, dst};
  for (int i = 0; i < 3; ++i) DNN(ReleaseBuffer, buffers[i]);
  DNN(LayoutDelete, plain);
  DNN(LayoutDelete, blocked);
  DNN(Delete, convolution);
}
