// A checked local response normalization, and the candidates that can compute it. With
// d(c) = k + alpha / n x (the sum of src^2 over the n channels around c):
//
//   dst(c)      = src(c) / d(c)^beta
//   diff_src(c) = diff_dst(c) / d(c)^beta - 2 alpha beta / n x src(c) x (the sum of
//                 src(j) diff_dst(j) / d(j)^(beta + 1) over the j whose window holds c)
#pragma once

#include <optional>

#include "dnn/arrangement.h"
#include "dnn/primitive.h"

namespace qel::dnn {

struct lrn_problem {
  direction way;
  dnn_layout data, diff;  ///< Activations; in the forward pass they are the same.
  std::uint64_t local_size;
  double alpha, beta, k;

  /// Then the power is two square roots.
  bool has_usual_window() const { return local_size == 5 && beta == 0.75; }
  bool suits_blocked_kernels() const {
    return has_usual_window() && is_vector_blocked<float>(data) && data == diff;
  }
};

/// The workspace of the base record: two values for each stored element, and a vector before and
/// after each pixel. None if its bytes do not fit an index.
std::optional<dnn_layout> lrn_workspace(index element_size, const dnn_layout& data);

/// The base of a candidate's record.
struct dnn_lrn_primitive : dnn_primitive {
  lrn_problem problem;
  extents sizes;
  dnn_layout workspace;

  dnn_lrn_primitive(index element_size, const lrn_problem& checked);
};

/// Generated kernels for floats in blocks of channels, with a workspace format of their own.
status dnn_lrn_jit_setup_f32(dnn_primitive** out, const lrn_problem& problem);

/// For floats in two or more blocks of channels. The backward pass uses up the workspace that the
/// forward pass of this same candidate has filled.
status dnn_lrn_blocked_setup_f32(dnn_primitive** out, const lrn_problem& problem);

/// It accepts everything, and leaves the workspace alone.
template <class T>
status dnn_lrn_plain_setup(dnn_primitive** out, const lrn_problem& problem);

}  // namespace qel::dnn
