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

/// Element i of a column at data[i * step].
template <class T>
struct strided_column {
  T* data;
  index step;

  QEL_INLINE T& operator[](index i) const { return data[i * step]; }
};

/// s + v x: fused for real values; the product with x leading (or the value, with `ValueLeads`),
/// then the sum, for complex ones.
template <bool ValueLeads = false, class V>
QEL_INLINE V add_term(V s, V v, V x) {
  if constexpr (real_value<V>)
    return fma(v, x, s);
  else
    return s + (ValueLeads ? mul(v, x) : mul(x, v));
}

/// The terms of one row, as 1-based positions in the order in which the sum takes them.
template <member M, class T, class I, bool ValueLeads = false>
struct row_terms {
  coo_entries<T, I> a;
  strided_column<T> x;
  const I* positions;
  index step;  ///< 1, or -1 to walk backwards.

  QEL_INLINE index position(index t) const { return positions[t * step] - 1; }
  QEL_INLINE T value(index t) const { return direct_value<M>(a.values[position(t)]); }
  QEL_INLINE T x_of(index t) const { return x[a.columns[position(t)] - M.base]; }
  QEL_INLINE T add(T s, index t) const { return add_term<ValueLeads>(s, value(t), x_of(t)); }

  /// Terms t .. t + lanes - 1, of which the first `count` are there.
  QEL_INLINE simd::vec<T> add(simd::vec<T> s, index t, index count = simd::vec<T>::lanes) const {
    using V = simd::vec<T>;
    index values[V::lanes], columns[V::lanes];
    for (int i = 0; i < count; ++i) {
      values[i] = position(t + i);
      columns[i] = (a.columns[values[i]] - M.base) * x.step;
    }
    const auto m = simd::up_to<T>(count);
    const V v = direct_value<M>(simd::gather(a.values, values, m));
    return select(m, add_term<ValueLeads>(s, v, simd::gather(x.data, columns, m)), s);
  }
};

template <row_sum_shape Shape, member M, class T, class I, bool ValueLeads>
T row_sum(const row_terms<M, T, I, ValueLeads>& terms, index n) {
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
  } else if constexpr (Shape != one_chain) {
    using V = simd::vec<T>;
    constexpr bool pairs = Shape == pairs_masked_rest;
    constexpr index block = (pairs ? 2 : 4) * V::lanes;
    V a{}, b{};
    for (; t + block <= n; t += block) {
      a = terms.add(a, t);
      b = terms.add(b, t + V::lanes);
      if (pairs) continue;
      a = terms.add(a, t + 2 * V::lanes);
      b = terms.add(b, t + 3 * V::lanes);
    }
    V merged = a + b;
    if constexpr (Shape != lanes_scalar_rest)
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
    if constexpr (Shape != lanes_scalar_rest) return sum;
    T rest{};
    for (; t < n; ++t) rest = terms.add(rest, t);
    return sum + rest;
  }
  for (; t < n; ++t) sum = terms.add(sum, t);
  return sum;
}

/// How a real row is divided by its diagonal entry: truly, or through the mantissas and a
/// reciprocal estimate (`mantissa_divisor`), whose first quotient is formed with the estimate or,
/// `by_refined_mantissas`, with the estimate after its refining step. Complex rows take the wide
/// quotient either way.
enum class real_quotient { true_division, by_mantissas, by_refined_mantissas };

/// v / u as `Q` says.
template <real_quotient Q, class T>
QEL_INLINE T row_quotient(T v, T u) {
  if constexpr (!is_complex<T> && Q == real_quotient::by_mantissas)
    return scaled_mantissa_divide(v, u);
  else if constexpr (!is_complex<T> && Q == real_quotient::by_refined_mantissas)
    return v / mantissa_divisor<T, first_quotient::by_refined>(u);
  else
    return wide_quotient(v, u);
}

/// x_i := (x_i - s) / d, or x_i - s for a unit triangle.
template <member M, real_quotient Q = real_quotient::true_division, class T>
QEL_INLINE void substitute(T& x, T sum, T divisor) {
  const T rest = x - sum;
  x = M.unit() ? rest : row_quotient<Q>(rest, divisor);
}

