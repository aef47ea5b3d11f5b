// A checked pooling, and the two kinds of data that it runs on.
#pragma once

#include "dnn/primitive.h"
#include "dnn/window.h"
#include "qel/dnn/layers.h"

namespace qel::dnn {

struct pooling_problem {
  direction way;
  std::int32_t algorithm;
  dnn_layout src, dst;
  /// There are at least two: a source with one spatial dimension gets a second of size 1.
  index spatial;
  std::array<window_axis, max_dimensions> axes;

  bool takes_extreme() const {
    return algorithm == QEL_DNN_POOLING_MAX || algorithm == QEL_DNN_POOLING_MIN;
  }
  /// What dimension d contributes to the divisor of a mean.
  index divisor(index d, range cells) const {
    return algorithm == QEL_DNN_POOLING_MEAN_INSIDE ? cells.size() : axes[d].kernel;
  }
  /// Whether the products of these fit an index. The cells inside the source always do, since
  /// they are no more than the source's elements; the whole windows are the caller's.
  bool divisors_fit() const {
    if (algorithm != QEL_DNN_POOLING_MEAN_WINDOW) return true;
    index product = 1;
    for (index d = 0; d < spatial; ++d)
      if (__builtin_mul_overflow(product, axes[d].kernel, &product)) return false;
    return true;
  }
};

struct dnn_pooling_primitive : dnn_primitive {
  pooling_problem problem;
  dnn_layout workspace;

  explicit dnn_pooling_primitive(const pooling_problem& checked)
      : dnn_primitive(primitive_kind::pooling), problem(checked), workspace(checked.dst) {
    workspace.element_size = sizeof(index);
    use_pair(problem.way, problem.src, problem.dst);
    use(QEL_DNN_WORKSPACE, workspace, problem.takes_extreme() || problem.src.is_plain());
  }

  /// The tensor that the pass writes: the destination, or the gradient of the source.
  const dnn_layout& output() const {
    return problem.way == direction::forward ? problem.dst : problem.src;
  }
};

template <class T>
status create_plain_pooling(dnn_primitive** out, const pooling_problem& problem);

/// For float data.
status create_blocked_pooling(dnn_primitive** out, const pooling_problem& problem);

}  // namespace qel::dnn
