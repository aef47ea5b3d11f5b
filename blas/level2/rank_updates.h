// Updates of rank 1 and 2 of a general, symmetric or Hermitian matrix, column by column.
#pragma once

#include "blas/level2/column_updates.h"

namespace qel::blas::level2 {

/// a(rows) += x(rows) t^T, for a group of columns.
template <class T, std::size_t Width, class Vector>
void add_outer_product(std::array<T*, Width> a, range rows, Vector x, std::array<T, Width> t) {
  sweep<T, Width == 1 ? 2 : 1>(rows.begin, rows.end, [=](index i, auto lanes) QEL_LAMBDA {
    const auto entries = read_rows(a, i, lanes);
    const vec<T> factors = read(x, i, lanes);
    QEL_UNROLL for (std::size_t k = 0; k < Width; ++k)
        write(a[k], i, add_product(factors, simd::broadcast(t[k]), entries[k]), lanes);
  });
}

/// One column of that. For a contiguous complex x it is an axpy, which fuses both products.
template <class T>
void add_to_column(T* column, range rows, strided<const T> x, T t) {
  if (!x.contiguous())
    add_outer_product<T, 1>({column}, rows, x, {t});
  else if (is_complex<T>)
    axpy(rows.size(), t, x.from(rows.begin), {column + rows.begin});
  else
    add_outer_product<T, 1>({column}, rows, x.data, {t});
}

/// A += alpha x y^T, or alpha x y^H. A column whose y_j is zero is left alone.
template <bool Conjugate, class T>
void ger(index m, index n, T alpha, strided<const T> x, strided<const T> y, matrix_view<T> a) {
  for (index j = 0; j < n; ++j) {
    if (y[j] == T{}) continue;
    const T factor = qel::conj_if<Conjugate>(y[j]);
    const T t = Conjugate && !is_single<T> ? mul(alpha, factor) : mul(factor, alpha);
    if (is_complex<T> || t != T{}) add_to_column(a.column(j), {0, m}, x, t);
  }
}

/// Double precision skips no column, and so can take them in groups. It copies a strided x.
template <bool Conjugate>
void ger(index m, index n, double alpha, strided<const double> x, strided<const double> y,
         matrix_view<double> a) {
  const auto update = [&](matrix_view<double> block, index rows, const double* piece) {
    rising_groups<4, 2, 1>({0, n}, [&]<int W>(constant<W>, index j) {
      add_outer_product(columns<W>(block, j), {0, rows}, piece,
                        generate<W>([&](int k) { return alpha * y[j + k]; }));
    });
  };
  if (x.contiguous()) return update(a, m, x.data);
  constexpr index block_rows = 512;
  alignas(simd::vector_bytes) double piece[block_rows];
  for (index i = 0; i < m; i += block_rows) {
    const index rows = min(block_rows, m - i);
    copy<double>(rows, x.from(i), {piece});
    update(a.from(i, 0), rows, piece);
  }
}

/// The rows of column j that take the ordinary update: a Hermitian diagonal has its own.
template <class T>
range updated_rows(const stored_triangle<T>& a, index j) {
  if (is_complex<T>) return a.beside(j);
  return a.upper() ? range{0, j + 1} : range{j, a.n};
}

enum class zero_columns { skipped, updated };

/// A += alpha x x^H, in the columns `slice`.
template <class T>
void rank1_update(stored_triangle<T> a, range slice, real_t<T> alpha, strided<const T> x,
                  zero_columns zeros = zero_columns::skipped) {
  for (index j = slice.begin; j < slice.end; ++j) {
    if constexpr (is_complex<T>) a(j, j).im = 0;
    if (x[j] == T{} && zeros == zero_columns::skipped) continue;
    const T t = alpha * conj(x[j]);
    add_to_column(a.column(j), updated_rows(a, j), x, t);
    if constexpr (is_complex<T>) a(j, j).re += mul(x[j], t).re;
  }
}

/// A += alpha x y^H + conj(alpha) y x^H, in pieces of columns.
template <class T, class Vector>
struct rank2_columns {
  enum first_term { x_first, y_first };

  stored_triangle<T> a;
  T alpha;
  Vector x, y;

  bool active(index j) const { return x[j] != T{} || y[j] != T{}; }
  T x_factor(index j) const { return mul(alpha, conj(y[j])); }
  T y_factor(index j) const { return conj(mul(x[j], alpha)); }

  /// The given rows of `Width` columns from j.
  template <int Width>
  void update(index j, range rows, first_term first) const {
    auto s = generate<Width>([&](int k) { return x_factor(j + k); });
    auto t = generate<Width>([&](int k) { return y_factor(j + k); });
    Vector u = x, v = y;
    if (first == y_first) std::swap(u, v), std::swap(s, t);
    sweep<T>(
        rows.begin, rows.end, [=, group = columns<Width>(a, j)](index i, auto lanes) QEL_LAMBDA {
          const auto entries = read_rows(group, i, lanes);
          const std::array factors{read(u, i, lanes), read(v, i, lanes)};
          constexpr update_order order{is_complex<T> && !is_unit<Vector> ? update_order::sum_first
                                                                         : update_order::chain};
          QEL_UNROLL for (int k = 0; k < Width; ++k) write(
              group[k], i, add_terms<order>(entries[k], factors, std::array{s[k], t[k]}), lanes);
        });
  }

  void single(index j) const {
    if constexpr (is_complex<T>) a(j, j).im = 0;
    if (!active(j)) return;
    update<1>(j, updated_rows(a, j), is_unit<Vector> ? x_first : y_first);
    if constexpr (is_complex<T>)
      a(j, j).re = (a(j, j).re + mul(x[j], x_factor(j)).re) + mul(y[j], y_factor(j)).re;
  }

  /// Two real columns share a pass over the rows of the shorter.
  void pair(index j) const {
    if (!active(j) || !active(j + 1)) return single(j), single(j + 1);
    const index shorter = a.upper() ? j : j + 1, longer = a.upper() ? j + 1 : j;
    update<2>(j, updated_rows(a, shorter), y_first);
    update<1>(longer, {longer, longer + 1}, x_first);
  }

  /// The real column that the pairs leave over. In a lower triangle, the two equal terms of its
  /// diagonal element are added as one.
  void unpaired(index j) const {
    if (a.upper() || !active(j)) return single(j);
    a(j, j) = fma(x_factor(j), 2 * x[j], a(j, j));
    update<1>(j, a.beside(j), x_first);
  }
};

/// Only real matrices in full storage take their columns in pairs, and only on the unit road.
template <class T>
void rank2_update(stored_triangle<T> a, range slice, T alpha, strided<const T> x,
                  strided<const T> y) {
  const auto update = [&]<class Vector>(Vector u, Vector v) {
    const rank2_columns<T, Vector> columns{a, alpha, u, v};
    if constexpr (!is_complex<T> && is_unit<Vector>)
      if (a.growth == 0)
        return rising_groups<2, 1>(
            slice, [&](int width, index j) { width == 2 ? columns.pair(j) : columns.unpaired(j); });
    for (index j = slice.begin; j < slice.end; ++j) columns.single(j);
  };
  on_either_road(update, x, y);
}

}  // namespace qel::blas::level2
