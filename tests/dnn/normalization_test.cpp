#include <optional>

#include "tests/dnn/support/oracles.h"

namespace qel::test {
namespace {

QEL_DNN_SUITE(Normalization);

TEST_P(Normalization, BatchOnPlainLayouts) {
  const core::scoped_settings team({.threads = 3});
  const extents sizes{19, 5, 4, 2};
  for (const dnn::dimension_list& strides :
       {dnn::dense_strides(sizes), {2, 40, 200, 800}, {4, 76, 1, 380}})
    check_batch_normalization(strided_layout(bytes, sizes, strides), sizes, tolerance);
  // Images far apart make a tensor of over 4 MiB, whose results go past the cache, from rows that
  // begin off a 64-byte boundary.
  const extents apart{61, 5, 2, 2};
  check_batch_normalization(strided_layout(bytes, apart, {1, 61, 305, index(1) << 20}), apart,
                            tolerance);
}

// On plain layouts single precision takes the inverse deviation from the processor's estimate,
// uncorrected, of a variance below 1/2 scaled by 2^50; double precision computes it exactly. The
// channels hold -2 and 2, of variance 4, and 1 and 1, of variance 0.
TEST_P(Normalization, BatchDeviationRoundsLikeItsPath) {
  const struct {
    values x;
    double epsilon, single_inverse;
  } cases[] = {{{-2, 2}, 1e-5, 0x1.ffffd6p-2},    // where 1 / sqrt rounds twice to 0x1.ffffd8p-2
               {{1, 1}, 1e-40, 0x1.5af214p+66}};  // a subnormal epsilon, not taken as zero
  for (const auto& c : cases) {
    const values& x = c.x;
    const double epsilon = c.epsilon;
    SCOPED_TRACE(testing::Message() << "epsilon " << epsilon);
    const dnn_layout layout = plain_layout(bytes, {2, 1, 1, 1});
    session forward([&](dnn_primitive** out) {
      return QEL_DNN(bytes, BatchNormalizationCreateForward, out, nullptr, &layout, epsilon);
    });
    forward.put(QEL_DNN_SRC, x).put(QEL_DNN_SCALE_SHIFT, {1, 0}).execute();
    const double variance = x[0] == x[1] ? 0 : 4;
    const double inverse = bytes == 4 ? c.single_inverse : 1 / std::sqrt(variance + epsilon);
    EXPECT_TRUE(same_bits(values{forward.get(QEL_DNN_WORKSPACE)[1]}, values{inverse}));
  }
}

TEST_P(Normalization, BatchRefusals) {
  const auto create = [&](dnn_layout layout, std::uint32_t flags) {
    return status_of([&](dnn_primitive** out) {
      return QEL_DNN(bytes, BatchNormalizationCreateForward_v2, out, nullptr, &layout, 0, flags);
    });
  };
  EXPECT_EQ(create(plain_layout(bytes, {2, 2, 2, 2}), 4), QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(create(plain_layout(bytes, {2, 2, 2}), 0), QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(create(padded_layout(bytes, {2, 2, 16, 2}, {1, 0, 1}), 0), QEL_DNN_BAD_ARGUMENT);
}

// A tensor without pixels leaves nothing to normalize, however many channels and images it has.
TEST_P(Normalization, EmptyTensorsEndAtOnce) {
  constexpr index many = index(1) << 20;
  for (const extents& sizes : {extents{0, 1, many, many}, extents{5, 0, many, many}}) {
    const dnn_layout layout = plain_layout(bytes, sizes);
    const creator creates[] = {
        [&](dnn_primitive** out) {
          return QEL_DNN(bytes, BatchNormalizationCreateForward, out, nullptr, &layout, 0.5);
        },
        [&](dnn_primitive** out) {
          return QEL_DNN(bytes, BatchNormalizationCreateBackwardData, out, nullptr, &layout, 0.5);
        },
        [&](dnn_primitive** out) {
          return QEL_DNN(bytes, BatchNormalizationCreateBackwardScaleShift, out, nullptr, &layout,
                         0.5);
        },
        [&](dnn_primitive** out) {
          return QEL_DNN(bytes, LRNCreateForward, out, nullptr, &layout, 5, 1, 0.75, 1);
        },
        [&](dnn_primitive** out) {
          return QEL_DNN(bytes, LRNCreateBackward, out, nullptr, &layout, &layout, 5, 1, 0.75, 1);
        }};
    for (const creator& create : creates) {
      SCOPED_TRACE(testing::Message() << "width " << sizes[0] << ", create " << &create - creates);
      EXPECT_EQ(session(create).try_execute(), QEL_DNN_SUCCESS);
    }
  }
}

TEST_P(Normalization, LocalResponseOnEveryLayout) {
  const core::scoped_settings team({.threads = 3});
  for (const index c : {index{3}, block, 3 * block}) {
    const extents sizes{c == 3 ? 18 : 3, 2, c, 2};
    const dnn_layout plain = plain_layout(bytes, sizes), blocked = padded_layout(bytes, sizes),
                     bordered = padded_layout(bytes, sizes, {1, 2, 1});
    for (const lrn_parameters parameters : {lrn_parameters{5, 2, 0.75, 1}, {4, 1, 0.5, 2}})
      for (const auto& [data, diff] :
           {std::pair{plain, plain}, {blocked, blocked}, {bordered, bordered}, {plain, bordered}})
        check_lrn(data, diff, sizes, parameters, tolerance);
  }
}

TEST(BlockedLrn, ServesTwoOrMoreBlocks) {
  const core::scoped_settings team({.threads = 8});
  for (const extents& sizes : {extents{2, 3, 32, 1}, {3, 5, 64, 2}}) {
    const dnn_layout layout = padded_layout(4, sizes);
    check_lrn(layout, layout, sizes, {5, 2, 0.75, 1}, 2e-6, dnn::dnn_lrn_blocked_setup_f32);
  }
}

// The rows are divided afresh on every run, so a team that changed since the create still covers
// every row once: no output is left from the run before.
TEST(BlockedLrn, RunsOnATeamOtherThanTheCreatorsOne) {
  const extents sizes{3, 5, 32, 2};
  const dnn_layout layout = padded_layout(4, sizes);
  const values x = random_reals(sizes.volume(), 1);
  const auto create = [&](dnn_primitive** out) {
    return dnn::dnn_lrn_blocked_setup_f32(
        out, dnn::lrn_problem{dnn::direction::forward, layout, layout, 5, 2, 0.75, 1});
  };
  const auto run = [&](session& lrn, int threads) {
    const core::scoped_settings team({.threads = threads});
    const values unset(x.size(), std::nan(""));
    return lrn.put(QEL_DNN_SRC, x).put(QEL_DNN_DST, unset).execute().get(QEL_DNN_DST);
  };
  std::optional<session> lrn;
  {
    const core::scoped_settings team({.threads = 8});
    lrn.emplace(create);
  }
  const values on_eight = run(*lrn, 8);
  for (const int threads : {1, 3, 16}) EXPECT_EQ(run(*lrn, threads), on_eight) << threads;
}

TEST_P(Normalization, LocalResponseWorkspaceAndRefusals) {
  const auto lrn = [&](dnn_layout diff, dnn_layout data, index local_size = 5) -> creator {
    return [=, this](dnn_primitive** out) {
      return QEL_DNN(bytes, LRNCreateBackward, out, nullptr, &diff, &data, local_size, 1, 0.75, 1);
    };
  };
  const dnn_layout plain = plain_layout(bytes, {4, 3, 2, 1}), flat = plain_layout(bytes, {24});
  EXPECT_EQ(session(lrn(plain, plain)).layout(QEL_DNN_WORKSPACE).sizes[0], bytes == 4 ? 256 : 152);
  for (const creator& create :
       {lrn(plain, plain, 0), lrn(flat, flat), lrn(plain, blocked_layout(bytes, plain.sizes)),
        lrn(plain_layout(bytes, {4, 3, 1, 1}), plain)})
    EXPECT_EQ(status_of(create), QEL_DNN_BAD_ARGUMENT);
}

}  // namespace
}  // namespace qel::test
