// The compiled direct convolution: which problems its kernels take, the layouts they address and
// the work split they read.
#include <optional>

#include "dnn/conv/convolution.h"
#include "dnn/direct/direct.h"
#include "dnn/threads.h"

namespace qel::dnn {
namespace {

using direct::input_kind, direct::lanes;

constexpr index float_bytes = sizeof(float);

bool is_power_of_two_up_to_16(index g) { return g >= 1 && g <= 16 && (g & (g - 1)) == 0; }

/// The same square window along both axes, padded alike at both ends, and not cropped.
bool is_square_window(const conv_problem& p) {
  const window_axis &x = p.x, &y = p.y;
  return x.stride == y.stride && x.kernel == y.kernel && x.pad_begin == x.pad_end &&
         y.pad_begin == y.pad_end && x.pad_begin >= 0 && y.pad_begin >= 0 &&
         x.in + 2 * x.pad_begin == y.in + 2 * y.pad_begin && x.out == y.out && x.out >= 1;
}

/// The kernels' input, or nothing if they cannot serve the problem on `threads`.
std::optional<input_kind> admit(const conv_problem& p, index threads) {
  const index k = p.x.kernel, s = p.x.stride, g = p.groups;
  const bool odd = k % 2 == 1 && k <= 11;
  const bool forward = p.way == pass::forward || p.way == pass::forward_bias;
  if (p.way == pass::backward_bias) {
    if (threads >= direct::max_threads || (p.groups * p.outputs) % lanes != 0) return {};
    return input_kind::blocked;
  }
  if (threads >= direct::max_threads || !is_square_window(p) || p.outputs % lanes != 0 ||
      !is_power_of_two_up_to_16(g) || threads % g != 0)
    return {};
  // The backward kernels keep tables of at most this many rows.
  constexpr index max_backward_rows = 1024;
  if (!forward && p.y.in + 2 * p.y.pad_begin > max_backward_rows) return {};
  // Every group has whole blocks of 16 input and output channels.
  if (p.inputs % lanes == 0 && odd && (s == 1 || s == 2)) return input_kind::blocked;
  if (p.way != pass::backward_data && g * p.inputs == 3 && odd && k >= 3 &&
      (s == 1 || s == 2 || s == 4))
    return input_kind::narrow;
  return {};
}

/// Element (kx, ky, i, o[, g]): 16x16 blocks for each tap, the input channel innermost,
/// (i mod 16) + 16 (o mod 16) + 256 (kx + KW (ky + KH (o div 16 + OCg/16 (i div 16)))).
dnn_layout dnn_conv_direct_weights_layout_bwd_data(const conv_problem& p) {
  const index kw = p.x.kernel, kh = p.y.kernel, tap = lanes * lanes;
  const index per_oc_block = tap * kw * kh;
  return blocked_layout(float_bytes, p.filter_sizes(),
                        {{tap},
                         {tap * kw},
                         {per_oc_block * (p.outputs / lanes), lanes, 1},
                         {per_oc_block, lanes, lanes},
                         {kw * kh * p.inputs * p.outputs}});
}

/// Element (kx, ky, i, o[, g]) of group g with i < ICg and o < OCg, 16 output channels innermost:
/// 16-channel input (o mod 16) + 16 (kx + KW (ky + KH (i + ICg (o div 16)))), narrow input
/// (o mod 16) + 16 (kx + KW (i + ICg (ky + KH (o div 16)))).
dnn_layout dnn_conv_direct_weights_layout(const conv_problem& p) {
  const index kw = p.x.kernel, kh = p.y.kernel, ic = p.inputs;
  const index per_oc = kw * kh * ic;
  const axis outputs{lanes * per_oc, lanes, 1}, groups{per_oc * p.outputs};
  if (ic % lanes == 0)
    return blocked_layout(float_bytes, p.filter_sizes(),
                          {{lanes}, {lanes * kw}, {lanes * kw * kh}, outputs, groups});
  return blocked_layout(float_bytes, p.filter_sizes(),
                        {{lanes}, {lanes * kw * ic}, {lanes * kw}, outputs, groups});
}

class direct_convolution : public dnn_conv_primitive {
 public:
  direct_convolution(const conv_problem& p, const direct::dnn_conv_direct_workspace& built)
      : dnn_conv_primitive(float_bytes, p), ws_(built) {
    dst_layout =
        padded_layout(float_bytes, p.dst_sizes(), {.pad_w = 0, .pad_h = 0, .groups = p.groups});
    if (p.way == pass::backward_bias) return;
    src_layout =
        padded_layout(float_bytes, p.src_sizes(),
                      {.pad_w = p.x.pad_begin, .pad_h = p.y.pad_begin, .groups = p.groups});
    dst_layout =
        padded_layout(float_bytes, p.dst_sizes(), {.pad_w = 0, .pad_h = 0, .groups = p.groups});
    filter_layout = p.way == pass::backward_data ? dnn_conv_direct_weights_layout_bwd_data(p)
                                                 : dnn_conv_direct_weights_layout(p);
  }

