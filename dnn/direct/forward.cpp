// The forward drivers: each thread walks its run of output rows, fills them with the bias and adds
// the taps with the register tile of its pixel step and block.
//
// Each output is one chain of fused multiply-adds from its bias (or +0.0). With 16-channel input
// the terms run by channel, filter row, filter column; with narrow input by filter row, channel,
// filter column. Between blocks of 16 input channels a sum rests in the output, which keeps it.
#include <algorithm>

#include "dnn/direct/direct.h"
#include "dnn/direct/forward_tile.h"
#include "support/range.h"

namespace qel::dnn::direct {
namespace {

using V = simd::vec<float>;

constexpr auto all_blocks = std::make_integer_sequence<int, max_block>{};
/// By pixel step in floats: 16-channel input at strides 1 and 2, then narrow input.
constexpr std::array<std::array<tile_kernel, max_block>, 8> tiles{
    tiles_of<16>(all_blocks), tiles_of<32>(all_blocks), tiles_of<1>(all_blocks),
    tiles_of<2>(all_blocks),  tiles_of<4>(all_blocks),  tiles_of<3>(all_blocks),
    tiles_of<6>(all_blocks),  tiles_of<12>(all_blocks)};
/// For the generic road: narrow input with any pixel step.
constexpr auto any_step_tiles = tiles_of<0>(all_blocks);

/// The tile for a pixel block, or null.
tile_kernel tile_for(index step, index block) {
  constexpr std::array<index, 8> steps{16, 32, 1, 2, 4, 3, 6, 12};
  const auto found = std::ranges::find(steps, step);
  if (found == steps.end() || block < 1 || block > max_block) return nullptr;
  return tiles[found - steps.begin()][block - 1];
}

bool is_odd_filter(index k, index smallest) { return k % 2 == 1 && k >= smallest && k <= 11; }

/// Where the output planes of a frame lie, in floats.
struct output_geometry : blocked_planes {
  index image;

  output_geometry(const dnn_conv_direct_fwd_frame& f)
      : blocked_planes(f.workspace->out_w, f.workspace->out_h, f.dst_border),
        image(f.out_channels * plane) {}

  float* row_of(float* dst, index image_index, index channel, index y) const {
    return dst + image_index * image + channel * plane + origin + y * row;
  }
};

/// Rows [begin, end) of one output block of one image.
struct chunk {
  index image, channel;
  range rows;
};

/// Visits the thread's run by chunks. After the last block of its channels a run goes on with the
/// first block of the next image.
template <class Visit>
void walk(const row_share& share, index out_h, range channels, Visit visit) {
  chunk at{share.image, share.channel, {share.row, share.row}};
  for (index left = share.count; left > 0; at.rows.begin = 0) {
    at.rows.end = at.rows.begin + min(out_h - at.rows.begin, left);
    visit(at);
    left -= at.rows.size();
    if ((at.channel += lanes) >= channels.end) at.channel = channels.begin, ++at.image;
  }
}

/// Every pixel of the chunk's rows gets the bias of its block, or +0.0.
void fill(const dnn_conv_direct_fwd_frame& f, const output_geometry& out, const chunk& at) {
  const V initial = f.bias ? simd::load(f.bias + at.channel) : V(0.0f);
  for (index y = at.rows.begin; y < at.rows.end; ++y) {
    float* row = out.row_of(f.dst, at.image, at.channel, y);
    for (index x = 0; x < f.workspace->out_w; ++x) simd::store(row + x * lanes, initial);
  }
}

}  // namespace

void dnn_conv_direct_fwd_c16_driver_f32(const dnn_conv_direct_fwd_frame& f, index t) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  const index s = f.stride, k = f.kernel_h;
  const tile_kernel tile = tile_for(lanes * s, ws.block);
  if (s < 1 || s > 2 || !is_odd_filter(k, 1) || !tile || t >= ws.threads) return;

  const index group = t / (ws.threads / ws.groups);
  const index ic_group = f.channels / ws.groups, oc_group = f.out_channels / ws.groups;
  const index src_row = lanes * f.padded_w, src_plane = f.padded_w * f.padded_h;
  const index src_image = f.channels * src_plane;
  const index w_per_channel = lanes * k * k, w_per_oc = ic_group * k * k;
  const output_geometry out(f);
  // Rows at stride 1 take only the filter rows that end above the bottom padding.
  const index last_row_end = ws.out_h + k - 1 - ws.pad_h;

