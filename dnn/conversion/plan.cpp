#include "dnn/conversion/plan.h"

namespace qel::dnn {
namespace {

using clearing = conversion_plan::clearing;
using road = conversion_plan::road;
using optional_plan = std::optional<conversion_plan>;

conversion_plan plan_of(const dnn_layout& from, const dnn_layout& to,
                        clearing clear = clearing::nothing, road way = road::all_threads) {
  return {arrangement_of(from), arrangement_of(to), clear, way};
}

// Plain to plain.

/// Whether the first four dimensions lie without gaps in the given order, innermost first.
bool is_dense_in_order(const dnn_layout& layout, std::array<int, 4> order) {
  index expected = 1;
  for (const int d : order) {
    if (layout.strides[d] != expected) return false;
    expected *= layout.sizes[d];
  }
  return layout.ndims() == 4 || layout.ndims() == 5;
}

/// From the natural order to activations with the channels innermost, or to filters with the
/// output channels innermost.
bool is_dense_reorder(const dnn_layout& natural, const dnn_layout& other) {
  return is_dense_in_order(natural, {0, 1, 2, 3}) &&
         (is_dense_in_order(other, {3, 2, 0, 1}) ||
          (other.ndims() == 4 && is_dense_in_order(other, {2, 0, 1, 3})));
}

road plain_road(const dnn_layout& from, const dnn_layout& to) {
  if (from == to) return road::whole_buffer;
  return is_dense_reorder(from, to) || is_dense_reorder(to, from) ? road::all_threads
                                                                  : road::calling_thread;
}

// Padded layouts.

bool is_padded_form_of(index element_size, const dnn_layout& padded, const dnn_layout& plain) {
  return plain.ndims() == 4 && padded == padded_layout(element_size, plain.sizes, padded.padded);
}

optional_plan plan_padded(index element_size, const dnn_layout& from, const dnn_layout& to) {
  if (from.is_plain() && !is_padded_form_of(element_size, to, from)) return {};
  if (to.is_plain() && !is_padded_form_of(element_size, from, to)) return {};
  conversion_plan plan = plan_of(from, to);
  if (to.is_padded())
    plan.clear =
        to.is_dense() && plan.from.sizes == plan.to.sizes ? clearing::border : clearing::everything;
  return plan;
}

// The two image-blocked kinds. Their arrangements follow from the activation's sizes alone.

arrangement image_blocked(index block, const extents& sizes) {
  const index row = block * sizes[width], h = sizes[height], c = sizes[channels];
  const axis image{row * h * c, block, 1};
  if (c % block == 0) return {sizes, {{{block}, {row}, {row * h}, image}}};
  return {sizes, {{{block}, {row * c}, {row}, image}}};
}

/// Makes the group a fifth dimension. A group holds whole blocks of images.
arrangement in_groups(arrangement tensor, index groups) {
  tensor.sizes[images] /= groups;
  tensor.axes[tensor.sizes.count] = {tensor.axes[images].position(tensor.sizes[images])};
  tensor.sizes[tensor.sizes.count++] = groups;
  return tensor;
}

/// For (W, H, C, images of a group, groups): each pixel holds a tile of channels by images.
arrangement image_channel_blocked(index block, const extents& sizes) {
  const index tile = block * block, pixels = sizes[width] * sizes[height];
  const index channel = pixels * sizes[images];
  return {sizes,
          {{{tile},
            {tile * sizes[width]},
            {block * channel, block, 1},
            {tile * pixels, block, block},
            {sizes[channels] * channel}}}};
}

/// (W, H, C, N), from the plain side or else from the image-blocked one.
std::optional<extents> image_blocked_sizes(const dnn_layout& from, const dnn_layout& to) {
  if (from.is_plain() || to.is_plain()) {
    const extents& sizes = (from.is_plain() ? from : to).sizes;
    if (sizes.count != 4) return {};
    if (from.kind == layout_kind::image_channel_blocked &&
        extents{from.sizes[0], from.sizes[1], from.sizes[2], from.sizes[3]} != sizes)
      return {};
    return sizes;
  }
  const extents& stored = (from.kind == layout_kind::image_blocked ? from : to).sizes;
  if (stored.count != 5) return {};
  return extents{stored[1], stored[2], stored[3], stored[0] * stored[4]};
}

/// Whether a buffer of the layout's memory size holds every element of its arrangement, which
/// follows from the sizes alone and may lie past what the stored strides reach.
bool holds(const dnn_layout& layout, const arrangement& tensor) {
  if (layout.is_plain()) return true;
  std::uint64_t last = std::uint64_t(tensor.origin);
  for (index d = 0; d < tensor.sizes.count; ++d) {
    const axis& along = tensor.axes[d];
    const index size = tensor.sizes[d];
    if (size == 0) return true;
    if (size < 0 || along.block < 1 || along.outer < 0 || along.inner < 0) return false;
    // The largest place along the axis is that of its last coordinate or of its last whole block.
    std::uint64_t a, b, c;
    if (__builtin_mul_overflow(std::uint64_t((size - 1) / along.block), along.outer, &a) ||
        __builtin_mul_overflow(std::uint64_t(min(size, along.block) - 1), along.inner, &b) ||
        __builtin_add_overflow(a, b, &c) || __builtin_add_overflow(last, c, &last))
      return false;
  }
  return last < layout.span();
}

optional_plan plan_image_blocked(index block, const dnn_layout& from, const dnn_layout& to) {
  const auto takes_part = [](const dnn_layout& layout) {
    return !layout.is_padded() && layout.kind != layout_kind::blocked;
  };
  if (from.kind == to.kind || !takes_part(from) || !takes_part(to)) return {};
  const std::optional<extents> sizes = image_blocked_sizes(from, to);
  if (!sizes) return {};
  const auto side = [&](const dnn_layout& layout) {
    return layout.is_plain() ? arrangement_of(layout) : image_blocked(block, *sizes);
  };
  conversion_plan plan{side(from), side(to)};
  const auto within_buffers = [&]() -> optional_plan {
    if (!holds(from, plan.from) || !holds(to, plan.to)) return {};
    return plan;
  };

  // Without whole blocks of channels, the two kinds are arranged alike.
  const dnn_layout& tiled = from.kind == layout_kind::image_channel_blocked ? from : to;
  if (tiled.kind != layout_kind::image_channel_blocked || (*sizes)[channels] % block != 0)
    return within_buffers();
  const index groups = tiled.padded.groups, batch = (*sizes)[images];
  if (groups < 1 || batch % groups != 0 || batch / groups % block != 0) return {};
  plan = {in_groups(plan.from, groups), in_groups(plan.to, groups)};
  (&tiled == &from ? plan.from : plan.to) = image_channel_blocked(block, plan.from.sizes);
  return within_buffers();
}

// Blocked filters, of four or five dimensions.

/// What a layout is to the table of reorders: a set of these.
enum trait : unsigned {
  plain = 1 << 0,
  vectors = 1 << 1,      ///< Dimension 3 is in whole blocks.
  tiles = 1 << 2,        ///< Dimensions 2 and 3 are.
  dense_plane = 1 << 3,  ///< The tiles of dimensions 0 and 1 follow each other,
  dense = 1 << 4,        ///< and so do those of dimensions 2 and 3.
  inner_3 = 1 << 5,      ///< A tile is contiguous along dimension 3,
  inner_2 = 1 << 6,      ///< or along dimension 2.
};

/// The pairs that are reordered as they stand. Any other has its destination cleared first.
constexpr std::pair<unsigned, unsigned> reorders[] = {
    {plain, dense | inner_3},
    {dense | inner_3, plain},
    {plain, vectors},
    {vectors, plain},
    {dense | inner_2, dense | inner_3},
    {vectors, tiles},
    {dense | inner_3, dense_plane | inner_2},
    {dense_plane | inner_2, plain},
    {dense | inner_2, vectors},
    {dense | inner_3, vectors},
};

unsigned traits_of(index block, const dnn_layout& layout) {
  if (layout.is_plain()) return plain;
  if (layout.kind != layout_kind::blocked || layout.blocked.base != 0) return 0;
  const extents& sizes = layout.sizes;
  const auto is_cut = [&](index block_2) {
    return sizes[2] % block_2 == 0 && sizes[3] % block == 0 &&
           layout.blocked.blocks == dimension_list{1, 1, block_2, block, sizes.count == 5};
  };
  if (is_cut(1)) return vectors;
  if (!is_cut(block)) return 0;

  const auto& strides = layout.blocked.strides;
  const index tile = block * block, plane = tile * sizes[0] * sizes[1];
  unsigned traits = tiles;
  if (strides[2].inner == block && strides[3].inner == 1) traits |= inner_3;
  if (strides[2].inner == 1 && strides[3].inner == block) traits |= inner_2;
  if (strides[0].outer != tile || strides[1].outer != tile * sizes[0]) return traits;
  if (strides[2].outer == plane && strides[3].outer == plane * sizes[2] / block) traits |= dense;
  return traits | dense_plane;
}

conversion_plan plan_blocked(index block, const dnn_layout& from, const dnn_layout& to) {
  conversion_plan plan = plan_of(from, to, clearing::everything);
  if (plan.from.sizes != plan.to.sizes) return plan_of(from, to, plan.clear, road::linear_index);
  const unsigned source = traits_of(block, from), destination = traits_of(block, to);
  for (const auto& [of_source, of_destination] : reorders)
    if ((source & of_source) == of_source && (destination & of_destination) == of_destination)
      plan.clear = clearing::nothing;
  return plan;
}

/// The stored sizes, less the border.
extents interior(const dnn_layout& layout) {
  extents sizes = layout.sizes;
  if (layout.is_padded()) {
    sizes[1] -= 2 * layout.padded.pad_w;
    sizes[2] -= 2 * layout.padded.pad_h;
  }
  return sizes;
}

}  // namespace

optional_plan plan_conversion(index element_size, const dnn_layout& from, const dnn_layout& to) {
  const index block = simd::vector_bytes / element_size;
  if (!is_addressable(from) || !is_addressable(to)) return plan_image_blocked(block, from, to);
  if (from.kind == to.kind && !interior(to).covers(interior(from))) return {};
  if (from.kind == layout_kind::blocked || to.kind == layout_kind::blocked)
    return plan_blocked(block, from, to);
  if (from.is_padded() || to.is_padded()) return plan_padded(element_size, from, to);
  return plan_of(from, to, clearing::nothing, plain_road(from, to));
}

}  // namespace qel::dnn
