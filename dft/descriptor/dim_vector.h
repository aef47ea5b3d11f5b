// Vectors of dimensions, and of numbers of transforms. Their count also stands for their capacity.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "qel/dft/descriptor.h"

namespace qel::dft {

inline std::span<dft_dim> items(const dft_dim_vector& v) { return {v.items, std::size_t(v.count)}; }

/// Which strides a copy gives to the input and the output.
enum class stride_mode { unchanged, both_input, both_output, exchanged };

/// A vector that cannot grow stays as it was. One that grows loses its items.
dft_status dim_vector_resize(dft_dim_vector& v, std::int32_t count);
dft_status dim_vector_copy(dft_dim_vector& to, const dft_dim_vector& from,
                           stride_mode mode = stride_mode::unchanged);
/// `to` is neither of the others.
dft_status dim_vector_concat(dft_dim_vector& to, const dft_dim_vector& first,
                             const dft_dim_vector& second);
void dim_vector_free(dft_dim_vector& v);

/// By rising input stride.
void dim_vector_sort(dft_dim_vector& v);
/// Removes item i.
inline void dim_vector_remove(dft_dim_vector& v, int i) {
  std::copy(v.items + i + 1, v.items + v.count, v.items + i);
  --v.count;
}
/// Removes the items of length 1, but never the last one left. Inline, as the next: a plan's
/// walks rebuild their nests of loops at every call.
inline void dim_vector_drop_unit(dft_dim_vector& v) {
  for (int i = v.count - 1; i >= 0 && v.count > 1; --i)
    if (v.items[i].length == 1) dim_vector_remove(v, i);
}
/// Joins neighbours of which the second continues the first, in the input and in the output.
inline void dim_vector_merge(dft_dim_vector& v) {
  for (int i = v.count - 1; i > 0; --i) {
    dft_dim &inner = v.items[i - 1], &outer = v.items[i];
    if (outer.in_stride == inner.length * inner.in_stride &&
        outer.out_stride == inner.length * inner.out_stride) {
      inner.length *= outer.length;
      dim_vector_remove(v, i);
    }
  }
}

}  // namespace qel::dft