  /// The work split holds for the thread count of the create, on however many threads run it.
  status run(resources<float> data) const {
    if (threading<float>().thread_count() != ws_.threads) return QEL_DNN_UNSUPPORTED;
    const operands<float> all = operands_of(data);
    const index channels = problem.groups * problem.inputs;
    const index out_channels = problem.groups * problem.outputs;
    const index padded_w = problem.x.in + 2 * problem.x.pad_begin;
    const index padded_h = problem.y.in + 2 * problem.y.pad_begin;
    if (problem.way == pass::backward_bias) {
      const direct::dnn_conv_direct_bwd_bias_frame frame{.workspace = &ws_,
                                                         .partials = &partials_,
                                                         .diff_dst = all.dst,
                                                         .dst_border = {},
                                                         .diff_bias = all.bias,
                                                         .out_channels = out_channels};
      for_each_planned_thread<float>(
          ws_.threads, [&](index t) { direct::dnn_conv_direct_bwd_bias_f32(frame, t); });
      return QEL_DNN_SUCCESS;
    }
    // The frames of the other passes share the geometry; the borders and skipped rows stay 0.
    const auto shaped = [&](auto frame) {
      frame.workspace = &ws_;
      frame.channels = channels;
      frame.padded_w = padded_w;
      frame.padded_h = padded_h;
      frame.kernel_w = problem.x.kernel;
      frame.kernel_h = problem.y.kernel;
      frame.stride = problem.x.stride;
      frame.out_channels = out_channels;
      return frame;
    };
    if (problem.way == pass::backward_filter) {
      auto frame = shaped(direct::dnn_conv_direct_bwd_filter_frame{});
      frame.partials = &partials_, frame.diff_dst = all.dst, frame.src = all.src;
      frame.diff_filter = all.filter;
      const bool blocked = ws_.kind == input_kind::blocked;
      for_each_planned_thread<float>(ws_.threads, [&](index t) {
        if (blocked)
          direct::dnn_conv_direct_bwd_filter_select_f32(frame, t);
        else
          direct::dnn_conv_direct_bwd_filter_c3_f32(frame, t);
      });
      return QEL_DNN_SUCCESS;
    }
    if (problem.way == pass::backward_data) {
      auto frame = shaped(direct::dnn_conv_direct_bwd_data_frame{});
      frame.diff_src = all.src, frame.diff_dst = all.dst, frame.filter = all.filter;
      for_each_planned_thread<float>(
          ws_.threads, [&](index t) { direct::dnn_conv_direct_bwd_data_select_f32(frame, t); });
      return QEL_DNN_SUCCESS;
    }
    auto frame = shaped(direct::dnn_conv_direct_fwd_frame{});
    frame.src = all.src, frame.dst = all.dst, frame.filter = all.filter;
    frame.bias = problem.way == pass::forward_bias ? all.bias : nullptr;
    const bool blocked = ws_.kind == input_kind::blocked;
    for_each_planned_thread<float>(ws_.threads, [&](index t) {
      if (blocked)
        direct::dnn_conv_direct_fwd_c16_driver_f32(frame, t);
      else
        direct::dnn_conv_direct_fwd_c3_driver_f32(frame, t);
    });
    return QEL_DNN_SUCCESS;
  }

  /// Where the members of a team leave their sums.
  partial_sums partials_;

 private:
  direct::dnn_conv_direct_workspace ws_;
};

/// The work split of every thread for the problem, on `threads`. `slot` becomes the floats of one
/// member's partial sums, 0 if no team shares.
direct::dnn_conv_direct_workspace dnn_conv_direct_workspace_build(const conv_problem& p,
                                                                  input_kind kind, index threads,
                                                                  index& slot) {
  direct::dnn_conv_direct_workspace ws{.kind = kind,
                                       .out_w = p.x.out,
                                       .out_h = p.y.out,
                                       .pad_w = p.x.pad_begin,
                                       .pad_h = p.y.pad_begin,
                                       .block = direct::pixel_block(kind, p.x.out),
                                       .groups = p.groups,
                                       .threads = threads,
                                       .batch = p.batch};
  ws.blocks_per_row = ws.out_w / ws.block;
  const bool share = threading<float>().can_share_work() != 0;
  const index channels = p.groups * p.inputs, out_channels = p.groups * p.outputs;
  slot = 0;
  if (p.way == pass::backward_bias)
    slot = direct::split_bias(ws, out_channels, share);
  else if (p.way == pass::backward_filter)
    slot = direct::split_backward_filter(ws, channels, out_channels, p.x.kernel, share);
  else if (p.way == pass::backward_data)
    direct::split_backward_data(ws, channels, p.y.in + 2 * p.y.pad_begin);
  else
    direct::split_forward(ws, out_channels);
  return ws;
}

}  // namespace

status dnn_conv_direct_create_f32(dnn_primitive** out, const conv_problem& p) {
  const index threads = threading<float>().thread_count();
  const std::optional kind = admit(p, threads);
  if (!kind) return QEL_DNN_UNSUPPORTED;
  index slot = 0;
  const direct::dnn_conv_direct_workspace ws =
      dnn_conv_direct_workspace_build(p, *kind, threads, slot);
  dnn_primitive* made = nullptr;
  if (const status answer = create<direct_convolution>(&made, p, ws); answer != QEL_DNN_SUCCESS)
    return answer;
  // A refused allocation leaves the next candidate to try.
  if (slot != 0 && !static_cast<direct_convolution&>(*made).partials_.allocate(threads, slot)) {
    made->destroy(*made);
    return QEL_DNN_NO_MEMORY;
  }
  *out = made;
  return QEL_DNN_SUCCESS;
}

}  // namespace qel::dnn
