// C := sum(X, Y) for plain and transposed operands. `size` is the shape of C.
//
// Transposed operands are read in register tiles, a band of C's rows at a time: only the band's
// columns of such an operand are in use while all columns of C pass over them.
#pragma once

#include "support/range.h"
#include "support/sweep.h"
#include "support/tiles.h"
#include "trans/kernels/lines.h"
#include "trans/operands.h"

namespace qel::trans {

/// c[i] := sum(x[i], y[i]); c may be x or y.
template <class T, class Sum>
void add_vectors(index n, strided<const T> x, strided<const T> y, strided<T> c, Sum sum) {
  if (x.contiguous() && y.contiguous() && c.contiguous())
    return sweep_aligned<2>(c.data, n, [=](index i, auto lanes) QEL_LAMBDA {
      const auto total = sum(simd::load(x.data + i, lanes), simd::load(y.data + i, lanes));
      simd::store(c.data + i, total, lanes);
    });
  sweep<T>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    store_to(c, i, sum(load_from(x, i, lanes), load_from(y, i, lanes)), lanes);
  });
}

/// Loads from a matrix that is read down its columns, many of them side by side.
template <class T, class Mask>
QEL_INLINE simd::vec<T> load_down(matrix_view<const T> x, index i, index j, Mask lanes) {
  simd::prefetch(&x(i, j), 2 * simd::vector_bytes);
  return simd::load(&x(i, j), lanes);
}

/// Prefetches what lies two tiles to the right of (i, j).
template <class T>
QEL_INLINE void prefetch_across(matrix_view<T> x, index i, index j) {
  simd::prefetch<simd::cache::l2>(&x(i, j), index(std::uint64_t(x.ld) * 2 * simd::vector_bytes));
}

/// The tiles of `transpose_in_bands`, in its order: the whole ones go to `whole(i, j)`, those cut
/// short at the edges to `source` and `sink` as there.
template <class T, class Whole, class Source, class Sink>
QEL_INLINE void walk_bands(index rows, index columns, index band, Whole whole, Source source,
                           Sink sink) {
  constexpr index side = simd::vec<T>::lanes;
  const auto cut = [&](index i, index j, index height, index width) QEL_LAMBDA {
    with_tile_sides<T>(height, width, [&](auto down, auto across) QEL_LAMBDA {
      const auto read = [&](int k, auto lanes) QEL_LAMBDA { return source(i, j + k, lanes); };
      const auto write = [&](int k, auto v, auto lanes) QEL_LAMBDA { sink(j, i + k, v, lanes); };
      write_tile(read_transposed<T>(down, across, read), across, down, write);
    });
  };
  const index whole_rows = round_down(rows, side);
  for (index first = 0; first < columns; first += band) {
    const index last = min(columns, first + band), end = first + round_down(last - first, side);
    for (index i = 0; i < whole_rows; i += side) {
      for (index j = first; j < end; j += side) whole(i, j);
      if (end < last) cut(i, end, side, last - end);
    }
    if (whole_rows < rows)
      for (index j = first; j < last; j += side) cut(whole_rows, j, rows - whole_rows, last - j);
  }
}

/// The whole tile of Y at (i, j), transposed, with Y read down its columns.
template <class T>
QEL_INLINE simd::square<T> read_down(const T* at, index stride) {
  constexpr int side = simd::vec<T>::lanes;
  const auto line = tile_lines{bytes_of(at), stride}.all<side>();
  simd::square<T> tile;
  QEL_UNROLL for (int k = 0; k < side; ++k) {
    simd::prefetch(line[k], 2 * simd::vector_bytes);
    tile[k] = simd::load(reinterpret_cast<const T*>(line[k]));
  }
  simd::transpose(tile);
  return tile;
}

/// c(i, j) := sum(x(i, j), y(j, i)); c may be x.
template <class T, class Sum>
void add_one_transposed(shape size, index band, matrix_view<const T> x, matrix_view<const T> y,
                        matrix_view<T> c, Sum sum) {
  constexpr int side = simd::vec<T>::lanes;
  constexpr index bytes = sizeof(T);
  index ldx = x.ld * bytes, ldy = y.ld * bytes, ldc = c.ld * bytes;
  const index across = 2 * side * ldc;
  walk_bands<T>(
      size.columns, size.rows, band,
      [&](index i, index j) QEL_LAMBDA {
        ldx = simd::unrelated(ldx), ldy = simd::unrelated(ldy), ldc = simd::unrelated(ldc);
        const simd::square<T> tile = read_down(&y(i, j), ldy);
        const auto from = tile_lines{bytes_of(&x(j, i)), ldx}.all<side>();
        const auto to = tile_lines{bytes_of(&c(j, i)), ldc}.all<side>();
        QEL_UNROLL for (int k = 0; k < side; ++k) {
          simd::prefetch<simd::cache::l2>(from[k], 2 * side * ldx);
          simd::prefetch<simd::cache::l2>(to[k], across);
          const auto own = simd::load(reinterpret_cast<const T*>(from[k]));
          simd::store(reinterpret_cast<T*>(to[k]), sum(own, tile[k]));
        }
      },
      [=](index i, index j, auto lanes) QEL_LAMBDA { return load_down(y, i, j, lanes); },
      [=](index i, index j, auto v, auto lanes) QEL_LAMBDA {
        prefetch_across(x, i, j);
        prefetch_across(c, i, j);
        simd::store(&c(i, j), sum(simd::load(&x(i, j), lanes), v), lanes);
      });
}

/// c(i, j) := sum(x(j, i), y(j, i)).
template <class T, class Sum>
void add_both_transposed(shape size, index band, matrix_view<const T> x, matrix_view<const T> y,
                         matrix_view<T> c, Sum sum) {
  constexpr int side = simd::vec<T>::lanes;
  constexpr index bytes = sizeof(T);
  index ldx = x.ld * bytes, ldy = y.ld * bytes, ldc = c.ld * bytes;
  walk_bands<T>(
      size.columns, size.rows, band,
      [&](index i, index j) QEL_LAMBDA {
        ldx = simd::unrelated(ldx), ldy = simd::unrelated(ldy), ldc = simd::unrelated(ldc);
        const auto from_x = tile_lines{bytes_of(&x(i, j)), ldx}.all<side>();
        const auto from_y = tile_lines{bytes_of(&y(i, j)), ldy}.all<side>();
        simd::square<T> tile;
        QEL_UNROLL for (int k = 0; k < side; ++k) {
          simd::prefetch(from_x[k], 2 * simd::vector_bytes);
          simd::prefetch(from_y[k], 2 * simd::vector_bytes);
          tile[k] = sum(simd::load(reinterpret_cast<const T*>(from_x[k])),
                        simd::load(reinterpret_cast<const T*>(from_y[k])));
        }
        simd::transpose(tile);
        const auto to = tile_lines{bytes_of(&c(j, i)), ldc}.all<side>();
        QEL_UNROLL for (int k = 0; k < side; ++k) {
          simd::prefetch<simd::cache::l2>(to[k], 2 * side * ldc);
          simd::store(reinterpret_cast<T*>(to[k]), tile[k]);
        }
      },
      [=](index i, index j, auto lanes)
          QEL_LAMBDA { return sum(load_down(x, i, j, lanes), load_down(y, i, j, lanes)); },
      [=](index i, index j, auto v, auto lanes) QEL_LAMBDA {
        prefetch_across(c, i, j);
        simd::store(&c(i, j), v, lanes);
      });
}

}  // namespace qel::trans
