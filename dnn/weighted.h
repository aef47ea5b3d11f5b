// What the layers with weights share: five passes over four tensors, and the core's GEMM.
#pragma once

#include "dnn/primitive.h"
#include "qel/core/gemm.h"

namespace qel::dnn {

enum class pass { forward, forward_bias, backward_data, backward_filter, backward_bias };

/// Each tensor is the data or its gradient, as the pass has it, and null if it takes no part.
template <class T>
struct operands {
  T *src, *dst, *filter, *bias;
};

struct weighted_primitive : dnn_primitive {
  /// The derived record fills in those that its pass uses.
  dnn_layout src_layout, dst_layout, filter_layout, bias_layout;

  weighted_primitive(primitive_kind first, pass way) : dnn_primitive(kind_of_pass(first, way)) {
    if (way == pass::forward || way == pass::forward_bias) {
      use_pair(direction::forward, src_layout, dst_layout);
      use(QEL_DNN_FILTER, filter_layout);
    } else {
      use(QEL_DNN_DIFF_DST, dst_layout);
    }
    if (way == pass::forward_bias) use(QEL_DNN_BIAS, bias_layout);
    if (way == pass::backward_bias) use(QEL_DNN_DIFF_BIAS, bias_layout);
    if (way == pass::backward_data) {
      use(QEL_DNN_DIFF_SRC, src_layout);
      use(QEL_DNN_FILTER, filter_layout);
    }
    if (way == pass::backward_filter) {
      use(QEL_DNN_SRC, src_layout);
      use(QEL_DNN_DIFF_FILTER, filter_layout);
    }
  }
};

template <class T>
operands<T> operands_of(resources<T> data) {
  const auto either = [&](index value, index gradient) {
    return data[value] ? data[value] : data[gradient];
  };
  return {either(QEL_DNN_SRC, QEL_DNN_DIFF_SRC), either(QEL_DNN_DST, QEL_DNN_DIFF_DST),
          either(QEL_DNN_FILTER, QEL_DNN_DIFF_FILTER), either(QEL_DNN_BIAS, QEL_DNN_DIFF_BIAS)};
}

/// C (m x n) = op(A) op(B) + beta C, on dense column-major matrices. `options` is "NN", "NT" or
/// "TN".
template <class T>
void dense_product(const char* options, index m, index n, index k, const T* a, const T* b, T beta,
                   T* c) {
  const T alpha = 1;
  const index lda = max<index>(options[0] == 'T' ? k : m, 1);
  const index ldb = max<index>(options[1] == 'T' ? n : k, 1);
  const index ldc = max<index>(m, 1);
  by_type<T>(qel_blas_sgemm, qel_blas_dgemm, nullptr, nullptr)(
      options, options + 1, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

}  // namespace qel::dnn
