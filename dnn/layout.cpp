/*
 * Builds layout records, compares them and works out how large a buffer they need. The padded
 * builder starts from the plain one, while the blocked builder keeps its strides in the blocked
 * tail and leaves the ordinary ones zero. axis_of() hides that difference, so span() and
 * fits_an_index() treat all kinds alike. Because products of sizes may wrap, the result of span()
 * means something only for a layout that fits_an_index() accepts.
 */
#include "dnn/layout.h"

#include <limits>
#include <memory>

#include "support/buffer.h"

namespace qel::dnn {
namespace {

/// Sizes come from the caller unchecked, so their products must be allowed to wrap.
index wrapping_product(index a, index b) { return index(std::uint64_t(a) * std::uint64_t(b)); }

}  // namespace

index extents::volume() const {
  // Without dimensions the volume is 1, and one size of zero makes it 0.
  index product = 1;
  for (index d = 0; d < count; ++d) product = wrapping_product(product, values[d]);
  return product;
}

bool extents::covers(const extents& other) const {
  // All entries are compared, which works because those past the count are zero on both sides. As
  // unsigned values, sizes with the top bit set count as huge, not as negative.
  return count == other.count &&
         std::ranges::equal(values, other.values, std::greater_equal<std::uint64_t>{});
}

dimension_list dense_strides(const extents& sizes) {
  // Entries past the count stay zero, so whole lists can be compared. Sizes 16, 10, 10 give
  // strides 1, 16, 160.
  dimension_list strides{1};
  for (index d = 1; d < sizes.count; ++d)
    strides[d] = wrapping_product(strides[d - 1], sizes[d - 1]);
  return strides;
}

dnn_layout plain_layout(index element_size, const extents& sizes) {
  dnn_layout layout;
  layout.sizes = sizes;
  layout.strides = dense_strides(sizes);
  layout.element_size = element_size;
  return layout;
}

dnn_layout padded_layout(index element_size, const extents& activation, padded_tail tail) {
  // With a block of 16, 32 channels become (16, W, H, 2, N), but 20 channels stay together as (20,
  // W, H, N). The element size must not be zero.
  const index block = simd::vector_bytes / element_size;
  const index w = activation[width] + 2 * tail.pad_w, h = activation[height] + 2 * tail.pad_h;
  const index c = activation[channels], n = activation[images];
  dnn_layout layout = plain_layout(
      element_size, c % block == 0 ? extents{block, w, h, c / block, n} : extents{c, w, h, n});
  layout.kind = layout_kind::padded;
  layout.padded = tail;
  return layout;
}

dnn_layout blocked_layout(index element_size, const extents& sizes,
                          std::initializer_list<axis> axes, index base) {
  const dimension_list dense = dense_strides(sizes);
  dnn_layout layout;
  layout.kind = layout_kind::blocked;
  layout.sizes = sizes;
  layout.element_size = element_size;
  layout.blocked.base = base;
  for (index d = 0; d < sizes.count; ++d) {
    // If axes are given, there must be one for each dimension, as the list is read without a check
    // of its length.
    const axis along = std::empty(axes) ? axis{dense[d]} : axes.begin()[d];
    layout.blocked.blocks[d] = along.block;
    layout.blocked.strides[d] = {along.outer, along.inner};
    // A dimension that is cut counts twice, once for its blocks and once for the places within
    // them: blocks of 1, 1, 16 and 1 give five levels.
    layout.blocked.levels += along.block == 1 ? 1 : 2;
  }
  return layout;
}

status hand_out(dnn_layout** out, const dnn_layout& layout) {
  heap_buffer<dnn_layout> copy(1);
  // On failure *out is left as it was. On success the buffer gives up its memory, and the caller
  // owns it.
  if (!copy) return QEL_DNN_NO_MEMORY;
  *out = std::construct_at(copy.release(), layout);
  return QEL_DNN_SUCCESS;
}

}  // namespace qel::dnn

using namespace qel::dnn;

