// The data gradient, the adjoint of the forward pass on a padded input: diff-src pixel (r, x)
// receives tap (ky, kx) times diff-dst pixel ((r - ky) / S, (x - kx) / S) where those divide.
//
// It gathers over the filter rows and scatters over the filter columns: a tile of U diff-dst
// columns meets each filter column in turn, so that one pass adds to U diff-src pixels S apart.
// Sums rest in diff src between passes, and a pixel's terms come by output block, pixel block,
// kx, ky and output channel. Near the seams of the pixel blocks that order depends on U.
#include <algorithm>

#include "dnn/direct/direct.h"
#include "support/range.h"

namespace qel::dnn::direct {
namespace {

using V = simd::vec<float>;

/// The filter rows that reach a diff-src row, S apart from `first`, and the diff-dst row of the
/// first; each further one meets the row above.
struct row_taps {
  index first, count, dst_row;
};

row_taps taps_of(index r, index k, index s, index out_h) {
  // The smallest ky = r - S oy with oy < OH, of the row's parity; the largest ky below K.
  const index lowest = r - s * (out_h - 1);
  const index first = lowest > 0 ? lowest : r % s;
  const index last = min(r, r - (r - (k - 1) + s - 1) / s * s);
  if (first > last || first >= k) return {0, 0, 0};
  return {first, (last - first) / s + 1, (r - first) / s};
}

struct data_tile_args {
  float* diff_src;        ///< The first pixel of the pass.
  const float* diff_dst;  ///< The first pixel of the block, in the row of the first tap.
  const float* weights;   ///< The 16 vectors of the first tap.
  index taps, dst_tap, w_tap;
  /// Output blocks that follow each other in one pass, and the steps to the next one.
  index blocks = 1, dst_block = 0, w_block = 0;
};

/// Diff-src pixels are `Step` floats apart.
template <index Step, int U>
void data_tile(const data_tile_args& a) {
  std::array<V, U> sum;
  QEL_UNROLL for (int j = 0; j < U; ++j) sum[j] = simd::load(a.diff_src + j * Step);
  for (index b = 0; b < a.blocks; ++b)
    for (index t = 0; t < a.taps; ++t) {
      const float* w = a.weights + b * a.w_block + t * a.w_tap;
      const float* d = a.diff_dst + b * a.dst_block - t * a.dst_tap;
      for (index oc = 0; oc < lanes; ++oc) {
        const V weight = simd::load(w + oc * lanes);
        QEL_UNROLL for (int j = 0; j < U; ++j) sum[j] =
            fma(weight, simd::broadcast(d[j * lanes + oc]), sum[j]);
      }
    }
  QEL_UNROLL for (int j = 0; j < U; ++j) simd::store(a.diff_src + j * Step, sum[j]);
}

using data_kernel = void (*)(const data_tile_args&);

template <index Step, int... Us>
constexpr std::array<data_kernel, sizeof...(Us)> data_tiles_of(std::integer_sequence<int, Us...>) {
  return {data_tile<Step, Us + 1>...};
}

constexpr auto all_blocks = std::make_integer_sequence<int, max_block>{};
constexpr std::array<std::array<data_kernel, max_block>, 2> data_tiles{
    data_tiles_of<lanes>(all_blocks), data_tiles_of<2 * lanes>(all_blocks)};

}  // namespace

void dnn_conv_direct_bwd_data_select_f32(const dnn_conv_direct_bwd_data_frame& f, index t) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  const index s = f.stride, k = f.kernel_h;
  if (s < 1 || s > 2 || k % 2 == 0 || k < 1 || k > 11 || ws.block < 1 || ws.block > max_block ||
      t >= ws.threads)
    return;
  const data_kernel tile = data_tiles[s - 1][ws.block - 1];

  const index group = t / (ws.threads / ws.groups);
  const index ic_group = f.channels / ws.groups, oc_group = f.out_channels / ws.groups;
  const index oc_blocks = oc_group / lanes;
  const index src_row = lanes * f.padded_w, src_plane = f.padded_w * f.padded_h;
  const blocked_planes dd(ws.out_w, ws.out_h, f.dst_border);
  const index dst_row = dd.row, dst_plane = dd.plane;
  const index tap_floats = lanes * lanes, per_oc_block = k * f.kernel_w * tap_floats;
  const range inside_rows{ws.pad_h + f.skip_top, f.padded_h - ws.pad_h - f.skip_bottom};
  const range inside_columns{ws.pad_w, f.padded_w - ws.pad_w};

  const row_share& share = ws.backward_data[t];
  index image = share.image, channel = share.channel, row = share.row;
  for (index left = share.count; left > 0; row = 0) {
    const index end = row + min(f.padded_h - row, left);
    left -= end - row;
    const range rows{max(row, inside_rows.begin), min(end, inside_rows.end)};
    float* src = f.diff_src + (image * f.channels + channel) * src_plane;
    const float* dst =
        f.diff_dst + (image * f.out_channels + group * oc_group) * dst_plane + dd.origin;
    // The input block's filter, 16 input channels in the lanes of each output channel's vector.
    const float* weights = f.filter + (channel / lanes) * oc_blocks * per_oc_block;
    for (index r = rows.begin; r < rows.end; ++r)
      for (index x = inside_columns.begin; x < inside_columns.end; ++x)
        simd::store(src + r * src_row + x * lanes, V(0.0f));
    // With one filter column a pixel meets one pass of each output block, so the passes of all
    // blocks can be one, which keeps the sums in registers: its terms come in the same order.
    const index joined = f.kernel_w == 1 ? oc_blocks : 1;
    for (index b = 0; b < oc_blocks; b += joined)
      for (index r = rows.begin; r < rows.end; ++r) {
        const row_taps taps = taps_of(r, k, s, ws.out_h);
        for (index p = 0; p < ws.blocks_per_row; ++p)
          for (index kx = 0; kx < f.kernel_w; ++kx) {
            const index ox = p * ws.block;
            tile({.diff_src = src + r * src_row + (s * ox + kx) * lanes,
                  .diff_dst = dst + b * lanes * dst_plane + taps.dst_row * dst_row + ox * lanes,
                  .weights =
                      weights + b * per_oc_block + (taps.first * f.kernel_w + kx) * tap_floats,
                  .taps = taps.count,
                  .dst_tap = dst_row,
                  .w_tap = s * f.kernel_w * tap_floats,
                  .blocks = joined,
                  .dst_block = lanes * dst_plane,
                  .w_block = per_oc_block});
          }
      }
    if (end < f.padded_h) break;
    if ((channel += lanes) >= (group + 1) * ic_group) channel = group * ic_group, ++image;
  }
}

}  // namespace qel::dnn::direct
