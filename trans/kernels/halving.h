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
    constexpr index quad_side = 2 * leaf_side;
    while (size.rows > quad_side || size.columns > quad_side) halve(i, j, size);
    // A piece of more than one leaf each way is halved twice more, into four leaves, whose shapes
    // its own shape decides: those four are written out for each shape.
    if (size.rows > leaf_side && size.columns > leaf_side && a.step == 1 && b.step == 1) {
      const int key = int((size.rows - leaf_side - 1) * leaf_side + size.columns - leaf_side - 1);
      return [&]<int... Key>(std::integer_sequence<int, Key...>) QEL_LAMBDA {
        ((key == Key &&
          (four_leaves<Key / leaf_side + leaf_side + 1, Key % leaf_side + leaf_side + 1>(
               {&a(i, j), a.ld}, {&b(j, i), b.ld}),
           true)) ||
         ...);
      }
      (std::make_integer_sequence<int, leaf_side * leaf_side>{});
    }
    while (size.rows > leaf_side || size.columns > leaf_side) halve(i, j, size);
    leaf(size, a.from(i, j), b.from(j, i));
  }

 private:
  /// Transposes the first half of the piece at (i, j) and leaves the rest in the piece: the half
  /// of the longer side, or of the rows if the sides are equal.
  QEL_INLINE void halve(index& i, index& j, shape& size) const {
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

  /// A piece of four leaves, in a function of its own.
  template <int Rows, int Columns>
  [[gnu::noinline]] void four_leaves(matrix_view<const T> from, matrix_view<T> to) const {
    piece<Rows, Columns>(from, to);
  }

  /// The same halving for a piece of unit steps whose shape is known, down to its leaves.
  template <int Rows, int Columns>
  QEL_INLINE void piece(matrix_view<const T> from, matrix_view<T> to) const {
    if constexpr (Rows <= leaf_side && Columns <= leaf_side) {
      leaf_of<Rows, Columns>(from, to);
    } else if constexpr (Rows >= Columns) {
      piece<Rows / 2, Columns>(from, to);
      piece<Rows - Rows / 2, Columns>(from.from(Rows / 2, 0), to.from(0, Rows / 2));
    } else {
      piece<Rows, Columns / 2>(from, to);
      piece<Rows, Columns - Columns / 2>(from.from(0, Columns / 2), to.from(Columns / 2, 0));
    }
  }

  QEL_INLINE void leaf(shape size, spaced_matrix<const T> from, spaced_matrix<T> to) const {
    if (from.step != 1 || to.step != 1) {
      for (index j = 0; j < size.columns; ++j)
        for (index i = 0; i < size.rows; ++i) to(j, i) = map(from(i, j));
      return;
    }
    const int key = int((size.rows - 1) * leaf_side + size.columns - 1);
    [&]<int... Key>(std::integer_sequence<int, Key...>) QEL_LAMBDA {
      ((key == Key &&
        (leaf_of<Key / leaf_side + 1, Key % leaf_side + 1>({from.data, from.ld}, {to.data, to.ld}),
         true)) ||
       ...);
    }
    (std::make_integer_sequence<int, leaf_side * leaf_side>{});
  }

  // A leaf is a square of leaf_side x leaf_side elements or a piece of one. A column of the square
  // is a quarter, half or whole vector, `per_vector` of them side by side in the vectors that hold
  // the square.
  static constexpr int lanes = simd::vec<T>::lanes, per_vector = lanes / leaf_side,
                       vectors = leaf_side / per_vector;
  using square = std::array<simd::vec<T>, vectors>;

  /// b(j, i) := map(a(i, j)) for a Rows x Columns leaf.
  template <int Rows, int Columns>
  QEL_INLINE void leaf_of(matrix_view<const T> a, matrix_view<T> b) const {
    // The prefetches reach for the leaves that lie further down the same columns.
    constexpr index ahead = 256;
    QEL_UNROLL for (int k = 0; k < Columns; ++k) simd::prefetch<simd::cache::l2>(&a(0, k), ahead);
    QEL_UNROLL for (int k = 0; k < Rows; ++k) simd::prefetch<simd::cache::l2>(&b(0, k), ahead);
    square columns = read<Rows, Columns>(a);
    QEL_UNROLL for (auto& v : columns) v = map(v);
    write<Rows, Columns>(transposed(columns), b);
  }

  /// Column k of the square is the first Rows elements of column k of A, the rest zeros.
  template <int Rows, int Columns>
  QEL_INLINE static square read(matrix_view<const T> a) {
    square in;
    if constexpr (Rows == leaf_side && Columns == leaf_side) {
      QEL_UNROLL for (int v = 0; v < vectors; ++v) {
        const int k = v * per_vector;
        if constexpr (per_vector == 1)
          in[v] = simd::load(&a(0, k));
        else if constexpr (per_vector == 2)
          in[v] = simd::load_halves(&a(0, k), &a(0, k + 1));
        else
          in[v] = simd::load_quarters<T>([&](int q) QEL_LAMBDA { return &a(0, k + q); });
      }
    } else {
      std::array<simd::vec<T>, leaf_side> column{};
      QEL_UNROLL for (int k = 0; k < Columns; ++k) {
        column[k] = simd::load(&a(0, k), simd::first<T>(Rows));
      }
      // Side by side: pairs of columns, then pairs of pairs.
      const auto pair = [](simd::vec<T> low, simd::vec<T> high) QEL_LAMBDA {
        return simd::shuffle(low, high, [](int l) { return l < 4 ? l : lanes + l - 4; });
      };
      const auto pair_of_pairs = [](simd::vec<T> low, simd::vec<T> high) QEL_LAMBDA {
        return simd::shuffle(low, high, [](int l) { return l < 8 ? l : lanes + l - 8; });
      };
      QEL_UNROLL for (int v = 0; v < vectors; ++v) {
        const int k = v * per_vector;
        if constexpr (per_vector == 1)
          in[v] = column[k];
        else if constexpr (per_vector == 2)
          in[v] = pair(column[k], column[k + 1]);
        else
          in[v] = pair_of_pairs(pair(column[k], column[k + 1]), pair(column[k + 2], column[k + 3]));
      }
    }
    return in;
  }

  /// The square with rows for columns: element (i, k) moves from lane i of column k to lane k of
  /// column i.
  QEL_INLINE static square transposed(square in) {
    if constexpr (per_vector == 1) {
      simd::transpose(in);
      return in;
    } else if constexpr (per_vector == 2) {
      // Column i of the result is in the half i % 2 of vector i / 2.
      return {gather_half<0>(in), gather_half<1>(in)};
    } else {
      return {simd::shuffle(in[0], in[0], [](int l) {
        const int i = l / leaf_side, k = l % leaf_side;
        return k * leaf_side + i;
      })};
    }
  }

  template <int Half>
  QEL_INLINE static simd::vec<T> gather_half(const square& in) {
    return simd::shuffle(in[0], in[1], [](int l) {
      const int i = 2 * Half + l / leaf_side, k = l % leaf_side;
      return k / 2 * lanes + k % 2 * leaf_side + i;
    });
  }

  /// Column i of B gets the first Columns elements of column i of the square, for i < Rows.
  template <int Rows, int Columns>
  QEL_INLINE static void write(const square& out, matrix_view<T> b) {
    if constexpr (Rows == leaf_side && Columns == leaf_side) {
      QEL_UNROLL for (int v = 0; v < vectors; ++v) {
        const int i = v * per_vector;
        if constexpr (per_vector == 1)
          simd::store(&b(0, i), out[v]);
        else if constexpr (per_vector == 2)
          simd::store_halves(&b(0, i), &b(0, i + 1), out[v]);
        else
          simd::store_quarters(out[v], [&](int q) QEL_LAMBDA { return &b(0, i + q); });
      }
    } else {
      [&]<int... I>(std::integer_sequence<int, I...>) QEL_LAMBDA {
        (simd::store(&b(0, I), piece<I>(out), simd::first<T>(Columns)), ...);
      }
      (std::make_integer_sequence<int, Rows>{});
    }
  }

  /// Column i of the square, from the first lane of a vector on.
  template <int I>
  QEL_INLINE static simd::vec<T> piece(const square& out) {
    constexpr int shift = I % per_vector * leaf_side;
    const simd::vec<T> v = out[I / per_vector];
    if constexpr (shift == 0)
      return v;
    else
      return simd::shuffle(v, v, [](int l) { return (l + shift) % lanes; });
  }
};

template <class T, class Map>
void transpose_by_halving(shape size, spaced_matrix<const T> a, spaced_matrix<T> b, Map map) {
  halving_transposition<T, Map>{a, b, map}.run(0, 0, size);
}

}  // namespace qel::trans
