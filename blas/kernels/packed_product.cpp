#include "blas/kernels/packed_product.h"

#include <algorithm>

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

/// Whether a micro-panel of B of `width` columns is wide enough that a strip alone keeps enough
/// chains in flight along it.
template <class T>
constexpr bool fills_a_strip(index width) {
  return width * simd::vec<T>::parts >= 8;
}

/// How many full micro-panels of A a tile of `Columns` columns of a narrow micro-panel of B takes,
/// by the chains that each of them holds: enough chains to cover the latency of the fused
/// multiply-adds, and few enough loads beside them.
template <class T, int Columns>
inline constexpr int narrow_panels = [] {
  switch (Columns * simd::vec<T>::parts) {
    case 4: return 4;
    default: return 12;
  }
}();

/// A micro-panel of B too narrow to keep enough sums in flight beside one strip takes many full
/// micro-panels of A at once. Each sum is the same single chain as in a wide tile.
/// Apart from the caller, whose own loops would take the registers that its offsets need.
template <class T, int Columns>
[[gnu::noinline]] void multiply_narrow(index m, index k, const T* a, const T* b, tile_update update,
                                       matrix_view<T> c) {
  constexpr index mr = tile_rows<T>;
  constexpr int panels = narrow_panels<T, Columns>;
  const auto group = [&](index first, auto size) {
    packed_strip<T> s{a + first * mr * k, mr, k};
    multiply_tile<T, size, Columns>(s, update, b, Columns, c.from(first * mr, 0));
  };
  const index full = m / mr;
  index p = 0;
  for (; p + panels <= full; p += panels) group(p, constant<panels>{});
  dispatch_range<1, panels - 1>(full - p, [&](auto size) { group(p, size); });
  for_each_micro_panel(m - full * mr, mr, [&](range r) {
    packed_strip<T> s{a + (full * mr + r.begin) * k, r.size(), k};
    multiply_tile<T, 1, Columns>(s, update, b, Columns, c.from(full * mr + r.begin, 0));
  });
}

/// A strip of two micro-panels of A.
template <class T>
inline constexpr index strip_height = 2 * tile_rows<T>;

/// A run of micro-panels of A, a whole number of every narrow tile's panels.
template <class T>
inline constexpr index run_rows = 12 * tile_rows<T>;

/// The columns of the micro-panels of B, from the first, that fill a strip.
template <class T>
index columns_along_strips(index n) {
  constexpr index nr = tile_columns<T>;
  index along = 0;
  while (along < n && fills_a_strip<T>(micro_panel_width(n - along, nr)))
    along += micro_panel_width(n - along, nr);
  return along;
}

}  // namespace

template <class T>
index packed_rows_at_once(index n) {
  return columns_along_strips<T>(n) < n ? run_rows<T> : strip_height<T>;
}

template <class T>
void multiply_packed(index m, index n, index k, const T* a, const T* b, tile_update update,
                     matrix_view<T> c) {
  constexpr index mr = tile_rows<T>, nr = tile_columns<T>, run = run_rows<T>;
  // The micro-panels of B that fill a strip go along each strip of A; the narrower ones that end B
  // go down a run of strips at once, while those are near in the cache.
  const index along = columns_along_strips<T>(n);
  for (index first = 0, last = 0; first < m; first = last) {
    last = m - first < 2 * run ? m : first + run;
    index i = first;
    for (; i + 2 * mr <= last; i += 2 * mr)
      multiply_strip<T, 2>({a + i * k, mr, k}, update, along, b, c.from(i, 0));
    for_each_micro_panel(last - i, mr, [&](range r) {
      multiply_strip<T, 1>({a + (i + r.begin) * k, r.size(), k}, update, along, b,
                           c.from(i + r.begin, 0));
    });
    for_each_micro_panel(n - along, nr, [&](range panel) {
      dispatch<4, 2, 1>(panel.size(), [&](auto width) {
        if constexpr (!fills_a_strip<T>(width))
          multiply_narrow<T, width>(last - first, k, a + first * k, b + (along + panel.begin) * k,
                                    update, c.from(first, along + panel.begin));
      });
    });
  }
}

QEL_ALL_INSTANCES(multiply_packed);
QEL_ALL_INSTANCES(packed_rows_at_once);

}  // namespace qel::blas
