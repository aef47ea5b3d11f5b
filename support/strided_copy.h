// Copies between a strided layout and rows that lie side by side, bit for bit. The source and the
// destination must not overlap; nothing but the elements named is read or written.
#pragma once

#include "simd/element.h"

namespace qel {

/// rows[v * pitch + i] := data[v * distance + i * stride] for v < count and i < length.
template <class T>
void gather_strided(index length, index count, T* rows, index pitch, const T* data, index stride,
                    index distance) {
  for (index v = 0; v < count; ++v)
    for (index i = 0; i < length; ++i) rows[v * pitch + i] = data[v * distance + i * stride];
}

/// The inverse: data[v * distance + i * stride] := rows[v * pitch + i].
template <class T>
void scatter_strided(index length, index count, const T* rows, index pitch, T* data, index stride,
                     index distance) {
  for (index v = 0; v < count; ++v)
    for (index i = 0; i < length; ++i) data[v * distance + i * stride] = rows[v * pitch + i];
}

}  // namespace qel
