// Triangular and diagonal solves with one vector, in place: y := inv(op(T)) y.
//
// The indexed path lists the strict triangle row by row (triangle_index.h) and substitutes row
// after row: upwards for a lower triangle, downwards for an upper one, whose buckets it walks
// backwards. When any work memory is refused it scans every entry for every row instead; that
// gives the same solution but for the rounding of the sums.
#pragma once

#include "arith/fold.h"
#include "arith/wide_quotient.h"
#include "simd/gather.h"
#include "spblas/coo/entry_walk.h"
#include "spblas/coo/solve_policy.h"
#include "spblas/coo/triangle_index.h"

namespace qel::spblas {

/// s + v x: fused for real values; the product with x leading, then the sum, for complex ones.
template <class V>
QEL_INLINE V add_term(V s, V v, V x) {
  if constexpr (real_value<V>)
    return fma(v, x, s);
  else
    return s + mul(x, v);
}

/// The terms of one row, as 1-based positions in the order in which the sum takes them.
template <member M, class T, class I>
struct row_terms {
  coo_entries<T, I> a;
  const T* x;  ///< Numbered from the base.
  const I* positions;
  index step;  ///< 1, or -1 to walk backwards.

  QEL_INLINE index position(index t) const { return positions[t * step] - 1; }
  QEL_INLINE T value(index t) const { return direct_value<M>(a.values[position(t)]); }
  QEL_INLINE T x_of(index t) const { return x[a.columns[position(t)]]; }
  QEL_INLINE T add(T s, index t) const { return add_term(s, value(t), x_of(t)); }

  /// Terms t .. t + lanes - 1, of which the first `count` are there.
  QEL_INLINE simd::vec<T> add(simd::vec<T> s, index t, index count = simd::vec<T>::lanes) const {
    using V = simd::vec<T>;
    index values[V::lanes], columns[V::lanes];
    for (int i = 0; i < count; ++i) {
      values[i] = position(t + i);
      columns[i] = a.columns[values[i]];
    }
    const auto m = simd::up_to<T>(count);
    const V v = direct_value<M>(simd::gather(a.values, values, m));
    return select(m, add_term(s, v, simd::gather(x, columns, m)), s);
  }
};

template <row_sum_shape Shape, member M, class T, class I>
T row_sum(const row_terms<M, T, I>& terms, index n) {
  using enum row_sum_shape;
  index t = 0;
  T sum{};
  if constexpr (Shape == four_way) {
    if (n >= 4) {
      T s[4]{};
      for (; t + 4 <= n; t += 4)
        for (int k = 0; k < 4; ++k) s[k] = terms.add(s[k], t + k);
      sum = ((s[0] + s[1]) + s[2]) + s[3];
    }
  } else {
    using V = simd::vec<T>;
    constexpr index block = 4 * V::lanes;
    V a{}, b{};
    for (; t + block <= n; t += block) {
      a = terms.add(a, t);
      b = terms.add(b, t + V::lanes);
      a = terms.add(a, t + 2 * V::lanes);
      b = terms.add(b, t + 3 * V::lanes);
    }
    V merged = a + b;
    if constexpr (Shape == lanes_masked_rest)
      for (; t < n; t += V::lanes) merged = terms.add(merged, t, std::min(n - t, index{V::lanes}));
    // Sixteen floats: t_l = a_l + a_(l+8), then ((t0 + t6) + (t2 + t4)) + ((t1 + t7) + (t3 + t5));
    // eight complex floats: ((h0 + h2) + (h1 + h3)) with h_l = u_l + u_(l+4); eight doubles:
    // (t1 + t2) + (t0 + t3) with t_l = c_l + c_(l+4).
    if constexpr (V::lanes == 16)
      sum = fold<8, 6, 2, 1>(merged);
    else if constexpr (is_complex<T>)
      sum = fold<4, 2, 1>(merged);
    else
      sum = fold<4, 3, 1>(merged);
    if constexpr (Shape == lanes_masked_rest) return sum;
    T rest{};
    for (; t < n; ++t) rest = terms.add(rest, t);
    return sum + rest;
  }
  for (; t < n; ++t) sum = terms.add(sum, t);
  return sum;
}

/// x_i := (x_i - s) / d, or x_i - s for a unit triangle.
template <member M, class T>
QEL_INLINE void substitute(T& x, T sum, T divisor) {
  const T rest = x - sum;
  x = M.unit() ? rest : wide_quotient(rest, divisor);
}

template <member M, class T, class I>
struct coo_single_solve {
  index m;
  coo_entries<T, I> a;
  index nnz;
  T* y;

