// The filter gradient: for each tap, the sum over images and output pixels of diff dst times the
// source pixel under the tap.
//
// A reduction group owns a run of items, which lies in one stretch of the gradient. Its members
// share out the images; each sums its own into the gradient (a group of one) or into its partial
// slot, a fused chain from +0.0 by image, row and column that no register tile changes. The
// group's first member then adds the slots in rank order.
#include "dnn/direct/direct.h"
#include "simd/pinned.h"

namespace qel::dnn::direct {
namespace {

using V = simd::vec<float>;

struct filter_tile_args {
  const float* diff_dst;  ///< The first pixel of the first row.
  const float* src;       ///< Under the tile's first tap for that pixel, in its first channel.
  float* sums;            ///< The first accumulator in the target.
  index rows, columns;
  index dst_row, src_row;          ///< Per output row and per input row, in floats.
  index src_channel, sum_channel;  ///< From one input channel to the next.
};

/// `Channels` x `Taps` accumulators. The taps run along rows of `Width` filter columns, and input
/// pixels are `Pixel` floats apart.
template <index Stride, int Channels, int Taps, int Width, index Pixel>
void filter_tile(const filter_tile_args& a) {
  std::array<V, Channels * Taps> sum;
  QEL_UNROLL for (int c = 0; c < Channels; ++c) QEL_UNROLL for (int t = 0; t < Taps; ++t)
      sum[c * Taps + t] = simd::load(a.sums + c * a.sum_channel + t * lanes);
  for (index y = 0; y < a.rows; ++y) {
    const float* d = a.diff_dst + y * a.dst_row;
    const float* s = a.src + y * Stride * a.src_row;
    for (index x = 0; x < a.columns; ++x, d += lanes, s = simd::unrelated(s + Stride * Pixel)) {
      const V dy = simd::load(d);
      // A pointer to each filter row's first tap, so that the compiler does not keep an offset
      // for every tap, which spills.
      std::array<const float*, Taps / Width> row;
      QEL_UNROLL for (int r = 0; r < Taps / Width; ++r) row[r] =
          r == 0 ? s : simd::unrelated(s + r * a.src_row);
      QEL_UNROLL for (int c = 0; c < Channels; ++c) QEL_UNROLL for (int t = 0; t < Taps; ++t)
          sum[c * Taps + t] =
              fma(dy, simd::broadcast(row[t / Width][c * a.src_channel + t % Width * Pixel]),
                  sum[c * Taps + t]);
    }
  }
  QEL_UNROLL for (int c = 0; c < Channels; ++c) QEL_UNROLL for (int t = 0; t < Taps; ++t)
      simd::store(a.sums + c * a.sum_channel + t * lanes, sum[c * Taps + t]);
}

using filter_kernel = void (*)(const filter_tile_args&);

/// Clears the team's run in its target, adds the member's images by `add(image, item, sums)` and
/// hands the partials on. `item_floats` is the size of an item.
template <class Add>
void gather(const dnn_conv_direct_bwd_filter_frame& f, index t, index run_offset, index item_floats,
            Add add) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  const index size = ws.filter_team_size, rank = t % size;
  const dnn_conv_direct_workspace::filter_run& run = ws.filter_runs[t / size];
  float* target = size == 1 ? f.diff_filter + run_offset : f.partials->slot(t);
  for (index v = 0; v < run.count * item_floats; v += lanes) simd::store(target + v, V(0.0f));
  const range images = balanced_share(ws.batch, size, rank);
  for (index n = images.begin; n < images.end; ++n)
    for (index i = 0; i < run.count; ++i) add(n, i, target + i * item_floats);
  if (size == 1) return;
  f.partials->publish(t);
  if (rank != 0) return;
  const range members{t, t + size};
  f.partials->wait_for(members);
  f.partials->sum(members, {0, run.count * item_floats}, f.diff_filter + run_offset);
  f.partials->clear_flags(members);
}

/// The team's run, or null for an idle thread.
const dnn_conv_direct_workspace::filter_run* run_of(const dnn_conv_direct_workspace& ws, index t) {
  const index team = t / ws.filter_team_size;
  return t < ws.threads && team < ws.filter_teams ? &ws.filter_runs[team] : nullptr;
}

struct plane_geometry {
  index src_row, src_plane, src_image;
  blocked_planes dd;
  index dst_image;

  plane_geometry(const dnn_conv_direct_bwd_filter_frame& f, index pixel)
      : src_row(pixel * f.padded_w),
        src_plane(f.padded_w * f.padded_h),
        src_image(f.channels * src_plane),
        dd(f.workspace->out_w, f.workspace->out_h, f.dst_border),
        dst_image(f.out_channels * dd.plane) {}

