// The row sums of the transposed LU solves, v - sum_e op(a_e) x_e, over a column segment a of the
// factors and the matching segment x of a right-hand side.
//
// From order 8 on: two accumulators P and Q of one vector each take the complete blocks of two
// vectors, lane by lane; the rest goes into P in masked steps (double complex "T": subtracted from
// v term by term instead). R = P + Q is then folded by the type's tree:
//   s  F_l = R_l + R_(l+8);  ((F1 + F7) + (F3 + F5)) + ((F0 + F6) + (F2 + F4))
//   d  w_l = R_l + R_(l+4);  (w1 + w2) + (w0 + w3)
//   c  w_l = R_l + R_(l+4);  (w0 + w2) + (w1 + w3)
//   z                        (R0 + R2) + (R1 + R3)
// Up to order 7 most rows are a chain, v - t_1 - t_2 - ..., and a few rows have fixed groupings
// (`small_row_sum`).
#pragma once

#include "lapack/small/forms.h"

namespace qel::lapack {

/// A term x op(u) of the loops and trees: the solution entry leads.
template <operation Op, class V>
QEL_INLINE V term(V u, V x) {
  return mul(x, op<Op>(u));
}

template <class T>
QEL_INLINE T lane_tree(vec<T> r) {
  if constexpr (std::is_same_v<T, float>) {
    T f[8];
    for (int l = 0; l < 8; ++l) f[l] = r[l] + r[l + 8];
    return ((f[1] + f[7]) + (f[3] + f[5])) + ((f[0] + f[6]) + (f[2] + f[4]));
  } else if constexpr (std::is_same_v<T, double>) {
    const T w0 = r[0] + r[4], w1 = r[1] + r[5], w2 = r[2] + r[6], w3 = r[3] + r[7];
    return (w1 + w2) + (w0 + w3);
  } else if constexpr (std::is_same_v<T, cfloat>) {
    const T w0 = r[0] + r[4], w1 = r[1] + r[5], w2 = r[2] + r[6], w3 = r[3] + r[7];
    return (w0 + w2) + (w1 + w3);
  } else {
    return (r[0] + r[2]) + (r[1] + r[3]);
  }
}

/// The sum of the looped solve, from order 8 on.
template <operation Op, class T>
T looped_row_sum(const T* a, const T* x, index m, T v) {
  constexpr index lanes = vec<T>::lanes;
  // Each accumulator holds the negated sum of its terms.
  const auto accumulate = [&](vec<T> sum, index e, auto kept) QEL_LAMBDA {
    const vec<T> u = simd::load(a + e, kept), s = simd::load(x + e, kept);
    if constexpr (is_complex<T>)
      return select(kept, sum - term<Op>(u, s), sum);
    else
      return fnma_where(kept, s, u, sum);
  };
  vec<T> p{}, q{};
  const index blocks = m / (2 * lanes) * (2 * lanes);
  for (index e = 0; e < blocks; e += 2 * lanes) {
    p = accumulate(p, e, simd::whole{});
    q = accumulate(q, e + lanes, simd::whole{});
  }
  if constexpr (std::is_same_v<T, cdouble> && Op == operation::transpose) {
    for (index e = blocks; e < m; ++e) v = v - term<Op>(a[e], x[e]);
  } else {
    for (index e = blocks; e < m; e += lanes)
      p = accumulate(p, e, simd::first<T>(min(m - e, lanes)));
  }
  return v + lane_tree<T>(p + q);
}

/// The terms, negated, in the lanes of one vector with zeros after them, folded by the tree.
template <class T, class Negated>
QEL_INLINE T tree_row_sum(index m, T v, Negated negated) {
  T lanes[vec<T>::lanes] = {};
  for (index e = 0; e < m; ++e) lanes[e] = negated(e);
  return v + lane_tree<T>(simd::load(lanes));
}

/// Where a row of orders 1 to 7 groups its terms; `row` counts from 0 in the phase's order of
/// rows, `first_phase` says which phase.
template <operation Op, class T>
T small_row_sum(index n, bool first_phase, index row, const T* a, const T* x, index m, T v) {
  const auto chain = [&](auto product) {
    for (index e = 0; e < m; ++e) v = v - product(e);
    return v;
  };
  // The matrix entry leads in the chains of single complex, the solution entry in the others.
  const auto chained = [&](index e) {
    if constexpr (std::is_same_v<T, cfloat>)
      return mul(op<Op>(a[e]), x[e]);
    else
      return term<Op>(a[e], x[e]);
  };
  const bool six_terms = n == 7 && ((first_phase && row == 6) || (!first_phase && row == 0));

  if constexpr (!is_complex<T>) {
    if (m > 0 && first_phase && row == 4) {  // Paired, from order 5 on.
      T e = fma(a[2], x[2], -v);
      e = fma(a[0], x[0], e);
      const T o = fma(a[1], x[1], a[3] * x[3]);
      return (-e) - o;
    }
    if (six_terms) {
      if constexpr (is_single<T>) {
        const auto t = [&](int e) { return -(a[e] * x[e]); };
        return v + (((t(0) + t(4)) + t(2)) + ((t(1) + t(5)) + t(3)));
      } else {
        return tree_row_sum(m, v, [&](index e) { return fnma(a[e], x[e], T(0)); });
      }
    }
    for (index e = 0; e < m; ++e) v = fnma(a[e], x[e], v);
    return v;
  } else if constexpr (is_single<T>) {
    const bool tree = Op == operation::conjugate ? m >= 2 : six_terms;
    if (!tree) return chain(chained);
    if (m == 2 || m == 4) return tree_row_sum(m, v, [&](index e) { return negated(chained(e)); });
    return tree_row_sum(m, v, [&](index e) { return T{} - term<Op>(a[e], x[e]); });
  } else {
    if (Op == operation::transpose || m == 1 || m == 5) return chain(chained);
    const auto t = [&](int e) { return term<Op>(a[e], x[e]); };
    switch (m) {
      case 2: return v - (t(0) + t(1));
      case 3: return v - ((t(0) + t(2)) + t(1));
      case 4: return v - ((t(0) + t(2)) + (t(1) + t(3)));
      case 6: return v - (((t(0) + t(2)) + t(4)) + ((t(1) + t(3)) + t(5)));
      default: return v;
    }
  }
}

}  // namespace qel::lapack
