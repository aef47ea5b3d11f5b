// The sums of one register tile over packed micro-panels, for the kernels that add them to C and
// for those that go on working on them in registers.
#pragma once

#include "blas/kernels/pack.h"
#include "blas/kernels/tile.h"
#include "simd/pinned.h"

namespace qel::blas {

/// One or two micro-panels of A, on their way along B.
template <class T>
struct packed_strip {
  const T* a;
  index height;  ///< Of each micro-panel.
  index depth;
  index fetched = 0;  ///< The bytes of the next strip that were asked for so far.
};

/// The rows of a strip that hold data: a micro-panel alone may be short, two are full.
template <int Panels, class T>
QEL_INLINE auto strip_rows(const packed_strip<T>& s) {
  if constexpr (Panels == 1)
    return simd::first<T>(s.height);
  else
    return simd::whole{};
}

/// The sums of the strip and `Columns` columns of a micro-panel of B that has `width` of them.
/// Each depth step asks for a line of the next strip.
template <class T, int Panels, int Columns>
QEL_INLINE tile_sums<T, Panels, Columns> sum_packed_tile(packed_strip<T>& s, const T* b,
                                                         index width) {
  // Eight tiles fetch a strip of two micro-panels.
  constexpr index fetched_per_step = 8 * Panels;
  const auto rows = strip_rows<Panels>(s);
  const index height = Panels == 1 ? s.height : tile_rows<T>, panel_size = height * s.depth;
  const T* next_strip = s.a + Panels * panel_size;

  tile_sums<T, Panels, Columns> sums;
  index fetched = s.fetched;
  for (const T *a = s.a, *end = a + panel_size; a != end; a += height, b += width) {
    // Wider groups are the narrow tiles that end B: as many streams as panels, and loads enough.
    if constexpr (Panels <= 2)
      simd::prefetch<simd::cache::l2>(next_strip, fetched += fetched_per_step);
    if constexpr (Panels > 2 && Columns * simd::vec<T>::parts > 1) {
      // A vector of each panel would not fit beside the sums.
      sums.add_step_by_vector(a, panel_size, rows, b);
    } else {
      std::array<simd::vec<T>, Panels> column;
      QEL_UNROLL for (int v = 0; v < Panels; ++v) {
        column[v] = simd::load(a + v * panel_size, simd::pinned(rows));
      }
      sums.add_step(column, b);
    }
  }
  s.fetched = fetched;
  return sums;
}

}  // namespace qel::blas
