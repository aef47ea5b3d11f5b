// The triangular and symmetric operations on the caller's own arrays.
#pragma once

#include "blas/kernels/problem.h"

namespace qel::blas {

enum class symmetry { symmetric, hermitian };
enum class direction { forward, backward };

/// Calls `visit(i)` for 0 <= i < n.
template <class Visit>
QEL_INLINE void for_each_index(index n, direction order, Visit visit) {
  for (index i = 0; i < n; ++i) visit(order == direction::forward ? i : n - 1 - i);
}

/// Cuts `whole` into pieces of `size` from its beginning, and visits them in either order.
template <class Visit>
QEL_INLINE void for_each_span(range whole, index size, direction order, Visit visit) {
  for_each_index(ceil_div(whole.size(), size), order, [&](index i) QEL_LAMBDA {
    visit(range{whole.begin + i * size, min(whole.begin + (i + 1) * size, whole.end)});
  });
}

/// The part of r that lies within `bounds`.
constexpr range clipped(range r, range bounds) {
  return {min(max(r.begin, bounds.begin), bounds.end), min(max(r.end, bounds.begin), bounds.end)};
}

constexpr range shifted(range r, index by) { return {r.begin + by, r.end + by}; }

/// Of m rows, those in the triangle, in a column that meets the diagonal at `diagonal_row`.
constexpr range stored_rows(triangle uplo, index diagonal_row, index m) {
  return clipped(uplo == triangle::upper ? range{0, diagonal_row + 1} : range{diagonal_row, m},
                 {0, m});
}

/// The same for column j of a matrix of order n, without the diagonal.
constexpr range off_diagonal_rows(triangle uplo, index j, index n) {
  return uplo == triangle::upper ? range{0, j} : range{j + 1, n};
}

/// The order of the columns in which their off-diagonal rows have always been visited before.
constexpr direction from_apex(triangle uplo) {
  return uplo == triangle::upper ? direction::forward : direction::backward;
}
constexpr direction towards_apex(triangle uplo) { return from_apex(opposite(uplo)); }

/// The lines of a triangular factor are its rows on the left side and its columns on the right. A
/// `head` line runs from the first depth step to the diagonal, and a `tail` line from there on.
enum class line_shape { head, tail };

constexpr line_shape shape_of(side on, triangle factor) {
  return (on == side::left) == (factor == triangle::lower) ? line_shape::head : line_shape::tail;
}

template <class T>
T without_imag(T z) {
  return from_real<T>(real_part(z));
}

/// r x + y for a real r, fused in each part.
template <class T>
T fma_parts(real_t<T> r, T x, T y) {
  if constexpr (is_complex<T>)
    return {fma(r, x.re, y.re), fma(r, x.im, y.im)};
  else
    return fma(r, x, y);
}

enum class storage { full, packed };

/// B := alpha op(A) B or alpha B op(A), or the same with the inverse of op(A). B is m x n.
template <class T>
struct triangular_problem {
  side on;
  triangle uplo;  ///< Of A as it is stored.
  diagonal diag;
  index m, n;
  T alpha;
  gemm_operand<T> a;
  matrix_view<T> b;
  storage kept = storage::full;

  index order() const { return on == side::left ? m : n; }
  bool unit() const { return diag == diagonal::unit; }
  line_shape shape() const { return shape_of(on, a.transposed() ? opposite(uplo) : uplo); }
  range off_diagonal(index j) const { return off_diagonal_rows(uplo, j, order()); }

  /// Where row 0 of the stored column j is, or would be.
  const T* column(index j) const {
    if (kept == storage::full) return a.data + j * a.ld;
    return a.data + j * (uplo == triangle::upper ? j + 1 : 2 * order() - j - 1) / 2;
  }
  /// An element at its stored place, conjugated if op says so.
  T element(index i, index j) const { return a.conjugate(column(j)[i]); }
};

/// C := alpha A B + beta C or alpha B A + beta C, where C is m x n and `uplo` of A is stored.
template <class T>
struct symmetric_problem {
  symmetry kind;
  side on;
  triangle uplo;
  index m, n;
  T alpha;
  matrix_view<const T> a, b;
  T beta;
  matrix_view<T> c;
};

enum class update_kind { gemmt, rank_k, rank_2k };

/// One triangle of C := alpha A B + beta C, with C n x n and a depth of k. A rank-k update has the
/// same array in both operands. A rank-2k update also adds the product of `swapped()`.
template <class T>
struct update_problem {
  update_kind kind;
  symmetry result;
  triangle uplo;
  index n, k;
  T alpha;
  gemm_operand<T> a, b;
  T beta;
  matrix_view<T> c;

  bool hermitian() const { return is_complex<T> && result == symmetry::hermitian; }
  bool has_product() const { return alpha != T{} && k > 0; }
  bool changes_nothing() const { return n < 1 || (!has_product() && beta == one<T>); }
  range rows(index j) const { return stored_rows(uplo, j, n); }

  update_problem swapped() const {
    update_problem other = *this;
    other.alpha = conj_if(hermitian(), alpha);
    other.a = {b.data, b.ld, a.op};
    other.b = {a.data, a.ld, b.op};
    other.beta = one<T>;
    return other;
  }
};

}  // namespace qel::blas
