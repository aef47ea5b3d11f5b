// The compiled data gradient against one fused chain per element, in its order: by output block,
// pixel block, filter column, filter row and output channel.
#include "tests/dnn/direct/fixture.h"

namespace qel::test {
namespace {

// Both are in plain planar order, which the index sums of `chain` rely on: dy by image, output
// channel, row and column; w by output channel, input channel within its group, filter row and
// filter column.
struct gradients {
  std::vector<float> dy, w;
};

gradients random_gradients(const geometry& g) {
  const auto floats = [](const values& v) { return std::vector<float>(v.begin(), v.end()); };
  return {floats(random_reals(g.batch * g.outputs * g.out * g.out, 1)),
          floats(random_reals(g.outputs * g.ic_group() * g.kernel * g.kernel, 2))};
}

/// The interior of diff src, each element from +0.0 by the kernels' order.
std::vector<float> chain(const geometry& g, const gradients& t) {
  const index k = g.kernel, s = g.stride, icg = g.ic_group(), ocg = g.oc_group(), out = g.out;
  // The chain has to add in the kernels' order, which goes along an output row in blocks of u
  // pixels. It takes out / u blocks, so it needs a u that divides out.
  const index u = dnn::direct::pixel_block(dnn::direct::input_kind::blocked, out);
  std::vector<float> dx;
  for (index n = 0; n < g.batch; ++n)
    for (index c = 0; c < g.channels; ++c)
      for (index y = 0; y < g.in_h(); ++y)
        for (index x = 0; x < g.in_w(); ++x) {
          // Position in the padded input, where output pixel (oy, ox) covers the k rows from s *
          // oy and the k columns from s * ox.
          const index r = y + g.pad_h, q = x + g.pad_w, group = c / icg;
          float sum = 0;
          for (index b = 0; b < ocg / 16; ++b)
            for (index p = 0; p < out / u; ++p)
              for (index kx = 0; kx < k; ++kx) {
                // Output pixel ox reaches column q through filter column kx when s * ox + kx = q.
                // With s = 2, u = 4, q = 13, kx = 1 and p = 1, d = 13 - 1 - 8 = 4 and ox = 4 + 2 =
                // 6; an odd d would fall between two pixels.
                const index d = q - kx - s * u * p;
                if (d < 0 || d >= s * u || d % s != 0) continue;
                const index ox = u * p + d / s;
                for (index ky = 0; ky < k; ++ky) {
                  const index oy = (r - ky) / s;
                  // The remainder alone is not enough: r - ky = -2 at s = 2 leaves 0 and would
                  // give oy = -1.
                  if (r < ky || (r - ky) % s != 0 || oy >= out) continue;
                  for (index lane = 0; lane < 16; ++lane) {
                    const index o = group * ocg + b * 16 + lane;
                    // Each step rounds once, so the bits depend on the loop order. A filter holds
                    // the input channels of one group, hence c % icg.
                    sum = std::fmaf(t.w[((o * icg + c % icg) * k + ky) * k + kx],
                                    t.dy[((n * g.outputs + o) * out + oy) * out + ox], sum);
                  }
                }
              }
          // An element that no output pixel reaches stays +0.0, as at odd padded columns for K = 1
          // and s = 2.
          dx.push_back(sum);
        }
  return dx;
}

// Diff src starts as NaN in its raw layout, so an interior element that the primitive leaves
// unwritten can't match the chain.
values run(const geometry& g, const gradients& t, int threads = 3) {
  const core::scoped_settings team({.threads = threads});
  const conv_problem p = g.problem(pass::backward_data);
  session layer([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
  layer.put(QEL_DNN_DIFF_DST, {t.dy.begin(), t.dy.end()})
      .put(QEL_DNN_FILTER, {t.w.begin(), t.w.end()})
      .put_raw(QEL_DNN_DIFF_SRC, values(layer.layout(QEL_DNN_DIFF_SRC).span(), poison<float>));
  return layer.execute().get(QEL_DNN_DIFF_SRC);
}

void check(const geometry& g, int threads = 3) {
  SCOPED_TRACE(testing::Message() << "S " << g.stride << ", K " << g.kernel << ", OW " << g.out
                                  << ", pads " << g.pad_w << " " << g.pad_h);
  const gradients t = random_gradients(g);
  EXPECT_TRUE(same_bits(run(g, t, threads), chain(g, t)));
}

TEST(DirectBackwardData, EveryTile) {
  // The output width decides the pixel block, so a run of widths takes the kernels through their
  // different blocks and remainders.
  const index widths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 56};
  for (const index stride : {1, 2}) {
    for (const index out : widths) check({16, 16, stride, 3, out, 1, 1, 2});
    for (index kernel = 1; kernel <= 11; kernel += 2)
      check({16, 32, stride, kernel, 5, kernel / 2, kernel / 2, 2});
  }
}

TEST(DirectBackwardData, EdgesPaddingsAndGroups) {
  for (const geometry& g : {
           geometry{16, 16, 2, 3, 4, 1, 1, 1, 1, 1},  // an unreached last row and column
           geometry{16, 16, 2, 1, 6, 0, 0, 2},        // K = 1 at stride 2, every other pixel
           geometry{16, 16, 1, 3, 12, 3, 1},          // unequal row and column padding
           geometry{16, 16, 1, 3, 4, 2, 2},           // padding 2 for K = 3
           geometry{16, 16, 2, 5, 3, 4, 4},           // padding beyond the filter
           geometry{32, 64, 1, 3, 5, 1, 1, 2, 2},     // two groups
       })
    check(g, 4);
}

TEST(DirectBackwardData, ThreadsChangeNoBit) {
  const geometry g{32, 32, 2, 3, 7, 1, 1, 3, 2};
  const gradients t = random_gradients(g);
  // The chain takes no thread count: one set of expected bits must hold for every team, even for
  // 200 threads on 3 images of two channel blocks.
  const std::vector<float> expected = chain(g, t);
  for (const int threads : {2, 4, 10, 64, 200})
    EXPECT_TRUE(same_bits(run(g, t, threads), expected)) << threads;
}

// Small integers make every order exact, so the gradient is the defining sum.
TEST(DirectBackwardData, TheDefiningSums) {
  const conv_problem p = geometry{32, 16, 2, 5, 6, 2, 2, 2}.problem(pass::backward_data);
  const core::scoped_settings team({.threads = 3});
  check_convolution(p,
                    [&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
}

TEST(DirectBackwardData, TheCreateLimitsThePaddedHeight) {
  // With K = 1 at stride 1 the padded height equals the output height, so the argument sets it
  // directly.
  const auto status = [](index padded) {
    const geometry g{16, 16, 1, 1, padded};
    const conv_problem p = g.problem(pass::backward_data);
    return status_of([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
  };
  EXPECT_EQ(status(1024), QEL_DNN_SUCCESS);
  EXPECT_EQ(status(1025), QEL_DNN_UNSUPPORTED);
  // Three input channels are declined for this pass, though the sizes are small.
  const conv_problem narrow = geometry{3, 16, 1, 3, 4}.problem(pass::backward_data);
  EXPECT_EQ(
      status_of([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, narrow); }),
      QEL_DNN_UNSUPPORTED);
}

}  // namespace
}  // namespace qel::test
