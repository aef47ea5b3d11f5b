// The forward drivers: each thread walks its run of output rows, fills them with the bias and adds
// the taps with register tiles of its pixel step, as wide as a row allows whatever its pixel block.
//
// Each output is one chain of fused multiply-adds from its bias (or +0.0). With 16-channel input
// the terms run by channel, filter row, filter column; with narrow input by filter row, channel,
// filter column. Between blocks of 16 input channels a sum rests in the output, which keeps it.
//
// A 1x1 filter on 16-channel input has a road of its own, whose work between two loads of a sum is
// only the 16 channels of an input block: it takes whole rows at a call, and two output blocks of
// short rows at once, so that every input value loaded serves both.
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

/// The generic road's register plan. Rows of `pixels` pixels go `rows_together` at a time: as many
/// as keep at most 28 sums in registers, and no more than a square plane has. A square plane that
/// small goes whole, `blocks_together` channel blocks at a time, the sums and the weight vectors
/// of a tap still in registers; planes of one pixel go several images at a time instead.
constexpr index rows_together(index pixels) { return min(pixels, max_block / pixels); }
constexpr index most_rows_together = 5, smallest_plane_alone = 4, most_blocks_together = 8;
constexpr index blocks_together(index pixels) {
  constexpr std::array<index, smallest_plane_alone> blocks{1, 1, 6, 3};
  return pixels < smallest_plane_alone ? blocks[pixels] : 1;
}
static_assert([] {
  index most = 0;
  for (index pixels = 1; pixels <= max_block; ++pixels) most = max(most, rows_together(pixels));
  return most == most_rows_together;
}());

template <int Pixels, int Rows, int Blocks>
constexpr tile_kernel generic_tile() {
  if constexpr (Rows <= rows_together(Pixels) && Blocks <= blocks_together(Pixels))
    return forward_tile<0, Pixels, Rows, Blocks>;
  return nullptr;
}
template <int Pixels, int... Rs>
constexpr std::array<tile_kernel, most_rows_together> rows_of(std::integer_sequence<int, Rs...>) {
  return {generic_tile<Pixels, Rs + 1, 1>()...};
}
template <int Pixels, int... Bs>
constexpr std::array<tile_kernel, most_blocks_together> blocks_of(
    std::integer_sequence<int, Bs...>) {
  return {generic_tile<Pixels, Pixels, Bs + 1>()...};
}
template <int... Ps>
constexpr auto any_step_tiles_of(std::integer_sequence<int, Ps...>) {
  return std::array{rows_of<Ps + 1>(std::make_integer_sequence<int, most_rows_together>{})...};
}
template <int... Ps>
constexpr auto plane_tiles_of(std::integer_sequence<int, Ps...>) {
  return std::array{blocks_of<Ps + 1>(std::make_integer_sequence<int, most_blocks_together>{})...};
}
/// Planes of one pixel have too few sums in one image for the latency of the fused multiply-add
/// unless its channel blocks are many: whole images go several at a time, as many as keep about
/// 24 sums and the weight vectors of a tap in registers, with the images in the tile's rows. More
/// than 8 images would take more row pointers than there are registers.
constexpr index most_images_together = 8;
constexpr index images_together(index blocks) {
  return min(most_images_together, min<index>(24, 31 - blocks) / blocks);
}
template <int Blocks, int Images>
constexpr tile_kernel image_tile() {
  if constexpr (Images <= images_together(Blocks)) return forward_tile<0, 1, Images, Blocks>;
  return nullptr;
}
template <int Blocks, int... Is>
constexpr std::array<tile_kernel, most_images_together> images_of(
    std::integer_sequence<int, Is...>) {
  return {image_tile<Blocks, Is + 1>()...};
}
template <int... Bs>
constexpr auto image_tiles_of(std::integer_sequence<int, Bs...>) {
  return std::array{images_of<Bs + 1>(std::make_integer_sequence<int, most_images_together>{})...};
}
/// By channel blocks, then images at a time.
constexpr auto image_tiles =
    image_tiles_of(std::make_integer_sequence<int, most_blocks_together>{});

/// By pixels a row, then rows at a time.
constexpr auto any_step_tiles = any_step_tiles_of(all_blocks);
/// Whole square planes by pixels a row, then channel blocks at a time.
constexpr auto plane_tiles =
    plane_tiles_of(std::make_integer_sequence<int, smallest_plane_alone - 1>{});

/// The 1x1 tiles at strides 1 and 2.
constexpr std::array<std::array<pointwise_kernel, max_block>, 2> pointwise_tiles{
    pointwise_tiles_of<16>(all_blocks), pointwise_tiles_of<32>(all_blocks)};

/// Whole planes of one image that the 1x1 road takes together.
constexpr index pointwise_outputs_together = 2;

/// The tiles of a pixel step, or null.
const std::array<tile_kernel, max_block>* tiles_for(index step) {
  constexpr std::array<index, 8> steps{16, 32, 1, 2, 4, 3, 6, 12};
  const auto found = std::ranges::find(steps, step);
  return found == steps.end() ? nullptr : &tiles[found - steps.begin()];
}

