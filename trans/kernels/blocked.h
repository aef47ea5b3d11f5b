// The transposition that only moves elements between contiguous columns. It works in blocks sized
// from the leading dimensions; nothing here has any effect but on speed.
#pragma once

#include "support/range.h"
#include "support/sweep.h"
#include "support/tiles.h"
#include "trans/kernels/lines.h"
#include "trans/kernels/page_rule.h"
#include "trans/operands.h"

namespace qel::trans {

/// How many columns of A a block has: at least the side of a tile.
template <class T>
band block_band(index columns, index lda, index ldb) {
  constexpr std::uint32_t large = 1 << 24;
  const auto span = std::uint32_t(sizeof(T) * lda * ldb);
  if constexpr (sizeof(T) == 4)
    return span > large ? band_by_pages<T>(lda, ldb) : band{16};
  else if constexpr (sizeof(T) == 8)
    return {span > large || (span == large && ldb > 128 && columns >= 64) ? 16 : 8};
  else
    return span == large ? band_by_pages<T>(lda, ldb) : band{16};
}

/// Stores that go through the cache.
struct cached_store {
  static constexpr bool fetches_ahead = false;

  template <class T, class Mask>
  QEL_INLINE void operator()(T* p, simd::vec<T> v, Mask lanes) const {
    simd::store(p, v, lanes);
  }
};

/// The same with the lines of B fetched for writing ahead of the stores, for a result that comes
/// from memory. A result that the caches hold is faster without.
struct fetching_store : cached_store {
  static constexpr bool fetches_ahead = true;
};

/// Stores past the cache, for whole vectors on 64-byte boundaries.
struct streaming_store {
  static constexpr bool fetches_ahead = false;

