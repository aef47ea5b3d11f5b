// y1 += alpha A x1 and y2 += alpha A^H x2, in one sweep over A.
#pragma once

#include "blas/level1/dot.h"
#include "blas/level2/column_dots.h"

namespace qel::blas::level2 {

/// Real data with unit increments. A column's sum has only half the lanes of a vector: the two
/// halves of each vector of rows join the lower half of the sum in turn.
template <int W, class T>
std::array<T, W> update_and_half_dots(std::array<const T*, W> a, std::array<T, W> t, index m,
                                      const T* x, T* y) {
  constexpr int half = lanes_of<T> / 2;
  std::array<vec<T>, W> sums{};
  sweep<T>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
    const auto entries = read_rows(a, i, lanes);
    const vec<T> factors = read(x, i, lanes);
    QEL_UNROLL for (int k = 0; k < W; ++k) sums[k] =
        fma(partner<half>(factors), partner<half>(entries[k]), fma(factors, entries[k], sums[k]));
    updating(t, y)(i, lanes, entries);
  });
  return generate<W>([&](int k) QEL_LAMBDA {
    if (!is_single<T>) return fold<1, 2>(sums[k]);
    return W == 1 ? fold<1, 2, 4>(sums[k]) : fold<1, 4, 2>(sums[k]);
  });
}

/// Both products from one load of each element.
template <class T, class In, class Out>
void add_gem2v_fused(index m, index n, T alpha, matrix_view<const T> a, In x1, In x2, Out y1,
                     Out y2) {
  const auto group = [&]<int W>(constant<W>, index j) {
    const auto t = generate<W>([&](int k) { return mul(alpha, x1[j + k]); });
    std::array<T, W> dots;
    if constexpr (is_complex<T>) {
      constexpr accumulation sums = !is_unit<In> ? no_vector : W == 4 ? one_vector : two_vectors;
      constexpr update_order order = is_unit<In> ? first_to_last : last_to_first;
      dots = column_dots<sums>(columns<W>(a, j), {0, m}, x2, {.conjugate = true}, {},
                               updating<order>(t, y1));
    } else {
      dots = update_and_half_dots<W>(columns<W>(a, j), t, m, x2, y1);
    }
    for (int k = 0; k < W; ++k) y2[j + k] = add_product(alpha, dots[k], y2[j + k]);
  };
  rising_groups<is_unit<In> ? 4 : 2, is_complex<T> ? 2 : 1, 1>({0, n}, group);
}

template <class T>
void add_gem2v(index m, index n, T alpha, matrix_view<const T> a, strided<const T> x1,
               strided<const T> x2, strided<T> y1, strided<T> y2) {
  constexpr index complex_fused_below = 200;
  const auto fused = [&](auto... vectors) { add_gem2v_fused(m, n, alpha, a, vectors...); };
  if constexpr (!is_complex<T>) {
    if (x1.contiguous() && x2.contiguous() && y1.contiguous() && y2.contiguous())
      return fused(x1.data, x2.data, y1.data, y2.data);
  } else if constexpr (is_single<T>) {
    if (n < complex_fused_below) return on_either_road(fused, x1, x2, y1, y2);
  }
  // The dot product finds in the cache the column that the update has just read.
  for (index j = 0; j < n; ++j) {
    const strided<const T> column{a.column(j)};
    axpy(m, mul(alpha, x1[j]), column, y1);
    y2[j] = mul_add(alpha, dot<true>(m, column, x2), y2[j]);
  }
}

}  // namespace qel::blas::level2