  walk(ws.forward[t], ws.out_h, {group * oc_group, (group + 1) * oc_group}, [&](const chunk& at) {
    fill(f, out, at);
    const float* weights = f.filter + at.channel * w_per_oc;
    const float* src = f.src + at.image * src_image + group * ic_group * src_plane;
    for (index ic = 0; ic < ic_group; ic += lanes)
      for (index y = at.rows.begin; y < at.rows.end; ++y) {
        const index rows = s == 1 ? min(k, last_row_end - y) : k;
        if (rows <= 0) continue;
        float* dst = out.row_of(f.dst, at.image, at.channel, y);
        const float* src_y = src + ic * src_plane + y * s * src_row;
        for (index p = 0; p < ws.blocks_per_row; ++p) {
          const index x = p * ws.block;
          tile({.src = src_y + x * s * lanes,
                .weights = weights + ic * w_per_channel,
                .dst = dst + x * lanes,
                .outer = lanes,
                .inner = rows,
                .taps = k,
                .src_outer = 1,
                .src_inner = src_row,
                .src_tap = lanes,
                .w_outer = w_per_channel,
                .w_inner = lanes * k});
        }
      }
  });
}

namespace {

/// What the narrow kernels share: pixel-interleaved input, filter rows of all channels together.
struct narrow_geometry {
  index c, s, k;
  index src_row, src_image, w_per_oc;

  narrow_geometry(const dnn_conv_direct_fwd_frame& f)
      : c(f.channels),
        s(f.stride),
        k(f.kernel_h),
        src_row(c * f.padded_w),
        src_image(src_row * f.padded_h),
        w_per_oc(f.kernel_w * k * c) {}

  const float* src_at(const dnn_conv_direct_fwd_frame& f, index image, index y, index x) const {
    return f.src + image * src_image + y * s * src_row + x * s * c;
  }
};

}  // namespace

void dnn_conv_direct_fwd_c3_driver_f32(const dnn_conv_direct_fwd_frame& f, index t) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  if (f.stride != 1 && f.stride != 2 && f.stride != 4) return dnn_conv_direct_fwd_generic_f32(f, t);
  const index block = ws.block > 100 && ws.block <= 115 ? ws.block - 100 : ws.block;
  if ((f.channels != 1 && f.channels != 3) || !is_odd_filter(f.kernel_h, 3) ||
      !(block == 55 || (block >= 1 && block <= max_block)) || t >= ws.threads)
    return;

  const narrow_geometry g(f);
  const output_geometry out(f);
  // A block of 55 is two calls, of 28 and 27 pixels.
  const index first_pass = min(block, max_block);
  const tile_kernel tiles[2] = {tile_for(g.s * g.c, first_pass),
                                tile_for(g.s * g.c, block - first_pass)};
  walk(ws.forward[t], ws.out_h, {0, f.out_channels}, [&](const chunk& at) {
    fill(f, out, at);
    const float* weights = f.filter + at.channel * g.w_per_oc;
    for (index y = at.rows.begin; y < at.rows.end; ++y) {
      float* dst = out.row_of(f.dst, at.image, at.channel, y);
      for (index p = 0; p < ws.blocks_per_row; ++p)
        for (index x = p * block, pass = 0; pass < 2 && tiles[pass]; x += first_pass, ++pass)
          tiles[pass]({.src = g.src_at(f, at.image, y, x),
                       .weights = weights,
                       .dst = dst + x * lanes,
                       .outer = g.k,
                       .inner = g.c,
                       .taps = g.k,
                       .src_outer = g.src_row,
                       .src_inner = 1,
                       .src_tap = g.c,
                       .w_outer = g.c * g.k * lanes,
                       .w_inner = g.k * lanes});
    }
  });
}

void dnn_conv_direct_fwd_generic_f32(const dnn_conv_direct_fwd_frame& f, index t) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  if (f.stride < 1 || f.kernel_h < 1 || f.channels < 1 || t >= ws.threads) return;
  const narrow_geometry g(f);
  const output_geometry out(f);
  // A row goes in as few pieces as register tiles allow, of sizes that differ by one at most; a
  // piece's size changes no sum.
  const index pieces = (ws.out_w + max_block - 1) / max_block;
  walk(ws.forward[t], ws.out_h, {0, f.out_channels}, [&](const chunk& at) {
    fill(f, out, at);
    const float* weights = f.filter + at.channel * g.w_per_oc;
    for (index y = at.rows.begin; y < at.rows.end; ++y) {
      float* dst = out.row_of(f.dst, at.image, at.channel, y);
      for (index piece = 0, x = 0; piece < pieces; ++piece) {
        const index pixels = ws.out_w / pieces + (piece < ws.out_w % pieces);
        any_step_tiles[pixels - 1]({.src = g.src_at(f, at.image, y, x),
                                    .weights = weights,
                                    .dst = dst + x * lanes,
                                    .outer = g.k,
                                    .inner = g.c,
                                    .taps = g.k,
                                    .src_outer = g.src_row,
                                    .src_inner = 1,
                                    .src_tap = g.c,
                                    .w_outer = g.c * g.k * lanes,
                                    .w_inner = g.k * lanes,
                                    .step = g.s * g.c});
        x += pixels;
      }
    }
  });
}

}  // namespace qel::dnn::direct
