#include "dnn/direct/direct.h"
#include "support/range.h"

namespace qel::dnn::direct {

index pixel_block(input_kind kind, index out_w) {
  constexpr index wide_block = 55;
  if (kind == input_kind::narrow && out_w % wide_block == 0) return wide_block;
  index divisor = min(max_block, max<index>(out_w, 1));
  while (out_w % divisor != 0) --divisor;
  return divisor;
}

namespace {

/// Items are (image, block of the group, row), row fastest, dealt out evenly to each group's
/// threads.
void split(std::array<row_share, max_threads>& table, const workspace& ws, index channels,
           index rows) {
  const index per_group = ws.threads / ws.groups;
  const index blocks = channels / lanes / ws.groups, per_image = blocks * rows;
  for (index group = 0; group < ws.groups; ++group)
    for (index j = 0; j < per_group; ++j) {
      const range items = balanced_share(ws.batch * per_image, per_group, j);
      const index within = per_image ? items.begin % per_image : 0;
      table[group * per_group + j] = {.image = per_image ? items.begin / per_image : 0,
                                      .channel = lanes * (within / rows + group * blocks),
                                      .row = within % rows,
                                      .count = items.size()};
    }
}

}  // namespace

void split_forward(workspace& ws, index out_channels) {
  split(ws.forward, ws, out_channels, ws.out_h);
}

void split_backward_data(workspace& ws, index in_channels, index padded_h) {
  split(ws.backward_data, ws, in_channels, padded_h);
}

index split_bias(workspace& ws, index out_channels, bool share) {
  const index blocks = out_channels / lanes;
  ws.bias_teams = min(blocks, ws.threads);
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
