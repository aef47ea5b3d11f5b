#include "blas/kernels/packed_product.h"

#include "blas/kernels/instances.h"
#include "blas/kernels/packed_tile.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

/// `Columns` columns of a micro-panel of B that has `width` of them.
template <class T, int Panels, int Columns>
void multiply_tile(packed_strip<T>& s, tile_update update, const T* b, index width,
                   matrix_view<T> c) {
  constexpr index lanes = tile_rows<T>;
  const auto rows = strip_rows<Panels>(s);
  prefetch_tile<Panels, Columns>(c.data, c.ld);
  const auto sums = sum_packed_tile<T, Panels, Columns>(s, b, width);

  const bool add = update == tile_update::add;
  QEL_UNROLL for (int j = 0; j < Columns; ++j) {
    QEL_UNROLL for (int v = 0; v < Panels; ++v) {
      T* to = &c(v * lanes, j);
      simd::store(to, add ? sums(v, j) + simd::load(to, rows) : sums(v, j), rows);
    }
  }
}

/// Two micro-panels of A take half a micro-panel of B at a time: as many sums, for half the loads.
template <class T, int Panels>
void multiply_strip(packed_strip<T> s, tile_update update, index n, const T* b, matrix_view<T> c) {
  constexpr int widest = tile_columns<T> / Panels;
  for_each_micro_panel(n, tile_columns<T>, [&](range panel) {
    const index width = panel.size(), columns = width > widest ? width / 2 : width;
    for (index j = 0; j < width; j += columns) {
      dispatch<widest, 16, 8, 4, 2, 1>(columns, [&](auto count) {
        if constexpr (count <= widest)
          multiply_tile<T, Panels, count>(s, update, b + panel.begin * s.depth + j, width,
                                          c.from(0, panel.begin + j));
      });
    }
  });
}

}  // namespace

template <class T>
void multiply_packed(index m, index n, index k, const T* a, const T* b, tile_update update,
                     matrix_view<T> c) {
  constexpr index mr = tile_rows<T>;
  index i = 0;
  for (; i + 2 * mr <= m; i += 2 * mr)
    multiply_strip<T, 2>({a + i * k, mr, k}, update, n, b, c.from(i, 0));
  for_each_micro_panel(m - i, mr, [&](range r) {
    multiply_strip<T, 1>({a + (i + r.begin) * k, r.size(), k}, update, n, b,
                         c.from(i + r.begin, 0));
  });
}

QEL_ALL_INSTANCES(multiply_packed);

}  // namespace qel::blas
