// Walks over a column-major matrix in register tiles, and the transposing copy built on them. As in
// sweep.h, one text serves whole tiles and the masked ones at the edges.
#pragma once

#include "simd/transpose.h"
#include "support/view.h"

namespace qel {

/// The side of a tile that is as long as a vector.
struct whole_side {
  static constexpr bool has(int) { return true; }
  static constexpr simd::whole lanes() { return {}; }
};

/// The side of a tile that ends after `count` elements, at most those of a vector.
template <class T>
struct cut_side {
  index count;

  constexpr bool has(int k) const { return k < count; }
  constexpr simd::mask<T> lanes() const { return simd::first<T>(count); }
};

/// Calls `body(height, width)` for the tile in the corner of a rows x columns matrix.
template <class T, class Body>
QEL_INLINE void with_tile_sides(index rows, index columns, Body body) {
  constexpr index side = simd::vec<T>::lanes;
  if (rows >= side && columns >= side)
    body(whole_side{}, whole_side{});
  else
    body(cut_side<T>{min(rows, side)}, cut_side<T>{min(columns, side)});
}

/// The rows of the tile whose column k is `source(k, lanes)`.
template <class T, int Size = simd::vec<T>::lanes, class Side, class Source>
QEL_INLINE auto read_transposed(Side height, Side width, Source source) {
  std::array<simd::vec<T>, Size> tile;
  QEL_UNROLL for (int k = 0; k < Size; ++k) {
    tile[k] = width.has(k) ? source(k, height.lanes()) : simd::vec<T>{};
  }
  simd::transpose(tile);
  return tile;
}

/// Calls `sink(k, column, lanes)` for the columns of a tile.
template <class T, std::size_t Size, class Side, class Sink>
QEL_INLINE void write_tile(const std::array<simd::vec<T>, Size>& tile, Side height, Side width,
                           Sink sink) {
  QEL_UNROLL for (int k = 0; k < int{Size}; ++k) {
    if (width.has(k)) sink(k, tile[k], height.lanes());
  }
}

/// Transposes the rows x columns matrix whose vector at (i, j) is `source(i, j, lanes)`, and hands
/// the result's vector at (i, j) to `sink(i, j, vector, lanes)`. A few columns of the result are
/// finished before the next are begun, so `columns` should be small.
template <class T, class Source, class Sink>
QEL_INLINE void transpose_tiles(index rows, index columns, Source source, Sink sink) {
  constexpr index side = simd::vec<T>::lanes;
  for (index i = 0; i < rows; i += side)
    for (index j = 0; j < columns; j += side)
      with_tile_sides<T>(rows - i, columns - j, [&](auto height, auto width) QEL_LAMBDA {
        const auto read = [&](int k, auto lanes) QEL_LAMBDA { return source(i, j + k, lanes); };
        const auto write = [&](int k, auto v, auto lanes) QEL_LAMBDA { sink(j, i + k, v, lanes); };
        write_tile(read_transposed<T>(height, width, read), width, height, write);
      });
}

/// The same for any number of columns, `band` of them at a time.
template <class T, class Source, class Sink>
QEL_INLINE void transpose_in_bands(index rows, index columns, index band, Source source,
                                   Sink sink) {
  for (index first = 0; first < columns; first += band)
    transpose_tiles<T>(
        rows, min(band, columns - first),
        [&](index i, index j, auto lanes) QEL_LAMBDA { return source(i, first + j, lanes); },
        [&](index i, index j, auto v, auto lanes) QEL_LAMBDA { sink(first + i, j, v, lanes); });
}

/// b(j, i) := a(i, j), bit for bit, for a rows x columns matrix a that does not overlap b.
template <class T>
void transpose_copy(index rows, index columns, matrix_view<const T> a, matrix_view<T> b) {
  constexpr index band = 32;
  transpose_in_bands<T>(
      rows, columns, band,
      [=](index i, index j, auto lanes) QEL_LAMBDA { return simd::load(&a(i, j), lanes); },
      [=](index i, index j, auto v, auto lanes) QEL_LAMBDA { simd::store(&b(i, j), v, lanes); });
}

}  // namespace qel
