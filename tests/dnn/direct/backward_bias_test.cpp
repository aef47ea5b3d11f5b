// The compiled bias gradient against the members' chains, summed in member order.
#include "tests/dnn/direct/fixture.h"

namespace qel::test {
namespace {

struct bias_case {
  index outputs, width, height, batch;
  int threads;
  bool share;
  index team_size;  ///< What the split must give.
};

/// Each member sums its images from +0.0 by image, row and column; a team adds the members' sums
/// in member order.
std::vector<float> bias_chain(const bias_case& c, const std::vector<float>& dy) {
  std::vector<float> db;
  const index plane = c.width * c.height;
  for (index o = 0; o < c.outputs; ++o) {
    float total = 0;
    for (index member = 0; member < c.team_size; ++member) {
      const range images = balanced_share(c.batch, c.team_size, member);
      float sum = 0;
      for (index n = images.begin; n < images.end; ++n)
        for (index i = 0; i < plane; ++i) sum += dy[(n * c.outputs + o) * plane + i];
      total = member == 0 ? sum : total + sum;
    }
    db.push_back(total);
  }
  return db;
}

TEST(DirectBackwardBias, TeamsShareOutTheImages) {
  const bias_case cases[] = {
      {640, 3, 2, 2, 8, false, 1},  // 8 teams of 5 blocks
      {32, 4, 4, 2, 8, true, 2},    // 2 teams of 2
      {32, 2, 3, 3, 8, true, 3},    // 2 teams of 3, two idle threads
      {16, 3, 3, 10, 4, true, 4},   // 3, 3, 2 and 2 images
      {48, 5, 1, 7, 3, true, 1},    // as many teams as threads
      {16, 2, 2, 0, 4, true, 1},    // no images: zeros
  };
  for (const bias_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputs << " channels, " << c.batch << " images, "
                                    << c.threads << " threads");
    const core::scoped_settings team({.threads = c.threads, .share_work = c.share});
    const conv_problem p{pass::backward_bias, 1, c.batch, 0, c.outputs, {0, c.width, 0, 0},
                         {0, c.height, 0, 0}};
    session layer([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    const values dy = random_reals(c.batch * c.outputs * c.width * c.height, 5);
    layer.put(QEL_DNN_DIFF_DST, dy)
        .put_raw(QEL_DNN_DIFF_BIAS, values(layer.layout(QEL_DNN_DIFF_BIAS).span(), poison<float>));
    const std::vector<float> expected = bias_chain(c, {dy.begin(), dy.end()});
    EXPECT_TRUE(same_bits(layer.execute().get(QEL_DNN_DIFF_BIAS), expected));
    // The flags are clear again, so a second run sums the same.
    EXPECT_TRUE(same_bits(layer.execute().get(QEL_DNN_DIFF_BIAS), expected));
  }
}

}  // namespace
}  // namespace qel::test
