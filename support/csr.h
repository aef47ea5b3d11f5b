// Views of a matrix in compressed rows, and the filters that pick a row's entries by column.
#pragma once

#include <limits>

#include "simd/simd.h"
#include "support/options.h"
#include "support/range.h"

namespace qel {

/// The array whose element number `first` is data[0]. With it, stored indices address a vector as
/// they are, and the index base costs nothing in an inner loop.
template <class T>
T* numbered_from(index first, T* data) {
  return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(data) - first * sizeof(T));
}

template <class T, class I>
struct sparse_row {
  const T* values;
  const I* columns;
  index size;

  /// The entries from number k on.
  sparse_row from(index k) const { return {values + k, columns + k, size - k}; }
  /// The first `count` entries.
  sparse_row first(index count) const { return {values, columns, count}; }
};

/// Row i has the positions begins[i] - origin up to ends[i] - origin; an end that is not beyond its
/// begin makes an empty row.
template <class T, class I>
struct csr_view {
  const T* values;
  const I* columns;
  const I* begins;
  const I* ends;
  index origin;

  sparse_row<T, I> row(index i) const {
    const index begin = begins[i], position = begin - origin;
    return {values + position, columns + position, max(ends[i] - begin, index{0})};
  }
};

/// The filter that keeps every entry, at no cost.
struct every_column {
  constexpr bool contains(index) const { return true; }
};

/// The filter that keeps the stored column numbers begin <= c < end, where 0 <= begin <= end.
struct column_band {
  index begin, end;

  constexpr bool contains(index column) const {
    return std::uint64_t(column - begin) < std::uint64_t(end - begin);
  }

  /// Which of the first `count` columns are kept, as lanes of a vector of T.
  template <class T, class I>
  QEL_INLINE simd::mask<T> lanes_of(const I* columns, index count) const {
    using numbers = simd::vec<I>;
    const numbers lowest{I(begin)}, highest{I(min<index>(end - 1, std::numeric_limits<I>::max()))};
    unsigned bits = 0;
    QEL_UNROLL for (int k = 0; k < simd::vec<T>::lanes; k += numbers::lanes) {
      const auto present = simd::up_to<I>(count - k);
      const numbers found = simd::load(columns + k, present);
      bits |= unsigned((present & (lowest <= found) & (found <= highest)).bits) << k;
    }
    return simd::lane_mask<T>(bits);
  }
};

/// The columns of one triangle in the row whose diagonal has the column number `pivot`.
constexpr column_band triangle_band(triangle part, index pivot, bool with_diagonal) {
  if (part == triangle::lower) return {0, pivot + with_diagonal};
  return {pivot + !with_diagonal, std::numeric_limits<index>::max()};
}

}  // namespace qel
