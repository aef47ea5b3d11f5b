// What the tests of the compiled convolution share: square problems, laid out as the kernels
// need them.
#pragma once

#include <cmath>

#include "dnn/direct/direct.h"
#include "tests/dnn/support/oracles.h"

namespace qel::test {

/// A square convolution of `out` x `out` outputs; the padded input is as large as they need,
/// `extra` more. Paddings are the same at both ends of an axis.
struct geometry {
  index channels, outputs;  ///< Of all groups.
  index stride, kernel, out;
  index pad_w = 0, pad_h = 0;
  index batch = 1, groups = 1;
  index extra = 0;

  bool blocked() const { return channels % 16 == 0; }
  index padded() const { return (out - 1) * stride + kernel + extra; }
  index in_w() const { return padded() - 2 * pad_w; }
  index in_h() const { return padded() - 2 * pad_h; }
  index ic_group() const { return channels / groups; }
  index oc_group() const { return outputs / groups; }

  conv_problem problem(pass way) const {
    return {way,
            groups,
            batch,
            ic_group(),
            oc_group(),
            {in_w(), out, kernel, stride, pad_w, pad_w},
            {in_h(), out, kernel, stride, pad_h, pad_h}};
  }
};

}  // namespace qel::test
