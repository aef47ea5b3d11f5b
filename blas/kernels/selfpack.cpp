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

/// Where a depth step asks for A ahead of itself.
struct look_ahead {
  /// Bytes past the step's first element of A: the last element of each vector four columns on,
  /// or five lines on along a copy, where the steps follow each other.
  index a;
  /// Elements past the step's column of A, down to the strip below; 0 for none.
  index next_strip;
};

/// The sums of a strip of A, which is not transposed, and `Columns` columns of B from column j.
/// Each depth step asks for the lines of A that a later step loads, and the tiles that fetch the
/// next strip also for a line of it.
template <int Vectors, int Columns, bool FetchesNext, class T, class Mask>
QEL_INLINE auto sum_tile(const gemm_problem<T>& p, index j, look_ahead ahead, Mask last_rows) {
  using V = simd::vec<T>;
  const T *a = p.a.data, *b = p.b.address(0, j);
  const index lda = p.a.ld, b_down = p.b.row_step(), b_across = p.b.column_step();
  tile_sums<T, Vectors, Columns> sums;
  for (index left = p.k; left > 0; --left, a += lda, b += b_down) {
    QEL_UNROLL for (int v = 0; v < Vectors; ++v)
        simd::prefetch(a, ahead.a + v * simd::vector_bytes);
    if constexpr (FetchesNext)
      simd::prefetch<simd::cache::l2>(a, ahead.next_strip * index{sizeof(T)});
    std::array<V, Vectors> column;
    QEL_UNROLL for (int v = 0; v < Vectors - 1; ++v) column[v] = simd::load(a + v * V::lanes);
    column.back() = simd::load(a + (Vectors - 1) * V::lanes, simd::pinned(last_rows));
    sums.add_step(column, b, b_across);
  }
  return sums;
}

template <int Vectors, int Columns, class T, class Mask>
void multiply_tile(const gemm_problem<T>& p, index first_column, look_ahead ahead, Mask last_rows) {
  using V = simd::vec<T>;
  prefetch_tile<Vectors, Columns>(p.c.column(first_column), p.c.ld);
  const auto sums = ahead.next_strip != 0
                        ? sum_tile<Vectors, Columns, true>(p, first_column, ahead, last_rows)
                        : sum_tile<Vectors, Columns, false>(p, first_column, ahead, last_rows);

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
template <int Vectors, class T>
void multiply_columns(const gemm_problem<T>& strip, range columns, look_ahead ahead) {
  const auto last_rows = simd::first<T>(strip.m - (Vectors - 1) * simd::vec<T>::lanes);
  if (all(last_rows) && columns.size() == max_columns)
    return multiply_tile<Vectors, max_columns>(strip, columns.begin, ahead, simd::whole{});
  dispatch_range<1, max_columns>(columns.size(), [&](auto width) {
    multiply_tile<Vectors, width>(strip, columns.begin, ahead, last_rows);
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
    }
    for_each_span(p.n, max_columns, [&](range columns) {
      // The first tiles each fetch one vector of the next strip. A copy does its own fetching.
      const index tile = columns.begin / max_columns;
      const look_ahead ahead{
          copies ? 5 * simd::vector_bytes : (4 * strip.a.ld + lanes - 1) * index{sizeof(T)},
          copies || tile >= max_vectors ? 0 : strip.m + tile * lanes};
      dispatch_range<1, max_vectors>(
          vectors, [&](auto height) { multiply_columns<height>(strip, columns, ahead); });
    });
  });
}

QEL_REAL_INSTANCES(multiply_selfpack);

}  // namespace qel::blas
