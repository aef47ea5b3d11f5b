// The compiled forward convolution against one fused chain per output, in the order that each
// input kind fixes: through the create for 16 and 3 channels, and through the drivers for what the
// create never admits.
#include "tests/dnn/direct/fixture.h"

namespace qel::test {
namespace {

using dnn::direct::borders, dnn::direct::dnn_conv_direct_fwd_frame, dnn::direct::input_kind,
    dnn::direct::dnn_conv_direct_workspace;

/// Logical tensors, in the orders of the public layouts: x (X, Y, c, n), w (kx, ky, i, o, g),
/// y (x, y, o, n).
struct tensors {
  std::vector<float> x, w, bias;
};

tensors random_tensors(const geometry& g) {
  const auto floats = [](const values& v) { return std::vector<float>(v.begin(), v.end()); };
  return {floats(random_reals(g.batch * g.channels * g.in_w() * g.in_h(), 1)),
          floats(random_reals(g.outputs * g.ic_group() * g.kernel * g.kernel, 2)),
          floats(random_reals(g.outputs, 3))};
}

/// Bias (or +0.0), then one fused multiply-add a term over zero padding. 16-channel input runs
/// channel, ky, kx and at stride 1 leaves out the taps in the bottom padding rows; narrow input
/// runs ky, channel, kx.
std::vector<float> chain(const geometry& g, const tensors& t, bool with_bias) {
  const index k = g.kernel, icg = g.ic_group(), ocg = g.oc_group(), out = g.out;
  const bool clips = g.blocked() && g.stride == 1;
  std::vector<float> y(g.batch * g.outputs * out * out);
  const auto input = [&](index n, index c, index row, index column) {
    const index r = row - g.pad_h, q = column - g.pad_w;
    if (r < 0 || r >= g.in_h() || q < 0 || q >= g.in_w()) return 0.0f;
    return t.x[((n * g.channels + c) * g.in_h() + r) * g.in_w() + q];
  };
  for (index n = 0; n < g.batch; ++n)
    for (index o = 0; o < g.outputs; ++o)
      for (index row = 0; row < out; ++row)
        for (index column = 0; column < out; ++column) {
          const index group = o / ocg;
          float sum = with_bias ? t.bias[o] : 0.0f;
          const auto term = [&](index i, index ky, index kx) {
            const index r = g.stride * row + ky;
            if (clips && r >= out + k - 1 - g.pad_h) return;
            sum = std::fmaf(t.w[((o * icg + i) * k + ky) * k + kx],
                            input(n, group * icg + i, r, g.stride * column + kx), sum);
          };
          for (index a = 0; a < (g.blocked() ? icg : k); ++a)
            for (index b = 0; b < (g.blocked() ? k : icg); ++b)
              for (index kx = 0; kx < k; ++kx) g.blocked() ? term(a, b, kx) : term(b, a, kx);
          y[((n * g.outputs + o) * out + row) * out + column] = sum;
        }
  return y;
}

/// Through the public create, which must choose these kernels.
struct through_create {
  geometry g;
  bool with_bias = true;

  creator create() const {
    const conv_problem p = g.problem(with_bias ? pass::forward_bias : pass::forward);
    return [p](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); };
  }

  /// Runs on `threads`, with the output full of NaN beforehand.
  values run(const tensors& t, int threads = 3) const {
    const core::scoped_settings team({.threads = threads});
    session layer(create());
    layer.put(QEL_DNN_SRC, {t.x.begin(), t.x.end()})
        .put(QEL_DNN_FILTER, {t.w.begin(), t.w.end()})
        .put(QEL_DNN_BIAS, {t.bias.begin(), t.bias.end()})
        .put_raw(QEL_DNN_DST, values(layer.layout(QEL_DNN_DST).span(), poison<float>));
    return layer.execute().get(QEL_DNN_DST);
  }

