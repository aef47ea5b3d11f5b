// A checked convolution, and the candidates that can compute it.
#pragma once

#include "dnn/weighted.h"
#include "dnn/window.h"

namespace qel::dnn {

/// For the bias gradient only the destination is known, and the rest is zero.
struct conv_problem {
  pass way;
  index groups, batch;
  index inputs, outputs;  ///< The channels of one group.
  window_axis x, y;

  extents src_sizes() const { return {x.in, y.in, groups * inputs, batch}; }
  extents dst_sizes() const { return {x.out, y.out, groups * outputs, batch}; }
  extents filter_sizes() const {
    if (groups == 1) return {x.kernel, y.kernel, inputs, outputs};
    return {x.kernel, y.kernel, inputs, outputs, groups};
  }

  /// Whether the pass writes no element, or reads a tensor that has none: then each sum that it
  /// forms has no terms, and its result is zeros, or the bias.
  bool has_no_terms() const {
    if (way == pass::backward_bias) return dst_sizes().is_empty();
    return src_sizes().is_empty() || dst_sizes().is_empty() || filter_sizes().is_empty();
  }
};

/// The base of a candidate's record. Its layouts start as plain and dense.
struct dnn_conv_primitive : weighted_primitive {
  conv_problem problem;

  dnn_conv_primitive(index element_size, const conv_problem& checked)
      : weighted_primitive(primitive_kind::convolution, checked.way), problem(checked) {
    src_layout = plain_layout(element_size, problem.src_sizes());
    dst_layout = plain_layout(element_size, problem.dst_sizes());
    filter_layout = plain_layout(element_size, problem.filter_sizes());
    bias_layout = plain_layout(element_size, {dst_layout.sizes[channels]});
  }
};

/// Kernels that are generated for the problem, on channel-blocked layouts.
status dnn_conv_jit_create_f32(dnn_primitive** out, const conv_problem& problem);

/// Compiled kernels on channel-blocked layouts, for square windows and the strides and filter
/// sizes they have.
status dnn_conv_direct_create_f32(dnn_primitive** out, const conv_problem& problem);

/// Lowers the source to a matrix for the core's GEMM. It declines the bias gradient.
template <class T>
status dnn_conv_gemm_create(dnn_primitive** out, const conv_problem& problem);

/// The defining sums. It accepts everything.
template <class T>
status dnn_conv_ref_create(dnn_primitive** out, const conv_problem& problem);

}  // namespace qel::dnn
