// What lies beyond the diagonal is masked or skipped: a zero there would turn an infinity to NaN.
#include "blas/kernels/instances.h"
#include "blas/kernels/tile.h"
#include "blas/level3/tiles.h"
#include "simd/pinned.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

// Sums the whole tile in registers and stores it over C, whose old values are never read. Each sum
// takes its depth steps in rising order.
template <class T, int Width, side Side, line_shape Shape>
void multiply_tile(const triangular_block<T> tile) {
  const auto rows = simd::first<T>(tile.m);
  const auto a_step = [&](index p) QEL_LAMBDA {
    return simd::load(tile.a + p * tile.m, simd::pinned(rows));
  };
  prefetch_tile<1, Width>(tile.c.data, tile.c.ld);
  tile_sums<T, 1, Width> sums;

  // Step s of the square belongs to the head lines from s on, and to the tail lines up to s.
  const auto add_square = [&]() QEL_LAMBDA {
    // Only `b` is moved to the square here; `a_step` takes the full depth step, `offset` included.
    const T* b = tile.b + tile.offset * Width;
    if constexpr (Side == side::left) {
      for (index s = 0; s < tile.m; ++s) {
        // With m = 4 and s = 2, head adds to rows 2 and 3, tail to rows 0 to 2.
        const auto lines = Shape == line_shape::head ? !simd::first<T>(s) : simd::first<T>(s + 1);
        sums.add_part(a_step(tile.offset + s), b + s * Width, lines, {0, Width});
      }
    } else {
      QEL_UNROLL for (int s = 0; s < Width; ++s) {
        // On the right the lines are columns, so a range of columns does the masking and the
        // vectors stay whole.
        const range lines = Shape == line_shape::head ? range{s, Width} : range{0, s + 1};
        sums.add_part(a_step(tile.offset + s), b + s * Width, simd::whole{}, lines);
      }
    }
  };

  // A tail's square precedes its rectangle in depth, a head's follows it: with offset 4, order 4
  // and k = 12, tail takes steps 4 to 7, then 8 to 11.
  if constexpr (Shape == line_shape::tail) add_square();
  const range steps = tile.rectangle();
  for (index p = steps.begin; p < steps.end; ++p) sums.add_step({a_step(p)}, tile.b + p * Width);
  if constexpr (Shape == line_shape::head) add_square();
  QEL_UNROLL for (int j = 0; j < Width; ++j) simd::store(tile.c.column(j), sums(0, j), rows);
}

template <class T, side Side, line_shape Shape>
void multiply_tiles(const triangular_block<T>& block) {
  // Unlike a solve, no tile needs another's result, so one order serves both shapes.
  block.for_each_tile(direction::forward, [](const triangular_block<T>& tile) {
    dispatch<tile_columns<T>, 16, 8, 4, 2, 1>(tile.n, [&](auto width) {
      if constexpr (width <= tile_columns<T>) multiply_tile<T, width, Side, Shape>(tile);
    });
  });
}

}  // namespace

template <class T>
void trmm_kernel(const triangular_block<T>& block) {
  dispatch<side::left, side::right>(block.on, [&](auto on) {
    dispatch<line_shape::head, line_shape::tail>(
        block.shape, [&](auto shape) { multiply_tiles<T, on, shape>(block); });
  });
}

QEL_ALL_INSTANCES(trmm_kernel);

}  // namespace qel::blas
