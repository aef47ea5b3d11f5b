// The defining formulas of the layers that have several candidates, and checks against them.
#pragma once

#include "dnn/conv/convolution.h"
#include "dnn/lrn/lrn.h"
#include "tests/dnn/support/session.h"

namespace qel::test {

using dnn::conv_problem, dnn::pass, dnn::window_axis;

inline constexpr pass all_passes[] = {pass::forward, pass::forward_bias, pass::backward_data,
                                      pass::backward_filter, pass::backward_bias};

/// An axis with the output size that its paddings give.
constexpr window_axis conv_axis(index in, index kernel, index stride = 1, index pad_begin = 0,
                                index pad_end = 0) {
  return {in, (in + pad_begin + pad_end - kernel) / stride + 1, kernel, stride, pad_begin, pad_end};
}

/// The public create for a problem.
creator convolution(index bytes, const conv_problem& problem);

/// Executes twice on small integers, for which any order of summation must be exact.
void check_convolution(const conv_problem& problem, const creator& create);
/// The same for several creates, with the expected result worked out once.
std::function<void(const creator&)> convolution_check(const conv_problem& problem);

/// Both versions of the interface, all passes and all flags.
void check_batch_normalization(const dnn_layout& layout, const extents& sizes, double tolerance);

struct lrn_parameters {
  index local_size;
  double alpha, beta, k;
};

/// Both passes, through one candidate or else through the public creates.
void check_lrn(const dnn_layout& data, const dnn_layout& diff, const extents& sizes,
               lrn_parameters parameters, double tolerance,
               dnn::candidate<dnn::lrn_problem> candidate = nullptr);

}  // namespace qel::test