/// Calls `visit(x, pixels)` for the pieces of a row of `width` pixels: as few as register tiles
/// allow, of sizes that differ by one at most. A row of a prime width thus goes in tiles of 15 and
/// 14 pixels rather than its pixel block of one; a tile's shape changes no sum.
template <class Visit>
void for_each_piece(index width, Visit visit, index most = max_block) {
  const index pieces = ceil_div(width, most);
  for (index piece = 0, x = 0; piece < pieces; ++piece) {
    const index pixels = width / pieces + (piece < width % pieces);
    visit(x, pixels);
    x += pixels;
  }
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

/// Walks the chunks as `walk` does and fills each. Whole planes of one image join the run of the
/// blocks before them; `sum(run, blocks)` takes a run as soon as it has `most` blocks or cannot
/// grow, while its planes are still in cache.
template <class Sum>
void walk_runs(const dnn_conv_direct_fwd_frame& f, const output_geometry& out,
               const row_share& share, range channels, index most, Sum sum) {
  const index out_h = f.workspace->out_h;
  chunk run{};
  index run_blocks = 0;
  const auto is_whole = [&](const chunk& at) { return at.rows.size() == out_h; };
  const auto flush = [&] {
    if (run_blocks > 0) sum(run, run_blocks);
    run_blocks = 0;
  };
  walk(share, out_h, channels, [&](const chunk& at) {
    fill(f, out, at);
    if (run_blocks > 0 && is_whole(at) && at.image == run.image &&
        at.channel == run.channel + run_blocks * lanes) {
      ++run_blocks;
    } else {
      flush();
      run = at, run_blocks = 1;
    }
    if (run_blocks == most || !is_whole(at)) flush();
  });
  flush();
}

}  // namespace

