// The compiled data gradient against one fused chain per element, in its order: by output block,
// pixel block, filter column, filter row and output channel.
#include "tests/dnn/direct/fixture.h"

namespace qel::test {
namespace {

// Planar copies of the two inputs. dy runs by image, output channel, row and column, and w by
// output channel, the group's input channel, filter row and filter column. `chain` indexes them
// this way, and `run` hands the same data to the primitive.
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
  // Blocks of u pixels are part of the summing order, so u is asked of the library rather than
  // fixed here. The loop over p visits out / u whole blocks and would miss the pixels of a
  // remainder.
  const index u = dnn::direct::pixel_block(dnn::direct::input_kind::blocked, out);
  std::vector<float> dx;
  for (index n = 0; n < g.batch; ++n)
    for (index c = 0; c < g.channels; ++c)
      for (index y = 0; y < g.in_h(); ++y)
        for (index x = 0; x < g.in_w(); ++x) {
          // Both positions count from the padded corner. For a padding of 1, the first interior
          // element has r = q = 1.
          const index r = y + g.pad_h, q = x + g.pad_w, group = c / icg;
          float sum = 0;
          for (index b = 0; b < ocg / 16; ++b)
            for (index p = 0; p < out / u; ++p)
              for (index kx = 0; kx < k; ++kx) {
                // Offset of the pixel sought from the start of block p, in input columns. For s =
                // 1, u = 4, q = 6, kx = 2 and p = 1 it is 6 - 2 - 4 = 0, so ox = 4: pixel 4
                // reaches column 6 through filter column 2.
                const index d = q - kx - s * u * p;
                // A block spans s * u input columns. An offset outside them belongs to another
                // block, and one that is no multiple of s belongs to no output pixel.
                if (d < 0 || d >= s * u || d % s != 0) continue;
                const index ox = u * p + d / s;
                for (index ky = 0; ky < k; ++ky) {
                  const index oy = (r - ky) / s;
                  // Division truncates toward zero, so r < ky has to be tested on its own: a
                  // difference of -2 at stride 2 passes the remainder test with oy = -1. The last
                  // test drops rows below the output.
                  if (r < ky || (r - ky) % s != 0 || oy >= out) continue;
                  for (index lane = 0; lane < 16; ++lane) {
                    // Channel number over all groups: with ocg = 32, group 1, b = 1 and lane 3
                    // give 32 + 16 + 3 = 51.
                    const index o = group * ocg + b * 16 + lane;
                    // The product isn't rounded before it is added. A separate multiplication and
                    // addition, or another loop order, could change the last bits and fail the
                    // comparison.
                    sum = std::fmaf(t.w[((o * icg + c % icg) * k + ky) * k + kx],
                                    t.dy[((n * g.outputs + o) * out + oy) * out + ox], sum);
                  }
                }
              }
          // Where no output pixel contributed this is the initial +0.0, so the primitive has to
          // write zeros there rather than leave the element alone.
          dx.push_back(sum);
        }
  return dx;
}

// Computes the gradient by the public interface. The settings are set before the create and last
// through the run, so both see the same thread count.
values run(const geometry& g, const gradients& t, int threads = 3) {
  const core::scoped_settings team({.threads = threads});
  const conv_problem p = g.problem(pass::backward_data);
  session layer([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
  // The inputs go in by planar order, while diff src is filled with NaN over its whole raw span to
  // expose interior elements that are not written.
  layer.put(QEL_DNN_DIFF_DST, {t.dy.begin(), t.dy.end()})
      .put(QEL_DNN_FILTER, {t.w.begin(), t.w.end()})
      .put_raw(QEL_DNN_DIFF_SRC, values(layer.layout(QEL_DNN_DIFF_SRC).span(), poison<float>));
  return layer.execute().get(QEL_DNN_DIFF_SRC);
}

void check(const geometry& g, int threads = 3) {
  SCOPED_TRACE(testing::Message() << "S " << g.stride << ", K " << g.kernel << ", OW " << g.out
                                  << ", pads " << g.pad_w << " " << g.pad_h);
  const gradients t = random_gradients(g);
  // Bits are compared, not values within a tolerance, so the primitive must add in exactly the
  // order of `chain`.
  EXPECT_TRUE(same_bits(run(g, t, threads), chain(g, t)));
}

TEST(DirectBackwardData, EveryTile) {
  const index widths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 56};
  for (const index stride : {1, 2}) {
    // The stride-and-width loop keeps K = 3, and the kernel loop below keeps a width of 5; the two
    // lists are not crossed.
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
  // Computed once, outside the loop: a gradient element is one chain that isn't split between
  // threads, so its bits may not depend on their number. The larger counts leave many threads
  // idle.
  const std::vector<float> expected = chain(g, t);
  for (const int threads : {2, 4, 10, 64, 200})
    EXPECT_TRUE(same_bits(run(g, t, threads), expected)) << threads;
}

// Small integers make every order exact, so the gradient is the defining sum.
TEST(DirectBackwardData, TheDefiningSums) {
  // Unlike the tests above, this one does not depend on `chain`, so a mistake in the order written
  // there can't hide a wrong sum.
  const conv_problem p = geometry{32, 16, 2, 5, 6, 2, 2, 2}.problem(pass::backward_data);
  const core::scoped_settings team({.threads = 3});
  check_convolution(p,
                    [&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
}

TEST(DirectBackwardData, TheCreateLimitsThePaddedHeight) {
  const auto status = [](index padded) {
    // Stride 1 and K = 1 make the padded height (padded - 1) * 1 + 1 = padded, so 1024 is the last
    // height accepted and 1025 the first declined.
    const geometry g{16, 16, 1, 1, padded};
    const conv_problem p = g.problem(pass::backward_data);
    return status_of([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
  };
  EXPECT_EQ(status(1024), QEL_DNN_SUCCESS);
  EXPECT_EQ(status(1025), QEL_DNN_UNSUPPORTED);
  // The size is far below the height limit, so the refusal comes from the three input channels.
  const conv_problem narrow = geometry{3, 16, 1, 3, 4}.problem(pass::backward_data);
  EXPECT_EQ(
      status_of([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, narrow); }),
      QEL_DNN_UNSUPPORTED);
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// The team size is written by hand in each case. It decides where the expected sum is rounded, so
// a split that forms other teams is likely to show up as different bits.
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
  // Rows lie one after another, so a single index over the plane visits them by row and then by
  // column.
  const index plane = c.width * c.height;
  for (index o = 0; o < c.outputs; ++o) {
    float total = 0;
    for (index member = 0; member < c.team_size; ++member) {
      // For 10 images and 4 members the shares are 3, 3, 2 and 2. With no images the range is
      // empty and the member's sum stays +0.0.
      const range images = balanced_share(c.batch, c.team_size, member);
      float sum = 0;
      for (index n = images.begin; n < images.end; ++n)
        for (index i = 0; i < plane; ++i) sum += dy[(n * c.outputs + o) * plane + i];
      // Float addition is not associative: (a + b) + (c + d) may differ from ((a + b) + c) + d.
      // The members' sums must be kept apart until here, and added in rank order.
      total = member == 0 ? sum : total + sum;
    }
    db.push_back(total);
  }
  return db;
}

TEST(DirectBackwardBias, TeamsShareOutTheImages) {
  // The first case has 640 / 16 = 40 channel blocks for 8 threads, so every thread gets 5 blocks
  // and sums both images itself. The second has 2 blocks for 8 threads and 2 images; more than 2
  // members a team would have nothing to sum.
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
    // A bias problem has no source and no filter, so the input channels and the extents that
    // belong to them are 0.
    const conv_problem p{pass::backward_bias, 1, c.batch, 0, c.outputs, {0, c.width, 0, 0},
                         {0, c.height, 0, 0}};
    session layer([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    const values dy = random_reals(c.batch * c.outputs * c.width * c.height, 5);
    // Diff bias starts as NaN. In the case without images this makes the difference between zeros
    // that were written and memory that was left alone.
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

namespace qel::test {
namespace {

// The defaults are those of most cases: 4 threads that may share out the images of one filter
// block.
struct filter_case {
  geometry g;
  int threads = 4;
  bool share = true;
};

/// The threads that share out the images of a run, as the split makes them.
index team_size(const filter_case& c) {
  // Holds the fields the split reads here; the geometry of the planes is left out because the team
  // size does not need it.
  dnn::direct::dnn_conv_direct_workspace ws{.kind = c.g.channels == 3
                                                        ? dnn::direct::input_kind::narrow
                                                        : dnn::direct::input_kind::blocked,
                                            .groups = c.g.groups,
                                            .threads = c.threads,
                                            .batch = c.g.batch};
  // The member count comes from the library's own split, so `filter_chain` follows a change of
  // team sizes instead of reporting it. The bias cases, with their sizes given by hand, differ in
  // this.
  dnn::direct::split_backward_filter(ws, c.g.channels, c.g.outputs, c.g.kernel, c.share);
  return ws.filter_team_size;
}

// x holds the interior of the source without padding, by image, channel, row and column; dy has
// the same order over the output channels.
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
  // Clipping belongs to the blocked kernels at stride 1. The three-channel kernels and larger
  // strides multiply by the zeros of the padding instead.
  const bool clips = g.channels % 16 == 0 && s == 1;
  std::vector<float> dw;
  for (index o = 0; o < g.outputs; ++o)
    for (index i = 0; i < icg; ++i)
      for (index ky = 0; ky < k; ++ky)
        for (index kx = 0; kx < k; ++kx) {
          // Input channel over all groups. With two groups of 16 inputs and 16 outputs, o = 20 and
          // i = 3 give 1 * 16 + 3 = 19.
          const index c = o / ocg * icg + i;
          index first = 0, end = out;
          // For out = 4, K = 3 and a row padding of 1, ky = 0 takes output rows 1 to 3, ky = 1
          // rows 0 to 3 and ky = 2 rows 0 to 2. The rows left out would meet nothing but zero
          // padding, so for finite data the sum is the same; it differs when dy holds NaN or
          // infinity.
          if (clips && (k == 1 || (k == 3 && ky == 0))) first = g.pad_h;
          if (clips && (k == 1 || (k == 3 && ky == 2))) end = out - g.pad_h;
          float total = 0;
          for (index m = 0; m < members; ++m) {
            // Members can outnumber the images or find none at all; an empty share contributes
            // +0.0.
            const range images = balanced_share(g.batch, members, m);
            float sum = 0;
            for (index n = images.begin; n < images.end; ++n)
              for (index y = first; y < end; ++y)
                for (index x = 0; x < out; ++x) {
                  // Filter element (ky, kx) pairs output (y, x) with this source element. At s = 2
                  // with padding 1, y = 0 and ky = 0 give r = -1, which is padding.
                  const index r = s * y + ky - g.pad_h, q = s * x + kx - g.pad_w;
                  const bool inside = r >= 0 && r < g.in_h() && q >= 0 && q < g.in_w();
                  // Padding counts as a zero factor and is not skipped, so a NaN in dy still
                  // reaches the sum through it.
                  const float source =
                      inside ? d.x[((n * g.channels + c) * g.in_h() + r) * g.in_w() + q] : 0.0f;
                  sum = std::fmaf(d.dy[((n * g.outputs + o) * out + y) * out + x], source, sum);
                }
            // A team rounds once more for each further member, which is why the expected bits
            // depend on `members`.
            total = m == 0 ? sum : total + sum;
          }
          dw.push_back(total);
        }
  return dw;
}

// Executes one primitive `runs` times on the same inputs and requires the same bits each time,
// which fails if a run leaves state behind that disturbs the next. Returns the first result.
values run_filter(const filter_case& c, const filter_data& d, int runs = 1) {
  const core::scoped_settings team({.threads = c.threads, .share_work = c.share});
  const conv_problem p = c.g.problem(pass::backward_filter);
  session layer([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
  layer.put(QEL_DNN_SRC, {d.x.begin(), d.x.end()})
      .put(QEL_DNN_DIFF_DST, {d.dy.begin(), d.dy.end()});
  values first;
  for (int i = 0; i < runs; ++i) {
    // Poisoned anew before each run; otherwise the previous result, still in place, could pass for
    // a fresh one.
    layer.put_raw(QEL_DNN_DIFF_FILTER,
                  values(layer.layout(QEL_DNN_DIFF_FILTER).span(), poison<float>));
    const values result = layer.execute().get(QEL_DNN_DIFF_FILTER);
    // Run 0 is compared with itself, so the check has force from the second run on.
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
  // The expected chain needs the team size of this very case: the same data with another thread
  // count may have other bits.
  EXPECT_TRUE(same_bits(run_filter(c, d), filter_chain(g, d, team_size(c))));
}

TEST(DirectBackwardFilter, EveryTile) {
  for (const index stride : {1, 2}) {
    for (index kernel = 1; kernel <= 11; kernel += 2)
      check_filter({{16, 16, stride, kernel, 4, kernel / 2, kernel / 2, 2}});
    // Here 3 images and two input channel blocks go to 3 threads, at widths from a single pixel to
    // 29.
    for (const index out : {1, 5, 28, 29}) check_filter({{32, 16, stride, 3, out, 1, 1, 3}, 3});
  }
  // Three-channel input also runs at stride 4, and its filter sizes begin at 3.
  for (const index stride : {1, 2, 4})
    for (index kernel = 3; kernel <= 11; kernel += 2)
      check_filter({{3, 32, stride, kernel, 5, kernel / 2, kernel / 2, 2}});
}

TEST(DirectBackwardFilter, TeamsAndSlots) {
  // A 16 by 16 channel block of the filter has 16 * 16 * 81 = 20736 floats at K = 9 and 30976 at K
  // = 11, against 2304 at K = 3, so memory for partial sums has to grow with the filter.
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
  // Four threads on one filter block and 3 images have to share, so three runs in a row show that
  // the team's flags are cleared after each.
  const filter_case twice{{16, 16, 1, 3, 4, 1, 1, 3}};
  run_filter(twice, random_filter_data(twice.g), 3);
}

// The products with the first padding rows of diff dst are left out for ky = 0, and those with the
// last for ky = 2; the middle filter row takes them all.
TEST(DirectBackwardFilter, PaddingRowsAtUnitStride) {
  // One thread means one member, so where a NaN appears depends on the rows taken and not on the
  // split.
  const filter_case c{{16, 16, 1, 3, 6, 1, 2, 1}, 1};
  for (const index row : {index{0}, c.g.out - 1}) {
    // Fresh data for each row, so the NaN of the first round is gone in the second.
    filter_data d = random_filter_data(c.g);
    for (index x = 0; x < c.g.out; ++x)
      d.dy[row * c.g.out + x] = poison<float>;  // output channel 0
    const values dw = run_filter(c, d);
    // The first output row is spared by ky = 0 and the last by ky = 2. The other filter rows do
    // multiply it, and a NaN times anything, even a zero of the padding, is NaN.
    const index spared = row == 0 ? 0 : 2;
    // The filter of output channel 0 comes first in planar order, so its 16 * 3 * 3 elements need
    // no channel offset.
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
  // One filter block and 4 images for 4 threads: the threads have to share, so the create also
  // needs memory for partial sums and their flags.
  const conv_problem p = geometry{16, 16, 1, 3, 4, 1, 1, 4}.problem(pass::backward_filter);
  const int refusals = refuse_each_allocation([&] {
    const dnn::status answer =
        status_of([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    // A round in which the refusal struck must answer with the memory status; one that got all its
    // memory must succeed.
    EXPECT_EQ(answer, refusal_met() ? QEL_DNN_NO_MEMORY : QEL_DNN_SUCCESS);
  });
  // Fixes the number of allocations in the create: another one added there has to be counted here
  // too.
  EXPECT_EQ(refusals, 3);
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

using dnn::direct::borders;

/// The kernels called directly on a diff dst with borders of NaN, against the public run on the
/// same data without them: the borders are never read, and skipped diff-src rows never written.
class with_borders {
 public:
  // Top and bottom differ, as do left and right, so confusing two opposite sides shifts the data
  // and shows in the result.
  static constexpr borders around{.top = 1, .bottom = 2, .left = 3, .right = 1};

  // Sets up one problem twice: as a public primitive with random inputs, and as a workspace with a
  // bordered diff dst for direct calls. The split is not done here, since each pass has its own.
  with_borders(const geometry& g, pass way) : g_(g), way_(way) {
    const conv_problem p = g.problem(way);
    const core::scoped_settings team({.threads = threads, .share_work = false});
    // The problem is captured by value, so the callable holds no reference to a local of this
    // constructor.
    layer_.emplace([p](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    for (const int type : {QEL_DNN_SRC, QEL_DNN_DIFF_DST, QEL_DNN_FILTER})
      if (layer_->has(type))
        layer_->put(type, random_reals(element_count(layer_->layout(type)), type + 1));
    // Fields not named here start as zeros or their defaults; the split called by the test fills
    // in how threads share the work.
    ws_ = {.kind =
               g.channels == 3 ? dnn::direct::input_kind::narrow : dnn::direct::input_kind::blocked,
           .out_w = g.out,
           .out_h = g.out,
           .pad_w = g.pad_w,
           .pad_h = g.pad_h,
           .block = dnn::direct::pixel_block(dnn::direct::input_kind::blocked, g.out),
           .groups = g.groups,
           .threads = threads,
           .batch = g.batch};
    ws_.blocks_per_row = g.out / ws_.block;
    // Diff dst, (16, W, H, C / 16, N), moved into planes with borders.
    const values& dense = dense_ = layer_->get_raw(QEL_DNN_DIFF_DST);
    const dnn::direct::blocked_planes planes(g.out, g.out, around);
    // Filling with NaN comes first, and the copy below then replaces the inner pixels only, which
    // leaves the borders poisoned.
    diff_dst_.assign(g.batch * g.outputs * planes.plane, poison<float>);
    for (index i = 0; i < std::ssize(dense); ++i) {
      // The inverse of the dense layout. For out = 5, i = 437 gives lane 5, x = 27 % 5 = 2, y = 5
      // % 5 = 0 and block 437 / 400 = 1.
      const index lane = i % 16, x = i / 16 % g.out, y = i / 16 / g.out % g.out;
      const index block = i / (16 * g.out * g.out);
      // A pixel has 16 floats, so x advances by 16; `row` and `origin` are already in floats,
      // while `plane` counts pixels and is multiplied by 16.
      diff_dst_[block * 16 * planes.plane + planes.origin + y * planes.row + x * 16 + lane] =
          float(dense[i]);
    }
  }

  // Sets the thread count and sharing of the direct calls once more, as the constructor's settings
  // have ended. For the filter they decide where sums are rounded.
  values expected(int result) {
    const core::scoped_settings team({.threads = threads, .share_work = false});
    return layer_->execute().get_raw(result);
  }
  std::vector<float> raw(int type) const {
    const values v = layer_->get_raw(type);
    return {v.begin(), v.end()};
  }

  // Frames hold its address, so the object has to stay in place while the kernels run.
  dnn::direct::dnn_conv_direct_workspace ws_;
  values dense_;  ///< Diff dst as the primitive has it.
  std::vector<float> diff_dst_;
  // Each kernel must be called for t = 0 and t = 1; leaving one out would leave its share of the
  // result as NaN.
  static constexpr index threads = 2;

 private:
  geometry g_;
  pass way_;
  std::optional<session> layer_;
};

TEST(DirectBackward, MarginsOfTheKernels) {
  const geometry g{16, 32, 2, 3, 5, 1, 1, 2};
  {
    with_borders data(g, pass::backward_data);
    // The split writes into the workspace and so precedes the kernel calls.
    dnn::direct::split_backward_data(data.ws_, g.channels, g.padded());
    const values expected = data.expected(QEL_DNN_DIFF_SRC);
    const std::vector<float> filter = data.raw(QEL_DNN_FILTER);
    std::vector<float> diff_src(expected.size(), poison<float>);
    // One interior row is skipped at the top and one at the bottom. The expected result comes from
    // a run without skips, so those rows are checked for NaN instead.
    const index skip = 1;
    for (index t = 0; t < data.threads; ++t)
      dnn::direct::dnn_conv_direct_bwd_data_select_f32({.workspace = &data.ws_,
                                                        .diff_src = diff_src.data(),
                                                        .diff_dst = data.diff_dst_.data(),
                                                        .channels = g.channels,
                                                        .padded_w = g.padded(),
                                                        .padded_h = g.padded(),
                                                        .dst_border = with_borders::around,
                                                        .skip_top = skip,
                                                        .skip_bottom = skip,
                                                        .filter = filter.data(),
                                                        .kernel_w = g.kernel,
                                                        .kernel_h = g.kernel,
                                                        .stride = g.stride,
                                                        .out_channels = g.outputs},
                                                       t);
    // The pairs are stride and filter size. Each has at least one value without a kernel, and the
    // call must then leave all of diff src as it was.
    for (const auto& [stride, kernel] : {std::pair<index, index>{3, 3}, {1, 4}, {2, 13}}) {
      std::vector<float> untouched(expected.size(), poison<float>);
      for (index t = 0; t < data.threads; ++t)
        dnn::direct::dnn_conv_direct_bwd_data_select_f32({.workspace = &data.ws_,
                                                          .diff_src = untouched.data(),
                                                          .diff_dst = data.diff_dst_.data(),
                                                          .channels = g.channels,
                                                          .padded_w = g.padded(),
                                                          .padded_h = g.padded(),
                                                          .dst_border = with_borders::around,
                                                          .skip_top = 0,
                                                          .skip_bottom = 0,
                                                          .filter = filter.data(),
                                                          .kernel_w = kernel,
                                                          .kernel_h = kernel,
                                                          .stride = stride,
                                                          .out_channels = g.outputs},
                                                         t);
      EXPECT_TRUE(std::ranges::all_of(untouched, [](float v) { return std::isnan(v); }));
    }
    // Of each plane's interior rows, the first and the last stay as they were.
    const index p = g.padded();
    for (index i = 0; i < std::ssize(expected); ++i) {
      // Padded coordinates, as the raw layout stores the padding too. For a padded side of 11 the
      // interior is 1 to 9, so with one row skipped at each end rows 2 to 8 are compared.
      const index x = i / 16 % p, y = i / 16 / p % p;
      if (x < g.pad_w || x >= p - g.pad_w || y < g.pad_h || y >= p - g.pad_h) continue;
      const bool skipped = y < g.pad_h + skip || y >= p - g.pad_h - skip;
      if (skipped ? !std::isnan(diff_src[i]) : !same_bits(diff_src[i], expected[i]))
        ADD_FAILURE() << "diff src " << i << (skipped ? " written" : " differs");
    }
  }
  for (const geometry& shape : {g, geometry{3, 16, 2, 3, 5, 1, 1, 2}}) {
    with_borders filter(shape, pass::backward_filter);
    // The last argument turns sharing off, as in the public run, so both sum all images of an
    // element in one chain.
    dnn::direct::split_backward_filter(filter.ws_, shape.channels, shape.outputs, shape.kernel,
                                       false);
    const values expected = filter.expected(QEL_DNN_DIFF_FILTER);
    const std::vector<float> src = filter.raw(QEL_DNN_SRC);
    std::vector<float> diff_filter(expected.size(), poison<float>);
    // `partials` can be null because no team has more than one member.
    const dnn::direct::dnn_conv_direct_bwd_filter_frame frame{.workspace = &filter.ws_,
                                                              .partials = nullptr,
                                                              .diff_dst = filter.diff_dst_.data(),
                                                              .src = src.data(),
                                                              .channels = shape.channels,
                                                              .padded_w = shape.padded(),
                                                              .padded_h = shape.padded(),
                                                              .dst_border = with_borders::around,
                                                              .diff_filter = diff_filter.data(),
                                                              .kernel_w = shape.kernel,
                                                              .kernel_h = shape.kernel,
                                                              .stride = shape.stride,
                                                              .out_channels = shape.outputs};
    for (index t = 0; t < filter.threads; ++t)
      shape.channels == 3 ? dnn::direct::dnn_conv_direct_bwd_filter_c3_f32(frame, t)
                          : dnn::direct::dnn_conv_direct_bwd_filter_select_f32(frame, t);
    EXPECT_TRUE(same_bits(diff_filter, expected)) << shape.channels;
    // An unknown stride or filter size writes nothing.
    for (const auto& [stride, kernel] : {std::pair<index, index>{3, 3}, {1, 4}, {1, 13}}) {
      std::vector<float> untouched(expected.size(), poison<float>);
      dnn::direct::dnn_conv_direct_bwd_filter_frame other = frame;
      // Changes the stride and the filter height and leaves the width at 3, so the kernels have to
      // check those two before they write.
      other.diff_filter = untouched.data(), other.stride = stride, other.kernel_h = kernel;
      for (index t = 0; t < filter.threads; ++t)
        shape.channels == 3 ? dnn::direct::dnn_conv_direct_bwd_filter_c3_f32(other, t)
                            : dnn::direct::dnn_conv_direct_bwd_filter_select_f32(other, t);
      EXPECT_TRUE(std::ranges::all_of(untouched, [](float v) { return std::isnan(v); }));
    }
  }
  {
    // The sizes must equal those of `g`, 2 images of 32 channels and 5 by 5 pixels, for the raw
    // diff dst to fit.
    const conv_problem p{pass::backward_bias, 1, 2, 0, 32, {0, 5, 0, 0}, {0, 5, 0, 0}};
    // Supplies the bordered diff dst and a workspace. The pass matters little here, as long as it
    // has a diff dst.
    with_borders bias(g, pass::backward_data);
    dnn::direct::split_bias(bias.ws_, g.outputs, false);
    const core::scoped_settings team({.threads = bias.threads, .share_work = false});
    session plain([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    // `dense_` is already in the blocked layout, and putting it raw keeps every value in place.
    plain.put_raw(QEL_DNN_DIFF_DST, bias.dense_);
    const values expected = plain.execute().get(QEL_DNN_DIFF_BIAS);
    // One value per output channel, NaN until a thread writes it, so a channel block that neither
    // thread takes fails the comparison.
    std::vector<float> diff_bias(g.outputs, poison<float>);
    for (index t = 0; t < bias.threads; ++t)
      dnn::direct::dnn_conv_direct_bwd_bias_f32({.workspace = &bias.ws_,
                                                 .partials = nullptr,
                                                 .diff_dst = bias.diff_dst_.data(),
                                                 .dst_border = with_borders::around,
                                                 .diff_bias = diff_bias.data(),
                                                 .out_channels = g.outputs},
                                                t);
    EXPECT_TRUE(same_bits(diff_bias, expected));
  }
}

}  // namespace
}  // namespace qel::test
