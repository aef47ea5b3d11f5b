#include "blas/kernels/selfpack.h"

#include "blas/kernels/instances.h"
#include "blas/kernels/pack.h"
#include "blas/kernels/tile.h"
#include "simd/pinned.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

constexpr int max_vectors = 3, max_columns = 8;
/// Up to this many columns, misaligned loads cost less than a copy.
constexpr index columns_in_place = 24;

/// How a tile's depth loop asks for data ahead of its steps.
struct prefetching {
  /// Runs the depth in groups of 8 steps, each of which asks for a column of the next strip from
  /// a pointer that walks along it; otherwise each step asks for the next strip at a fixed distance
  /// from its own column of A, if the tile fetches it at all.
  bool groups;
  /// In groups, each step also asks for one column of B 16 rows on.
  bool fetches_b;
  /// In groups, the last groups ask for the tile of C, one column each; otherwise the tile asks for
  /// all of C before its depth loop.
  bool fetches_c;
};

/// A strip of A in place reaches the next strip from each step's own column, in its first tiles.
/// Groups timed slower on these strips.
constexpr prefetching in_place_prefetching{false, false, false};
/// A copied strip cannot reach A from its steps, so a pointer walks along the next strip instead,
/// which the next copy then finds in cache.
constexpr prefetching copied_prefetching{true, true, true};

/// Where a depth step asks for A ahead of itself.
struct look_ahead {
  /// Bytes past the step's first element of A: the last element of each vector four columns on,
  /// or five lines on along a copy, where the steps follow each other.
  index a;
  /// Without groups: elements past the step's column of A, down to the strip below; 0 for none.
  index next_strip;
  /// With groups: the last element of the first vector of the next column of the next strip of A,
  /// or of the first strip after the last; null for none. Each group moves it a column on.
  const void* walk = nullptr;
  index lda_bytes = 0;
};

/// Steps of a group, the unit of a grouped depth loop.
constexpr index group_steps = 8;
/// Rows of B between a group's first step and the one whose lines it asks for.
constexpr index b_ahead = 16;

/// The sums of a strip of A, which is not transposed, and `Columns` columns of B from column j.
/// Each depth step asks for the lines of A that a later step loads; the next strip of A, B and C
/// are asked for as `S` says.
template <prefetching S, int Vectors, int Columns, bool FetchesNext, class T, class Mask>
QEL_INLINE auto sum_tile(const gemm_problem<T>& p, index j, look_ahead& ahead, Mask last_rows) {
  using V = simd::vec<T>;
  const T *a = p.a.data, *b = p.b.address(0, j);
  const index lda = p.a.ld, b_down = p.b.row_step(), b_across = p.b.column_step();
  // Kept apart from the caller's record, which the walk updates.
  const index a_ahead = ahead.a, next_strip_ahead = ahead.next_strip * index{sizeof(T)},
              lda_bytes = ahead.lda_bytes;
  tile_sums<T, Vectors, Columns> sums;
  const auto step = [&](auto fetches_a, auto fetches_b, const T* b_ahead_of_step) QEL_LAMBDA {
    if constexpr (fetches_a) {
      QEL_UNROLL for (int v = 0; v < Vectors; ++v)
          simd::prefetch(a, a_ahead + v * simd::vector_bytes);
      if constexpr (FetchesNext) simd::prefetch<simd::cache::l2>(a, next_strip_ahead);
    }
    if constexpr (fetches_b) simd::prefetch(b_ahead_of_step);
    std::array<V, Vectors> column;
    QEL_UNROLL for (int v = 0; v < Vectors - 1; ++v) column[v] = simd::load(a + v * V::lanes);
    column.back() = simd::load(a + (Vectors - 1) * V::lanes, simd::pinned(last_rows));
    sums.add_step(column, b, b_across);
    a += lda;
    b += b_down;
  };
  if constexpr (!S.groups) {
    for (index left = p.k; left > 0; --left) step(std::true_type{}, std::false_type{}, b);
  } else {
    const char* next_strip = static_cast<const char*>(ahead.walk);
    const char* c = reinterpret_cast<const char*>(p.c.column(j));
    const index column_bytes = p.c.ld * index{sizeof(T)};
    const auto group = [&](auto fetches_c) QEL_LAMBDA {
      if constexpr (fetches_c) {
        QEL_UNROLL for (int v = 0; v < Vectors; ++v)
            simd::prefetch_for_write(c, (v + 1) * simd::vector_bytes - 1);
        c += column_bytes;
      }
      if (next_strip) {
        QEL_UNROLL for (int v = 0; v < Vectors; ++v)
            simd::prefetch<simd::cache::l2>(next_strip, v * simd::vector_bytes);
        next_strip += lda_bytes;
      }
      if constexpr (S.fetches_b) {
        // Step s asks for column s of the tile's B.
        const T* b_fetch = b + b_ahead * b_down;
        for (index s = 0; s < min(index{Columns}, group_steps); ++s, b_fetch += b_across)
          step(std::true_type{}, std::true_type{}, b_fetch);
        for (index s = Columns; s < group_steps; ++s) step(std::true_type{}, std::false_type{}, b);
      } else {
        for (index s = 0; s < group_steps; ++s) step(std::true_type{}, std::false_type{}, b);
      }
    };
    const index groups = p.k / group_steps,
                fetching_c = S.fetches_c ? min(index{Columns}, groups) : 0;
    for (index g = groups - fetching_c; g > 0; --g) group(std::false_type{});
    if constexpr (S.fetches_c) {
      for (index g = fetching_c; g > 0; --g) group(std::true_type{});
    }
    for (index left = p.k % group_steps; left > 0; --left)
      step(std::false_type{}, std::false_type{}, b);
    if (ahead.walk) ahead.walk = next_strip;
  }
  return sums;
}

