// The diagonal-block solves: y_i := inv(op(F_i)) alpha x_i with the stored LU factors of block
// row i, for one right-hand side or for a dense matrix of them.
//
// The core's LU solve takes right-hand sides by columns. A block row of a matrix stored by rows
// holds them as the rows of a b x nrhs array with row stride nrhs, so there the factors are
// applied in place, a row of right-hand sides at a time, with the steps of that solve:
//   interchanges  rows j and ipiv(j) for rising j
//   L             Y(r) -= L(r, j) Y(j) for r > j, rising j
//   U             Y(j) := Y(j) / U(j, j), then Y(r) -= U(r, j) Y(j) for r < j, falling j
#pragma once

#include <utility>

#include "sparse/bsr_solve/triangle.h"

namespace qel::sparse {

/// y[k] := x[k] alpha for k < n.
template <class T>
QEL_INLINE void scale_into(index n, T alpha, const T* x, T* y) {
  const auto alphas = simd::broadcast(alpha);
  sweep_aligned(y, n, [&](index k, auto lanes) QEL_LAMBDA {
    simd::store(y + k, mul(simd::load(x + k, lanes), alphas), lanes);
  });
}

/// The rows of a b x n array with row stride n, each a vector at a time.
template <class T>
struct dense_rows {
  T* values;
  index n;

  T* row(index r) const { return values + r * n; }
  /// row(r) := row(r) - factor row(j).
  void subtract(index r, T factor, index j) const {
    T* target = row(r);
    const T* source = row(j);
    const auto f = simd::broadcast(factor);
    sweep<T>(0, n, [&](index k, auto lanes) QEL_LAMBDA {
      simd::store(target + k,
                  sub_product(f, simd::load(source + k, lanes), simd::load(target + k, lanes)),
                  lanes);
    });
  }
  void divide(index r, T d) const {
    T* target = row(r);
    if constexpr (is_complex<T>) {
      for (index k = 0; k < n; ++k) target[k] = wide_quotient(target[k], d);
    } else {
      const auto divisor = simd::broadcast(d);
      sweep<T>(0, n, [&](index k, auto lanes) QEL_LAMBDA {
        simd::store(target + k, simd::load(target + k, lanes) / divisor, lanes);
      });
    }
  }
};

/// Y := inv(P L U) Y for the b x b factors f (by columns) and a b x n Y stored by rows.
template <class T>
void apply_factors_by_rows(const T* f, const index* pivots, index b, dense_rows<T> y) {
  for (index j = 0; j < b; ++j) {
    const index p = pivots[j] - 1;
    if (p != j)
      for (index k = 0; k < y.n; ++k) std::swap(y.row(j)[k], y.row(p)[k]);
  }
  for (index j = 0; j < b; ++j)
    for (index r = j + 1; r < b; ++r) y.subtract(r, f[j * b + r], j);
  for (index j = b - 1; j >= 0; --j) {
    y.divide(j, f[j * b + j]);
    for (index r = 0; r < j; ++r) y.subtract(r, f[j * b + r], j);
  }
}

template <class T>
void solve_diagonal_block(char trans, index i, index b, T alpha, const T* x, T* y,
                          const qel_sparse_block_lu_record* record) {
  scale_into(b, alpha, x + i * b, y + i * b);
  const auto f = factors_in<T>(record, b);
  lu_solve(trans, b, 1, f.of(i), f.pivots_of(i), y + i * b, b);
}

template <class T>
void solve_diagonal_block_columns(index i, index block_rows, index b, bool by_rows, index nrhs,
                                  T alpha, const T* x, T* y,
                                  const qel_sparse_block_lu_record* record) {
  const auto f = factors_in<T>(record, b);
  if (by_rows && nrhs != 1) {
    const index start = i * b * nrhs;
    scale_into(b * nrhs, alpha, x + start, y + start);
    apply_factors_by_rows(f.of(i), f.pivots_of(i), b, dense_rows<T>{y + start, nrhs});
    return;
  }
  // One right-hand side lies the same way in both layouts.
  const index ld = by_rows ? b : block_rows * b;
  for (index j = 0; j < nrhs; ++j) scale_into(b, alpha, x + i * b + j * ld, y + i * b + j * ld);
  lu_solve('N', b, nrhs, f.of(i), f.pivots_of(i), y + i * b, ld);
}

}  // namespace qel::sparse
