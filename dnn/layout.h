// The layout record: where the elements of a tensor lie in a buffer.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>

#include "qel/dnn/layout.h"
#include "simd/simd.h"

namespace qel::dnn {

using status = dnn_status_code;

inline constexpr index max_dimensions = 32;
using dimension_list = std::array<index, max_dimensions>;

/// The channels of one pixel that a blocked layout keeps together: one vector.
template <class T>
inline constexpr index channel_block = simd::vec<T>::lanes;

/// The dimensions of a four-dimensional activation.
enum dimension { width, height, channels, images };

/// The sizes of a tensor, innermost first. The entries past `count` are zero.
struct extents {
  index count = 0;
  dimension_list values{};

  extents() = default;
  extents(std::initializer_list<index> sizes) : count(std::ssize(sizes)) {
    std::ranges::copy(sizes, values.begin());
  }
  extents(index ndims, const std::uint64_t* sizes) : count(ndims) {
    std::copy_n(sizes, ndims, values.begin());
  }

  index& operator[](index d) { return values[d]; }
  index operator[](index d) const { return values[d]; }
  bool operator==(const extents&) const = default;

  /// The product of the sizes.
  index volume() const;
  /// Whether some size is zero, so that there is no element.
  bool is_empty() const {
    return std::find(values.begin(), values.begin() + count, 0) != values.begin() + count;
  }
  /// Whether `other` has as many dimensions, and none that is larger.
  bool covers(const extents& other) const;
};

enum class layout_kind : std::int32_t {
  plain,
  /// (block, W, H, C / block, N) or (C, W, H, N), where W and H include a stored border.
  padded,
  /// These two come only from deserialization, and only conversions can address them.
  image_blocked,
  image_channel_blocked,
  /// Any dimension may be cut into blocks.
  blocked
};

/// Where the coordinates of one dimension lie: blocks are `outer` apart, and the coordinates within
/// a block `inner`. Without blocks, `outer` is the ordinary stride.
struct axis {
  index outer = 0, block = 1, inner = 0;
  index start = 0;  ///< Added to every coordinate, to address a part of the tensor.

  index position(index i) const {
    return (start + i) / block * outer + (start + i) % block * inner;
  }
};

struct padded_tail {
  index pad_w, pad_h, groups;
};

struct blocked_tail {
  struct stride_pair {
    index outer, inner;
    bool operator==(const stride_pair&) const = default;
  };

  index levels;
  dimension_list blocks;
  std::array<stride_pair, max_dimensions> strides;
  index base;
};

}  // namespace qel::dnn

/// These bytes are also the serialized form. Whatever a kind does not use is zero.
struct dnn_layout {
  qel::dnn::layout_kind kind{};
  std::int32_t flag = 0;  ///< Never set here; a layout that has it is refused.
  qel::dnn::extents sizes;
  qel::dnn::dimension_list strides{};
  qel::index element_size = 0;
  std::uint64_t reserved[2]{};
  union {
    qel::dnn::blocked_tail blocked{};
    qel::dnn::padded_tail padded;  ///< Of the padded and the two image-blocked kinds.
  };

  bool operator==(const dnn_layout&) const;

  qel::index ndims() const { return sizes.count; }
  bool is_plain() const { return kind == qel::dnn::layout_kind::plain; }
  bool is_padded() const { return kind == qel::dnn::layout_kind::padded; }
  bool is_channel_blocked() const { return is_padded() && ndims() == 5; }
  bool has_border() const { return is_padded() && (padded.pad_w != 0 || padded.pad_h != 0); }
  /// Whether each stride is the product of the sizes before it.
  bool is_dense() const;
  /// Dimension d as it is stored.
  qel::dnn::axis axis_of(qel::index d) const;
  /// The elements of a buffer.
  std::uint64_t span() const;
  /// Whether the bytes up to the last element can be counted in an index, so that span() and the
  /// places of the elements do not wrap.
  bool fits_an_index() const;
};

static_assert(sizeof(dnn_layout) == 1336 && offsetof(dnn_layout, element_size) == 528 &&
              offsetof(dnn_layout, padded) == 552);

namespace qel::dnn {

dimension_list dense_strides(const extents& sizes);

/// A dense plain layout.
dnn_layout plain_layout(index element_size, const extents& sizes);

/// The dense padded layout of a (W, H, C, N) activation: in blocks of channels if C is a multiple
/// of the block, else with all channels of a pixel together.
dnn_layout padded_layout(index element_size, const extents& activation,
                         padded_tail tail = {.pad_w = 0, .pad_h = 0, .groups = 1});

/// A blocked layout with one axis for each dimension; without axes it is dense, in blocks of 1.
dnn_layout blocked_layout(index element_size, const extents& sizes,
                          std::initializer_list<axis> axes = {}, index base = 0);

/// Whether a layout is what the channel-blocked kernels address: dense, one vector for each pixel
/// of a block, and no border.
template <class T>
bool is_vector_blocked(const dnn_layout& layout) {
  return layout.is_channel_blocked() && layout.sizes[0] == channel_block<T> && layout.is_dense() &&
         !layout.has_border();
}

/// Gives the caller a copy to own.
status hand_out(dnn_layout** out, const dnn_layout& layout);

}  // namespace qel::dnn