template <prefetching S, int Vectors, int Columns, class T, class Mask>
[[gnu::noinline]] void multiply_tile(const gemm_problem<T>& p, index first_column,
                                     look_ahead& ahead, Mask last_rows) {
  using V = simd::vec<T>;
  if constexpr (!S.fetches_c) prefetch_tile<Vectors, Columns>(p.c.column(first_column), p.c.ld);
  const auto sums =
      !S.groups && ahead.next_strip != 0
          ? sum_tile<S, Vectors, Columns, !S.groups>(p, first_column, ahead, last_rows)
          : sum_tile<S, Vectors, Columns, false>(p, first_column, ahead, last_rows);

  const V alpha(p.alpha), beta(p.beta);
  const bool reads_c = p.beta != 0;
  const matrix_view<T> c = p.c.from(0, first_column);
  const auto update = [&](int v, int j, auto rows) QEL_LAMBDA {
    T* to = &c(v * V::lanes, j);
    const V value = alpha * sums(v, j);
    simd::store(to, reads_c ? fma(simd::load(to, rows), beta, value) : value, rows);
  };
  QEL_UNROLL for (int j = 0; j < Columns; ++j) {
    QEL_UNROLL for (int v = 0; v < Vectors - 1; ++v) update(v, j, simd::whole{});
    update(Vectors - 1, j, last_rows);
  }
}

/// Only the widest tiles, which do most of the work, have a form without masks.
template <prefetching S, int Vectors, class T>
void multiply_columns(const gemm_problem<T>& strip, range columns, look_ahead& ahead) {
  const auto last_rows = simd::first<T>(strip.m - (Vectors - 1) * simd::vec<T>::lanes);
  if (all(last_rows) && columns.size() == max_columns)
    return multiply_tile<S, Vectors, max_columns>(strip, columns.begin, ahead, simd::whole{});
  dispatch_range<1, max_columns>(columns.size(), [&](auto width) {
    multiply_tile<S, Vectors, width>(strip, columns.begin, ahead, last_rows);
  });
}

/// Strips of three vectors. A last four are halved, because one alone is bound by its loads.
template <class Visit>
void for_each_strip(index m, index lanes, Visit visit) {
  for (index begin = 0, end = 0; begin < m; begin = end) {
    end = min(m, begin + (ceil_div(m - begin, lanes) == 4 ? 2 : max_vectors) * lanes);
    visit(range{begin, end});
  }
}

template <class T>
bool columns_are_aligned(gemm_operand<T> a) {
  return (std::uintptr_t(a.data) | a.ld * sizeof(T)) % simd::vector_bytes == 0;
}

}  // namespace

template <class T>
void multiply_selfpack(const gemm_problem<T>& p) {
  constexpr index lanes = simd::vec<T>::lanes;
  alignas(simd::vector_bytes) T copy[max_vectors * lanes * selfpack_max_depth];
  const bool copies = p.a.transposed() || (p.n > columns_in_place && !columns_are_aligned(p.a));

  for_each_strip(p.m, lanes, [&](range rows) {
    gemm_problem<T> strip = p.rows(rows);
    const index vectors = ceil_div(strip.m, lanes);
    if (copies) {
      copy_scaled<T>(strip.m, p.k, 1, strip.a, {copy, vectors * lanes});
      strip.a = {copy, vectors * lanes};
      // The last element of the first vector of the next strip, or of the first after the last.
      const T* next_strip = p.a.data + (rows.end < p.m ? rows.end : 0) + lanes - 1;
      look_ahead ahead{5 * simd::vector_bytes, 0, p.a.transposed() ? nullptr : next_strip,
                       p.a.ld * index{sizeof(T)}};
      for_each_span(p.n, max_columns, [&](range columns) {
        dispatch_range<1, max_vectors>(vectors, [&](auto height) {
          multiply_columns<copied_prefetching, height>(strip, columns, ahead);
        });
      });
      return;
    }
    for_each_span(p.n, max_columns, [&](range columns) {
      // The first tiles each fetch one vector of the next strip.
      const index tile = columns.begin / max_columns;
      look_ahead ahead{(4 * strip.a.ld + lanes - 1) * index{sizeof(T)},
                       tile >= max_vectors ? 0 : strip.m + tile * lanes};
      dispatch_range<1, max_vectors>(vectors, [&](auto height) {
        multiply_columns<in_place_prefetching, height>(strip, columns, ahead);
      });
    });
  });
}

QEL_REAL_INSTANCES(multiply_selfpack);

}  // namespace qel::blas
