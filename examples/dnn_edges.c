/* Finds the vertical edge of an image with a small network: convolution, ReLU and max pooling. */
#include "dnn_example.h"

/* Three layers are created first and then run on shared buffers: the convolution writes map, ReLU
   rewrites it in place and the pooling reduces it to pooled. The later two are built on the
   convolution's own output layout, so nothing is converted between layers. Sizes are listed from
   the fastest index, x, to the slowest. */
enum { side = 64, half = side / 2, edge = 20, features = 2 };

int main(void) {
  static float image[side][side], pooled[features][half][half];
  for (int y = 0; y < side; ++y)
    for (int x = edge; x < side; ++x) image[y][x] = 1;
  const float filter[features][2] = {{-1, 1}, {1, -1}}; /* A rising and a falling edge. */

  const uint64_t image_sizes[] = {side, side, 1, 1}, map_sizes[] = {side, side, features, 1};
  const uint64_t filter_sizes[] = {2, 1, 1, features}, ones[] = {1, 1}, twos[] = {2, 2};
  /* The offset of -1 in x makes output x the filter over columns x - 1 and x. At x = 20 the rising
     filter gives 1 and the falling one -1. */
  const int32_t left_padding[] = {-1, 0, 0, 0}, no_padding[] = {0, 0};
  dnn_primitive *convolution, *relu, *pooling;
  dnn_layout* maps;
  DNN(ConvolutionCreateForward, &convolution, NULL, QEL_DNN_CONVOLUTION_DIRECT, 4, image_sizes,
      map_sizes, filter_sizes, ones, left_padding, QEL_DNN_BORDER_EXPLICIT);
  DNN(LayoutCreateFromPrimitive, &maps, convolution, QEL_DNN_DST);
  DNN(ReLUCreateForward, &relu, NULL, maps, 0);
  DNN(PoolingCreateForward, &pooling, NULL, QEL_DNN_POOLING_MAX, maps, twos, twos, no_padding,
      QEL_DNN_BORDER_DERIVED);
  DNN(LayoutDelete, maps);

  void* src = buffer_for(convolution, QEL_DNN_SRC, image[0], image_sizes);
  void* weights = buffer_for(convolution, QEL_DNN_FILTER, filter[0], filter_sizes);
  void* map = buffer_for(convolution, QEL_DNN_DST, NULL, NULL);
  void* places = buffer_for(pooling, QEL_DNN_WORKSPACE, NULL, NULL);
  const double start = now();
  /* A resource's number is its index in the array, and entries not named are null. */
  DNN(Execute, convolution,
      (void*[]){[QEL_DNN_SRC] = src, [QEL_DNN_DST] = map, [QEL_DNN_FILTER] = weights});
  DNN(Execute, relu, (void*[]){[QEL_DNN_SRC] = map, [QEL_DNN_DST] = map});
  /* pooled is read below as a plain array, so the pooling has to write it in plain order. */
  DNN(Execute, pooling,
      (void*[]){[QEL_DNN_SRC] = map, [QEL_DNN_DST] = pooled, [QEL_DNN_WORKSPACE] = places});
  const double seconds = now() - start;

  double error = 0;
  /* Column 20 falls into pooled column 20 / 2 = 10 in every row. ReLU has turned the -1 of the
     falling filter into 0, so the second map must be zero throughout. */
  for (int y = 0; y < half; ++y)
    for (int x = 0; x < half; ++x)
      error = worst(worst(error, pooled[0][y][x] - (x == edge / 2)), pooled[1][y][x]);
  report("convolution, ReLU and pooling: the edge of a 64x64 image", error, 0, seconds);

  void* const buffers[] = {src, weights, map, places};
  dnn_primitive* const layers[] = {convolution, relu, pooling};
  for (int i = 0; i < 4; ++i) DNN(ReleaseBuffer, buffers[i]);
  for (int i = 0; i < 3; ++i) DNN(Delete, layers[i]);
}