  void check(int threads = 3) const {
    const tensors t = random_tensors(g);
    EXPECT_TRUE(same_bits(run(t, threads), chain(g, t, with_bias)));
  }
};

/// The kernels' own layouts, laid out here, and a driver called for every thread in turn.
class through_driver {
 public:
  through_driver(const geometry& g, const tensors& t, borders around = {}, index threads = 3)
      : g_(g), around_(around) {
    const index p = g.padded(), k = g.kernel, c = g.channels, icg = g.ic_group();
    src_.assign(g.batch * c * p * p, 0.0f);
    for (index n = 0; n < g.batch; ++n)
      for (index ch = 0; ch < c; ++ch)
        for (index r = 0; r < g.in_h(); ++r)
          for (index q = 0; q < g.in_w(); ++q)
            src_[src_offset(n, ch, r + g.pad_h, q + g.pad_w)] =
                t.x[((n * c + ch) * g.in_h() + r) * g.in_w() + q];
    filter_.resize(t.w.size());
    for (index o = 0; o < g.outputs; ++o)
      for (index i = 0; i < icg; ++i)
        for (index ky = 0; ky < k; ++ky)
          for (index kx = 0; kx < k; ++kx) {
            const index at = g.blocked() ? ((o / 16 * icg + i) * k * k + ky * k + kx) * 16 + o % 16
                                         : (((o / 16 * k + ky) * c + i) * k + kx) * 16 + o % 16;
            filter_[at] = t.w[((o * icg + i) * k + ky) * k + kx];
          }
    ws_.kind = g.blocked() ? input_kind::blocked : input_kind::narrow;
    ws_.out_w = ws_.out_h = g.out;
    ws_.pad_w = g.pad_w, ws_.pad_h = g.pad_h;
    ws_.groups = g.groups, ws_.threads = threads, ws_.batch = g.batch;
    set_block(dnn::direct::pixel_block(ws_.kind, g.out));
    dnn::direct::split_forward(ws_, g.outputs);
    dst_ = guarded_array<float>(g.batch * g.outputs * plane(), poison<float>);
    frame_ = {.workspace = &ws_,
              .src = src_.data(),
              .dst = dst_.data(),
              .channels = c,
              .padded_w = p,
              .padded_h = p,
              .dst_border = around,
              .filter = filter_.data(),
              .bias = t.bias.data(),
              .kernel_w = k,
              .kernel_h = k,
              .stride = g.stride,
              .out_channels = g.outputs};
  }

  /// A block value as the workspace may hold it; the row has `out` / `pixels` blocks.
  through_driver& set_block(index value, index pixels = 0) {
    ws_.block = value;
    ws_.blocks_per_row = g_.out / (pixels ? pixels : value);
    return *this;
  }
  dnn_conv_direct_fwd_frame& frame() { return frame_; }
  dnn_conv_direct_workspace& ws() { return ws_; }
  float& src_at(index n, index c, index row, index column) {
    return src_[src_offset(n, c, row, column)];
  }

  /// The interior, with every border checked to be NaN still.
  std::vector<float> run(void (*driver)(const dnn_conv_direct_fwd_frame&, index)) {
    for (index t = 0; t < ws_.threads; ++t) driver(frame_, t);
    std::vector<float> interior;
    const index wo = g_.out + around_.left + around_.right;
    for (index i = 0; i < dst_.size(); ++i) {
      const index x = i / 16 % wo - around_.left, y = i / 16 / wo % rows() - around_.top;
      if (x >= 0 && x < g_.out && y >= 0 && y < g_.out) continue;
      if (!std::isnan(dst_[i])) ADD_FAILURE() << "border element " << i << " written";
    }
    for (index n = 0; n < g_.batch; ++n)
      for (index o = 0; o < g_.outputs; ++o)
        for (index y = 0; y < g_.out; ++y)
          for (index x = 0; x < g_.out; ++x)
            interior.push_back(dst_[(n * g_.outputs + o / 16 * 16) * plane() +
                                    ((y + around_.top) * wo + x + around_.left) * 16 + o % 16]);
    return interior;
  }

  std::vector<float> run() {
    return run(g_.blocked() ? dnn::direct::dnn_conv_direct_fwd_c16_driver_f32
                            : dnn::direct::dnn_conv_direct_fwd_c3_driver_f32);
  }

