#include "blas/kernels/packed_product.h"

#include "blas/kernels/instances.h"
#include "blas/kernels/tile.h"
#include "simd/pinned.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

/// One or two micro-panels of A, on their way along B.
template <class T>
struct strip {
  const T* a;
  index height;  ///< Of each micro-panel.
  index depth;
  tile_update update;
  index fetched = 0;  ///< The bytes of the next strip that were asked for so far.
};

/// `Columns` columns of a micro-panel of B that has `width` of them.
template <class T, int Panels, int Columns>
void multiply_tile(strip<T>& s, const T* b, index width, matrix_view<T> c) {
  constexpr index lanes = tile_rows<T>;
  // Eight tiles fetch a strip of two micro-panels.
  constexpr index fetched_per_step = 8 * Panels;
  const auto rows = [&] {
    if constexpr (Panels == 1)
      return simd::first<T>(s.height);
    else
      return simd::whole{};
  }();
  const index height = Panels == 1 ? s.height : lanes, panel_size = height * s.depth;
  const T* next_strip = s.a + Panels * panel_size;

  prefetch_tile<Panels, Columns>(c.data, c.ld);
  tile_sums<T, Panels, Columns> sums;
  index fetched = s.fetched;
  for (const T *a = s.a, *end = a + panel_size; a != end; a += height, b += width) {
    simd::prefetch<simd::cache::l2>(next_strip, fetched += fetched_per_step);
    std::array<simd::vec<T>, Panels> column;
    QEL_UNROLL for (int v = 0; v < Panels; ++v) {
      column[v] = simd::load(a + v * panel_size, simd::pinned(rows));
    }
    sums.add_step(column, b);
  }
  s.fetched = fetched;

  const bool add = s.update == tile_update::add;
  QEL_UNROLL for (int j = 0; j < Columns; ++j) {
    QEL_UNROLL for (int v = 0; v < Panels; ++v) {
      T* to = &c(v * lanes, j);
      simd::store(to, add ? sums(v, j) + simd::load(to, rows) : sums(v, j), rows);
    }
  }
}

/// Two micro-panels of A take half a micro-panel of B at a time: as many sums, for half the loads.
template <class T, int Panels>
void multiply_strip(strip<T> s, index n, const T* b, matrix_view<T> c) {
  constexpr int widest = tile_columns<T> / Panels;
  for_each_micro_panel(n, tile_columns<T>, [&](range panel) {
    const index width = panel.size(), columns = width > widest ? width / 2 : width;
    for (index j = 0; j < width; j += columns) {
      dispatch<widest, 16, 8, 4, 2, 1>(columns, [&](auto count) {
        if constexpr (count <= widest)
          multiply_tile<T, Panels, count>(s, b + panel.begin * s.depth + j, width,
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
    multiply_strip<T, 2>({a + i * k, mr, k, update}, n, b, c.from(i, 0));
  for_each_micro_panel(m - i, mr, [&](range r) {
    multiply_strip<T, 1>({a + (i + r.begin) * k, r.size(), k, update}, n, b,
                         c.from(i + r.begin, 0));
  });
}

QEL_ALL_INSTANCES(multiply_packed);

}  // namespace qel::blas