  T divisor_at(I position) const {
    return position > 0 ? direct_value<M>(a.values[position - 1]) : T{};
  }

  /// Rows in the order of the substitution.
  template <class Row>
  void each_row(Row solve_row) const {
    if constexpr (M.part == triangle::lower)
      for (index i = 0; i < m; ++i) solve_row(i);
    else
      for (index i = m - 1; i >= 0; --i) solve_row(i);
  }

  void indexed(coo_tri_index_arrays<I> index_of) const {
    constexpr row_sum_shape shape = row_sum_shape_of<T, I>(M);
    constexpr bool lower = M.part == triangle::lower;
    const T* x = numbered_from(M.base, y);
    index cursor = lower ? 0 : index_of.tri_entry_count;
    each_row([&](index i) {
      const index n = index_of.tri_row_count[i];
      if (!lower) cursor -= n;
      const row_terms<M, T, I> terms{
          a, x, index_of.tri_sorted_pos + (lower ? cursor : cursor + n - 1), lower ? 1 : -1};
      const T sum = row_sum<shape>(terms, n);
      if (lower) cursor += n;
      substitute<M>(y[i], sum, M.unit() ? T{} : divisor_at(index_of.tri_diag_pos[i]));
    });
  }

  /// Every entry for every row, a vector of them at a time; the last diagonal entry divides.
  void scanning() const {
    using V = simd::vec<T>;
    const T* x = numbered_from(M.base, y);
    each_row([&](index i) {
      const I row = I(i + M.base);
      V sums{};
      I divisor = 0;
      for (index p = 0; p < nnz; p += V::lanes) {
        const index count = std::min(nnz - p, index{V::lanes});
        index columns[V::lanes];
        unsigned bits = 0;
        for (int k = 0; k < count; ++k) {
          const I r = a.rows[p + k], c = a.columns[p + k];
          if (r != row) continue;
          if (c == r) divisor = I(p + k + 1);
          if (!strictly_inside<M.part>(r, c)) continue;
          bits |= ((1u << V::parts) - 1) << (k * V::parts);
          columns[k] = c;
        }
        if (bits == 0) continue;
        const auto used = simd::mask<T>::of(bits);
        const V v = direct_value<M>(simd::load(a.values + p, used));
        sums = select(used, add_term(sums, v, simd::gather(x, columns, used)), sums);
      }
      substitute<M>(y[i], fold_halves(sums), M.unit() ? T{} : divisor_at(divisor));
    });
  }

  void run() const {
    if (m <= 0) return;
    constexpr bool stored = !M.unit();
    // Every block is asked for before any is tested; a refusal of any one means the scan.
    work_buffer<I> diag_pos = stored ? work_buffer<I>(m, 128) : work_buffer<I>();
    work_buffer<I> row_count(m, 128), sorted_pos(nnz, 128);
    if ((stored && !diag_pos) || !row_count || !sorted_pos) return scanning();
    std::fill_n(row_count.data(), m, I{0});
    // A row without a stored diagonal then divides by zero, as the scan does.
    if (stored) std::fill_n(diag_pos.data(), m, I{0});
    coo_tri_index_arrays<I> index_of{diag_pos.data(), row_count.data(), sorted_pos.data(), 0};
    if (!coo_tri_index<M.part, M.diag>(m, M.base, a.rows, a.columns, nnz, index_of))
      return scanning();
    indexed(index_of);
  }
};

/// y_r := y_r / v for every diagonal entry (r, r, v), in storage order.
template <member M, class T, class I>
void coo_diagonal_solve(coo_entries<T, I> a, index nnz, T* y) {
  T* x = numbered_from(M.base, y);
  for (index p = 0; p < nnz; ++p)
    if (a.rows[p] == a.columns[p])
      x[a.rows[p]] = wide_quotient(x[a.rows[p]], direct_value<M>(a.values[p]));
}

}  // namespace qel::spblas