/// The rows of one triangle: its index, once built, and the substitutions of single columns;
/// complex terms of the indexed path with x leading, or with the value where `ValueLeads`.
template <member M, class T, class I, real_quotient Q = real_quotient::true_division,
          bool ValueLeads = false>
struct coo_triangle_solve {
  index m;
  coo_entries<T, I> a;
  index nnz;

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

  /// Row i's bucket, in the order in which its sum takes it, for each row in turn.
  template <class Row>
  void each_bucket(const coo_tri_index_arrays<I>& index_of, Row solve_row) const {
    constexpr bool lower = M.part == triangle::lower;
    index cursor = lower ? 0 : index_of.tri_entry_count;
    each_row([&](index i) {
      const index n = index_of.tri_row_count[i];
      if (!lower) cursor -= n;
      const I* bucket = index_of.tri_sorted_pos + (lower ? cursor : cursor + n - 1);
      solve_row(i, bucket, n, lower ? index{1} : index{-1});
      if (lower) cursor += n;
    });
  }

  template <row_sum_shape Shape>
  void indexed(const coo_tri_index_arrays<I>& index_of, strided_column<T> y) const {
    each_bucket(index_of, [&](index i, const I* bucket, index n, index step) {
      const T sum = row_sum<Shape>(row_terms<M, T, I, ValueLeads>{a, y, bucket, step}, n);
      substitute<M, Q>(y[i], sum, M.unit() ? T{} : divisor_at(index_of.tri_diag_pos[i]));
    });
  }

  /// Every entry for every row, one at a time into a running sum, or into the lane sums of `P`;
  /// the last diagonal entry divides.
  template <scan_policy P>
  void scanning(strided_column<T> y) const {
    if constexpr (P.running) {
      each_row([&](index i) {
        const I row = I(i + M.base);
        T sum{};
        I divisor = 0;
        for (index p = 0; p < nnz; ++p) {
          const I r = a.rows[p], c = a.columns[p];
          if (r != row) continue;
          if (c == r) divisor = I(p + 1);
          if (!strictly_inside<M.part>(r, c)) continue;
          const T v = direct_value<M>(a.values[p]), x = y[c - M.base];
          sum = sum + (P.value_leads ? mul(v, x) : mul(x, v));
        }
        substitute<M, Q>(y[i], sum, M.unit() ? T{} : divisor_at(divisor));
      });
    } else {
      scanning_sums<P>(y);
    }
  }