void dnn_conv_direct_fwd_c16_driver_f32(const dnn_conv_direct_fwd_frame& f, index t) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  const index s = f.stride, k = f.kernel_h;
  const auto* row_tiles = tiles_for(lanes * s);
  if (s < 1 || s > 2 || !is_odd_filter(k, 1) || !row_tiles || ws.block < 1 ||
      ws.block > max_block || t >= ws.threads)
    return;

  const index group = t / (ws.threads / ws.groups);
  const index ic_group = f.channels / ws.groups, oc_group = f.out_channels / ws.groups;
  const index src_row = lanes * f.padded_w, src_plane = f.padded_w * f.padded_h;
  const index src_image = f.channels * src_plane;
  const index w_per_channel = lanes * k * k, w_per_oc = ic_group * k * k;
  const output_geometry out(f);
  // Rows at stride 1 take only the filter rows that end above the bottom padding.
  const index last_row_end = ws.out_h + k - 1 - ws.pad_h;

  const range group_channels{group * oc_group, (group + 1) * oc_group};
  if (k == 1) {
    // Whole planes of one image go two output blocks together, in pieces of up to 14 pixels that
    // fit the sums of both in registers; other rows alone, in pieces as `for_each_piece` cuts them.
    const index width = ws.blocks_per_row * ws.block;
    walk_runs(
        f, out, ws.forward[t], group_channels, pointwise_outputs_together,
        [&](const chunk& run, index blocks) {
          const index pieces = ceil_div(width, blocks > 1 ? max_block / 2 : max_block);
          pointwise_tiles[s - 1][width / pieces - 1](
              {.src = f.src + run.image * src_image + group * ic_group * src_plane +
                      run.rows.begin * s * src_row,
               .weights = f.filter + run.channel * w_per_oc,
               .dst = out.row_of(f.dst, run.image, run.channel, run.rows.begin),
               .blocks = ic_group / lanes,
               .outputs = blocks,
               .rows = (s == 1 ? min(run.rows.end, last_row_end) : run.rows.end) - run.rows.begin,
               .pieces = pieces,
               .wider = width % pieces,
               .src_block = lanes * src_plane,
               .src_row = s * src_row,
               .dst_row = out.row,
               .w_output = lanes * w_per_oc,
               .dst_output = lanes * out.plane});
        });
    return;
  }
  walk(ws.forward[t], ws.out_h, group_channels, [&](const chunk& at) {
    fill(f, out, at);
    const float* weights = f.filter + at.channel * w_per_oc;
    const float* src = f.src + at.image * src_image + group * ic_group * src_plane;
    for (index ic = 0; ic < ic_group; ic += lanes)
      for (index y = at.rows.begin; y < at.rows.end; ++y) {
        const index rows = s == 1 ? min(k, last_row_end - y) : k;
        if (rows <= 0) continue;
        float* dst = out.row_of(f.dst, at.image, at.channel, y);
        const float* src_y = src + ic * src_plane + y * s * src_row;
        for_each_piece(ws.blocks_per_row * ws.block, [&](index x, index pixels) {
          (*row_tiles)[pixels - 1]({.src = src_y + x * s * lanes,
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
        });
      }
  });
}

namespace {

/// The strides of a tile of several rows or channel blocks, or of a run-time pixel step.
struct tile_shape {
  index step = 0, src_row = 0, dst_row = 0, w_block = 0, dst_block = 0;
};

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

  /// A tile's arguments, its taps walked in this layout's order: filter row, channel, column.
  tile_args taps(const float* src, const float* weights, float* dst, tile_shape shape = {}) const {
    return {.src = src,
            .weights = weights,
            .dst = dst,
            .outer = k,
            .inner = c,
            .taps = k,
            .src_outer = src_row,
            .src_inner = 1,
            .src_tap = c,
            .w_outer = c * k * lanes,
            .w_inner = k * lanes,
            .step = shape.step,
            .src_row = shape.src_row,
            .dst_row = shape.dst_row,
            .w_block = shape.w_block,
            .dst_block = shape.dst_block};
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
  const auto& row_tiles = *tiles_for(g.s * g.c);
  walk(ws.forward[t], ws.out_h, {0, f.out_channels}, [&](const chunk& at) {
    fill(f, out, at);
    const float* weights = f.filter + at.channel * g.w_per_oc;
    for (index y = at.rows.begin; y < at.rows.end; ++y) {
      float* dst = out.row_of(f.dst, at.image, at.channel, y);
      for_each_piece(ws.blocks_per_row * block, [&](index x, index pixels) {
        row_tiles[pixels - 1](g.taps(g.src_at(f, at.image, y, x), weights, dst + x * lanes));
      });
    }
  });
}

namespace {

/// The generic road on planes of one pixel. A thread's run is a sequence of (image, block) planes:
/// those of whole images go in tiles of several images and up to `most_blocks_together` blocks,
/// those of an image that the run enters or leaves in its middle one image at a time.
void add_single_pixels(const dnn_conv_direct_fwd_frame& f, const narrow_geometry& g,
                       const output_geometry& out, const row_share& share) {
  const index blocks = ceil_div(f.out_channels, lanes);
  walk(share, 1, {0, f.out_channels}, [&](const chunk& at) { fill(f, out, at); });
  const auto add_taps = [&](index image, index block, index images, index count) {
    image_tiles[count - 1][images - 1](g.taps(g.src_at(f, image, 0, 0),
                                              f.filter + block * lanes * g.w_per_oc,
                                              out.row_of(f.dst, image, block * lanes, 0),
                                              {.src_row = g.src_image,
                                               .dst_row = out.image,
                                               .w_block = lanes * g.w_per_oc,
                                               .dst_block = lanes * out.plane}));
  };
  index image = share.image, block = share.channel / lanes;
  for (index left = share.count; left > 0;) {
    if (block == 0 && left >= blocks) {
      const index widest = ceil_div(blocks, ceil_div(blocks, most_blocks_together));
      const index images = min(left / blocks, images_together(widest));
      for_each_piece(
          blocks, [&](index first, index count) { add_taps(image, first, images, count); },
          most_blocks_together);
      image += images, left -= images * blocks;
    } else {
      const index count = min(blocks - block, left);
      for_each_piece(
          count, [&](index first, index part) { add_taps(image, block + first, 1, part); },
          most_blocks_together);
      left -= count;
      if ((block += count) == blocks) block = 0, ++image;
    }
  }
}

}  // namespace

void dnn_conv_direct_fwd_generic_f32(const dnn_conv_direct_fwd_frame& f, index t) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  if (f.stride < 1 || f.kernel_h < 1 || f.channels < 1 || ws.out_w < 1 || t >= ws.threads) return;
  const narrow_geometry g(f);
  const output_geometry out(f);
  if (ws.out_w == 1 && ws.out_h == 1) return add_single_pixels(f, g, out, ws.forward[t]);
  // Short rows go several at a time: as many as the smallest piece allows.
  const index together = rows_together(ws.out_w / ceil_div(ws.out_w, max_block));
  const bool whole_planes = ws.out_w < smallest_plane_alone && ws.out_h == ws.out_w;
  const index most_blocks = whole_planes ? blocks_together(ws.out_w) : 1;

  // The rows of `blocks` consecutive channel blocks, whole planes if more than one.
  const auto add_taps = [&](const chunk& at, index blocks) {
    const float* weights = f.filter + at.channel * g.w_per_oc;
    for (index y = at.rows.begin; y < at.rows.end; y += together) {
      const index rows = min(together, at.rows.end - y);
      float* dst = out.row_of(f.dst, at.image, at.channel, y);
      for_each_piece(ws.out_w, [&](index x, index pixels) {
        const index most = min(rows, rows_together(pixels));
        for (index r = 0; r < rows; r += most) {
          const tile_kernel tile = blocks > 1 ? plane_tiles[pixels - 1][blocks - 1]
                                              : any_step_tiles[pixels - 1][min(most, rows - r) - 1];
          tile(g.taps(g.src_at(f, at.image, y + r, x), weights, dst + r * out.row + x * lanes,
                      {.step = g.s * g.c,
                       .src_row = g.s * g.src_row,
                       .dst_row = out.row,
                       .w_block = lanes * g.w_per_oc,
                       .dst_block = lanes * out.plane}));
        }
      });
    }
  };
  walk_runs(f, out, ws.forward[t], {0, f.out_channels}, most_blocks, add_taps);
}

}  // namespace qel::dnn::direct