 private:
  index rows() const { return g_.out + around_.top + around_.bottom; }
  index plane() const { return rows() * (g_.out + around_.left + around_.right); }
  index src_offset(index n, index c, index row, index column) const {
    const index p = g_.padded();
    if (g_.blocked())
      return (n * g_.channels + c / 16 * 16) * p * p + (row * p + column) * 16 + c % 16;
    return ((n * p + row) * p + column) * g_.channels + c;
  }

  geometry g_;
  borders around_;
  std::vector<float> src_, filter_;
  guarded_array<float> dst_;
  dnn_conv_direct_workspace ws_;
  dnn_conv_direct_fwd_frame frame_{};
};

void check_driver(const geometry& g, borders around = {}) {
  const tensors t = random_tensors(g);
  EXPECT_TRUE(same_bits(through_driver(g, t, around).run(), chain(g, t, true)));
}

#define QEL_TRACE(g)                                                                        \
  SCOPED_TRACE(testing::Message() << "C " << (g).channels << ", S " << (g).stride << ", K " \
                                  << (g).kernel << ", OW " << (g).out)

// Every pixel block of every pixel step, on two images over three threads, so that shares start and
// end inside planes, and the widths of pixel blocks 1 and 2 (29, 58), whose rows go in wider
// tiles; then every filter size with a few blocks.
TEST(DirectForward, EveryTileThroughTheCreate) {
  const index widths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 55, 56, 58};
  for (const index channels : {16, 3})
    for (const index stride : {1, 2, 4}) {
      if (stride == 4 && channels == 16) continue;
      const index k = channels == 16 ? 1 : 3;
      for (const index out : widths) {
        const geometry g{channels, 16, stride, k, out, k / 2, k / 2, 2};
        QEL_TRACE(g);
        through_create{g}.check();
      }
      for (index kernel = channels == 16 ? 3 : 5; kernel <= 11; kernel += 2) {
        const geometry g{channels, 32, stride, kernel, 6, kernel / 2, kernel / 2, 2};
        QEL_TRACE(g);
        through_create{g}.check();
      }
    }
}

// The 1x1 road takes whole planes two output blocks at a time, in bands of rows through all input
// blocks: three input blocks, five output blocks (so one goes alone), bands that end inside a
// plane, rows cut into unequal pieces (29, 43), shares that start inside planes, and two groups.
TEST(DirectForward, TheOneByOneRoadChangesNoBit) {
  for (const index stride : {1, 2})
    for (const index out : {3, 7, 14, 15, 29, 43}) {
      const index pad = 2 - stride;
      const geometry g{48, 80, stride, 1, out, pad, pad, 2};
      QEL_TRACE(g);
      const tensors t = random_tensors(g);
      const std::vector<float> expected = chain(g, t, true);
      for (const int threads : {1, 4})
        EXPECT_TRUE(same_bits(through_create{g}.run(t, threads), expected)) << threads;
    }
  through_create{{64, 96, 1, 1, 9, 1, 1, 2, 2}}.check(2);
}

TEST(DirectForward, OneChannelAndAliasesThroughTheDriver) {
  for (const index stride : {1, 2, 4}) {
    for (index out = 1; out <= 28; ++out) {
      const geometry g{1, 16, stride, 3, out, 1, 1, 2};
      QEL_TRACE(g);
      check_driver(g);
    }
    for (index kernel = 5; kernel <= 11; kernel += 2) {
      const geometry g{1, 16, stride, kernel, 55, kernel / 2, kernel / 2};
      QEL_TRACE(g);
      check_driver(g);
    }
  }
  for (const index channels : {1, 3})
    for (index block = 1; block <= 15; ++block) {
      const geometry g{channels, 16, 1, 3, 2 * block, 1, 1, 2};
      const tensors t = random_tensors(g);
      through_driver alias(g, t);
      alias.set_block(100 + block, block);
      EXPECT_TRUE(same_bits(alias.run(), chain(g, t, true))) << block;
    }
}

TEST(DirectForward, OutputBordersStayUntouched) {
  for (const geometry& g : {geometry{16, 32, 1, 3, 7, 1, 1, 2}, geometry{3, 16, 2, 5, 5, 2, 2, 2},
                            geometry{1, 16, 4, 3, 3}})
    check_driver(g, {.top = 1, .bottom = 2, .left = 3, .right = 1});
}