  /// Pixel (0, 0) of an output block.
  const float* dst_at(const float* diff_dst, index image, index channel) const {
    return diff_dst + image * dst_image + channel * dd.plane + dd.origin;
  }
};

template <index Stride>
void blocked_gradient(const dnn_conv_direct_bwd_filter_frame& f, index t) {
  const dnn_conv_direct_workspace& ws = *f.workspace;
  const dnn_conv_direct_workspace::filter_run* run = run_of(ws, t);
  if (!run) return;
  const index k = f.kernel_h, taps = k * k, group = t / (ws.threads / ws.groups);
  const index ic_group = f.channels / ws.groups, chunks = ic_group / 8;
  const index per_oc = ic_group * taps * lanes, per_channel = taps * lanes;
  const plane_geometry g(f, lanes);
  const index dst_row = g.dd.row;
  const index first_chunk = run->channel / 8 - group * chunks;
  const index run_offset = run->out_channel * per_oc / lanes + first_chunk * 8 * per_channel;

  gather(f, t, run_offset, 8 * per_channel, [&](index n, index i, float* sums) {
    const index chunk = first_chunk + i;
    const index oc = run->out_channel + lanes * (chunk / chunks);
    const index ic = group * ic_group + 8 * (chunk % chunks);
    const float* dst = g.dst_at(f.diff_dst, n, oc);
    const float* src = f.src + n * g.src_image + ic / lanes * lanes * g.src_plane + ic % lanes;
    // At stride 1 the first and last rows of padding are left out where the Part of each filter
    // size says: both for K = 1, the top for ky = 0 and the bottom for ky = 2 when K = 3.
    const index pad = Stride == 1 ? ws.pad_h : 0;
    const auto tile = [&](filter_kernel kernel, index ky, index kx, index channel, range rows) {
      kernel({.diff_dst = dst + rows.begin * dst_row,
              .src = src + channel + (rows.begin * Stride + ky) * g.src_row + kx * lanes,
              .sums = sums + channel * per_channel + (ky * k + kx) * lanes,
              .rows = max<index>(rows.size(), 0),
              .columns = ws.out_w,
              .dst_row = dst_row,
              .src_row = g.src_row,
              .src_channel = 1,
              .sum_channel = per_channel});
    };
    const range all_rows{0, ws.out_h};
    if (k == 1) return tile(filter_tile<Stride, 8, 1, 1, lanes>, 0, 0, 0, {pad, ws.out_h - pad});
    if (k == 3) {
      for (index ky = 0; ky < 3; ++ky)
        tile(filter_tile<Stride, 8, 3, 3, lanes>, ky, 0, 0,
             {ky == 0 ? pad : 0, ky == 2 ? ws.out_h - pad : ws.out_h});
      return;
    }
    if (k == 5) {
      for (index c = 0; c < 8; ++c) tile(filter_tile<Stride, 1, 25, 5, lanes>, 0, 0, c, all_rows);
      return;
    }
    for (index ky = 0; ky < k; ++ky)
      for (index kx = 0; kx < k; ++kx)
        tile(filter_tile<Stride, 8, 1, 1, lanes>, ky, kx, 0, all_rows);
  });
}

/// Three channels: the accumulators of one filter row, by channel and column; K = 11 takes the
/// last column in a second sweep.
template <index Stride, int K>
void narrow_gradient(const dnn_conv_direct_bwd_filter_frame& f, index t) {
  constexpr int first_sweep = K < 11 ? K : 10;
  const dnn_conv_direct_workspace& ws = *f.workspace;
  const dnn_conv_direct_workspace::filter_run* run = run_of(ws, t);
  if (!run) return;
  const plane_geometry g(f, 3);
  const index row_floats = 3 * K * lanes, dst_row = g.dd.row;
  const index run_offset = run->out_channel / lanes * K * row_floats + run->row * row_floats;
  gather(f, t, run_offset, row_floats, [&](index n, index i, float* sums) {
    const index row = run->row + i, ky = row % K, oc = run->out_channel + lanes * (row / K);
    filter_tile_args a{.diff_dst = g.dst_at(f.diff_dst, n, oc),
                       .src = f.src + n * g.src_image + ky * g.src_row,
                       .sums = sums,
                       .rows = ws.out_h,
                       .columns = ws.out_w,
                       .dst_row = dst_row,
                       .src_row = g.src_row,
                       .src_channel = 1,
                       .sum_channel = K * lanes};
    filter_tile<Stride, 3, first_sweep, first_sweep, 3>(a);
    if constexpr (K > first_sweep) {
      a.src += first_sweep * 3, a.sums += first_sweep * lanes;
      filter_tile<Stride, 3, K - first_sweep, K - first_sweep, 3>(a);
    }
  });
}

template <index Stride>
void narrow_by_filter(const dnn_conv_direct_bwd_filter_frame& f, index t) {
  switch (f.kernel_h) {
    case 3: return narrow_gradient<Stride, 3>(f, t);
    case 5: return narrow_gradient<Stride, 5>(f, t);
    case 7: return narrow_gradient<Stride, 7>(f, t);
    case 9: return narrow_gradient<Stride, 9>(f, t);
    case 11: return narrow_gradient<Stride, 11>(f, t);
    default: return;
  }
}

}  // namespace

void dnn_conv_direct_bwd_filter_select_f32(const dnn_conv_direct_bwd_filter_frame& f, index t) {
  const index k = f.kernel_h;
  if (k % 2 == 0 || k < 1 || k > 11) return;
  if (f.stride == 1) return blocked_gradient<1>(f, t);
  if (f.stride == 2) return blocked_gradient<2>(f, t);
}

void dnn_conv_direct_bwd_filter_c3_f32(const dnn_conv_direct_bwd_filter_frame& f, index t) {
  if (f.channels != 3) return;
  if (f.stride == 1) return narrow_by_filter<1>(f, t);
  if (f.stride == 2) return narrow_by_filter<2>(f, t);
  if (f.stride == 4) return narrow_by_filter<4>(f, t);
}

}  // namespace qel::dnn::direct
