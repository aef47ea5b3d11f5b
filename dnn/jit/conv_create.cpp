/*
 * Turns a convolution problem into a primitive with generated kernels, choosing the creator by the
 * pass once a configuration exists.
 */
#include "dnn/jit/conv_kernels.h"

namespace qel::dnn {

status dnn_conv_jit_create_f32(dnn_primitive** out, const conv_problem& problem) {
  const std::optional conf = jit::dnn_conv_jit_configure(problem);
  if (!conf) return QEL_DNN_UNSUPPORTED;
  switch (problem.way) {
    case pass::backward_filter: return jit::create_filter_pass(out, problem, *conf);
    case pass::backward_bias: return jit::create_bias_pass(out, problem, *conf);
    // Takes backward_data as well as forward_bias, since mirroring has already swapped its axes
    // and blocks.
    default: return jit::create_activation_pass(out, problem, *conf);
  }
}

}  // namespace qel::dnn
