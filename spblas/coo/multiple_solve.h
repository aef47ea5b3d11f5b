// Triangular and diagonal solves with the columns *first to *last of a dense matrix, which the
// threads of one solve share out. Each call builds its own index, then solves its columns: in
// blocks of columns, one per lane, where the member says so, and one by one otherwise.
#pragma once

#include "spblas/coo/single_solve.h"

namespace qel::spblas {

/// Element (i, j) of Y at data[i * row_step + j * column_step], columns from 0.
template <class T>
struct dense_columns {
  T* data;
  index row_step, column_step;

  strided_column<T> column(index j) const { return {data + j * column_step, row_step}; }
};

/// A block of columns, one per lane: real, or complex split into real and imaginary parts.
template <class T>
using lane_block = std::conditional_t<is_complex<T>, complex<simd::vec<real_t<T>>>, simd::vec<T>>;

template <class T>
struct block_access {
  using R = real_t<T>;
  using V = simd::vec<R>;
  simd::mask<R> lanes;
  index step;  ///< Between the lanes, in elements.

  lane_block<T> load(const T* p) const {
    if constexpr (is_complex<T>)
      return {load_strided(&p->re, 2 * step, lanes), load_strided(&p->im, 2 * step, lanes)};
    else
      return simd::load_strided(p, step, lanes);
  }
  void store(T* p, lane_block<T> x) const {
    if constexpr (is_complex<T>) {
      store_strided(&p->re, 2 * step, x.re, lanes);
      store_strided(&p->im, 2 * step, x.im, lanes);
    } else {
      simd::store_strided(p, step, x, lanes);
    }
  }
  static lane_block<T> broadcast(T x) {
    if constexpr (is_complex<T>)
      return {V(x.re), V(x.im)};
    else
      return simd::broadcast(x);
  }
};

/// x / d on every lane: x times the estimate of 1 / d (refined in double precision), divided truly
/// where the estimate is lost, for real values; the scaled quotient for complex ones, in which an
/// operand with an infinite part counts as infinite whatever its other part.
template <class T>
QEL_INLINE lane_block<T> lane_quotient(lane_block<T> x, lane_block<T> d) {
  if constexpr (is_complex<T>)
    return scaled_complex_divide<infinite_operands::with_any_part>(x, d);
  else
    return x / reciprocal_divisor<lane_block<T>, refinement::in_double>(d);
}

/// Columns solved one at a time divide real rows through the mantissas.
constexpr real_quotient lone_column_quotient = real_quotient::by_mantissas;

template <member M, class T, class I>
struct coo_multiple_solve : coo_triangle_solve<M, T, I, lone_column_quotient> {
  using coo_triangle_solve<M, T, I, lone_column_quotient>::a;

  /// `count` columns from j, each row's sum a single chain in bucket order.
  void block(const coo_tri_index_arrays<I>& index_of, dense_columns<T> y, index j,
             index count) const {
    const block_access<T> access{simd::up_to<real_t<T>>(count), y.column_step};
    T* first = y.data + j * y.column_step;
    this->each_bucket(index_of, [&](index i, const I* bucket, index n, index step) {
      lane_block<T> sum{};
      for (index t = 0; t < n; ++t) {
        const index p = bucket[t * step] - 1;
        const lane_block<T> x = access.load(first + (a.columns[p] - M.base) * y.row_step);
        sum = add_term(sum, access.broadcast(direct_value<M>(a.values[p])), x);
      }
      T* row = first + i * y.row_step;
      const lane_block<T> rest = access.load(row) - sum;
      if constexpr (M.unit()) {
        access.store(row, rest);
      } else {
        const lane_block<T> d = access.broadcast(this->divisor_at(index_of.tri_diag_pos[i]));
        access.store(row, lane_quotient<T>(rest, d));
      }
    });
  }

  void run(range columns, dense_columns<T> y) const {
    // With no rows the arrays are still asked for, empty, and the empty index built.
    constexpr multiple_solve_policy policy = multiple_solve_policy_of<T, I>(M);
    const auto solve = [&](const coo_tri_index_arrays<I>& index_of) {
      // A block of columns goes one vector of real parts at a time.
      constexpr index lanes = simd::vec<real_t<T>>::lanes;
      index j = columns.begin;
      // With ldy = 0 every column is the same vector, solved once for each of them.
      if (policy.block > 0 && y.column_step != 0) {
        for (; j + policy.block <= columns.end; j += policy.block)
          for (index k = 0; k < policy.block; k += lanes)
            block(index_of, y, j + k, std::min<index>(lanes, policy.block - k));
        // A block of one column still divides on lanes, so it keeps a block's quotient.
        if constexpr (policy.masked_rest_block)
          for (; j < columns.end; j += lanes)
            block(index_of, y, j, std::min(lanes, columns.end - j));
      }
      for (; j < columns.end; ++j) this->template indexed<policy.shape>(index_of, y.column(j));
    };
    this->with_index(solve, [&] {
      constexpr scan_policy scan = scan_policy_of<T, I>(M, true);
      for (index j = columns.begin; j < columns.end; ++j)
        this->template scanning<scan>(y.column(j));
    });
  }
};

/// The diagonal solve of the columns `columns`: for every diagonal entry in storage order, its row
/// of each column divided by it. Where the member divides on lanes, a row's columns go in whole
/// blocks and then in masked groups, or one at a time with the quotient of a lone column;
/// otherwise every column goes alone. Each element meets the same divisors in the same order.
template <member M, class T, class I>
void coo_diagonal_columns(coo_entries<T, I> a, index nnz, range columns, dense_columns<T> y) {
  constexpr multiple_solve_policy policy = diagonal_solve_policy_of<T, I>(M);
  if constexpr (policy.block == 0) {
    for (index j = columns.begin; j < columns.end; ++j) {
      const strided_column<T> x = y.column(j);
      for (index p = 0; p < nnz; ++p)
        if (a.rows[p] == a.columns[p]) {
          T& e = x[a.rows[p] - M.base];
          e = row_quotient<lone_column_quotient>(e, direct_value<M>(a.values[p]));
        }
    }
  } else {
    constexpr index lanes = simd::vec<real_t<T>>::lanes;
    for (index p = 0; p < nnz; ++p) {
      if (a.rows[p] != a.columns[p]) continue;
      const T divisor = direct_value<M>(a.values[p]);
      T* row = y.data + (a.rows[p] - M.base) * y.row_step;
      const auto divide = [&](index j, index count) {
        const block_access<T> access{simd::up_to<real_t<T>>(count), y.column_step};
        T* first = row + j * y.column_step;
        access.store(first, lane_quotient<T>(access.load(first), access.broadcast(divisor)));
      };
      index j = columns.begin;
      for (; j + policy.block <= columns.end; j += policy.block)
        for (index k = 0; k < policy.block; k += lanes) divide(j + k, lanes);
      if constexpr (policy.masked_rest_block)
        for (; j < columns.end; j += lanes) divide(j, std::min(lanes, columns.end - j));
      for (; j < columns.end; ++j) {
        T& x = row[j * y.column_step];
        x = row_quotient<lone_column_quotient>(x, divisor);
      }
    }
  }
}

}  // namespace qel::spblas
