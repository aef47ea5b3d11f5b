// In-place transposition of a square matrix: mirrored tiles change places through the registers.
#pragma once

#include "support/tiles.h"
#include "trans/kernels/maps.h"

namespace qel::trans {

/// The tiles of an n x n matrix. Those of the border, beyond the whole ones, are cut short.
template <class T, class Map = moving>
struct square_tiles {
  static constexpr index side = simd::vec<T>::lanes;

  index n;
  matrix_view<T> a;
  Map map = {};

  index whole() const { return n / side; }

  /// Tiles (p, q) and (q, p) each become the mapped transpose of the other; p may be q.
  void exchange(index p, index q) const {
    const matrix_view<T> tile = a.from(q * side, p * side), mirror = a.from(p * side, q * side);
    const auto from = [map = map](matrix_view<T> x) {
      return [=](int k, auto lanes) QEL_LAMBDA { return map(simd::load(x.column(k), lanes)); };
    };
    const auto to = [](matrix_view<T> x) {
      return [=](int k, auto v, auto lanes) QEL_LAMBDA { simd::store(x.column(k), v, lanes); };
    };
    with_tile_sides<T>(n - q * side, n - p * side, [&](auto height, auto width) QEL_LAMBDA {
      const auto held = read_transposed<T>(height, width, from(tile));
      if (p != q)
        write_tile(read_transposed<T>(width, height, from(mirror)), height, width, to(tile));
      write_tile(held, width, height, to(mirror));
    });
  }
};

/// Exchanges the pairs of distinct whole tiles: the antidiagonal, and then ring after ring.
template <class Tiles>
void exchange_in_rings(const Tiles& tiles) {
  const index last = tiles.whole() - 1, rings = tiles.whole() / 2;
  for (index ring = 0; ring < rings; ++ring) tiles.exchange(ring, last - ring);
  for (index ring = 0; ring < rings; ++ring)
    for (index q = ring + 1; q < last - ring; ++q) {
      tiles.exchange(ring, q);
      tiles.exchange(last - q, last - ring);
    }
}

/// a(i, j) := map(a(j, i)), on the calling thread.
template <class T, class Map>
void transpose_square(index n, matrix_view<T> a, Map map) {
  constexpr index cached_bytes = 262'144;
  const square_tiles<T, Map> tiles{n, a, map};
  const index whole = tiles.whole();
  for (index p = 0; p < whole; ++p) tiles.exchange(p, p);
  if (n * n * index{sizeof(T)} > cached_bytes) {
    exchange_in_rings(tiles);
  } else {
    for (index p = 0; p < whole; ++p)
      for (index q = p + 1; q < whole; ++q) tiles.exchange(p, q);
  }
  if (n % tiles.side != 0)
    for (index p = 0; p <= whole; ++p) tiles.exchange(p, whole);
}

/// One thread's share of the whole tiles: the bands first, first + step, ... Band p has the tile
/// (p, p) and the pairs with the next half of the tiles, counted round the end. So the bands are
/// disjoint and nearly equal in work.
template <class T>
void transpose_tile_bands(std::uint64_t n, T* ab, std::uint64_t lda, std::int32_t first,
                          std::int32_t step) {
  const square_tiles<T> tiles{index(n), {ab, index(lda)}};
  const index whole = tiles.whole(), half = whole / 2;
  for (index p = first; p < whole; p += step) {
    const index pairs = p < half ? half : whole - 1 - half;
    for (index k = 0; k <= pairs; ++k) tiles.exchange(p, (p + k) % whole);
  }
}

}  // namespace qel::trans
