// Products and solves with a skyline matrix. A profile that is a row takes a dot product, and one
// that is a column an axpy; both are the core's.
#pragma once

#include "arith/wide_quotient.h"
#include "spblas/core_vectors.h"
#include "spblas/skyline/profile.h"
#include "support/view.h"

namespace qel::spblas {

/// What the profiles of op(T) are.
enum class lines { rows, columns };

constexpr lines lines_of(bool transposed, bool upper) {
  return transposed == upper ? lines::rows : lines::columns;
}

/// The steps of C += alpha M B, for one profile i and one column k.
template <class T, class I>
struct skyline_product {
  skyline<const T, const I> sky;
  matrix_view<const T> b;
  matrix_view<T> c;

  /// The first `length` elements of the profile as row i of M.
  void add_as_row(index i, index k, index length, T alpha) const {
    c(i, k) = add_product(alpha, core_dot<I>(length, &b(sky[i].first, k), sky[i].values), c(i, k));
  }

  /// The same as column i of M, with `factor` for alpha B(i, k).
  void add_as_column(index i, index k, index length, T factor) const {
    core_axpy<I>(length, factor, sky[i].values, &c(sky[i].first, k));
  }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T, class I>
skyline_product(skyline<const T, const I>, matrix_view<const T>, matrix_view<T>)
    -> skyline_product<T, I>;

template <class T, class I>
void multiply_triangular(index rows, index columns, lines form, bool nonunit, T alpha,
                         skyline_product<T, I> product) {
  for (index i = 0; i < rows; ++i)
    for (index k = 0; k < columns; ++k) {
      const index length = product.sky[i].strict + nonunit;
      if (form == lines::rows)
        product.add_as_row(i, k, length, alpha);
      else
        product.add_as_column(i, k, length, mul(alpha, product.b(i, k)));
    }
}

template <class T, class I>
void multiply_skew(index rows, index columns, lines form, T alpha, skyline_product<T, I> product) {
  if (form == lines::columns) alpha = -alpha;
  for (index i = 0; i < rows; ++i)
    for (index k = 0; k < columns && product.sky[i].strict > 0; ++k) {
      product.add_as_row(i, k, product.sky[i].strict, alpha);
      product.add_as_column(i, k, product.sky[i].strict, -mul(alpha, product.b(i, k)));
    }
}

template <class T, class I>
void multiply_symmetric(index rows, index columns, bool nonunit, T alpha,
                        skyline_product<T, I> product) {
  for (index i = 0; i < rows; ++i)
    for (index k = 0; k < columns; ++k) {
      product.add_as_row(i, k, product.sky[i].strict + nonunit, alpha);
      product.add_as_column(i, k, product.sky[i].strict, mul(alpha, product.b(i, k)));
    }
}

template <class T, class I>
void solve_skyline(index rows, lines form, bool nonunit, skyline<const T, const I> sky, T* x) {
  for (index step = 0; step < rows; ++step) {
    const index i = form == lines::rows ? step : rows - 1 - step;
    const profile<const T> line = sky[i];
    T v = x[i];
    if (form == lines::rows) v -= core_dot<I>(line.strict, x + line.first, line.values);
    if (nonunit) v = wide_quotient(v, line.diagonal());
    if (form == lines::columns) core_axpy<I>(line.strict, -v, line.values, x + line.first);
    x[i] = v;
  }
}

}  // namespace qel::spblas
