// A tensor as its user sees it, whatever the kind of its layout: the logical sizes, and for each
// dimension an axis that turns a coordinate into an offset.
#pragma once

#include "dnn/layout.h"
#include "support/range.h"

namespace qel::dnn {

struct arrangement {
  extents sizes;
  std::array<axis, max_dimensions> axes{};
  index origin = 0;

  /// Of the element with a linear index, in which dimension 0 runs fastest.
  index offset(index element) const {
    index sum = origin;
    for (index d = 0; d < sizes.count; element /= sizes[d++])
      sum += axes[d].position(element % sizes[d]);
    return sum;
  }
};

/// Whether a layout has an arrangement.
inline bool is_addressable(const dnn_layout& layout) {
  if (!layout.is_padded()) return layout.is_plain() || layout.kind == layout_kind::blocked;
  return (layout.ndims() == 4 || layout.ndims() == 5) &&
         range{0, layout.sizes[1] / 2 + 1}.contains(layout.padded.pad_w) &&
         range{0, layout.sizes[2] / 2 + 1}.contains(layout.padded.pad_h);
}

/// Whether a layout is plain or padded, and its arrangement (W, H, C, N).
inline bool is_activation(const dnn_layout& layout) {
  return layout.is_plain() ? layout.ndims() == 4 : layout.is_padded() && is_addressable(layout);
}

enum class stored_border { skipped, as_data };

arrangement arrangement_of(const dnn_layout& layout, stored_border border = stored_border::skipped);

}  // namespace qel::dnn
