/*
 * Decides how the direct convolution's work is cut up and records the cuts in the caller's
 * workspace, without touching any tensor data. Forward and backward data share one helper that
 * gives each thread a run of items, while the filter and bias gradients go to teams that may have
 * several members. The splits read the thread count, the batch size and the like from the
 * workspace, so those must be set first.
 */
#include "dnn/direct/direct.h"
#include "support/range.h"

namespace qel::dnn::direct {

index pixel_block(input_kind kind, index out_w) {
  constexpr index wide_block = 55;
  if (kind == input_kind::narrow && out_w % wide_block == 0) return wide_block;
  // The largest divisor up to max_block cuts a row into equal blocks with nothing left over. The
  // search ends at 1 at the latest, as for a prime width above max_block; a width of 0 starts it
  // at 1, never at 0.
  index divisor = min(max_block, max<index>(out_w, 1));
  while (out_w % divisor != 0) --divisor;
  return divisor;
}

namespace {

/// Items are (image, block of the group, row), row fastest, dealt out evenly to each group's
/// threads.
void split(std::array<row_share, max_threads>& table, const dnn_conv_direct_workspace& ws,
           index channels, index rows) {
  const index per_group = ws.threads / ws.groups;
  const index blocks = channels / lanes / ws.groups, per_image = blocks * rows;
  for (index group = 0; group < ws.groups; ++group)
    for (index j = 0; j < per_group; ++j) {
      const range items = balanced_share(ws.batch * per_image, per_group, j);
      // With 3 blocks of 4 rows, per_image is 12, so a share beginning at item 17 starts in image
      // 1 with within = 5: block 1, row 1.
      const index within = per_image ? items.begin % per_image : 0;
      table[group * per_group + j] = {.image = per_image ? items.begin / per_image : 0,
                                      .channel = lanes * (within / rows + group * blocks),
                                      .row = within % rows,
                                      .count = items.size()};
    }
}

}  // namespace

void split_forward(dnn_conv_direct_workspace& ws, index out_channels) {
  split(ws.forward, ws, out_channels, ws.out_h);
}

void split_backward_data(dnn_conv_direct_workspace& ws, index in_channels, index padded_h) {
  split(ws.backward_data, ws, in_channels, padded_h);
}

namespace {

/// The items of one reduction group of each convolution group, a fair number to each.
index blocks_per_group(index blocks, index threads, index kernel) {
  const index cap = max<index>(75 / kernel / kernel, 1);
  index chosen = 1;
  double best = 0;
  bool first = true;
  // An uneven division scores 1 / per_group, an even one 0, and the lower score wins. For 10
  // blocks, 4 threads and kernel 3, cap is 8: m = 1 gives 4 groups of up to 3, m = 2 gives 2
  // groups of 5 and a score of 0, so 5 is returned.
  for (index m = 1; m <= cap + 1; ++m) {
    const index groups = min(ceil_div(threads, m), threads), per_group = ceil_div(blocks, groups);
    if (per_group > cap) continue;
    const double value = (blocks % groups != 0 ? 1.0 : 0.0) / double(per_group);
    if (first || value < best) {
      if (!first) chosen = per_group;
      best = value, first = false;
    }
  }
  return chosen;
}

}  // namespace

index split_backward_filter(dnn_conv_direct_workspace& ws, index in_channels, index out_channels,
                            index kernel, bool share) {
  const bool narrow = ws.kind == input_kind::narrow;
  const index per_group_threads = narrow ? ws.threads : ws.threads / ws.groups;
  const index chunks = in_channels / 8 / ws.groups, oc_blocks = out_channels / lanes / ws.groups;
  const index blocks = narrow ? oc_blocks * kernel : chunks * oc_blocks;
  const index teams =
      narrow ? min(ceil_div(blocks, min<index>(kernel, 11)), ws.threads)
             : min(ceil_div(blocks, blocks_per_group(blocks, per_group_threads, kernel)),
                   per_group_threads);
  ws.filter_teams = teams * (narrow ? 1 : ws.groups);
  // An empty batch still has one member a team, which writes zeros.
  ws.filter_team_size =
      share ? std::clamp<index>(ws.batch, 1, max<index>(per_group_threads / teams, 1)) : 1;
  index most = 0;
  for (index group = 0; group < (narrow ? 1 : ws.groups); ++group)
    for (index k = 0; k < teams; ++k) {
      const range part = balanced_share(blocks, teams, k);
      const index j = part.begin;
      // Narrow items run through the filter rows of an output block before the next block, the
      // others through its input chunks. For kernel 3, narrow item 4 is row 1 of output block 1.
      ws.filter_runs[group * teams + k] =
          narrow ? dnn_conv_direct_workspace::filter_run{0, lanes * (j / kernel), j % kernel,
                                                         part.size()}
                 : dnn_conv_direct_workspace::filter_run{8 * (group * chunks + j % chunks),
                                                         lanes * (group * oc_blocks + j / chunks),
                                                         0, part.size()};
      most = max(most, part.size());
    }
  const index item = narrow ? 3 * kernel * lanes : 8 * kernel * kernel * lanes;
  // Counted in filter values for the longest run; 0 if teams have a single member.
  return ws.filter_team_size > 1 ? most * item : 0;
}

index split_bias(dnn_conv_direct_workspace& ws, index out_channels, bool share) {
  const index blocks = out_channels / lanes;
  ws.bias_teams = min(blocks, ws.threads);
  // For example, 4 blocks on 10 threads make 4 teams of at most 2 members.
  ws.bias_team_size =
      share ? std::clamp<index>(ws.batch, 1, ws.threads / max<index>(ws.bias_teams, 1)) : 1;
  index most = 0;
  for (index team = 0; team < ws.bias_teams; ++team) {
    const range part = balanced_share(blocks, ws.bias_teams, team);
    ws.bias_channels[team] = {lanes * part.begin, lanes * part.end};
    most = max(most, part.size());
  }
  return ws.bias_team_size > 1 ? lanes * most : 0;
}

}  // namespace qel::dnn::direct