  template <class T, class Mask>
  QEL_INLINE void operator()(T* p, simd::vec<T> v, Mask lanes) const {
    if constexpr (std::is_same_v<Mask, simd::whole>)
      simd::stream(p, v);
    else
      simd::store(p, v, lanes);
  }
};

/// Transposes the two halves of a tile each in its place, as if their rows were apart.
template <int Block = 1, class T, std::size_t Rows>
QEL_INLINE void transpose_halves(std::array<simd::vec<T>, Rows>& rows) {
  if constexpr (2 * Block < Rows) {
    QEL_UNROLL for (std::size_t i = 0; i < Rows; ++i) {
      if (!(i & Block)) simd::exchange_blocks<Block>(rows[i], rows[i + Block]);
    }
    transpose_halves<2 * Block>(rows);
  }
}

/// Moves a whole tile: `side` columns of A at `from` to `side` columns of B at `to`.
template <class T, class Store>
QEL_INLINE void move_tile(tile_lines from, tile_lines to, index write_ahead, Store store) {
  constexpr int side = simd::vec<T>::lanes;
  constexpr index ahead = 256;
  constexpr int half = side / 2;
  const auto source = from.all<side>();
  const auto at = [&](int k, int lane)
                      QEL_LAMBDA { return reinterpret_cast<const T*>(source[k]) + lane; };
  // The halves change places as they are loaded; the rest of the transposition is done in
  // registers, where it keeps to the halves.
  simd::square<T> tile;
  QEL_UNROLL for (int k = 0; k < half; ++k) {
    simd::prefetch<simd::cache::l2>(source[k], ahead);
    simd::prefetch<simd::cache::l2>(source[k + half], ahead);
    tile[k] = simd::load_halves(at(k, 0), at(k + half, 0));
    tile[k + half] = simd::load_halves(at(k, half), at(k + half, half));
  }
  transpose_halves(tile);
  // The columns of B that a tile two tiles further on will write. Their pieces seldom lie on a
  // cache line of their own: the line of the last element is the one that no earlier block of
  // lines has brought in.
  if constexpr (Store::fetches_ahead) {
    const auto fetched = tile_lines{to.base + write_ahead, to.stride}.all<side>();
    QEL_UNROLL for (int k = 0; k < side; ++k)
        simd::prefetch_for_write(fetched[k], (side - 1) * index{sizeof(T)});
  }
  const auto target = to.all<side>();
  QEL_UNROLL for (int k = 0; k < side; ++k)
      store(reinterpret_cast<T*>(target[k]), tile[k], simd::whole{});
}

/// The same for a tile cut short at the edge of the block, through masks.
template <class T, class Store>
QEL_INLINE void move_edge_tile(shape size, matrix_view<const T> a, matrix_view<T> b, Store store) {
  with_tile_sides<T>(size.rows, size.columns, [&](auto height, auto width) QEL_LAMBDA {
    const auto read = [&](int k, auto lanes) QEL_LAMBDA { return simd::load(&a(0, k), lanes); };
    const auto write = [&](int k, auto v, auto lanes) QEL_LAMBDA { store(&b(0, k), v, lanes); };
    write_tile(read_transposed<T>(height, width, read), width, height, write);
  });
}

/// b(j, i) := a(i, j) for a block of a few columns of A, tile by tile: the tiles of a row of tiles
/// are done before the next row is begun, so that each column of B gets the block's piece at once.
template <class T, class Store>
void transpose_block(shape size, matrix_view<const T> a, matrix_view<T> b, Store store) {
  constexpr index side = simd::vec<T>::lanes, bytes = sizeof(T);
  const index whole_rows = round_down(size.rows, side);
  const index whole_columns = round_down(size.columns, side);
  index lda = a.ld * bytes, ldb = b.ld * bytes;
  const index write_ahead = 2 * side * ldb;
  for (index i = 0; i < whole_rows; i += side) {
    std::byte* from = bytes_of(&a(i, 0));
    std::byte* to = bytes_of(&b(0, i));
    for (index tiles = whole_columns / side; tiles > 0; --tiles) {
      lda = simd::unrelated(lda), ldb = simd::unrelated(ldb);
      move_tile<T>({from, lda}, {to, ldb}, write_ahead, store);
      from += side * lda;
      to += side * bytes;
    }
    if (whole_columns < size.columns)
      move_edge_tile<T>({side, size.columns - whole_columns}, a.from(i, whole_columns),
                        b.from(whole_columns, i), store);
  }
  if (whole_rows < size.rows)
    for (index j = 0; j < size.columns; j += side)
      move_edge_tile<T>({size.rows - whole_rows, min(side, size.columns - j)},
                        a.from(whole_rows, j), b.from(j, whole_rows), store);
}

/// The same through a scratch area, so that each column of B gets its whole piece at once.
template <class T, class Store>
void transpose_staged_block(shape size, matrix_view<const T> a, matrix_view<T> b, Store store) {
  constexpr index group = simd::vec<T>::lanes, widest_band = 32;
  alignas(simd::vector_bytes) T area[group * widest_band];
  const matrix_view<T> scratch{area, widest_band};
  for (index first = 0; first < size.rows; first += group) {
    const index count = min(group, size.rows - first);
    transpose_block<T>({count, size.columns}, a.from(first, 0), scratch, cached_store{});
    for (index j = 0; j < count; ++j)
      sweep<T>(0, size.columns, [&](index i, auto lanes) QEL_LAMBDA {
        store(&b(i, first + j), simd::load(&scratch(i, j), lanes), lanes);
      });
  }
}

template <class T, class Store>
void transpose_blocks(shape size, matrix_view<const T> a, matrix_view<T> b, Store store) {
  const band across = block_band<T>(size.columns, a.ld, b.ld);
  const index width = round_down(across.width, simd::vec<T>::lanes);
  const index height = (a.ld * sizeof(T) > 2048 ? 16384 : 4096) / sizeof(T);
  for (index i = 0; i < size.rows; i += height)
    for (index j = 0; j < size.columns; j += width) {
      const shape block{min(height, size.rows - i), min(width, size.columns - j)};
      if (is_single<T> && !is_complex<T> && across.staged)
        transpose_staged_block(block, a.from(i, j), b.from(j, i), store);
      else
        transpose_block(block, a.from(i, j), b.from(j, i), store);
    }
}

/// Whether a large B has all its columns in the same place of a cache line, on a whole element.
template <class T>
bool can_stream(shape size, matrix_view<T> b) {
  return size.rows * size.columns * index{sizeof(T)} >= streaming_bytes &&
         b.ld % simd::vec<T>::lanes == 0 && std::uintptr_t(b.data) % sizeof(T) == 0;
}

/// b(j, i) := a(i, j).
template <class T>
void transpose_blocked(shape size, matrix_view<const T> a, matrix_view<T> b) {
  // The first rows of B are done apart, so that all other stores fill whole cache lines.
  const bool streams = can_stream(size, b);
  const index head = streams ? min(size.columns, elements_to_boundary(b.data)) : size.columns;
  if (size.rows * size.columns * index{sizeof(T)} >= streaming_bytes)
    transpose_blocks({size.rows, head}, a, b, fetching_store{});
  else
    transpose_blocks({size.rows, head}, a, b, cached_store{});
  if (head == size.columns) return;
  transpose_blocks({size.rows, size.columns - head}, a.from(0, head), b.from(head, 0),
                   streaming_store{});
  simd::stream_fence();
}

}  // namespace qel::trans
