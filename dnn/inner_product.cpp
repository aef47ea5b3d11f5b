// The fully connected layer: each product is one GEMM over the whole batch.
#include "dnn/rows.h"
#include "dnn/threads.h"
#include "dnn/weighted.h"
#include "qel/dnn/convolution.h"

namespace qel::dnn {
namespace {

template <class T>
class dnn_ip_primitive : public weighted_primitive {
 public:
  // The last source dimension is the batch and its dense stride is the size of one image, so all
  // other dimensions are flattened: sizes {5, 4, 3, 2} give 60 inputs and a batch of 2.
  dnn_ip_primitive(pass way, const extents& source, index outputs)
      : weighted_primitive(primitive_kind::inner_product, way),
        way_(way),
        batch_(source[source.count - 1]),
        inputs_(dense_strides(source)[source.count - 1]),
        outputs_(outputs) {
    src_layout = plain_layout(sizeof(T), source);
    dst_layout = plain_layout(sizeof(T), {outputs_, batch_});
    filter_layout = plain_layout(sizeof(T), {inputs_, outputs_});
    bias_layout = plain_layout(sizeof(T), {outputs_});
  }

  // Matrices have their first dimension contiguous: the filter is inputs x outputs, and the source
  // and destination hold one image per column. In the backward passes the operand that is computed
  // changes: src receives the data gradient, filter or bias its own, and dst is read.
  status run(resources<T> data) const {
    const auto [src, dst, filter, bias] = operands_of(data);
    switch (way_) {
      case pass::forward:
      case pass::forward_bias:
        dense_product<T>("TN", outputs_, batch_, inputs_, filter, src, 0, dst);
        // Without a bias both forward passes are the bare product. The bias has to come after it,
        // since it is added in place to the finished rows.
        if (bias) add_bias(bias, dst);
        break;
      case pass::backward_data:
        dense_product<T>("NN", inputs_, batch_, outputs_, filter, dst, 0, src);
        break;
      case pass::backward_filter:
        dense_product<T>("NT", inputs_, outputs_, batch_, src, dst, 0, filter);
        break;
      case pass::backward_bias: sum_images(dst, bias); break;
    }
    return QEL_DNN_SUCCESS;
  }

 private:
  // Each image is a row of its own in dst, so threads working on different images never write the
  // same values.
  void add_bias(const T* bias, T* dst) const {
    parallel_for<T>(batch_, [&](index n) { add_row(outputs_, bias, dst + n * outputs_); });
  }

  // Threads divide the outputs, not the images, so each one owns its part of diff_bias and no
  // partial sums need merging. Clearing that part first makes an empty batch yield zeros.
  void sum_images(const T* diff_dst, T* diff_bias) const {
    in_parallel<T>([&](worker self) {
      const range mine = self.share(outputs_, channel_block<T>);
      if (mine.empty()) return;  // however many images there are
      std::fill(diff_bias + mine.begin, diff_bias + mine.end, T{});
      for (index n = 0; n < batch_; ++n)
        add_row(mine.size(), diff_dst + n * outputs_ + mine.begin, diff_bias + mine.begin);
    });
  }

  pass way_;
  index batch_, inputs_, outputs_;
};

template <class T>
status create_inner_product(dnn_primitive** out, pass way, std::uint64_t ndims,
                            const std::uint64_t* src_sizes, std::uint64_t outputs) {
  // At least one input dimension has to stand beside the batch. The count is checked before the
  // pointers, so a bad count is reported even if they are null.
  if (ndims < 2 || ndims > max_dimensions) return QEL_DNN_BAD_DIMENSION_COUNT;
  if (!out || !src_sizes || outputs == 0) return QEL_DNN_BAD_ARGUMENT;
  return create<dnn_ip_primitive<T>>(out, way, extents(ndims, src_sizes), index(outputs));
}

template <class T>
status create_bias_gradient(dnn_primitive** out, std::uint64_t ndims,
                            const std::uint64_t* dst_sizes) {
  if (ndims != 2) return QEL_DNN_BAD_DIMENSION_COUNT;
  if (!out || !dst_sizes) return QEL_DNN_BAD_ARGUMENT;
  // This pass knows only the destination, {outputs, batch}. The source is given 0 inputs, which is
  // enough because sum_images reads just the batch and the outputs.
  return create<dnn_ip_primitive<T>>(out, pass::backward_bias, extents{0, index(dst_sizes[1])},
                                     index(dst_sizes[0]));
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

#define QEL_PASS(Name, way, P, T)                                                                \
  status qel_dnn_avx512_kor_InnerProductCreate##Name##_##P(                                      \
      dnn_primitive** out, void*, uint64_t ndims, const uint64_t* src_sizes, uint64_t outputs) { \
    return create_inner_product<T>(out, way, ndims, src_sizes, outputs);                         \
  }

// The bias gradient is written out apart from QEL_PASS because its creator takes destination sizes
// and no output count.
#define QEL_INNER_PRODUCT(P, T)                                                \
  QEL_PASS(Forward, pass::forward, P, T)                                       \
  QEL_PASS(ForwardBias, pass::forward_bias, P, T)                              \
  QEL_PASS(BackwardData, pass::backward_data, P, T)                            \
  QEL_PASS(BackwardFilter, pass::backward_filter, P, T)                        \
  status qel_dnn_avx512_kor_InnerProductCreateBackwardBias_##P(                \
      dnn_primitive** out, void*, uint64_t ndims, const uint64_t* dst_sizes) { \
    return create_bias_gradient<T>(out, ndims, dst_sizes);                     \
  }

QEL_INNER_PRODUCT(F32, float)
QEL_INNER_PRODUCT(F64, double)
