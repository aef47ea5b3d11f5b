// A tile first takes in what is solved already, through the GEMM kernel, and is then solved in
// registers. Its vectors run across the lines, so a tile on the left side is transposed for that.
#include "blas/kernels/instances.h"
#include "blas/kernels/packed_tile.h"
#include "blas/level3/tiles.h"
#include "simd/transpose.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

/// A complex x p is x Re p + (i x) Im p. This adds the second term to a sum that has the first.
template <class T>
QEL_INLINE simd::vec<T> add_crossed(simd::vec<T> x, const T& p, simd::vec<T> sum) {
  if constexpr (is_complex<T>)
    return fma(times_i(x), simd::vec<T>(p.im), sum);
  else
    return sum;
}

/// Solves the first `Size` lines of x. Step j of `square` has what line j gives to the others.
template <int Size, line_shape Shape, class T>
QEL_INLINE void substitute(simd::vec<T>* x, const T* square) {
  using V = simd::vec<T>;
  constexpr auto nth = [](int i) { return Shape == line_shape::head ? i : Size - 1 - i; };
  QEL_UNROLL for (int solved = 0; solved < Size; ++solved) {
    const int j = nth(solved);
    const T* step = square + j * Size;
    x[j] = add_crossed(x[j], step[j], x[j] * V(real_part(step[j])));
    QEL_UNROLL for (int later = solved + 1; later < Size; ++later) {
      const int i = nth(later);
      x[i] = add_crossed(x[j], step[i], fma(x[j], V(real_part(step[i])), x[i]));
    }
  }
}

/// The tile's right-hand sides, C plus what the lines solved already give, with a vector for each
/// of its `Columns` columns. They stay in registers for the solve.
template <class T, int Columns>
QEL_INLINE std::array<simd::vec<T>, Columns> right_hand_sides(const triangular_block<T>& tile) {
  const range known = tile.rectangle();
  packed_strip<T> s{tile.a + known.begin * tile.m, tile.m, known.size()};
  prefetch_tile<1, Columns>(tile.c.data, tile.c.ld);
  const auto sums = sum_packed_tile<T, 1, Columns>(s, tile.b + known.begin * tile.n, tile.n);
  const auto rows = simd::first<T>(tile.m);
  std::array<simd::vec<T>, Columns> x;
  QEL_UNROLL for (int j = 0; j < Columns; ++j) x[j] =
      sums(0, j) + simd::load(tile.c.column(j), rows);
  return x;
}

template <class T, int Height, line_shape Shape, int Columns>
QEL_INLINE void solve_left(const triangular_block<T>& tile,
                           const std::array<simd::vec<T>, Columns>& sums) {
  constexpr int lanes = tile_rows<T>;
  const auto rows = simd::first<T>(Height);
  T* solution = tile.b + tile.offset * tile.n;
  QEL_UNROLL for (int first = 0; first < Columns; first += lanes) {
    const int count = min(lanes, Columns - first);
    simd::square<T> x;
    QEL_UNROLL for (int j = 0; j < lanes; ++j) x[j] =
        sums[first + min(j, count - 1)];  // Spare lanes repeat the last column.
    simd::transpose(x);
    substitute<Height, Shape>(x.data(), tile.a + tile.offset * Height);
    QEL_UNROLL for (int i = 0; i < Height; ++i)
        simd::store(solution + i * tile.n + first, x[i], simd::first<T>(count));
    simd::transpose(x);
    QEL_UNROLL for (int j = 0; j < lanes; ++j) {
      if (j < count) simd::store(tile.c.column(first + j), x[j], rows);
    }
  }
}

template <class T, int Width, line_shape Shape>
QEL_INLINE void solve_right(const triangular_block<T>& tile, std::array<simd::vec<T>, Width> x) {
  const auto rows = simd::first<T>(tile.m);
  substitute<Width, Shape>(x.data(), tile.b + tile.offset * Width);
  QEL_UNROLL for (int j = 0; j < Width; ++j) {
    simd::store(tile.a + (tile.offset + j) * tile.m, x[j], rows);
    simd::store(tile.c.column(j), x[j], rows);
  }
}

template <class T, line_shape Shape>
void solve_tile(const triangular_block<T>& tile) {
  dispatch<tile_columns<T>, 16, 8, 4, 2, 1>(tile.n, [&](auto columns) {
    if constexpr (columns <= tile_columns<T>) {
      const auto x = right_hand_sides<T, columns>(tile);
      if (tile.on == side::right) return solve_right<T, columns, Shape>(tile, x);
      dispatch<tile_rows<T>, 8, 4, 2, 1>(tile.m, [&](auto height) {
        if constexpr (height <= tile_rows<T>) solve_left<T, height, Shape, columns>(tile, x);
      });
    }
  });
}

}  // namespace

template <class T>
void trsm_kernel(const triangular_block<T>& block) {
  if (block.shape == line_shape::head)
    block.for_each_tile(direction::forward, solve_tile<T, line_shape::head>);
  else
    block.for_each_tile(direction::backward, solve_tile<T, line_shape::tail>);
}

QEL_ALL_INSTANCES(trsm_kernel);

}  // namespace qel::blas
