// A tile first takes in what is solved already, through the GEMM kernel, and is then solved in
// registers. Its vectors run across the lines, so a tile on the left side is transposed for that.
#include "blas/kernels/instances.h"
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

template <class T, int Height, line_shape Shape>
void solve_left(const triangular_block<T> tile) {
  constexpr int lanes = tile_rows<T>;
  const auto rows = simd::first<T>(Height);
  T* solution = tile.b + tile.offset * tile.n;
  for_each_span(tile.n, lanes, [&](range columns) QEL_LAMBDA {
    const matrix_view<T> c = tile.c.from(0, columns.begin);
    const index count = columns.size();
    simd::tile<T> x;
    QEL_UNROLL for (index j = 0; j < lanes; ++j) {
      x[j] = simd::load(c.column(min(j, count - 1)), rows);  // Spare lanes repeat the last column.
    }
    simd::transpose(x);
    substitute<Height, Shape>(x.data(), tile.a + tile.offset * Height);
    QEL_UNROLL for (int i = 0; i < Height; ++i)
        simd::store(solution + i * tile.n + columns.begin, x[i], simd::first<T>(count));
    simd::transpose(x);
    QEL_UNROLL for (int j = 0; j < lanes; ++j) {
      if (j < count) simd::store(c.column(j), x[j], rows);
    }
  });
}

template <class T, int Width, line_shape Shape>
void solve_right(const triangular_block<T> tile) {
  const auto rows = simd::first<T>(tile.m);
  std::array<simd::vec<T>, Width> x;
  QEL_UNROLL for (int j = 0; j < Width; ++j) x[j] = simd::load(tile.c.column(j), rows);
  substitute<Width, Shape>(x.data(), tile.b + tile.offset * Width);
  QEL_UNROLL for (int j = 0; j < Width; ++j) {
    simd::store(tile.a + (tile.offset + j) * tile.m, x[j], rows);
    simd::store(tile.c.column(j), x[j], rows);
  }
}

template <class T, line_shape Shape>
void solve_tile(const triangular_block<T>& tile) {
  const range known = tile.rectangle();
  multiply_packed<T>(tile.m, tile.n, known.size(), tile.a + known.begin * tile.m,
                     tile.b + known.begin * tile.n, tile_update::add, tile.c);
  dispatch<tile_columns<T>, 16, 8, 4, 2, 1>(tile.square().size(), [&](auto size) {
    if constexpr (size <= tile_rows<T>) {
      if (tile.on == side::left) return solve_left<T, size, Shape>(tile);
    }
    if constexpr (size <= tile_columns<T>) solve_right<T, size, Shape>(tile);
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
