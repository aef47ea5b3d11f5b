// The compiled direct convolution: what the set-up hands to the kernels.
//
// Activations are padded and channel-blocked, with the padding stored in the buffer, so that no
// tap tests an edge. Output rows are the unit of work: a thread gets a run of consecutive rows,
// numbered row fastest, then 16-channel output block, then image, which it computes alone.
#pragma once

#include <array>

#include "dnn/conv/partial_sums.h"
#include "simd/simd.h"
#include "support/range.h"

namespace qel::dnn::direct {

inline constexpr index lanes = simd::vec<float>::lanes;
/// The tables have an entry for each thread of a run.
inline constexpr index max_threads = 300;
/// The largest pixel block whose sums stay in registers.
inline constexpr index max_block = 28;

enum class input_kind : std::int32_t {
  blocked = 1,  ///< Channels in blocks of 16, a plane of pixels each.
  narrow = 2    ///< All channels of a pixel together.
};

/// Rows above and below, and columns left and right of each plane of a blocked tensor, which the
/// kernels never touch. Execute passes none.
struct borders {
  index top = 0, bottom = 0, left = 0, right = 0;
};

/// Where the pixels of a blocked tensor with borders lie, in floats.
struct blocked_planes {
  index row, plane;  ///< A block of 16 channels spans 16 planes.
  index origin;      ///< Pixel (0, 0) within a plane.

