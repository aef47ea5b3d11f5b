// The compact products, solves and copies of the BLAS family: its format indices and layout
// letters over the shared layout. A row-major batch of m x n matrices is, real for real, the
// column-major batch of their transposes, so everything below works column-major.
#pragma once

#include "support/compact_layout.h"
#include "support/options.h"

namespace qel::blas::compact {

/// Matrices per pack for a format index 0, 1 or 2: a quarter, a half or all of a vector of reals.
/// Any other index gives 0.
template <class R>
constexpr index pack_width(std::int64_t format) {
  return format >= 0 && format <= 2 ? compact_width<R>(pack_fill(format)) : 0;
}

/// Every format that is no pack width gives packs of one matrix in the products and solves.
template <class R>
constexpr index product_width(std::int64_t format) {
  const index p = pack_width<R>(format);
  return p == 0 ? 1 : p;
}

/// The layout letters. Pack and unpack take anything but C as row-major; the products and solves
/// take anything but R as column-major.
constexpr bool packs_column_major(char layout) { return is_letter(layout, 'C'); }
constexpr bool computes_row_major(char layout) { return is_letter(layout, 'R'); }

}  // namespace qel::blas::compact
