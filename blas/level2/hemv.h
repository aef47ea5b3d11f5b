// y += alpha A x for a Hermitian matrix in any storage, and for a real symmetric one in packed or
// band storage.
//
// Column j gives t_j = alpha x_j times its elements to the y of their rows, and alpha times its dot
// product with x to y_j. One pass over a group of columns does both.
#pragma once

#include "blas/level2/column_dots.h"

namespace qel::blas::level2 {

struct hermitian_order {
  int width;                  ///< Of a group. The columns left over are taken alone.
  accumulation group, alone;  ///< The dot products of a group, and of one column.
  update_order update{};
  bool alpha_leads = false;  ///< In the complex product t_j.
};

/// sum + d t for a diagonal element d, of which only the real part is read.
template <class T>
QEL_INLINE T add_diagonal_term(const T& d, T t, T sum) {
  if constexpr (is_complex<T>)
    return {fma(d.re, t.re, sum.re), fma(d.re, t.im, sum.im)};
  else
    return fma(d, t, sum);
}

template <hermitian_order Order, int W, class T, class In, class Out>
QEL_INLINE void add_hermitian_group(const stored_triangle<const T>& a, index j, T alpha, In x,
                                    Out y) {
  const auto group = columns<W>(a, j);
  const auto t = generate<W>([&](int k) QEL_LAMBDA {
    return Order.alpha_leads ? mul(alpha, x[j + k]) : mul(x[j + k], alpha);
  });

  std::array<T, W> dots{};
  QEL_UNROLL for (int r = 0; r < W; ++r) {
    const index i = j + r;
    const bool diagonal_last = is_complex<T> && (!a.upper() || (r == 0 && is_unit<In>));
    T sum = diagonal_last ? y[i] : add_diagonal_term(group[r][i], t[r], y[i]);
    QEL_UNROLL for (int c = 0; c < W; ++c) {
      if (a.upper() ? c <= r : c >= r) continue;
      sum = add_product(group[c][i], t[c], sum);
      dots[c] = add_term(x[i], group[c][i], true, dots[c]);
    }
    y[i] = diagonal_last ? add_diagonal_term(group[r][i], t[r], sum) : sum;
  }

  dots = column_dots < W == 1 ? Order.alone
                              : Order.group > (group, a.beside(j, W), x, {usual_rest<T>, true},
                                               dots, updating<Order.update>(t, y));
  QEL_UNROLL for (int k = 0; k < W; ++k) y[j + k] = add_product(alpha, dots[k], y[j + k]);
}

template <hermitian_order Order, class T, class In, class Out>
void add_hermitian_columns(stored_triangle<const T> a, range some, T alpha, In x, Out y) {
  rising_groups<Order.width, 1>(some, [&]<int W>(constant<W>, index j) QEL_LAMBDA {
    add_hermitian_group<Order, W>(a, j, alpha, x, y);
  });
}

// Complex matrices.

enum class storage { full, packed, band };

template <class T>
constexpr hermitian_order complex_order(storage form, bool unit) {
  const accumulation usual = unit ? two_vectors : no_vector;
  if (form == storage::band) return {1, usual, usual, {.factor_leads = !unit}, true};
  if (form == storage::packed)
    return {4, usual, usual, is_single<T> ? first_to_last : update_order{.members = {1, 0, 2, 3}}};
  if (unit || is_single<T>) return {4, one_vector, usual};
  return {4, no_vector, no_vector, last_to_first};
}

template <storage Form, class R>
void add_hemv(stored_triangle<const complex<R>> a, complex<R> alpha, strided<const complex<R>> x,
              strided<complex<R>> y) {
  const auto product = [&]<class In>(In in, auto out) {
    add_hermitian_columns<complex_order<R>(Form, is_unit<In>)>(a, {0, a.n}, alpha, in, out);
  };
  on_either_road(product, x, y);
}

// Real matrices.

/// The strided road: one column at a time, whose rows go to two running sums in turn.
template <class T>
void add_symmetric_strided(const stored_triangle<const T>& a, T alpha, strided<const T> x,
                           strided<T> y) {
  for (index j = 0; j < a.n; ++j) {
    const T* const column = a.column(j);
    const T t = alpha * x[j];
    const auto take = [&](index i, T sum) {
      y[i] = fma(column[i], t, y[i]);
      return fma(column[i], x[i], sum);
    };
    if (!a.upper()) y[j] = fma(column[j], t, y[j]);
    auto [i, end] = a.beside(j);
    T even = 0, odd = 0;
    for (; i + 2 <= end; i += 2) even = take(i, even), odd = take(i + 1, odd);
    const T dot = i < end ? take(i, even + odd) : even + odd;
    y[j] = fma(dot, alpha, a.upper() ? fma(column[j], t, y[j]) : y[j]);
  }
}

/// Columns j and j + 1 of a band. The element that links them joins both dot products, and so does
/// the one row that only the outer column has, unless the top of the matrix cuts it off.
template <class T>
QEL_INLINE void add_band_pair(const stored_triangle<const T>& a, index j, T alpha, const T* x,
                              T* y) {
  const auto pair = columns<2>(a, j);
  const std::array t{alpha * x[j], alpha * x[j + 1]};
  std::array<T, 2> dots{};
  if (a.bandwidth > 0) {
    const T link = a.upper() ? pair[1][j] : pair[0][j + 1];
    const auto take_lone_row = [&](int k, index i) QEL_LAMBDA {
      y[i] = fma(pair[k][i], t[k], y[i]);
      dots[k] = fma(pair[k][i], x[i], dots[k]);
    };
    dots = {x[j + 1] * link, x[j] * link};
    if (!a.upper())
      take_lone_row(1, j + 1 + a.bandwidth);
    else if (j >= a.bandwidth)
      take_lone_row(0, j - a.bandwidth);
    else
      dots[1] = 0, y[j + 1] = fma(link, t[0], y[j + 1]);
  }
  const range shared = a.upper() ? range{a.beside(j + 1).begin, j} : range{j + 2, a.beside(j).end};
  dots = column_dots < is_single<T> ? one_vector
                                    : two_vectors > (pair, shared, x, {}, dots, updating(t, y));
  for (const int k : {0, 1}) y[j + k] = fma(dots[k], alpha, fma(pair[k][j + k], t[k], y[j + k]));
}

template <storage Form, std::floating_point T>
void add_hemv(stored_triangle<const T> a, T alpha, strided<const T> x, strided<T> y) {
  if (!x.contiguous() || !y.contiguous()) return add_symmetric_strided(a, alpha, x, y);
  if constexpr (Form == storage::packed) {
    constexpr hermitian_order upper{2, one_vector, two_vectors};
    constexpr hermitian_order lower{2, one_vector, two_vectors, last_to_first};
    a.upper() ? add_hermitian_columns<upper>(a, {0, a.n}, alpha, x.data, y.data)
              : add_hermitian_columns<lower>(a, {0, a.n}, alpha, x.data, y.data);
  } else {
    // The cut columns and the uncut ones are paired apart; those that the bottom cuts, not at all.
    constexpr hermitian_order alone{1, two_vectors, two_vectors};
    const index border = a.upper() ? a.bandwidth : a.n - a.bandwidth;
    for (range run : {range{0, border}, range{border, a.n}}) {
      if (a.upper() || run.end == border)
        for (; run.size() >= 2; run.begin += 2) add_band_pair(a, run.begin, alpha, x.data, y.data);
      add_hermitian_columns<alone>(a, run, alpha, x.data, y.data);
    }
  }
}

}  // namespace qel::blas::level2
