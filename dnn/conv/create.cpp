// The checks of the convolution creates, and the choice among the candidates.
#include <optional>

#include "dnn/conv/convolution.h"
#include "qel/dnn/convolution.h"

namespace qel::dnn {
namespace {

using std::uint64_t;

constexpr candidate<conv_problem> dnn_conv_candidates_f32[] = {
    dnn_conv_jit_create_f32,
    dnn_conv_direct_create_f32,
    dnn_conv_gemm_create<float>,
    dnn_conv_ref_create<float>,
};
constexpr candidate<conv_problem> dnn_conv_candidates_f64[] = {
    dnn_conv_gemm_create<double>,
    dnn_conv_ref_create<double>,
};

template <class T>
status choose(dnn_primitive** out, const conv_problem& problem) {
  return is_single<T> ? first_to_accept(dnn_conv_candidates_f32, out, problem)
                      : first_to_accept(dnn_conv_candidates_f64, out, problem);
}

/// The caller's description, unchecked.
struct conv_arguments {
  std::int32_t algorithm;
  uint64_t groups, ndims;
  const uint64_t *src, *dst, *filter, *strides;
  const std::int32_t* offsets;
  std::int32_t border;

  // The sizes are the caller's, so the sums below are taken wide enough for any of them.
  using wide = __int128;

  /// The outputs of the windows, or -1 if none fits.
  wide output_size(int d, index end_offset) const {
    const wide reach = wide{src[d]} - offsets[d] - end_offset - wide{filter[d]};
    return reach < 0 ? -1 : reach / strides[d] + 1;
  }

  /// A derived end offset mirrors the begin offset if that gives the output size. Otherwise it is
  /// the padding that the last window needs, which must stay below two windows.
  std::optional<index> end_offset(int d) const {
    if (border == QEL_DNN_BORDER_EXPLICIT) return offsets[2 + d];
    if (output_size(d, offsets[d]) == dst[d]) return offsets[d];
    const wide reach = (wide{dst[d]} - 1) * strides[d] + filter[d];
    const wide padding = reach - src[d] + offsets[d];
    if (reach < src[d] || padding < 0 || padding >= 2 * wide{filter[d]}) return {};
    return -index(padding);
  }

  bool channels_agree() const {
    uint64_t inputs, outputs;
    return groups != 0 && (groups == 1 || filter[4] == groups) && src[images] == dst[images] &&
           !__builtin_mul_overflow(groups, filter[2], &inputs) && inputs == src[channels] &&
           !__builtin_mul_overflow(groups, filter[3], &outputs) && outputs == dst[channels];
  }

  /// Whether the buffers of the three tensors can be counted in an index. A bias is no larger:
  /// the destination has pixels, so that each of its channels adds to its bound.
  bool fit_an_index(index element_size) const {
    const auto fits = [&](index ndims, const uint64_t* sizes) {
      return plain_layout(element_size, extents(ndims, sizes)).fits_an_index();
    };
    return fits(4, src) && fits(4, dst) && fits(groups == 1 ? 4 : 5, filter);
  }

