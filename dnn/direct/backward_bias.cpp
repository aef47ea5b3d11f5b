// The bias gradient: each output channel's sum over images, rows and columns of diff dst.
#include "dnn/direct/direct.h"

namespace qel::dnn::direct {

// Threads work in teams: a team owns a range of channels and its members divide the images. With
// teams of 2, thread 5 is member 1 of team 2.
void dnn_conv_direct_bwd_bias_f32(const dnn_conv_direct_bwd_bias_frame& f, index t) {
  using V = simd::vec<float>;
  const dnn_conv_direct_workspace& ws = *f.workspace;
  const index size = ws.bias_team_size, team = t / size, member = t % size;
  if (team >= ws.bias_teams) return;
  const range channels = ws.bias_channels[team];
  const range images = balanced_share(ws.batch, size, member);
  const blocked_planes dd(ws.out_w, ws.out_h, f.dst_border);
  // A lone thread writes its sums straight into the result; members of a larger team each fill
  // their own slot, to be added up below.
  float* target = size == 1 ? f.diff_bias + channels.begin : f.partials->slot(t);
  for (index c = channels.begin; c < channels.end; c += lanes) {
    V sum(0.0f);
    for (index n = images.begin; n < images.end; ++n) {
      const float* d = f.diff_dst + (n * f.out_channels + c) * dd.plane + dd.origin;
      for (index y = 0; y < ws.out_h; ++y, d += dd.row)
        for (index x = 0; x < ws.out_w; ++x) sum += simd::load(d + x * lanes);
    }
    simd::store(target + (c - channels.begin), sum);
  }
  if (size == 1) return;
  // Publishing comes before the return of the other members, because member 0 waits for the whole
  // team, itself included, before it reads the slots.
  f.partials->publish(t);
  if (member != 0) return;
  const range team_threads{t, t + size};
  f.partials->wait_for(team_threads);
  f.partials->sum(team_threads, {0, channels.size()}, f.diff_bias + channels.begin);
  f.partials->clear_flags(team_threads);
}

}  // namespace qel::dnn::direct
