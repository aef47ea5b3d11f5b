// Strided arrays of up to seven dimensions. Reversal, windows and the parts of complex data are all
// views, so that one copy moves every operand and every result.
#pragma once

#include <array>

#include "qel/conv.h"
#include "support/buffer.h"
#include "support/range.h"
#include "support/view.h"

namespace qel::conv {

/// A number for each dimension.
using extents = std::array<index, conv_max_rank>;

/// Negative if the product overflows; no buffer of that size is granted.
constexpr index element_count(int rank, const extents& shape) {
  index count = 1;
  for (int d = 0; d < rank; ++d)
    if (__builtin_mul_overflow(count, shape[d], &count)) return -1;
  return count;
}

/// Dimension 0 is the fastest.
constexpr extents dense_strides(int rank, const extents& shape) {
  extents stride{1};
  for (int d = 1; d < rank; ++d) stride[d] = stride[d - 1] * shape[d - 1];
  return stride;
}

/// Element j lies at origin + sum of j[d] stride[d]; a stride may be zero or negative.
template <class T>
struct box {
  T* origin;
  int rank;
  extents shape, stride;

  index count() const { return element_count(rank, shape); }
  /// Dimension 0, from the origin on.
  strided<T> row() const { return {origin, stride[0]}; }
  operator box<const T>() const { return {origin, rank, shape, stride}; }

  /// The `size` elements from `first` on, `step` apart.
  box window(const extents& first, const extents& size, const extents& step) const {
    box part{origin, rank, size, {}};
    for (int d = 0; d < rank; ++d) {
      part.origin += first[d] * stride[d];
      part.stride[d] = size[d] > 1 ? step[d] * stride[d] : stride[d];
    }
    return part;
  }

  box corner(const extents& size) const { return {origin, rank, size, stride}; }

  /// Only the given indices of dimension 0.
  box cut(range kept) const {
    box part = *this;
    part.origin += kept.begin * stride[0];
    part.shape[0] = kept.size();
    return part;
  }

  /// Mirrored in every dimension.
  box reversed() const {
    box mirror = *this;
    for (int d = 0; d < rank; ++d) {
      mirror.origin += (shape[d] - 1) * stride[d];
      mirror.stride[d] = -stride[d];
    }
    return mirror;
  }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T>
box(T*, int, extents, extents) -> box<T>;

/// The real and the imaginary parts of a complex array.
template <class T>
auto parts_of(const box<T>& z) {
  using part = std::remove_reference_t<decltype((z.origin->re))>;
  extents stride = z.stride;
  for (index& step : stride) step *= 2;
  return complex<box<part>>{{&z.origin->re, z.rank, z.shape, stride},
                            {&z.origin->im, z.rank, z.shape, stride}};
}

/// A dense array for the length of one call. It is false if there is no memory for it.
template <class T>
class work_array : public box<T> {
 public:
  work_array() = default;
  work_array(int rank, const extents& shape) : memory_(element_count(rank, shape), alignment) {
    if (memory_) box<T>::operator=({memory_.data(), rank, shape, dense_strides(rank, shape)});
  }

  explicit operator bool() const { return bool(memory_); }

 private:
  static constexpr std::int32_t alignment = 128;
  heap_buffer<T> memory_;
};

}  // namespace qel::conv