  window_axis axis_of(int d, index end) const {
    window_axis along{index(src[d]),     index(dst[d]),      index(filter[d]),
                      index(strides[d]), -index{offsets[d]}, -end};
    along.cut_stride();
    return along;
  }
};

template <class T>
status create_convolution(dnn_primitive** out, pass way, const conv_arguments& given) {
  if (given.ndims != 4) return QEL_DNN_BAD_DIMENSION_COUNT;
  if (!out || !given.src || !given.dst || !given.filter || !given.strides || !given.offsets)
    return QEL_DNN_BAD_ARGUMENT;
  if ((given.border & ~QEL_DNN_BORDER_EXPLICIT) || given.algorithm != QEL_DNN_CONVOLUTION_DIRECT)
    return QEL_DNN_UNSUPPORTED;
  if (index(given.strides[width]) < 1 || index(given.strides[height]) < 1 ||
      !given.fit_an_index(sizeof(T)))
    return QEL_DNN_BAD_ARGUMENT;

  const std::optional<index> right = given.end_offset(width), bottom = given.end_offset(height);
  if (!right || !bottom) return QEL_DNN_UNSUPPORTED;
  if (!given.channels_agree() || given.output_size(width, *right) != given.dst[width] ||
      given.output_size(height, *bottom) != given.dst[height])
    return QEL_DNN_BAD_ARGUMENT;
  const conv_problem problem{.way = way,
                             .groups = index(given.groups),
                             .batch = index(given.src[images]),
                             .inputs = index(given.filter[2]),
                             .outputs = index(given.filter[3]),
                             .x = given.axis_of(width, *right),
                             .y = given.axis_of(height, *bottom)};
  // Results of sums without terms take only their writes in the reference, whereas the other
  // candidates walk every image and group, however many there are.
  if (problem.has_no_terms()) return dnn_conv_ref_create<T>(out, problem);
  return choose<T>(out, problem);
}

/// Groups make no difference to the sums, so channels that do not divide count as one group.
template <class T>
status create_bias_gradient(dnn_primitive** out, std::int32_t algorithm, uint64_t groups,
                            uint64_t ndims, const uint64_t* dst_sizes) {
  if (ndims != 4) return QEL_DNN_BAD_DIMENSION_COUNT;
  if (!out || !dst_sizes) return QEL_DNN_BAD_ARGUMENT;
  if (algorithm != QEL_DNN_CONVOLUTION_DIRECT) return QEL_DNN_UNSUPPORTED;
  const extents dst(ndims, dst_sizes);
  // An empty destination may have more channels, and so bias elements, than a buffer can hold.
  if (groups == 0 || !plain_layout(sizeof(T), dst).fits_an_index() ||
      !plain_layout(sizeof(T), {dst[channels]}).fits_an_index())
    return QEL_DNN_BAD_ARGUMENT;
  const index c = dst[channels];
  const index even_groups = c != 0 && c % groups == 0 ? index(groups) : 1;
  const conv_problem problem{.way = pass::backward_bias,
                             .groups = even_groups,
                             .batch = dst[images],
                             .inputs = 0,
                             .outputs = dst[channels] / even_groups,
                             .x = {0, dst[width], 0, 0},
                             .y = {0, dst[height], 0, 0}};
  // Planes without pixels leave only zeros to write, which the reference does without walking
  // the images and channels; the other candidates would visit every empty plane.
  if (problem.has_no_terms()) return dnn_conv_ref_create<T>(out, problem);
  return choose<T>(out, problem);
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

#define QEL_PASS(Name, way, P, T)                                                                \
  status qel_dnn_avx512_kor_GroupsConvolutionCreate##Name##_##P(                                 \
      dnn_primitive** out, void*, int32_t algorithm, uint64_t groups, uint64_t ndims,            \
      const uint64_t* src, const uint64_t* dst, const uint64_t* filter, const uint64_t* strides, \
      const int32_t* offsets, int32_t border) {                                                  \
    return create_convolution<T>(                                                                \
        out, way, {algorithm, groups, ndims, src, dst, filter, strides, offsets, border});       \
  }                                                                                              \
  status qel_dnn_avx512_kor_ConvolutionCreate##Name##_##P(                                       \
      dnn_primitive** out, void*, int32_t algorithm, uint64_t ndims, const uint64_t* src,        \
      const uint64_t* dst, const uint64_t* filter, const uint64_t* strides,                      \
      const int32_t* offsets, int32_t border) {                                                  \
    return create_convolution<T>(                                                                \
        out, way, {algorithm, 1, ndims, src, dst, filter, strides, offsets, border});            \
  }

#define QEL_CONVOLUTION(P, T)                                                               \
  QEL_PASS(Forward, pass::forward, P, T)                                                    \
  QEL_PASS(ForwardBias, pass::forward_bias, P, T)                                           \
  QEL_PASS(BackwardData, pass::backward_data, P, T)                                         \
  QEL_PASS(BackwardFilter, pass::backward_filter, P, T)                                     \
  status qel_dnn_avx512_kor_GroupsConvolutionCreateBackwardBias_##P(                        \
      dnn_primitive** out, void*, int32_t algorithm, uint64_t groups, uint64_t ndims,       \
      const uint64_t* dst) {                                                                \
    return create_bias_gradient<T>(out, algorithm, groups, ndims, dst);                     \
  }                                                                                         \
  status qel_dnn_avx512_kor_ConvolutionCreateBackwardBias_##P(                              \
      dnn_primitive** out, void*, int32_t algorithm, uint64_t ndims, const uint64_t* dst) { \
    return create_bias_gradient<T>(out, algorithm, 1, ndims, dst);                          \
  }

QEL_CONVOLUTION(F32, float)
QEL_CONVOLUTION(F64, double)