TEST(DirectForward, TheGenericKernelTakesAnyStrideAndChannelCount) {
  for (const geometry& g : {geometry{2, 16, 3, 3, 5, 1, 1, 2}, geometry{5, 32, 3, 5, 40, 2, 2},
                            geometry{1, 16, 5, 4, 7}, geometry{3, 16, 1, 3, 34, 1, 1},
                            geometry{3, 16, 1, 3, 29, 1, 1}, geometry{2, 16, 3, 3, 57, 1, 1}}) {
    QEL_TRACE(g);
    const tensors t = random_tensors(g);
    // Whatever block value the workspace holds, a row goes in register tiles of up to 28 pixels.
    for (const index block : {index{1}, g.out, index{55}, index{101}}) {
      through_driver generic(g, t);
      generic.set_block(block, 1);
      EXPECT_TRUE(
          same_bits(generic.run(dnn::direct::dnn_conv_direct_fwd_generic_f32), chain(g, t, true)));
    }
    if (g.stride != 1 && g.stride != 2 && g.stride != 4) {
      EXPECT_TRUE(same_bits(through_driver(g, t).run(), chain(g, t, true)));
    }
  }
}

// Rows shorter than a tile go several at a time, and planes of up to 3 x 3 several channel blocks
// at a time: nine blocks on two images, with threads whose runs start and end inside planes and
// inside such runs, and output borders that move every row and block.
TEST(DirectForward, TheGenericKernelTakesShortRowsTogether) {
  for (const index out : {1, 2, 3, 4, 5, 7, 13, 14, 29})
    for (const index threads : {1, 4, 7}) {
      const geometry g{3, 144, 3, 3, out, 1, 1, 2};
      QEL_TRACE(g);
      const tensors t = random_tensors(g);
      const borders around = threads == 4 ? borders{.top = 1, .left = 2, .right = 1} : borders{};
      through_driver generic(g, t, around, threads);
      EXPECT_TRUE(
          same_bits(generic.run(dnn::direct::dnn_conv_direct_fwd_generic_f32), chain(g, t, true)))
          << threads;
    }
}

// Planes of one pixel go several whole images at a time: 4 blocks on 13 images, and 10 blocks in
// two pieces on 5, over threads whose runs start and end inside images.
TEST(DirectForward, TheGenericKernelTakesSinglePixelImagesTogether) {
  for (const geometry& g : {geometry{3, 64, 3, 5, 1, 0, 0, 13}, geometry{2, 160, 1, 3, 1, 1, 1, 5}})
    for (const index threads : {1, 5, 7}) {
      QEL_TRACE(g);
      const tensors t = random_tensors(g);
      const borders around = threads == 5 ? borders{.top = 1, .left = 2, .right = 1} : borders{};
      through_driver generic(g, t, around, threads);
      EXPECT_TRUE(
          same_bits(generic.run(dnn::direct::dnn_conv_direct_fwd_generic_f32), chain(g, t, true)))
          << threads;
    }
}

TEST(DirectForward, WhatNoKernelServesWritesNothing) {
  const geometry g{16, 16, 1, 3, 4, 1, 1};
  const geometry narrow{3, 16, 1, 3, 4, 1, 1};
  const auto untouched = [](through_driver& d) {
    for (const float y : d.run()) EXPECT_TRUE(std::isnan(y));
  };
  const tensors t = random_tensors(g), tn = random_tensors(narrow);
  for (const index stride : {0, 3}) {
    through_driver d(g, t);
    d.frame().stride = stride;
    untouched(d);
  }
  for (const index kernel : {2, 13}) {
    through_driver d(g, t), n(narrow, tn);
    d.frame().kernel_h = n.frame().kernel_h = kernel;
    untouched(d), untouched(n);
  }
  for (const index block : {0, 29, 56, 100, 116}) {
    through_driver d(g, t), n(narrow, tn);
    d.set_block(block, 1), n.set_block(block, 1);
    untouched(d), untouched(n);
  }
  through_driver two_channels(narrow, tn), empty(g, t);
  two_channels.frame().channels = 2;
  untouched(two_channels);
  for (auto& share : empty.ws().forward) share.count = 0;
  untouched(empty);
}

