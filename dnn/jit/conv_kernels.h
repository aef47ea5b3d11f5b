// The convolution kernels, and what each call of them is told.
#pragma once

#include "dnn/jit/conv_conf.h"

namespace qel::dnn::jit {

inline const char* activation_kernel_name(const dnn_jit_conv_conf& conf) {
  return conf.mirrored ? "qel_dnn_jit_conv_bwd_data" : "qel_dnn_jit_conv_fwd";
}
inline constexpr char filter_kernel_name[] = "qel_dnn_jit_conv_bwd_weights";

/// What one block of input channels gives to one row of `oc_blocks_per_item` output blocks.
struct row_args {
  const float* src;  ///< The row under the first of the `kernel_rows`.
  float* dst;
  const float *weights, *bias;
  index kernel_rows;  ///< Those that lie inside the image; at least one.
  index block_index;  ///< The first input block overwrites, with the bias; the others add.
  const float *src_next = nullptr, *dst_next = nullptr, *weights_next = nullptr;  ///< To prefetch.
};

dnn_jit_kernel<row_args> generate_row_kernel(const dnn_jit_conv_conf& conf);

/// A matrix product for a 1x1 filter. Each result vector is a sum of `vectors` times broadcast
/// `scalars`:
///
///                    scalars   vectors    load_count      bcast_count      reduce_count
///   activations      src       weights    output blocks   pixels           input blocks
///   filter gradient  src       diff_dst   output blocks   input channels   chunks of pixels
struct product_args {
  const float *scalars, *vectors;
  float* result;
  const float* bias;
  index load_count, bcast_count, reduce_count;
  index accumulate;  ///< Zero overwrites, with the bias.
  index is_final;    ///< No later call reads this result, which may then bypass the caches.
};

dnn_jit_kernel<product_args> generate_activation_product(const dnn_jit_conv_conf& conf);
/// The output blocks of the result are `weights_block_stride` floats apart.
dnn_jit_kernel<product_args> generate_filter_product(const dnn_jit_conv_conf& conf,
                                                     index weights_block_stride);

/// Adds what one image gives to one block of the filter gradient.
struct filter_args {
  const float *src, *dst;
  float* weights;
};

dnn_jit_kernel<filter_args> generate_filter_kernel(const dnn_jit_conv_conf& conf);

// The candidate's parts, by what they write.
status create_activation_pass(dnn_primitive** out, const conv_problem&, const dnn_jit_conv_conf&);
status create_filter_pass(dnn_primitive** out, const conv_problem&, dnn_jit_conv_conf);
status create_bias_pass(dnn_primitive** out, const conv_problem&, const dnn_jit_conv_conf&);

}  // namespace qel::dnn::jit
