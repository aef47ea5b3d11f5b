// A checked batch normalization, its resources, and the candidates that can compute it.
#pragma once

#include "dnn/arrangement.h"
#include "dnn/primitive.h"

namespace qel::dnn {

enum class bnorm_pass { forward, backward_data, backward_scale_shift };

struct bnorm_problem {
  bnorm_pass way;
  dnn_layout layout;  ///< Plain with four dimensions, or channel-blocked.
  double epsilon;
  /// The first version of the interface, which keeps four rows of C values in the workspace: mean,
  /// inverse deviation, and the gradients of scale and shift.
  bool has_workspace;
  bool statistics_given, uses_scale_shift;
};

/// The arrays of one execution; those that take no part are null.
template <class T>
struct dnn_bnorm_frame {
  T *src, *dst, *diff_src, *diff_dst;
  T *scale_shift, *diff_scale_shift;
  T *mean, *variance, *inverse_deviation;
};

/// The base of a candidate's record.
struct dnn_bnorm_primitive : dnn_primitive {
  bnorm_problem problem;
  extents sizes;
  dnn_layout one_row, two_rows, four_rows;

  dnn_bnorm_primitive(index element_size, const bnorm_problem& checked);

  template <class T>
  dnn_bnorm_frame<T> frame_of(resources<T> data) const {
    dnn_bnorm_frame<T> frame{
        data[QEL_DNN_SRC],      data[QEL_DNN_DST],         data[QEL_DNN_DIFF_SRC],
        data[QEL_DNN_DIFF_DST], data[QEL_DNN_SCALE_SHIFT], data[QEL_DNN_DIFF_SCALE_SHIFT],
        data[QEL_DNN_MEAN],     data[QEL_DNN_VARIANCE],    nullptr};
    if (T* workspace = data[QEL_DNN_WORKSPACE]) {
      frame.mean = workspace;
      frame.inverse_deviation = workspace + sizes[channels];
      frame.diff_scale_shift = workspace + 2 * sizes[channels];
    }
    return frame;
  }

  /// The whole of the scale-shift pass: the data pass has left its result in the workspace.
  template <class T>
  void hand_over_gradients(resources<T> data) const {
    std::copy_n(frame_of(data).diff_scale_shift, 2 * sizes[channels],
                data[QEL_DNN_DIFF_SCALE_SHIFT]);
  }
};

/// A generated kernel, and the only candidate for channel-blocked layouts.
status dnn_bnorm_jit_setup_f32(dnn_primitive** out, const bnorm_problem& problem);

template <class T>
status dnn_bnorm_plain_setup(dnn_primitive** out, const bnorm_problem& problem);

}  // namespace qel::dnn