// At stride 1 the bottom padding rows are never read, so whatever they hold, the sums are those
// over zeros. The top padding is multiplied like data.
TEST(DirectForward, BottomPaddingRowsAreLeftOut) {
  const geometry g{16, 16, 1, 3, 6, 1, 2};
  const tensors t = random_tensors(g);
  through_driver bottom(g, t), top(g, t);
  for (index row = g.padded() - g.pad_h; row < g.padded(); ++row)
    for (index q = 0; q < g.padded(); ++q) bottom.src_at(0, 5, row, q) = poison<float>;
  EXPECT_TRUE(same_bits(bottom.run(), chain(g, t, true)));
  top.src_at(0, 5, 0, 3) = poison<float>;
  EXPECT_TRUE(std::isnan(top.run()[3]));
}

TEST(DirectForward, TheRowPaddingBoundsTheFilterRows) {
  for (const geometry& g : {
           geometry{16, 16, 1, 3, 12, 3, 1},  // 8 wide and 12 high
           geometry{16, 16, 1, 3, 12, 1, 3},  // the reverse
           geometry{16, 16, 1, 3, 5, 2, 2},   // twice the padding is more than the image
           geometry{16, 16, 1, 3, 7, 3, 3},   // padding as large as the filter
           geometry{16, 32, 1, 1, 5, 2, 2, 2},
           geometry{16, 16, 1, 5, 3, 3, 3},
       }) {
    QEL_TRACE(g);
    through_create{g}.check();
  }
}

TEST(DirectForward, NoBiasStartsFromPositiveZero) {
  through_create{{16, 32, 2, 3, 5, 1, 1, 2}, false}.check();
  through_create{{3, 16, 4, 3, 5, 1, 1}, false}.check();
  // The chain starts from +0.0, so a product of -0.0 leaves +0.0.
  const geometry g{16, 16, 1, 1, 1};
  tensors t = random_tensors(g);
  std::ranges::fill(t.x, -0.0f);
  std::ranges::fill(t.w, 1.0f);
  for (const float y : through_create{g, false}.run(t)) EXPECT_FALSE(std::signbit(y));
}

TEST(DirectForward, ThreadsGroupsAndImagesChangeNoBit) {
  const geometry shapes[] = {
      {32, 32, 1, 3, 9, 1, 1, 3, 2}, {16, 48, 2, 5, 4, 2, 2, 3}, {3, 32, 2, 7, 6, 3, 3, 3}};
  for (const geometry& g : shapes) {
    QEL_TRACE(g);
    const tensors t = random_tensors(g);
    const std::vector<float> expected = chain(g, t, true);
    for (const int threads : {2, 4, 6, 16, 150})  // More threads than rows, too.
      EXPECT_TRUE(same_bits(through_create{g}.run(t, threads), expected)) << threads;
  }
}

TEST(DirectForward, AnotherThreadCountAtExecuteFails) {
  const through_create layer{{16, 16, 1, 3, 4, 1, 1}};
  std::optional<session> created;
  {
    const core::scoped_settings team({.threads = 3});
    created.emplace(layer.create());
  }
  for (const int threads : {2, 4}) {
    const core::scoped_settings team({.threads = threads});
    EXPECT_EQ(created->try_execute(), QEL_DNN_UNSUPPORTED);
  }
}

