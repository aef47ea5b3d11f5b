// The GEMM kernel works on C itself wherever it can. Only the tiles that the diagonal crosses are
// formed on the stack, and their stored part is carried over.
#include "blas/kernels/instances.h"
#include "blas/level3/tiles.h"

namespace qel::blas {
namespace {

template <class T>
struct diagonal_walk {
  triangle uplo;
  symmetry result;
  tile_update update;

  void whole(const packed_block<T>& block) const {
    if (block.m > 0 && block.n > 0)
      multiply_packed<T>(block.m, block.n, block.k, block.a, block.b, update, block.c);
  }

  void crossed_tile(const packed_block<T>& tile, index offset) const {
    alignas(simd::vector_bytes) T local[tile_rows<T> * tile_columns<T>];
    const matrix_view<T> product{local, tile_rows<T>};
    multiply_packed<T>(tile.m, tile.n, tile.k, tile.a, tile.b, tile_update::store, product);
    for (index j = 0; j < tile.n; ++j) {
      const index diagonal_row = j - offset;
      const range rows = stored_rows(uplo, diagonal_row, tile.m);
      const auto lanes = simd::first<T>(rows.end) & !simd::first<T>(rows.begin);
      T* c = tile.c.column(j);
      const auto sums = simd::load(product.column(j), lanes);
      simd::store(c, update == tile_update::add ? sums + simd::load(c, lanes) : sums, lanes);
      if (result == symmetry::hermitian && rows.contains(diagonal_row))
        c[diagonal_row] = without_imag(c[diagonal_row]);
    }
  }

  /// A block that is at most one tile high.
  void strip(const packed_block<T>& block, index offset) const {
    const range rows{0, block.m};
    const range crossed = whole_panels({offset, offset + block.m}, tile_columns<T>, block.n);
    whole(block.part(
        rows, uplo == triangle::lower ? range{0, crossed.begin} : range{crossed.end, block.n}));
    for_each_span(crossed, tile_columns<T>, direction::forward, [&](range columns) {
      crossed_tile(block.part(rows, columns), offset - columns.begin);
    });
  }

  /// What of r lies within 0 .. extent - 1, widened to micro-panels of `width`.
  static range whole_panels(range r, index width, index extent) {
    return clipped(
        {round_down(max<index>(r.begin, 0), width), round_up(max<index>(r.end, 0), width)},
        {0, extent});
  }
};

}  // namespace

template <class T>
void syrk_kernel(const packed_block<T>& block, triangle uplo, symmetry result, index offset,
                 tile_update update) {
  const diagonal_walk<T> walk{uplo, result, update};
  const range columns{0, block.n};
  const range crossed = walk.whole_panels(shifted(columns, -offset), tile_rows<T>, block.m);
  if (uplo == triangle::upper) walk.whole(block.part({0, crossed.begin}, columns));
  for_each_span(crossed, tile_rows<T>, direction::forward,
                [&](range rows) { walk.strip(block.part(rows, columns), offset + rows.begin); });
  if (uplo == triangle::lower) walk.whole(block.part({crossed.end, block.m}, columns));
}

QEL_ALL_INSTANCES(syrk_kernel);

}  // namespace qel::blas
