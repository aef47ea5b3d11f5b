// The compiled filter gradient against one fused chain per element and member, and the memory
// that its create takes.
#include "tests/dnn/direct/fixture.h"

namespace qel::test {
namespace {

struct filter_case {
  geometry g;
  int threads = 4;
  bool share = true;
};

/// The threads that share out the images of a run, as the split makes them.
index team_size(const filter_case& c) {
  dnn::direct::dnn_conv_direct_workspace ws{.kind = c.g.channels == 3
                                                        ? dnn::direct::input_kind::narrow
                                                        : dnn::direct::input_kind::blocked,
                                            .groups = c.g.groups,
                                            .threads = c.threads,
                                            .batch = c.g.batch};
  dnn::direct::split_backward_filter(ws, c.g.channels, c.g.outputs, c.g.kernel, c.share);
  return ws.filter_team_size;
}

struct filter_data {
  std::vector<float> x, dy;
};

filter_data random_filter_data(const geometry& g) {
  const auto floats = [](const values& v) { return std::vector<float>(v.begin(), v.end()); };
  return {floats(random_reals(g.batch * g.channels * g.in_w() * g.in_h(), 6)),
          floats(random_reals(g.batch * g.outputs * g.out * g.out, 7))};
}

/// Each member's chain from +0.0 by image, row and column over its images; the members' sums in
/// rank order. At stride 1 with 16-channel input, K = 1 leaves out the first and last `pad_h`
/// output rows, and K = 3 the first for ky = 0 and the last for ky = 2.
std::vector<float> filter_chain(const geometry& g, const filter_data& d, index members) {
  const index k = g.kernel, s = g.stride, icg = g.ic_group(), ocg = g.oc_group(), out = g.out;
  const bool clips = g.channels % 16 == 0 && s == 1;
  std::vector<float> dw;
  for (index o = 0; o < g.outputs; ++o)
    for (index i = 0; i < icg; ++i)
      for (index ky = 0; ky < k; ++ky)
        for (index kx = 0; kx < k; ++kx) {
          const index c = o / ocg * icg + i;
          index first = 0, end = out;
          if (clips && (k == 1 || (k == 3 && ky == 0))) first = g.pad_h;
          if (clips && (k == 1 || (k == 3 && ky == 2))) end = out - g.pad_h;
          float total = 0;
          for (index m = 0; m < members; ++m) {
            const range images = balanced_share(g.batch, members, m);
            float sum = 0;
            for (index n = images.begin; n < images.end; ++n)
              for (index y = first; y < end; ++y)
                for (index x = 0; x < out; ++x) {
                  const index r = s * y + ky - g.pad_h, q = s * x + kx - g.pad_w;
                  const bool inside = r >= 0 && r < g.in_h() && q >= 0 && q < g.in_w();
                  const float source =
                      inside ? d.x[((n * g.channels + c) * g.in_h() + r) * g.in_w() + q] : 0.0f;
                  sum = std::fmaf(d.dy[((n * g.outputs + o) * out + y) * out + x], source, sum);
                }
            total = m == 0 ? sum : total + sum;
          }
          dw.push_back(total);
        }
  return dw;
}

values run_filter(const filter_case& c, const filter_data& d, int runs = 1) {
  const core::scoped_settings team({.threads = c.threads, .share_work = c.share});
  const conv_problem p = c.g.problem(pass::backward_filter);
  session layer([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
  layer.put(QEL_DNN_SRC, {d.x.begin(), d.x.end()})
      .put(QEL_DNN_DIFF_DST, {d.dy.begin(), d.dy.end()});
  values first;
  for (int i = 0; i < runs; ++i) {
    layer.put_raw(QEL_DNN_DIFF_FILTER,
                  values(layer.layout(QEL_DNN_DIFF_FILTER).span(), poison<float>));
    const values result = layer.execute().get(QEL_DNN_DIFF_FILTER);
    if (i == 0) first = result;
    EXPECT_TRUE(same_bits(result, first)) << "run " << i;
  }
  return first;
}

void check_filter(const filter_case& c) {
  const geometry& g = c.g;
  SCOPED_TRACE(testing::Message() << "C " << g.channels << ", S " << g.stride << ", K " << g.kernel
                                  << ", OW " << g.out << ", " << g.batch << " images, " << c.threads
                                  << " threads");
  const filter_data d = random_filter_data(g);
  EXPECT_TRUE(same_bits(run_filter(c, d), filter_chain(g, d, team_size(c))));
}

TEST(DirectBackwardFilter, EveryTile) {
  for (const index stride : {1, 2}) {
    for (index kernel = 1; kernel <= 11; kernel += 2)
      check_filter({{16, 16, stride, kernel, 4, kernel / 2, kernel / 2, 2}});
    for (const index out : {1, 5, 28, 29}) check_filter({{32, 16, stride, 3, out, 1, 1, 3}, 3});
  }
  for (const index stride : {1, 2, 4})
    for (index kernel = 3; kernel <= 11; kernel += 2)
      check_filter({{3, 32, stride, kernel, 5, kernel / 2, kernel / 2, 2}});
}

TEST(DirectBackwardFilter, TeamsAndSlots) {
  const filter_case cases[] = {
      {{16, 16, 1, 9, 3, 4, 4, 4}},  // items larger than a fixed slot would be
      {{16, 16, 1, 11, 3, 5, 5, 4}},
      {{16, 16, 2, 3, 4, 1, 1, 10}},    // 10 images over 4 threads
      {{16, 16, 1, 3, 4, 1, 1, 1}, 7},  // idle threads
      {{16, 16, 1, 3, 4, 1, 1, 0}},     // no images: zeros
      {{16, 16, 1, 3, 4, 1, 1, 0}, 4, false},
      {{32, 32, 1, 5, 4, 2, 2, 3, 2}, 8},      // two groups
      {{16, 16, 1, 3, 6, 1, 1, 5}, 4, false},  // no sharing
      {{3, 48, 2, 7, 4, 3, 3, 3}, 5},          // three-channel runs start inside a block
      {{3, 16, 1, 11, 3, 5, 5, 4}},
  };
  for (const filter_case& c : cases) check_filter(c);
  const filter_case twice{{16, 16, 1, 3, 4, 1, 1, 3}};
  run_filter(twice, random_filter_data(twice.g), 3);
}

// The products with the first padding rows of diff dst are left out for ky = 0, and those with the
// last for ky = 2; the middle filter row takes them all.
TEST(DirectBackwardFilter, PaddingRowsAtUnitStride) {
  const filter_case c{{16, 16, 1, 3, 6, 1, 2, 1}, 1};
  for (const index row : {index{0}, c.g.out - 1}) {
    filter_data d = random_filter_data(c.g);
    for (index x = 0; x < c.g.out; ++x)
      d.dy[row * c.g.out + x] = poison<float>;  // output channel 0
    const values dw = run_filter(c, d);
    const index spared = row == 0 ? 0 : 2;
    for (index i = 0; i < 16; ++i)
      for (index ky = 0; ky < 3; ++ky)
        for (index kx = 0; kx < 3; ++kx)
          EXPECT_EQ(std::isnan(dw[(i * 3 + ky) * 3 + kx]), ky != spared) << row << " " << ky;
  }
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// The record, the partial slots and their flags: each refusal declines and leaves nothing.
TEST(DirectBackwardFilter, RefusedMemoryLeavesNothing) {
  const core::scoped_settings team({.threads = 4});
  const conv_problem p = geometry{16, 16, 1, 3, 4, 1, 1, 4}.problem(pass::backward_filter);
  const int refusals = refuse_each_allocation([&] {
    const dnn::status answer =
        status_of([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    EXPECT_EQ(answer, refusal_met() ? QEL_DNN_NO_MEMORY : QEL_DNN_SUCCESS);
  });
  EXPECT_EQ(refusals, 3);
}

}  // namespace
}  // namespace qel::test
