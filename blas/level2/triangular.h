// What the triangular products and solves share.
#pragma once

#include "arith/quotient.h"
#include "blas/level1/dot.h"
#include "blas/level2/column_dots.h"
#include "simd/x87.h"

namespace qel::blas::level2 {

/// x / d. A complex quotient is formed in a format in which |d|^2 cannot overflow or underflow.
template <class T>
QEL_INLINE T quotient(T x, T d) {
  if constexpr (!is_complex<T>) {
    return x / d;
  } else if constexpr (is_single<T>) {
    return widened_divide(x, d);
  } else {
    const simd::extended re = d.re, im = d.im, norm = re * re + im * im;
    return {double((x.re * re + x.im * im) / norm), double((x.im * re - x.re * im) / norm)};
  }
}

/// A triangular matrix, and what is to be done to it.
template <class T>
struct triangular : stored_triangle<const T> {
  operation op;
  diagonal diag;

  bool conjugated() const { return is_complex<T> && conjugates(op); }
  T entry(index i, index j) const { return conj_if(conjugated(), (*this)(i, j)); }

  // A unit diagonal is not read.
  T times_diagonal(index j, T x) const {
    if (diag == diagonal::unit) return x;
    return transposes(op) ? mul(entry(j, j), x) : mul(x, entry(j, j));
  }
  QEL_INLINE T over_diagonal(index j, T x) const {
    return diag == diagonal::unit ? x : quotient(x, entry(j, j));
  }

  /// Of full storage: the diagonal block at `indices`, and the rectangle whose corner is (i, j).
  triangular block(range indices) const {
    const T* const corner = &(*this)(indices.begin, indices.begin);
    return {this->full(this->uplo, indices.size(), corner, this->ld), op, diag};
  }
  matrix_view<const T> rectangle(index i, index j) const { return {this->column(j) + i, this->ld}; }

  /// Of band storage.
  band_matrix<T> as_band() const {
    const index k = this->bandwidth;
    return {rectangle(0, 0), this->upper() ? 0 : k, this->upper() ? k : 0};
  }
};

// A complex band hands each column to level 1.

/// x(rows beside j) += t times column j.
template <class T>
void add_band_column(const triangular<T>& a, index j, T t, strided<T> x) {
  const range rows = a.beside(j);
  if (!rows.empty()) add_multiple(rows.size(), t, {&a(rows.begin, j)}, x.from(rows.begin));
}

/// The dot product of op(column j) and x, over the rows beside j.
template <class T>
T band_column_dot(const triangular<T>& a, index j, strided<T> x) {
  const range rows = a.beside(j);
  const strided<const T> column{a.column(j) + rows.begin}, piece = x.from(rows.begin);
  return a.conjugated() ? dot<true>(rows.size(), column, piece) : dot(rows.size(), column, piece);
}

}  // namespace qel::blas::level2
