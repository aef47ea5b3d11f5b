// What real and complex compact solves share: the loop over the packs of a call, and the
// triangular sweeps, in which each finished row or column of X at once leaves the rows or columns
// that are still to be solved, or a column first gathers the finished ones. Every element takes
// its updates in the order in which those were finished.
//
// A solve type S gives, for one pack, A(i, j) and B(i, j) as groups (op(A) conjugated where
// asked), set(i, j, x), the fused update(i, j, a, x): B(i, j) - a x, and the diagonal's
// divide(x, d), reciprocal(d) and times(x, r).
#pragma once

#include "blas/compact/gemm.h"
#include "blas/compact/trsm.h"

namespace qel::blas::compact {

/// Left side: row i, solved as x = B(i, j) / A(i, i), leaves the unsolved rows, upward for
/// lower-transposed and upper-plain, downward otherwise. A plain A is read by columns.
template <class S>
void row_sweep(const S& s, index m, index n, solve_case c) {
  const bool upward = c.lower == c.transposed;
  for (index j = 0; j < n; ++j)
    for (index step = 0; step < m; ++step) {
      const index i = upward ? m - 1 - step : step;
      auto x = s.B(i, j);
      if (!c.unit) s.set(i, j, x = s.divide(x, s.A(i, i)));
      const index first = upward ? 0 : i + 1, last = upward ? i : m;
      for (index k = first; k < last; ++k) s.update(k, j, c.transposed ? s.A(i, k) : s.A(k, i), x);
    }
}

/// Right side: column j is scaled by r = 1 / A(j, j). Plain, it first gathers the finished
/// columns in rising order; transposed, it then leaves the unfinished ones. A is read by columns.
template <class S>
void column_sweep(const S& s, index m, index n, solve_case c) {
  const auto scale = [&](index j) {
    if (c.unit) return;
    const auto r = s.reciprocal(s.A(j, j));
    for (index i = 0; i < m; ++i) s.set(i, j, s.times(s.B(i, j), r));
  };
  const bool backward = c.lower != c.transposed;
  for (index step = 0; step < n; ++step) {
    const index j = backward ? n - 1 - step : step;
    if (!c.transposed) {
      const index first = c.lower ? j + 1 : 0, last = c.lower ? n : j;
      for (index k = first; k < last; ++k) {
        const auto a = s.A(k, j);
        for (index i = 0; i < m; ++i) s.update(i, j, a, s.B(i, k));
      }
      scale(j);
    } else {
      scale(j);
      const index first = c.lower ? j + 1 : 0, last = c.lower ? n : j;
      for (index k = first; k < last; ++k) {
        const auto a = s.A(k, j);
        for (index i = 0; i < m; ++i) s.update(i, k, a, s.B(i, j));
      }
    }
  }
}

/// Scales B by alpha on the full packs of a call and, unless alpha is zero or the call names no
/// case, calls `solve(operands, m, n, c)` for every pack in column-major terms.
template <class T, class Solve>
void solve_packs(const trsm_call<T>& call, Solve solve) {
  using R = real_t<T>;
  const bool row_major = computes_row_major(call.layout);
  const index m = row_major ? call.n : call.m, n = row_major ? call.m : call.n;
  const index p = product_width<R>(call.format), packs = call.nm / p;
  if (packs <= 0) return;
  scale_packs(packs, m, n, call.alpha, call.b, call.ldb, p);
  solve_case c{};
  operation op{};
  const bool zero = real_part(call.alpha) == 0 && imag_part(call.alpha) == 0;
  if (zero || !case_of(call, c, op) || m <= 0 || n <= 0) return;
  const bool conjugate = op == operation::conjugate_transpose;
  const index stride_a = pack_reals<T>(p, call.lda, c.left ? m : n);
  const index stride_b = pack_reals<T>(p, call.ldb, n);
  for (index q = 0; q < packs; ++q)
    with_pack_lanes<R>(p, [&]<class Mask>(Mask lanes) {
      solve(solve_operands<T, Mask>{call.a + q * stride_a, call.lda, call.b + q * stride_b,
                                    call.ldb, p, lanes, conjugate},
            m, n, c);
    });
}

}  // namespace qel::blas::compact