  blocked_planes(index width, index height, borders around)
      : row(lanes * (width + around.left + around.right)),
        plane(row / lanes * (height + around.top + around.bottom)),
        origin(around.top * row + around.left * lanes) {}
};

/// A thread's run of output rows: where it starts, and how many rows it has.
struct row_share {
  index image = 0, channel = 0, row = 0, count = 0;
};

/// Built once at create, for the thread count of that moment, and only read by the kernels.
struct dnn_conv_direct_workspace {
  input_kind kind = input_kind::blocked;
  index out_w = 0, out_h = 0;
  index pad_w = 0, pad_h = 0;  ///< At each end of a row, and above and below a plane.
  /// U, the output pixels of a row that one tile sums side by side. A row has `blocks_per_row`.
  index block = 1, blocks_per_row = 0;
  index groups = 1, threads = 1, batch = 0;
  std::array<row_share, max_threads> forward{};
  /// Of the padded diff-src rows, by input block.
  std::array<row_share, max_threads> backward_data{};
  /// The filter gradient: each reduction group's run of items, and the threads that share out its
  /// images. An item is 8 input x 16 output channels, or one filter row of 16 outputs for narrow
  /// input, and a run is contiguous in the gradient.
  struct filter_run {
    index channel, out_channel, row, count;
  };
  index filter_teams = 0, filter_team_size = 1;
  std::array<filter_run, max_threads> filter_runs{};
  /// The bias gradient: the output channels of each team, whose threads share out the images.
  index bias_teams = 0, bias_team_size = 1;
  std::array<range, max_threads> bias_channels{};
};

/// The output pixel block for a row of `out_w` pixels.
index pixel_block(input_kind kind, index out_w);

/// The forward tables: each group's rows are split evenly over its threads, in thread order.
void split_forward(dnn_conv_direct_workspace& ws, index out_channels);
/// The same for the padded rows of diff src.
void split_backward_data(dnn_conv_direct_workspace& ws, index in_channels, index padded_h);
/// Deals the filter gradient's items to reduction groups. Returns the floats of one member's
/// partial sums, 0 if no group shares.
index split_backward_filter(dnn_conv_direct_workspace& ws, index in_channels, index out_channels,
                            index kernel, bool share);

/// Blocks of 16 output channels in order to min(blocks, threads) teams; with `share`, each team
/// has up to threads / teams members, but no more than images and at least one. Returns the floats
/// of one member's partial sums, 0 if no team shares.
index split_bias(dnn_conv_direct_workspace& ws, index out_channels, bool share);

/// One forward execution, as every thread of it sees it. Sizes are in pixels and channels.
struct dnn_conv_direct_fwd_frame {
  const dnn_conv_direct_workspace* workspace;
  const float* src;
  float* dst;
  index channels, padded_w, padded_h;
  borders dst_border;
  const float *filter, *bias;  ///< No bias: every sum starts from +0.0.
  index kernel_w, kernel_h, stride, out_channels;
};

/// Input channels in blocks of 16; filter (o mod 16) + 16 (kx + K (ky + K (i + ICg (o div 16)))).
/// Strides 1 and 2, odd K up to 11, U up to 28. At stride 1 a row leaves out the filter rows that
/// would reach the bottom padding. Anything else writes nothing. The drivers sum the U x
/// `blocks_per_row` pixels of a row in register tiles as wide as it allows, whatever U is.
void dnn_conv_direct_fwd_c16_driver_f32(const dnn_conv_direct_fwd_frame& frame, index thread);

/// One or three channels a pixel; filter (o mod 16) + 16 (kx + K (c + C (ky + K (o div 16)))).
/// Strides 1, 2 and 4, odd K from 3 to 11, U up to 28 or 55, and 101 to 115 for 1 to 15. Another
/// stride goes to the generic kernel; another C, K or U writes nothing.
void dnn_conv_direct_fwd_c3_driver_f32(const dnn_conv_direct_fwd_frame& frame, index thread);

/// Any stride and channel count, in the narrow layouts and order: the thread's rows in register
/// tiles of at most 28 pixels, whatever U the workspace holds. Rows of up to 14 pixels go several
/// at a time, and square planes of up to 3 x 3 pixels several channel blocks at a time.
void dnn_conv_direct_fwd_generic_f32(const dnn_conv_direct_fwd_frame& frame, index thread);

/// One data-gradient execution. Diff src has the padding stored, diff dst none.
struct dnn_conv_direct_bwd_data_frame {
  const dnn_conv_direct_workspace* workspace;
  float* diff_src;
  const float* diff_dst;
  index channels, padded_w, padded_h;
  borders dst_border;
  /// Rows at the top and bottom of each diff-src plane that are left out, like padding rows.
  index skip_top, skip_bottom;
  /// The filter: (i mod 16) + 16 (o mod 16) + 256 (kx + K (ky + K (o div 16 + OCg/16 (i div 16)))).
  const float* filter;
  index kernel_w, kernel_h, stride, out_channels;
};

/// Clears the interior of the thread's rows, then adds by output block, pixel block, kx, ky and
/// output channel. Strides 1 and 2, odd K up to 11; anything else writes nothing. Padding rows are
/// never written; padding columns receive the taps that fall on them, without being cleared.
void dnn_conv_direct_bwd_data_select_f32(const dnn_conv_direct_bwd_data_frame& frame, index thread);

/// One filter-gradient execution; the gradient has the forward filter's layout.
struct dnn_conv_direct_bwd_filter_frame {
  const dnn_conv_direct_workspace* workspace;
  const partial_sums* partials;
  const float *diff_dst, *src;
  index channels, padded_w, padded_h;
  borders dst_border;
  float* diff_filter;
  index kernel_w, kernel_h, stride, out_channels;
};

/// Every float of the gradient is a fused chain from +0.0 over the images, rows and columns of its
/// member's share; a group's members are added in rank order. At stride 1, K = 3 leaves out the
/// first padding rows for ky = 0 and the last for ky = 2, and K = 1 both.
void dnn_conv_direct_bwd_filter_select_f32(const dnn_conv_direct_bwd_filter_frame& frame,
                                           index thread);
/// Three input channels: an item is one filter row of 16 output channels.
void dnn_conv_direct_bwd_filter_c3_f32(const dnn_conv_direct_bwd_filter_frame& frame, index thread);

/// One bias-gradient execution. Diff dst has no border.
struct dnn_conv_direct_bwd_bias_frame {
  const dnn_conv_direct_workspace* workspace;
  const partial_sums* partials;
  const float* diff_dst;
  borders dst_border;
  float* diff_bias;
  index out_channels;
};

/// Sums by image, row and column from +0.0, 16 channels a vector. A team of one writes its sums,
/// a larger one sums the members' partials in member order, ((p0 + p1) + p2) ..., when all are in.
void dnn_conv_direct_bwd_bias_f32(const dnn_conv_direct_bwd_bias_frame& frame, index thread);

}  // namespace qel::dnn::direct