bool dnn_layout::operator==(const dnn_layout& other) const {
  if (kind != other.kind || sizes != other.sizes) return false;
  if (kind != layout_kind::blocked)
    return strides == other.strides && padded.pad_w == other.padded.pad_w &&
           padded.pad_h == other.padded.pad_h;
  return flag == other.flag && element_size == other.element_size &&
         blocked.blocks == other.blocked.blocks && blocked.strides == other.blocked.strides &&
         blocked.base == other.blocked.base;
}

// False for what blocked_layout() builds, even without axes: its ordinary strides are all zero,
// and a dense list starts with 1.
bool dnn_layout::is_dense() const { return strides == dense_strides(sizes); }

axis dnn_layout::axis_of(qel::index d) const {
  // The block of 1 and inner stride of 0 make position(i) plain i x stride.
  if (kind != layout_kind::blocked) return {strides[d]};
  return {blocked.strides[d].outer, blocked.blocks[d], blocked.strides[d].inner};
}

// The largest size x stride covers the elements only if the strides nest and the blocks are whole,
// so the true reach is taken as well.
std::uint64_t dnn_layout::span() const {
  // The reach is a count of elements, so it starts at 1 for the element at position zero, plus the
  // base.
  std::uint64_t widest = 0,
                reach = 1 + std::uint64_t(kind == layout_kind::blocked ? blocked.base : 0);
  for (qel::index d = 0; d < ndims(); ++d) {
    const axis along = axis_of(d);
    const std::uint64_t size = sizes[d], block = along.block;
    // Without elements nothing is needed, not even the base. This also keeps size - 1 from
    // wrapping below.
    if (size == 0) return 0;
    const auto position = [&](std::uint64_t i) {
      return i / block * along.outer + i % block * along.inner;
    };
    widest = std::max({widest, size / block * along.outer, size % block * along.inner});
    // The farthest element is the last one, or the last of the final whole block if the tail is
    // short. With size 17, block 16, outer 1 and inner 10, element 16 lies at 1 but element 15 at
    // 150.
    reach += std::max(position(size - 1), size < block ? 0 : position(size / block * block - 1));
  }
  // Sizes 4 and 3 with strides 1 and 8 reach 20 elements, but the widest product is 24, so the gap
  // after the last row counts too.
  return std::max(widest, reach);
}

// A bound of the span that is not smaller: every term is a product of caller's values, and any of
// them past an index makes the layout one that no buffer can hold. The count of the elements must
// be an index too, since loops over them count in one.
bool dnn_layout::fits_an_index() const {
  constexpr std::uint64_t limit = std::numeric_limits<qel::index>::max();
  std::uint64_t bound = 1, elements = 1;
  // Both the bound and the product are at most the limit when they are added, so the sum cannot
  // wrap in 64 unsigned bits. A negative stride becomes a huge value and fails unless its factor
  // is zero.
  const auto add = [&](std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    return !__builtin_mul_overflow(a, b, &product) && product <= limit &&
           (bound += product) <= limit;
  };
  if (kind == qel::dnn::layout_kind::blocked && !add(std::uint64_t(blocked.base), 1)) return false;
  for (qel::index d = 0; d < ndims(); ++d) {
    const qel::dnn::axis along = axis_of(d);
    const std::uint64_t size = sizes[d], block = along.block;
    // The order matters: the block is known to be at least 1 before the size is divided by it. For
    // size 20, block 16, outer 16 and inner 1, the two terms add 16 + 16, where the span needs
    // only 20.
    if (size > limit || along.block < 1 || __builtin_mul_overflow(elements, size, &elements) ||
        elements > limit || !add(size / block, along.outer) ||
        !add(std::min(size, block), along.inner))
      return false;
  }
  std::uint64_t bytes;
  // The bound so far counts elements, so the limit is applied once more to the bytes.
  return !__builtin_mul_overflow(bound, std::uint64_t(element_size), &bytes) && bytes <= limit;
}
