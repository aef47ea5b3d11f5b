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

void split_forward(workspace& ws, index out_channels) {
  const index per_group = ws.threads / ws.groups;
  const index blocks = out_channels / lanes / ws.groups, per_image = blocks * ws.out_h;
  for (index group = 0; group < ws.groups; ++group)
    for (index j = 0; j < per_group; ++j) {
      const range items = balanced_share(ws.batch * per_image, per_group, j);
      const index within = items.begin % per_image;
      ws.forward[group * per_group + j] = {.image = items.begin / per_image,
                                           .channel = lanes * (within / ws.out_h + group * blocks),
                                           .row = within % ws.out_h,
                                           .count = items.size()};
    }
}

}  // namespace qel::dnn::direct