TEST(DirectForward, TheCreateAdmitsWhatTheKernelsServe) {
  const auto admitted = [](const conv_problem& p, int threads = 4) {
    const core::scoped_settings team({.threads = threads});
    return status_of([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
  };
  const auto problem = [](geometry g) { return g.problem(pass::forward); };
  EXPECT_EQ(admitted(problem({16, 16, 1, 1, 4})), QEL_DNN_SUCCESS);
  EXPECT_EQ(admitted(problem({16, 16, 1, 3, 4}), 299), QEL_DNN_SUCCESS);
  EXPECT_EQ(admitted(problem({16, 16, 1, 3, 4}), 300), QEL_DNN_UNSUPPORTED);
  const conv_problem declined[] = {
      problem({3, 16, 1, 1, 4}),               // K = 1 with narrow input
      problem({16, 16, 1, 13, 2, 6, 6}),       // K = 13
      problem({16, 16, 1, 4, 3}),              // even K
      problem({16, 16, 4, 3, 3}),              // stride 4 with 16 channels
      problem({8, 16, 1, 3, 3}),               // neither 16 nor 3 channels
      problem({16, 24, 1, 3, 3}),              // outputs not in blocks of 16
      problem({32, 32, 1, 3, 3, 0, 0, 1, 4}),  // groups of 8 channels
      problem({16, 16, 1, 3, 3, 0, 0, 1, 2}),  // groups of 8 channels
      problem({48, 48, 1, 3, 3, 0, 0, 1, 3}),  // three groups
      problem({3, 32, 1, 3, 3, 0, 0, 1, 2}),   // narrow input in groups
  };
  for (const conv_problem& p : declined)
    EXPECT_EQ(admitted(p), QEL_DNN_UNSUPPORTED) << &p - declined;
  // Unequal ends, cropping, another stride down the columns, unequal padded sizes.
  conv_problem p = problem({16, 16, 1, 3, 4, 1, 1});
  p.x.pad_end = 0, p.x.in += 1;
  EXPECT_EQ(admitted(p), QEL_DNN_UNSUPPORTED);
  p = problem({16, 16, 1, 3, 4});
  p.x.pad_begin = p.x.pad_end = -1, p.x.in += 2;
  EXPECT_EQ(admitted(p), QEL_DNN_UNSUPPORTED);
  p = problem({16, 16, 1, 3, 4});
  p.y.stride = 2;
  EXPECT_EQ(admitted(p), QEL_DNN_UNSUPPORTED);
  p = problem({16, 16, 1, 3, 4});
  p.y.in += 1, p.y.out += 1;
  EXPECT_EQ(admitted(p), QEL_DNN_UNSUPPORTED);
  // Two groups need an even team.
  EXPECT_EQ(admitted(problem({32, 32, 1, 3, 3, 0, 0, 1, 2}), 3), QEL_DNN_UNSUPPORTED);
  EXPECT_EQ(admitted(problem({32, 32, 1, 3, 3, 0, 0, 1, 2}), 2), QEL_DNN_SUCCESS);
}

TEST(DirectForward, PixelBlocks) {
  using dnn::direct::pixel_block;
  EXPECT_EQ(pixel_block(input_kind::narrow, 110), 55);
  EXPECT_EQ(pixel_block(input_kind::blocked, 110), 22);
  EXPECT_EQ(pixel_block(input_kind::narrow, 29), 1);
  EXPECT_EQ(pixel_block(input_kind::blocked, 56), 28);
  EXPECT_EQ(pixel_block(input_kind::narrow, 27), 27);
}

// The choice among the candidates, on a processor with or without generated code: the direct
// kernels take padding as wide as the filter, which the generated ones decline.
TEST(DirectForward, ThePublicCreateReachesTheKernels) {
  const geometry g{16, 16, 1, 3, 7, 3, 3};
  const conv_problem p = g.problem(pass::forward_bias);
  const tensors t = random_tensors(g);
  const core::scoped_settings team({.threads = 3});
  {
    session layer(convolution(4, p));
    EXPECT_TRUE(layer.layout(QEL_DNN_SRC).is_padded() && layer.layout(QEL_DNN_SRC).has_border());
    layer.put(QEL_DNN_SRC, {t.x.begin(), t.x.end()})
        .put(QEL_DNN_FILTER, {t.w.begin(), t.w.end()})
        .put(QEL_DNN_BIAS, {t.bias.begin(), t.bias.end()});
    EXPECT_TRUE(same_bits(layer.execute().get(QEL_DNN_DST), chain(g, t, true)));
  }
  check_convolution(p, convolution(4, p));
  EXPECT_EQ(core::live_blocks(), 0);
}

}  // namespace
}  // namespace qel::test
