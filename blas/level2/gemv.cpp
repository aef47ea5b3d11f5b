#include "blas/level2/gemv.h"

#include "blas/level2/column_dots.h"

namespace qel::blas::level2 {
namespace {

/// Whether the kernels work on the caller's vectors or on copies. Complex double rounds differently
/// on the two roads.
enum class road { direct, staged };

/// Each y_i takes its terms in the order of the columns, so the width of a group changes no bit.
template <class T>
void add_plain(const general_matrix<T>& matrix, T alpha, const T* x, T* y) {
  rising_groups<is_complex<T> ? 4 : 8, 4, 2, 1>({0, matrix.n}, [&]<int W>(constant<W>, index j) {
    const auto factors = generate<W>([&](int k) { return mul(x[j + k], alpha); });
    add_columns(columns<W>(matrix.a, j), factors, {0, matrix.m}, y);
  });
}

template <std::floating_point T>
void add_transposed(const general_matrix<T>& matrix, T alpha, const T* x, T* y, road) {
  rising_groups<8, 4, 2, 1>({0, matrix.n}, [&]<int W>(constant<W>, index j) {
    std::array<T, W> unused{};
    auto sums = lane_sums<one_vector>(columns<W>(matrix.a, j), {0, matrix.m}, x, {}, unused);
    if constexpr (W == lanes_of<T>) {
      // A square of sums needs no fold: transposed, its rows join y one after the other.
      simd::transpose(sums);
      vec<T> result = simd::load(y + j);
      QEL_UNROLL for (const vec<T>& lane : sums) result = fma(lane, vec<T>(alpha), result);
      simd::store(y + j, result);
    } else {
      QEL_UNROLL for (int k = 0; k < W; ++k) y[j + k] =
          fma(fold_crosswise(sums[k]), alpha, y[j + k]);
    }
  });
}

template <class T>
void add_transposed(const general_matrix<T>& matrix, T alpha, const T* x, T* y, road taken) {
  constexpr accumulation long_blocks{.first = 2, .block = 4};
  const row_walk walk{usual_rest<T>, conjugates(matrix.op)};
  const bool staged = !is_single<T> && taken == road::staged;
  rising_groups<4, 2, 1>({0, matrix.n}, [&]<int W>(constant<W>, index j) {
    const auto group = columns<W>(matrix.a, j);
    const auto sums = W == 1 && staged ? column_dots<long_blocks>(group, {0, matrix.m}, x, walk)
                                       : column_dots<two_vectors>(group, {0, matrix.m}, x, walk);
    for (int k = 0; k < W; ++k) y[j + k] += staged ? mul(sums[k], alpha) : mul(alpha, sums[k]);
  });
}

/// Strided vectors reach the kernels as contiguous copies, a block at a time.
template <class T>
void add_staged(const general_matrix<T>& matrix, T alpha, strided<const T> x, strided<T> y) {
  constexpr index block_rows = 1000, block_columns = 128;
  alignas(simd::vector_bytes) T per_row[block_rows], per_column[block_columns];
  const bool transposed = transposes(matrix.op);
  for (index j = 0; j < matrix.n; j += block_columns) {
    const index n = min(block_columns, matrix.n - j);
    copy<T>(n, transposed ? y.from(j) : x.from(j), {per_column});
    for (index i = 0; i < matrix.m; i += block_rows) {
      const index m = min(block_rows, matrix.m - i);
      const general_matrix<T> block{matrix.op, m, n, matrix.a.from(i, j)};
      copy<T>(m, transposed ? x.from(i) : y.from(i), {per_row});
      if (transposed) {
        add_transposed(block, alpha, per_row, per_column, road::staged);
      } else {
        add_plain(block, alpha, per_column, per_row);
        copy<T>(m, {per_row}, y.from(i));
      }
    }
    if (transposed) copy<T>(n, {per_column}, y.from(j));
  }
}

}  // namespace

template <class T>
void add_gemv(const general_matrix<T>& matrix, T alpha, strided<const T> x, strided<T> y) {
  if (matrix.m <= 0 || matrix.n <= 0) return;
  if (!x.contiguous() || !y.contiguous())
    add_staged(matrix, alpha, x, y);
  else if (transposes(matrix.op))
    add_transposed(matrix, alpha, x.data, y.data, road::direct);
  else
    add_plain(matrix, alpha, x.data, y.data);
}

#define QEL_INSTANCE(T) \
  template void add_gemv(const general_matrix<T>&, T, strided<const T>, strided<T>);
QEL_INSTANCE(float)
QEL_INSTANCE(double)
QEL_INSTANCE(cfloat)
QEL_INSTANCE(cdouble)

}  // namespace qel::blas::level2
