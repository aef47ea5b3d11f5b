// The product of a general band matrix and a vector.
#pragma once

#include "blas/level2/column_dots.h"

namespace qel::blas::level2 {

/// y += alpha A x. Each y_i takes its terms in the order of the columns, on either road.
template <class T, class In, class Out>
void add_band_plain(index m, index n, band_matrix<T> a, T alpha, In x, Out y) {
  constexpr int widest = !is_unit<Out> ? 1 : is_complex<T> ? 4 : 8;
  rising_groups<widest, 1>({0, min(n, m + a.above)}, [&]<int W>(constant<W>, index j) QEL_LAMBDA {
    const auto factors = generate<W>([&](int k) QEL_LAMBDA { return mul(alpha, x[j + k]); });
    if constexpr (is_unit<Out>)
      add_band_columns<1>(a, j, factors, {0, m}, y);
    else
      add_columns(columns<1>(a, j), factors, a.rows(j, m), y);
  });
}

/// The dot products of columns j and j + 1: the rows that both have, with the top row of the first
/// and the bottom row of the second apart.
template <class T>
QEL_INLINE std::array<T, 2> band_pair_dots(index m, const band_matrix<T>& a, index j, const T* x,
                                           row_walk walk) {
  constexpr accumulation sums = by_type<T>(two_and_one, two_vectors, two_vectors, two_vectors);
  const range left = a.rows(j, m), right = a.rows(j + 1, m);
  std::array<T, 2> dots{};
  if (left.begin < right.begin && !left.empty())
    dots[0] = mul(x[left.begin], conj_if(walk.conjugate, a(left.begin, j)));
  dots = column_dots<sums>(columns<2>(a, j), {right.begin, left.end}, x, walk, dots);
  if (left.end < right.end)
    dots[1] = add_term(x[left.end], a(left.end, j + 1), walk.conjugate, dots[1]);
  return dots;
}

/// The dot product of an uncut column and a strided x, whose terms are first added two by two.
template <class T>
T paired_rows_dot(index count, const T* a, strided<const T> x, bool conjugate) {
  const index pairs = count / 2;
  const strided<const T> a_even{a, 2}, a_odd{a + 1, 2};
  const strided<const T> x_even{x.data, 2 * x.step}, x_odd{x.from(1).data, 2 * x.step};
  const auto add_pair = [&](auto sum, index p, auto lanes) QEL_LAMBDA {
    const auto second = mul(read(x_odd, p, lanes), conj_if(conjugate, read(a_odd, p, lanes)));
    return sum + add_term(read(x_even, p, lanes), read(a_even, p, lanes), conjugate, second);
  };
  T total{};
  if constexpr (is_complex<T>) {
    T even{}, odd{};
    index p = 0;
    for (; p < round_down(pairs, 4); p += 2)
      even = add_pair(even, p, one_element{}), odd = add_pair(odd, p + 1, one_element{});
    for (; p < pairs; ++p) total = add_pair(total, p, one_element{});
    total += even + odd;
  } else {
    partial_sums<T, 2> sum;
    sum.take_blocks(pairs, add_pair);
    sum.take_rest(pairs, add_pair);
    total = fold_crosswise(sum.merge());
  }
  return count % 2 ? add_term(x[count - 1], a[count - 1], conjugate, total) : total;
}

/// y += alpha A^T x, or alpha A^H x. The columns fall into three runs: those that the top of the
/// matrix cuts, the uncut ones, and the rest. No pair of columns straddles two runs.
template <class T, class In, class Out>
void add_band_transposed(index m, index n, band_matrix<T> a, bool conjugate, T alpha, In x, Out y) {
  const index first_uncut = min(n, a.above);
  const range uncut{first_uncut, max(first_uncut, min(m, n) - a.below)};
  const row_walk walk{by_type<T>(column_rest::masked, column_rest::masked,
                                 masked_if(is_unit<In> || conjugate), column_rest::direct),
                      conjugate};
  const auto dots = [&]<int W>(constant<W>, index j) QEL_LAMBDA -> std::array<T, W> {
    if constexpr (W == 2) {
      // Pairs come only over a unit x. The test stands apart, so that no compiler checks the call
      // with a strided one.
      if constexpr (is_unit<In>) return band_pair_dots(m, a, j, x, walk);
    } else {
      const range rows = a.rows(j, m);
      if constexpr (!is_unit<In>)
        if (uncut.contains(j))
          return {paired_rows_dot(rows.size(), &a(rows.begin, j), x.from(rows.begin), conjugate)};
      return column_dots<two_vectors>(columns<1>(a, j), rows, x, walk);
    }
  };
  for (const range run : {range{0, uncut.begin}, uncut, range{uncut.end, n}})
    rising_groups<is_unit<In> ? 2 : 1, 1>(run, [&]<int W>(constant<W> width, index j) QEL_LAMBDA {
      const auto sums = dots(width, j);
      QEL_UNROLL for (int k = 0; k < W; ++k) y[j + k] = add_product(alpha, sums[k], y[j + k]);
    });
}

/// y += alpha op(A) x.
template <class T>
void add_gbmv(operation op, index m, index n, band_matrix<T> a, T alpha, strided<const T> x,
              strided<T> y) {
  const auto product = [&](auto in, auto out) {
    transposes(op) ? add_band_transposed(m, n, a, conjugates(op), alpha, in, out)
                   : add_band_plain(m, n, a, alpha, in, out);
  };
  on_either_road(product, x, y);
}

}  // namespace qel::blas::level2
