// The compiled backward kernels called directly on a diff dst with borders, which they must not
// read, and with diff-src rows to skip, which they must not write.
#include "tests/dnn/direct/fixture.h"

namespace qel::test {
namespace {

using dnn::direct::borders;

/// The kernels called directly on a diff dst with borders of NaN, against the public run on the
/// same data without them: the borders are never read, and skipped diff-src rows never written.
class with_borders {
 public:
  // Opposite sides differ, so a kernel that mixes up top and bottom, or left and right, lands on
  // the wrong pixels.
  static constexpr borders around{.top = 1, .bottom = 2, .left = 3, .right = 1};

  // Builds the public primitive and fills its inputs, describes the same problem in a workspace by
  // hand, then copies diff dst into planes with borders. The team fields of `ws_` are left for the
  // test, which must call the split of its pass before any kernel.
  with_borders(const geometry& g, pass way) : g_(g), way_(way) {
    const conv_problem p = g.problem(way);
    // In force only until the constructor returns, so `expected` has to set the same values again
    // for its run.
    const core::scoped_settings team({.threads = threads, .share_work = false});
    layer_.emplace([p](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    // Which tensors exist depends on the pass; a result of the pass, such as diff src, gets no
    // data here.
    for (const int type : {QEL_DNN_SRC, QEL_DNN_DIFF_DST, QEL_DNN_FILTER})
      if (layer_->has(type))
        layer_->put(type, random_reals(element_count(layer_->layout(type)), type + 1));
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
    // Derived from `block`, so it has to follow the assignment above.
    ws_.blocks_per_row = g.out / ws_.block;
    // Diff dst, (16, W, H, C / 16, N), moved into planes with borders.
    const values& dense = dense_ = layer_->get_raw(QEL_DNN_DIFF_DST);
    // Gives the steps in the bordered buffer: `plane` counts the pixels of one channel with its
    // borders, `row` the floats from one row to the next, and `origin` the floats before the first
    // inner pixel.
    const dnn::direct::blocked_planes planes(g.out, g.out, around);
    // Everything starts as NaN and the loop below overwrites the inner pixels alone. A border
    // value that enters a sum therefore turns the result into NaN.
    diff_dst_.assign(g.batch * g.outputs * planes.plane, poison<float>);
    for (index i = 0; i < std::ssize(dense); ++i) {
      // Takes the dense position apart, channel lane fastest. With out = 5, i = 1000 gives lane 8,
      // x = 62 % 5 = 2, y = 12 % 5 = 2 and block 1000 / 400 = 2, which for 32 outputs is the first
      // block of the second image.
      const index lane = i % 16, x = i / 16 % g.out, y = i / 16 / g.out % g.out;
      const index block = i / (16 * g.out * g.out);
      diff_dst_[block * 16 * planes.plane + planes.origin + y * planes.row + x * 16 + lane] =
          float(dense[i]);
    }
  }

  // Runs the primitive and returns the result in its raw layout, the one the kernels write, so
  // that the two compare element by element.
  values expected(int result) {
    const core::scoped_settings team({.threads = threads, .share_work = false});
    return layer_->execute().get_raw(result);
  }
  // The kernels take float pointers, so the values are copied into a vector of floats. The caller
  // must keep it alive as long as a frame points into it.
  std::vector<float> raw(int type) const {
    const values v = layer_->get_raw(type);
    return {v.begin(), v.end()};
  }

  // Public because the tests run a split on it and their frames point to it; it must outlive those
  // frames.
  dnn::direct::dnn_conv_direct_workspace ws_;
  values dense_;  ///< Diff dst as the primitive has it.
  std::vector<float> diff_dst_;
  // The tests play both threads themselves, calling a kernel for t = 0 and then for t = 1. That
  // needs kernels that don't wait for another member, hence no sharing.
  static constexpr index threads = 2;

 private:
  geometry g_;
  pass way_;
  // Optional so that the session can be made in the constructor's body, after the settings are in
  // force.
  std::optional<session> layer_;
};

TEST(DirectBackward, MarginsOfTheKernels) {
  // The padded side is 2 * (5 - 1) + 3 = 11, with the interior at 1 to 9.
  const geometry g{16, 32, 2, 3, 5, 1, 1, 2};
  {
    with_borders data(g, pass::backward_data);
    // Must come before the kernels, which take their shares of the work from this workspace.
    dnn::direct::split_backward_data(data.ws_, g.channels, g.padded());
    const values expected = data.expected(QEL_DNN_DIFF_SRC);
    const std::vector<float> filter = data.raw(QEL_DNN_FILTER);
    std::vector<float> diff_src(expected.size(), poison<float>);
    const index skip = 1;
    const dnn::direct::dnn_conv_direct_bwd_data_frame frame{.workspace = &data.ws_,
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
                                                            .out_channels = g.outputs};
    for (index t = 0; t < data.threads; ++t)
      dnn::direct::dnn_conv_direct_bwd_data_select_f32(frame, t);
    // A stride of 3 and filter sizes of 4 and 13 have no kernel: the selection must return without
    // writing.
    for (const auto& [stride, kernel] : {std::pair<index, index>{3, 3}, {1, 4}, {2, 13}}) {
      std::vector<float> untouched(expected.size(), poison<float>);
      dnn::direct::dnn_conv_direct_bwd_data_frame other = frame;
      // The skips are cleared so that no row stays NaN merely because it was to be skipped.
      other.diff_src = untouched.data(), other.skip_top = other.skip_bottom = 0;
      other.stride = stride, other.kernel_w = other.kernel_h = kernel;
      for (index t = 0; t < data.threads; ++t)
        dnn::direct::dnn_conv_direct_bwd_data_select_f32(other, t);
      EXPECT_TRUE(std::ranges::all_of(untouched, [](float v) { return std::isnan(v); }));
    }
    // Of each plane's interior rows, the first and the last stay as they were.
    const index p = g.padded();
    // The raw layout includes the padding, so x and y are padded coordinates. Padding elements are
    // not compared. With p = 11, padding 1 and skip 1, rows 1 and 9 must still be NaN, and rows 2
    // to 8 must equal the public run.
    for (index i = 0; i < std::ssize(expected); ++i) {
      const index x = i / 16 % p, y = i / 16 / p % p;
      if (x < g.pad_w || x >= p - g.pad_w || y < g.pad_h || y >= p - g.pad_h) continue;
      const bool skipped = y < g.pad_h + skip || y >= p - g.pad_h - skip;
      if (skipped ? !std::isnan(diff_src[i]) : !same_bits(diff_src[i], expected[i]))
        ADD_FAILURE() << "diff src " << i << (skipped ? " written" : " differs");
    }
  }
  // Blocked and three-channel input have separate entry points and run through the same checks.
  for (const geometry& shape : {g, geometry{3, 16, 2, 3, 5, 1, 1, 2}}) {
    with_borders filter(shape, pass::backward_filter);
    dnn::direct::split_backward_filter(filter.ws_, shape.channels, shape.outputs, shape.kernel,
                                       false);
    const values expected = filter.expected(QEL_DNN_DIFF_FILTER);
    const std::vector<float> src = filter.raw(QEL_DNN_SRC);
    std::vector<float> diff_filter(expected.size(), poison<float>);
    // Without sharing each filter element is summed by one thread, so there are no partial sums to
    // pass.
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
      // The filter width stays valid here; the stride or the height alone must make the kernel
      // decline.
      other.diff_filter = untouched.data(), other.stride = stride, other.kernel_h = kernel;
      for (index t = 0; t < filter.threads; ++t)
        shape.channels == 3 ? dnn::direct::dnn_conv_direct_bwd_filter_c3_f32(other, t)
                            : dnn::direct::dnn_conv_direct_bwd_filter_select_f32(other, t);
      EXPECT_TRUE(std::ranges::all_of(untouched, [](float v) { return std::isnan(v); }));
    }
  }
  {
    // Batch, outputs and the 5 by 5 size repeat those of `g`, because this primitive receives the
    // diff dst of `bias` in raw form.
    const conv_problem p{pass::backward_bias, 1, 2, 0, 32, {0, 5, 0, 0}, {0, 5, 0, 0}};
    // Made for its bordered diff dst and its workspace; its own primitive is not run.
    with_borders bias(g, pass::backward_data);
    dnn::direct::split_bias(bias.ws_, g.outputs, false);
    const core::scoped_settings team({.threads = bias.threads, .share_work = false});
    session plain([&](dnn_primitive** out) { return dnn::dnn_conv_direct_create_f32(out, p); });
    // A raw copy, with no reordering: both primitives have to lay out diff dst in the same way.
    plain.put_raw(QEL_DNN_DIFF_DST, bias.dense_);
    const values expected = plain.execute().get(QEL_DNN_DIFF_BIAS);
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
