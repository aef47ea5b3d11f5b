// Passes on fewer threads than their split was made for. In the child of a fork every team of the
// core runs on the calling thread alone; .ci/threads also runs these under OMP_THREAD_LIMIT and
// OMP_DYNAMIC, which can grant fewer threads than a create counted on.
#include "tests/dnn/direct/fixture.h"
#include "tests/support/child_process.h"

namespace qel::test {
namespace {

#ifndef _WIN32

QEL_DNN_SUITE(FewerThreads);

constexpr int output_of[] = {QEL_DNN_DST, QEL_DNN_DST, QEL_DNN_DIFF_SRC, QEL_DNN_DIFF_FILTER,
                             QEL_DNN_DIFF_BIAS};

/// Every pass of a convolution with 16 and with 3 input channels, on full-mantissa values, so that
/// any other order of summation shows in the bits.
std::vector<conv_problem> problems() {
  std::vector<conv_problem> all;
  for (const geometry& shape :
       {geometry{.channels = 16,
       .outputs = 32,
       .stride = 1,
       .kernel = 3,
       .out = 9,
       .pad_w = 1,
       .pad_h = 1,
       .batch = 7},
        geometry{.channels = 3, .outputs = 16, .stride = 2, .kernel = 3, .out = 7, .batch = 4}})
    for (const pass way : all_passes) all.push_back(shape.problem(way));
  return all;
}

values thirds(index count, std::uint64_t seed) {
  values all = random_reals(count, seed);
  for (double& x : all) x /= 3;
  return all;
}

/// The pass's output, which starts as NaN.
values run(session& layer, const conv_problem& p) {
  const int output = output_of[int(p.way)];
  layer.put(QEL_DNN_SRC, thirds(p.src_sizes().volume(), 1))
      .put(QEL_DNN_FILTER, thirds(p.filter_sizes().volume(), 2))
      .put(QEL_DNN_BIAS, thirds(p.groups * p.outputs, 3))
      .put(QEL_DNN_DIFF_DST, thirds(p.dst_sizes().volume(), 4))
      .put(output, values(element_count(layer.layout(output)), NAN));
  return layer.execute().get(output);
}

/// A pass split for four threads returns in a child, where it runs on one, with the parent's bits,
/// from the parent's primitive and from one created in the child.
TEST_P(FewerThreads, AForkedChildGetsTheParentsBitsFromEveryPass) {
  const core::scoped_settings four({.threads = 4});
  for (const conv_problem& p : problems()) {
    SCOPED_TRACE(testing::Message() << "pass " << int(p.way) << ", channels " << p.inputs);
    session layer(convolution(bytes, p));
    const values parent = run(layer, p);
    EXPECT_TRUE(exits_with_zero_in_child(
        [&] {
          if (!same_bits(run(layer, p), parent)) return 1;
          session fresh(convolution(bytes, p));
          return same_bits(run(fresh, p), parent) ? 0 : 2;
        },
        10));
  }
}

#endif

}  // namespace
}  // namespace qel::test
