#include "blas/kernels/selfpack.h"

#include "blas/kernels/instances.h"
#include "blas/kernels/pack.h"
#include "blas/kernels/tile.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

constexpr int max_vectors = 3, max_columns = 8;
/// Up to this many columns, misaligned loads cost less than a copy.
constexpr index columns_in_place = 24;

/// A strip of A times `Columns` columns of B from column j0. `p.a` is not transposed. `ahead` is
/// a line of the next strip, whose columns are fetched one with each depth step.
template <class T, int Vectors, int Columns>
void multiply_tile(const gemm_problem<T>& p, index j0, strided<const T> ahead) {
  using V = simd::vec<T>;
  constexpr int last = Vectors - 1;
  const auto last_rows = simd::first<T>(p.m - last * V::lanes);
  const auto load = [&](const T* column, int v) QEL_LAMBDA {
    return v == last ? simd::load(column + v * V::lanes, last_rows)
                     : simd::load(column + v * V::lanes);
  };
  const matrix_view<T> c = p.c.from(0, j0);
  const T *a = p.a.data, *b = p.b.address(0, j0);
  const index b_down = p.b.row_step(), b_across = p.b.column_step();

  prefetch_tile<Vectors, Columns>(c.data, c.ld);
  tile_sums<T, Vectors, Columns> sums;
  for (index step = 0; step < p.k; ++step) {
    simd::prefetch<simd::cache::l2>(ahead.data, step * ahead.step * index{sizeof(T)});
    std::array<V, Vectors> column;
    QEL_UNROLL for (int v = 0; v < Vectors; ++v) column[v] = load(a + step * p.a.ld, v);
    sums.add_step(column, b + step * b_down, b_across);
  }

  const V alpha(p.alpha), beta(p.beta);
  const bool reads_c = p.beta != 0;
  QEL_UNROLL for (int j = 0; j < Columns; ++j) {
    QEL_UNROLL for (int v = 0; v < Vectors; ++v) {
      V value = alpha * sums(v, j);
      if (reads_c) value = fma(load(c.column(j), v), beta, value);
      if (v == last)
        simd::store(&c(v * V::lanes, j), value, last_rows);
      else
        simd::store(&c(v * V::lanes, j), value);
    }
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

  for_each_span(p.m, max_vectors * lanes, [&](range rows) {
    gemm_problem<T> strip = p.rows(rows);
    const index vectors = ceil_div(strip.m, lanes);
    if (copies) {
      copy_scaled<T>(strip.m, p.k, 1, strip.a, {copy, vectors * lanes});
      strip.a = {copy, vectors * lanes};
    }
    for_each_span(p.n, max_columns, [&](range columns) {
      // The first tiles each fetch one vector of the next strip. A copy does its own fetching.
      const index row = rows.end + columns.begin / max_columns * lanes;
      const bool fetches = !copies && row < min(p.m, rows.end + max_vectors * lanes);
      const strided<const T> ahead{p.a.data + (fetches ? row : 0), fetches ? p.a.ld : 0};
      dispatch_range<1, max_vectors>(vectors, [&](auto height) {
        dispatch_range<1, max_columns>(columns.size(), [&](auto width) {
          multiply_tile<T, height, width>(strip, columns.begin, ahead);
        });
      });
    });
  });
}

QEL_REAL_INSTANCES(multiply_selfpack);

}  // namespace qel::blas