  /// The lane sums of `P`, each a vector of entries a step, then its rest.
  template <scan_policy P>
  void scanning_sums(strided_column<T> y) const {
    using V = simd::vec<T>;
    constexpr index lanes = V::lanes, step = P.sums * lanes;
    // s + v x: fused for real values, a rounded complex product for complex ones.
    const auto add_to = [](auto s, auto v, auto x, bool value_leads) {
      if constexpr (is_complex<T>)
        return s + (value_leads ? mul(v, x) : mul(x, v));
      else
        return fma(v, x, s);
    };
    each_row([&](index i) {
      const I row = I(i + M.base);
      I divisor = 0;
      // The entries p .. p + count - 1 of the row that count, into their lanes of `sum`.
      const auto add = [&](V& sum, index p, index count, bool fused = true) {
        index columns[lanes];
        unsigned bits = 0;
        for (int k = 0; k < count; ++k) {
          const I r = a.rows[p + k], c = a.columns[p + k];
          if (r != row) continue;
          if (c == r) divisor = I(p + k + 1);
          if (!strictly_inside<M.part>(r, c)) continue;
          bits |= ((1u << V::parts) - 1) << (k * V::parts);
          columns[k] = (c - M.base) * y.step;
        }
        if (bits == 0) return;
        const auto used = simd::mask<T>::of(bits);
        const V v = direct_value<M>(simd::load(a.values + p, used));
        const V x = simd::gather(y.data, columns, used);
        sum = select(used, fused ? add_to(sum, v, x, P.value_leads) : sum + v * x, sum);
      };
      V sums[P.sums]{};
      index p = 0;
      for (; p + step <= nnz; p += step)
        for (int g = 0; g < P.sums; ++g) add(sums[g], p + g * lanes, lanes);
      T rest{};
      if constexpr (P.unfused_rest) {
        V rest_lanes{};
        for (; p < nnz; p += P.rest_step)
          add(rest_lanes, p, std::min<index>(P.rest_step, nnz - p), false);
        sums[0] = select(simd::up_to<T>(P.rest_step), sums[0] + rest_lanes, sums[0]);
      } else if constexpr (P.rest_step > 0) {
        for (; p < nnz; p += P.rest_step)
          for (index g = 0; g * lanes < P.rest_step && p + g * lanes < nnz; ++g)
            add(sums[g], p + g * lanes, std::min(lanes, nnz - p - g * lanes));
      }
      V merged = sums[0];
      for (int g = 1; g < P.sums; ++g) merged = merged + sums[g];
      // Sixteen floats: t_l = a_l + a_(l+8), then ((t0 + t6) + (t2 + t4)) + ((t1 + t7) + (t3 +
      // t5)); eight doubles: (t1 + t2) + (t0 + t3) with t_l = c_l + c_(l+4); eight single complex
      // lanes:
      // ((h0 + h2) + (h1 + h3)) with h_l = u_l + u_(l+4); four double complex ones: (u0 + u2) +
      // (u1 + u3).
      T sum;
      if constexpr (std::is_same_v<T, float>)
        sum = fold<8, 6, 2, 1>(merged);
      else if constexpr (std::is_same_v<T, double>)
        sum = fold<4, 3, 1>(merged);
      else
        sum = fold<4, 2, 1>(merged);
      if constexpr (P.rest_step == 0 && !P.unfused_rest) {
        // The entries after the last whole step, one at a time: onto the total of the lanes, or
        // into a sum of their own that the total then takes.
        T& rest_sum = P.rest_onto_total ? sum : rest;
        for (; p < nnz; ++p) {
          const I r = a.rows[p], c = a.columns[p];
          if (r != row) continue;
          if (c == r) divisor = I(p + 1);
          if (!strictly_inside<M.part>(r, c)) continue;
          rest_sum =
              add_to(rest_sum, direct_value<M>(a.values[p]), y[c - M.base], P.rest_value_leads);
        }
        if (!P.rest_onto_total) sum = sum + rest;
      }
      substitute<M, Q>(y[i], sum, M.unit() ? T{} : divisor_at(divisor));
    });
  }

  /// Builds the index in work memory and calls `solve(index)`, or, when any of that memory is
  /// refused, releases what it holds and calls `scan()`. Every block is asked for, with its exact
  /// size, before any is tested.
  template <class Solve, class Scan>
  void with_index(Solve solve, Scan scan) const {
    if (!solved_on_index(solve)) scan();
  }

  /// Whether the index could be built, and `solve` ran on it.
  template <class Solve>
  bool solved_on_index(Solve solve) const {
    constexpr bool stored = !M.unit();
    using block = work_buffer<I>;
    const block diag_pos = stored ? block::exactly(m, 128) : block();
    const block row_count = block::exactly(m, 128), sorted_pos = block::exactly(nnz, 128);
    if ((stored && !diag_pos) || !row_count || !sorted_pos) return false;
    std::fill_n(row_count.data(), m, I{0});
    // A row without a stored diagonal then divides by zero, as the scan does.
    if (stored) std::fill_n(diag_pos.data(), m, I{0});
    coo_tri_index_arrays<I> index_of{diag_pos.data(), row_count.data(), sorted_pos.data(), 0};
    if (!coo_tri_index<M.part, M.diag>(m, M.base, a.rows, a.columns, nnz, index_of)) return false;
    solve(index_of);
    return true;
  }

  void run(T* y) const {
    if (m <= 0) return;
    const strided_column<T> column{y, 1};
    with_index([&](const auto& index_of) { indexed<row_sum_shape_of<T, I>(M)>(index_of, column); },
               [&] { scanning<scan_policy_of<T, I>(M, false)>(column); });
  }
};

/// y_r := y_r / v for every diagonal entry (r, r, v), in storage order.
template <member M, class T, class I, real_quotient Q = real_quotient::true_division>
void coo_diagonal_solve(coo_entries<T, I> a, index nnz, strided_column<T> y) {
  for (index p = 0; p < nnz; ++p)
    if (a.rows[p] == a.columns[p]) {
      T& x = y[a.rows[p] - M.base];
      x = row_quotient<Q>(x, direct_value<M>(a.values[p]));
    }
}

}  // namespace qel::spblas
