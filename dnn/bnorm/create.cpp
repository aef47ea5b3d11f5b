// The checks of the batch normalization creates, and the choice among the candidates.
#include <optional>

#include "dnn/bnorm/bnorm.h"
#include "qel/dnn/normalization.h"

namespace qel::dnn {

// The member order in the class matters: `sizes` must be set before the three row layouts, which
// read its channel count. The body then declares the resources that the pass takes, according to
// the version and the flags.
dnn_bnorm_primitive::dnn_bnorm_primitive(index element_size, const bnorm_problem& checked)
    : dnn_primitive(kind_of_pass(primitive_kind::batch_normalization, checked.way)),
      problem(checked),
      sizes(arrangement_of(checked.layout).sizes),
      one_row(plain_layout(element_size, {sizes[channels]})),
      two_rows(plain_layout(element_size, {sizes[channels], 2})),
      four_rows(plain_layout(element_size, {sizes[channels], 4})) {
  use(QEL_DNN_SRC, problem.layout);
  // The workspace stands in for both statistics: `frame_of` points the mean at its first row and
  // the inverse deviation at its second.
  if (problem.has_workspace) {
    use(QEL_DNN_WORKSPACE, four_rows);
  } else {
    use(QEL_DNN_MEAN, one_row);
    use(QEL_DNN_VARIANCE, one_row);
  }
  switch (problem.way) {
    case bnorm_pass::forward:
      use(QEL_DNN_DST, problem.layout);
      use(QEL_DNN_SCALE_SHIFT, two_rows, problem.uses_scale_shift);
      break;
    case bnorm_pass::backward_data:
      use_pair(direction::backward, problem.layout, problem.layout);
      use(QEL_DNN_SCALE_SHIFT, two_rows, problem.uses_scale_shift);
      // With a workspace the gradients go to its rows 2 and 3 instead, and stay there until the
      // scale-shift pass copies them out.
      use(QEL_DNN_DIFF_SCALE_SHIFT, two_rows, problem.uses_scale_shift && !problem.has_workspace);
      break;
    // Only the first version creates this pass, so there is always a workspace to copy from.
    case bnorm_pass::backward_scale_shift:
      use(QEL_DNN_DIFF_DST, problem.layout);
      use(QEL_DNN_DIFF_SCALE_SHIFT, two_rows);
      break;
  }
}

namespace {

// The order is the preference: the generated kernel is asked first, and the plain one, which
// declines everything but plain layouts, comes after it.
constexpr candidate<bnorm_problem> dnn_bnorm_candidates_f32[] = {
    dnn_bnorm_jit_setup_f32,
    dnn_bnorm_plain_setup<float>,
};

/// The first version of the interface has no flags.
template <class T>
status create_bnorm(dnn_primitive** out, bnorm_pass way, const dnn_layout* layout, T epsilon,
                    std::optional<std::uint32_t> given_flags = {}) {
  if (const status failure = check_layout<T>(out, layout)) return failure;
  const std::uint32_t flags = given_flags.value_or(QEL_DNN_USE_SCALE_SHIFT);
  // `is_activation` also lets other padded layouts through, hence the second test. A flag bit
  // above the two known ones makes the value larger than their union.
  if (!is_activation(*layout) || (layout->is_padded() && !layout->is_channel_blocked()) ||
      flags > (QEL_DNN_STATISTICS_GIVEN | QEL_DNN_USE_SCALE_SHIFT))
    return QEL_DNN_BAD_ARGUMENT;

  // `has_workspace` asks whether flags were passed, not what they hold: flags of 0 still mean the
  // second version, with separate statistics and no scale or shift.
  const bnorm_problem problem{.way = way,
                              .layout = *layout,
                              .epsilon = epsilon,
                              .has_workspace = !given_flags,
                              .statistics_given = (flags & QEL_DNN_STATISTICS_GIVEN) != 0,
                              .uses_scale_shift = (flags & QEL_DNN_USE_SCALE_SHIFT) != 0};
  const status answer = is_single<T> ? first_to_accept(dnn_bnorm_candidates_f32, out, problem)
                                     : dnn_bnorm_plain_setup<double>(out, problem);
  // Success and real failures pass through unchanged. Only when no candidate takes the problem,
  // such as a channel-blocked layout in double precision, is the output cleared and the layout
  // reported as a bad argument.
  if (answer != QEL_DNN_UNSUPPORTED) return answer;
  *out = nullptr;
  return QEL_DNN_BAD_ARGUMENT;
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

// The type of `epsilon` selects the element type of `create_bnorm`, and leaving out the flags
// selects the first version.
#define QEL_VERSION_1(Name, way, P, T)                                   \
  status qel_dnn_avx512_kor_BatchNormalizationCreate##Name##_##P(        \
      dnn_primitive** out, void*, const dnn_layout* layout, T epsilon) { \
    return create_bnorm(out, way, layout, epsilon);                      \
  }

#define QEL_VERSION_2(Name, way, P, T)                                                   \
  status qel_dnn_avx512_kor_BatchNormalizationCreate##Name##_v2_##P(                     \
      dnn_primitive** out, void*, const dnn_layout* layout, T epsilon, uint32_t flags) { \
    return create_bnorm(out, way, layout, epsilon, flags);                               \
  }

// The second version has no scale-shift pass: its Backward is the data pass, which writes those
// gradients straight to their own resource.
#define QEL_BATCH_NORMALIZATION(P, T)                                       \
  QEL_VERSION_1(Forward, bnorm_pass::forward, P, T)                         \
  QEL_VERSION_1(BackwardData, bnorm_pass::backward_data, P, T)              \
  QEL_VERSION_1(BackwardScaleShift, bnorm_pass::backward_scale_shift, P, T) \
  QEL_VERSION_2(Forward, bnorm_pass::forward, P, T)                         \
  QEL_VERSION_2(Backward, bnorm_pass::backward_data, P, T)

QEL_BATCH_NORMALIZATION(F32, float)
QEL_BATCH_NORMALIZATION(F64, double)
