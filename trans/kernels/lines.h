// The lines of a register tile, reached from a few bases with scaled strides.
#pragma once

#include <array>
#include <cstddef>

#include "simd/pinned.h"

namespace qel::trans {

/// The lines of a tile, `stride` bytes apart from `base` on: four bases, and from each the stride
/// once, twice or three times.
struct tile_lines {
  std::byte* base;
  index stride;

  template <int Lines>
  QEL_INLINE std::array<std::byte*, Lines> all() const {
    std::array<std::byte*, Lines> line;
    const index stride3 = 3 * stride;
    std::byte* group = base;
    QEL_UNROLL for (int k = 0; k < Lines; k += 4) {
      if (k > 0) group += 4 * stride;
      line[k] = group;
      if (k + 1 < Lines) line[k + 1] = group + stride;
      if (k + 2 < Lines) line[k + 2] = group + 2 * stride;
      if (k + 3 < Lines) line[k + 3] = group + stride3;
    }
    return line;
  }
};

template <class T>
QEL_INLINE std::byte* bytes_of(const T* p) {
  return reinterpret_cast<std::byte*>(const_cast<T*>(p));
}

}  // namespace qel::trans
