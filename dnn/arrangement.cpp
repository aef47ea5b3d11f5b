/*
 * Turns a layout into logical sizes, one axis per dimension and an origin; a padded layout has its
 * border taken off unless the caller wants it as data.
 */
#include "dnn/arrangement.h"

namespace qel::dnn {
namespace {

arrangement padded_arrangement(const dnn_layout& layout, index pad_w, index pad_h) {
  const extents& sizes = layout.sizes;
  const dimension_list& strides = layout.strides;
  const index last = layout.ndims() - 1;
  // The border lies on both sides: 10 stored columns with pad_w 1 leave 8, and the origin skips
  // the first.
  arrangement tensor{{sizes[1] - 2 * pad_w, sizes[2] - 2 * pad_h, sizes[0], sizes[last]},
                     {{{strides[1]}, {strides[2]}, {strides[0]}, {strides[last]}}},
                     pad_w * strides[1] + pad_h * strides[2]};
  if (layout.is_channel_blocked()) {
    // Dimension 0 is the place within a block and dimension 3 the block: 16 and 4 give 64
    // channels.
    tensor.sizes[channels] *= sizes[3];
    tensor.axes[channels] = {strides[3], max<index>(sizes[0], 1), strides[0]};
  }
  return tensor;
}

}  // namespace

arrangement arrangement_of(const dnn_layout& layout, stored_border border) {
  if (layout.is_padded())
    return border == stored_border::skipped
               ? padded_arrangement(layout, layout.padded.pad_w, layout.padded.pad_h)
               : padded_arrangement(layout, 0, 0);
  arrangement tensor{layout.sizes};
  for (index d = 0; d < layout.ndims(); ++d) {
    const axis along = layout.axis_of(d);
    // A coordinate never leaves a block that covers its dimension, so the inner stride alone
    // places it.
    tensor.axes[d] = along.block > 1 && along.block >= layout.sizes[d] ? axis{along.inner} : along;
  }
  if (layout.kind == layout_kind::blocked) tensor.origin = layout.blocked.base;
  return tensor;
}

}  // namespace qel::dnn
