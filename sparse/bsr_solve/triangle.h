// One block row of a BSR triangular solve: the blocks of the solved triangle, then the diagonal
// block, by substitution, by its stored LU factors, or, where none is stored, by 1 or 0.
#pragma once

#include "arith/wide_quotient.h"
#include "qel/sparse/bsr_solve.h"
#include "sparse/bsr_solve/block_update.h"
#include "sparse/bsr_solve/lu.h"

namespace qel::sparse {

/// The block rows' LU factors as the kernels read them.
template <class T>
struct block_factors {
  const T* factors;
  const index* pivots;
  index size;

  const T* of(index i) const { return factors + i * size * size; }
  const index* pivots_of(index i) const { return pivots + i * size; }
};

template <class T>
block_factors<T> factors_in(const qel_sparse_block_lu_record* record, index size) {
  return {static_cast<const T*>(record->factors), record->pivots, size};
}

/// y / 1 or y / 0, part by part: a zero divisor makes each non-zero part an infinity of its sign,
/// and a zero or NaN part NaN. c divides by 1 + 0i as a complex number, so that an infinite part
/// makes the other NaN.
template <class T>
void divide_by_missing_diagonal(T* y, index b, bool unit) {
  if constexpr (is_complex<T> && is_single<T>) {
    if (unit) {
      for (index r = 0; r < b; ++r) y[r] = wide_quotient(y[r], one<T>);
      return;
    }
  }
  if (unit) return;
  using R = real_t<T>;
  R* parts = reinterpret_cast<R*>(y);
  const auto zero = simd::vec<R>{};
  sweep_aligned(parts, b * (is_complex<T> ? 2 : 1), [&](index k, auto lanes) QEL_LAMBDA {
    simd::store(parts + k, simd::load(parts + k, lanes) / zero, lanes);
  });
}

template <class T>
QEL_INLINE T substitution_quotient(T t, T d) {
  if constexpr (is_complex<T>)
    return wide_quotient(t, d);
  else
    return t / d;
}

/// y := inv(D) y by substitution in the triangle of D, each row's terms subtracted in rising
/// column order. With a unit diagonal D(r, r) is not read.
template <triangle Part, class T, layout Order>
void substitute(square_block<T, Order> d, T* y, bool unit) {
  const index b = d.size;
  const bool lower = Part == triangle::lower;
  for (index step = 0; step < b; ++step) {
    const index r = lower ? step : b - 1 - step;
    const index begin = lower ? 0 : r + 1, end = lower ? r : b;
    T t = y[r];
    for (index m = begin; m < end; ++m) t = sub_product(y[m], d(r, m), t);
    y[r] = unit ? t : substitution_quotient(t, d(r, r));
  }
}

/// The LU solve's letter: the factors describe the diagonal block's values as they lie, read by
/// columns, unless `transposed`.
inline char factored_letter(layout order, bool transposed) {
  return (order == layout::row_major) != transposed ? 'T' : 'N';
}

enum class matrix_kind { triangular, block_factored };

inline matrix_kind kind_of(std::int32_t matrix_type) {
  return matrix_type == QEL_SPARSE_BLOCK_TRIANGULAR || matrix_type == QEL_SPARSE_BLOCK_DIAGONAL
             ? matrix_kind::block_factored
             : matrix_kind::triangular;
}

struct block_row_solve {
  bool unit;
  matrix_kind kind;
  bool factors_transposed;
};

/// Solves block row i. `pointers` holds the block rows' first positions for the lower triangle and
/// their ends for the upper one.
template <triangle Part, class T, class I, layout Order>
void solve_block_row(block_row_solve how, index i, bsr_view<T, I, Order> a, T alpha,
                     const I* pointers, const I* diagonals, const T* x, T* y,
                     const qel_sparse_block_lu_record* record) {
  const index b = a.size;
  const index at = index{diagonals[i]} - a.origin;
  const bool stored = a.column(at) == i;
  const bool lower = Part == triangle::lower;
  const index begin = lower ? index{pointers[i]} - a.origin : at + stored;
  const index end = lower ? at : index{pointers[i]} - a.origin;
  subtract_blocks<true>(a, i, alpha, x, y, [&](auto visit) QEL_LAMBDA {
    for (index k = begin; k < end; ++k) visit(k);
  });
  T* yi = a.segment(y, i);
  if (!stored) {
    divide_by_missing_diagonal(yi, b, how.unit);
  } else if (how.kind == matrix_kind::block_factored) {
    if (how.unit) return;
    const auto f = factors_in<T>(record, b);
    lu_solve(factored_letter(Order, how.factors_transposed), b, 1, f.of(i), f.pivots_of(i), yi, b);
  } else {
    substitute<Part>(a.at(at), yi, how.unit);
  }
}

}  // namespace qel::sparse
