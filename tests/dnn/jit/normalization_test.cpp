/*
 * Tests the generated kernels for batch normalization and local response normalization against
 * reference checks, over several sizes and thread teams. The registrations show whether kernels
 * were made and which came last. The two differ when code memory is refused: batch normalization
 * then fails at creation, while local response normalization falls back to other code and must
 * still give correct results.
 */
#include "tests/dnn/jit/fixture.h"

namespace qel::test {
namespace {

using GeneratedNormalization = with_generated_code;

// The lambda copies the direction and the layout, so the creator stays valid after the caller's
// temporary layout is gone.
creator batch_normalization(dnn::direction way, const dnn_layout& layout) {
  return [=](dnn_primitive** out) {
    return (way == dnn::direction::forward
                ? qel_dnn_avx512_kor_BatchNormalizationCreateForward_v2_F32
                : qel_dnn_avx512_kor_BatchNormalizationCreateBackward_v2_F32)(
        out, nullptr, &layout, 0.5f, QEL_DNN_USE_SCALE_SHIFT);
  };
}

TEST_F(GeneratedNormalization, BatchOnEveryTeam) {
  // The third case has more threads than work to hand out by blocks: 3 images of two 16-channel
  // blocks make 6 pieces for eight threads.
  const std::pair<extents, core::settings_type> cases[] = {{{1, 1, 16, 4}, {1}},
                                                           {{3, 1, 48, 2}, {2}},
                                                           {{7, 5, 32, 3}, {8}},
                                                           {{4, 4, 32, 5}, {5}},
                                                           {{17, 1, 32, 2}, {4, false}}};
  for (const auto& [sizes, team] : cases) {
    const core::scoped_settings scope(team);
    check_batch_normalization(padded_layout(4, sizes), sizes, 2e-5);
    EXPECT_EQ(core::take_registrations(), (core::registrations{10, "qel_dnn_jit_bnorm_bwd"}));
  }
}

// The second execution also meets the barriers as the first has left them.
TEST_F(GeneratedNormalization, AlignmentChangesNoBit) {
  const core::scoped_settings four({.threads = 4});
  const dnn_layout layout = padded_layout(4, {5, 4, 32, 2});
  session forward(batch_normalization(dnn::direction::forward, layout));
  EXPECT_EQ(core::take_registrations().latest_name, "qel_dnn_jit_bnorm_fwd");
  session backward(batch_normalization(dnn::direction::backward, layout));
  session lrn([&](dnn_primitive** out) {
    return qel_dnn_avx512_kor_LRNCreateBackward_F32(out, nullptr, &layout, &layout, 5, 1, 0.75f, 1);
  });
  check_unaligned_output(forward, QEL_DNN_DST);
  check_unaligned_output(backward, QEL_DNN_DIFF_SRC);
  check_unaligned_output(lrn, QEL_DNN_DIFF_SRC);
}

TEST_F(GeneratedNormalization, BatchHasNoFallback) {
  const auto answer = [](const extents& sizes) {
    return status_of(batch_normalization(dnn::direction::backward, padded_layout(4, sizes)));
  };
  EXPECT_EQ(answer({2, 2, 16, 0}), QEL_DNN_BAD_ARGUMENT);
  refuse_each_allocation([&] {
    const dnn::status outcome = answer({2, 2, 16, 1});
    // The last run meets no refusal and must succeed; in every other run the refusal has to reach
    // the caller.
    EXPECT_EQ(outcome, refusal_met() ? QEL_DNN_BAD_ARGUMENT : QEL_DNN_SUCCESS);
  });
  int failures = 0;
  // Counting failures, not runs, shows that no refusal was swallowed. The final run, without a
  // refusal, adds nothing.
  refuse_each_code_service([&] { failures += answer({2, 2, 16, 1}) == QEL_DNN_BAD_ARGUMENT; });
  EXPECT_EQ(failures, 5);  // Two areas, each made writable, and one made executable.
}

TEST_F(GeneratedNormalization, LocalResponseByPlanesAndByRows) {
  const core::scoped_settings three({.threads = 3});
  for (const int blocks : {1, 2, 4})
    for (const auto& [width, height, border] :
         {std::tuple{1, 2, 0}, {1, 28, 0}, {7, 29, 0}, {5, 3, 1}}) {
      // At height 29 there is one image, so with one block three threads have a single plane
      // between them.
      const extents sizes{width, height, 16 * blocks, height == 29 ? 1 : 2};
      const dnn_layout layout = padded_layout(4, sizes, {border, 2 * border, 1});
      check_lrn(layout, layout, sizes, {5, 2, 0.75, 1.5}, 2e-6);
      // The count stops growing at three blocks: 1, 2 and 4 blocks give 2, 4 and 6 registrations.
      EXPECT_EQ(core::take_registrations(),
                (core::registrations{2 * std::min(blocks, 3), "qel_dnn_jit_lrn"}));
    }
}

TEST_F(GeneratedNormalization, LocalResponseFallsBack) {
  const extents sizes{3, 2, 48, 1};
  const dnn_layout layout = padded_layout(4, sizes);
  refuse_each_code_service([&] {
    EXPECT_EQ(status_of([&](dnn_primitive** out) {
                return qel_dnn_avx512_kor_LRNCreateForward_F32(out, nullptr, &layout, 5, 1, 0.75f,
                                                               1);
              }),
              QEL_DNN_SUCCESS);
  });
  // Drops what the run without a refusal has registered, which would otherwise spoil the zero
  // count at the end.
  core::take_registrations();
  core::refuse_code_services(1, 100);
  check_lrn(layout, layout, sizes, {5, 2, 0.75, 1}, 2e-6);
  core::allow_code_services();
  // Code memory is available again, yet a window of 3 or a power of 0.5 must still register no
  // kernel. The single count below covers all three checks.
  check_lrn(layout, layout, sizes, {3, 2, 0.75, 1}, 2e-6);
  check_lrn(layout, layout, sizes, {5, 2, 0.5, 1}, 2e-6);
  EXPECT_EQ(core::take_registrations().count, 0);
}

}  // namespace
}  // namespace qel::test
