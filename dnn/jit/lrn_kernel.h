// The kernels of LRN over five channels with beta = 0.75. One call is a run of pixels of one block
// of channels. With s = k + alpha / 5 x (the sum of src^2 over the window), the forward pass leaves
// s^0.75 and dst / s in the workspace, and the backward pass needs no more than these.
#pragma once

#include "dnn/jit/kernel.h"
#include "dnn/lrn/lrn.h"

namespace qel::dnn::jit {

struct dnn_jit_lrn_conf {
  direction way;
  float alpha_over_n, beta, k;
  index pixels;  ///< Of one call.
  /// The floats from one block of channels to the next.
  index data_block_stride, workspace_block_stride;
};

/// The window of a block's outer channels reaches into these, if they exist.
struct neighbours {
  bool previous, next;
};

struct dnn_jit_lrn_args {
  const float *src, *diff_dst;
  float* output;  ///< dst or diff_src.
  float *scale_beta, *dst_by_scale;
};

dnn_jit_kernel<dnn_jit_lrn_args> generate_lrn_kernel(const dnn_jit_lrn_conf& conf, neighbours has);

}  // namespace qel::dnn::jit
