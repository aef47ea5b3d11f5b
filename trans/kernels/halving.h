// Transposition by recursive halving, which needs to know neither strides nor cache sizes.
#pragma once

#include "support/tiles.h"
#include "trans/operands.h"

namespace qel::trans {

/// b(j, i) := map(a(i, j)).
template <class T, class Map>
struct halving_transposition {
  static constexpr int leaf_side = 4;

  spaced_matrix<const T> a;
  spaced_matrix<T> b;
  Map map;

  /// Transposes the piece of A that starts at (i, j).
  void run(index i, index j, shape size) const {
    while (size.rows > leaf_side || size.columns > leaf_side) {
      if (size.rows >= size.columns) {
        const index half = size.rows / 2;
        run(i, j, {half, size.columns});
        i += half, size.rows -= half;
      } else {
        const index half = size.columns / 2;
        run(i, j, {size.rows, half});
        j += half, size.columns -= half;
      }
    }
    leaf(size, a.from(i, j), b.from(j, i));
  }

 private:
  QEL_INLINE void leaf(shape size, spaced_matrix<const T> from, spaced_matrix<T> to) const {
    if (from.step != 1 || to.step != 1) {
      for (index j = 0; j < size.columns; ++j)
        for (index i = 0; i < size.rows; ++i) to(j, i) = map(from(i, j));
      return;
    }
    // The prefetches reach for the leaves that lie further down the same columns.
    constexpr index ahead = 256;
    const auto read = [&](int k, auto lanes) QEL_LAMBDA {
      simd::prefetch<simd::cache::l2>(&from(0, k), ahead);
      return map(simd::load(&from(0, k), lanes));
    };
    const auto write = [&](int k, auto v, auto lanes) QEL_LAMBDA {
      simd::prefetch<simd::cache::l2>(&to(0, k), ahead);
      simd::store(&to(0, k), v, lanes);
    };
    with_tile_sides<T>(size.rows, size.columns, [&](auto height, auto width) QEL_LAMBDA {
      write_tile(read_transposed<T, leaf_side>(height, width, read), width, height, write);
    });
  }
};

template <class T, class Map>
void transpose_by_halving(shape size, spaced_matrix<const T> a, spaced_matrix<T> b, Map map) {
  halving_transposition<T, Map>{a, b, map}.run(0, 0, size);
}

}  // namespace qel::trans
