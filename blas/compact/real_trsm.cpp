// Real compact triangular solves. Every update of B is one fused step, B - a x; the cases differ
// in where the sum goes and how the diagonal enters (column-major terms, "r" = right side):
//
//   lunn lunu lutn lutu lltn lltu   each row, once solved, at once leaves every unsolved row;
//                                   x = B / A(i, i)
//   rlnn rlnu rltn rltu rutn rutu   the same by columns; x = B r, r = 1 / A(j, j) once a column
//   llnn llnu, runn runu            each element first sums its terms from +0, then x = (B - S) r,
//                                   but a true division in the odd last column (llnn) or row
//                                   (runn); orders 3 have a fixed body that subtracts term by term
//
// A whole pack (P = V) divides correctly. A narrower pack keeps the arithmetic of one lane on all
// of its lanes: the mantissa quotient in place of every division and reciprocal, and the summing
// cases subtract term by term.
#include "arith/quotient.h"
#include "blas/compact/gemm.h"
#include "blas/compact/sweeps.h"
#include "blas/compact/trsm.h"

namespace qel::blas::compact {
namespace {

using simd::vec;

template <class R, class Mask>
struct solve_pack : solve_operands<R, Mask> {
  using base = solve_operands<R, Mask>;
  using V = vec<R>;
  using base::B, base::set, base::whole;

  /// B(i, j) - a x, fused.
  QEL_INLINE void update(index i, index j, V a_, V x) const { set(i, j, fnma(a_, x, B(i, j))); }

  QEL_INLINE V divide(V x, V d) const {
    if constexpr (whole)
      return x / d;
    else
      return scaled_mantissa_divide(x, d);
  }
  QEL_INLINE V reciprocal(V d) const { return divide(V(1), d); }
  QEL_INLINE V times(V x, V r) const { return r * x; }
};

/// llnn, llnu (L X = B) and, mirrored, runn, runu (X U = B), in terms of a solve index t and
/// another index o: element (t, o) of the left solve is B(t, o) and takes the terms
/// A(t, k) X(k, o), k < t; the right one is B(o, t), with the terms X(o, k) A(k, t).
template <class S>
struct summing_view {
  using V = typename S::V;
  const S& s;
  bool left;

  QEL_INLINE V x(index t, index o) const { return left ? s.B(t, o) : s.B(o, t); }
  QEL_INLINE V a(index t, index k) const { return left ? s.A(t, k) : s.A(k, t); }
  QEL_INLINE void set(index t, index o, V v) const { left ? s.set(t, o, v) : s.set(o, t, v); }
};

/// Whole vectors, a block of Rows solve indices from t0 and Cols others from o0: the sums of
/// the block stay in registers over the indices solved before it, S = fma(a, x, S) from +0 in
/// rising k, and then the block solves in rising t, x = (B - S) r, or (B - S) / d in the odd
/// last of the others.
template <int Rows, int Cols, class S>
void summing_block(const summing_view<S>& v, index t0, index o0, index others, bool unit) {
  using V = typename S::V;
  V sum[Rows][Cols] = {}, solved[Rows][Cols];
  for (index k = 0; k < t0; ++k) {
    V a[Rows];
    QEL_UNROLL for (int r = 0; r < Rows; ++r) a[r] = v.a(t0 + r, k);
    QEL_UNROLL for (int q = 0; q < Cols; ++q) {
      const V x = v.x(k, o0 + q);
      QEL_UNROLL for (int r = 0; r < Rows; ++r) sum[r][q] = fma(a[r], x, sum[r][q]);
    }
  }
  QEL_UNROLL for (int r = 0; r < Rows; ++r) {
    const index t = t0 + r;
    QEL_UNROLL for (int k = 0; k < r; ++k) {
      const V a = v.a(t, t0 + k);
      QEL_UNROLL for (int q = 0; q < Cols; ++q) sum[r][q] = fma(a, solved[k][q], sum[r][q]);
    }
    const V d = unit ? V{} : v.a(t, t);
    const V reciprocal = unit ? V{} : v.s.reciprocal(d);
    QEL_UNROLL for (int q = 0; q < Cols; ++q) {
      V x = v.x(t, o0 + q) - sum[r][q];
      if (!unit) x = others % 2 == 1 && o0 + q == others - 1 ? x / d : reciprocal * x;
      solved[r][q] = x;
      v.set(t, o0 + q, x);
    }
  }
}

/// Calls `block.template operator()<Size>(start)` over [first, count) in blocks of 4, then one
/// of 2, then one of 1.
template <class Block>
QEL_INLINE void in_blocks(index first, index count, const Block& block) {
  index i = first;
  for (; i + 4 <= count; i += 4) block.template operator()<4>(i);
  if (count - i >= 2) block.template operator()<2>(i), i += 2;
  if (count - i == 1) block.template operator()<1>(i);
}

template <class S>
void summing_solve(const S& s, index m, index n, solve_case c) {
  using V = typename S::V;
  const summing_view<S> v{s, c.left};
  const index order = c.left ? m : n, others = c.left ? n : m, first = c.unit ? 1 : 0;
  if constexpr (S::whole) {
    in_blocks(0, others, [&]<int Cols>(index o0) {
      in_blocks(first, order,
                [&]<int Rows>(index t0) { summing_block<Rows, Cols>(v, t0, o0, others, c.unit); });
    });
  } else {
    // Narrower packs subtract every term from B in turn and divide by the mantissa quotient.
    for (index t = first; t < order; ++t) {
      const V d = c.unit ? V{} : v.a(t, t);
      for (index o = 0; o < others; ++o) {
        V x = v.x(t, o);
        for (index k = 0; k < t; ++k) x = fnma(v.a(t, k), v.x(k, o), x);
        if (!c.unit) x = s.divide(x, d);
        v.set(t, o, x);
      }
    }
  }
}

/// Order 3 in whole vectors: the chain of the narrow packs with the reciprocal.
template <class S>
void order3_solve(const S& s, solve_case c) {
  using V = typename S::V;
  const bool left = c.left;
  const auto a_at = [&](index t, index k) { return left ? s.A(t, k) : s.A(k, t); };
  V r[3];
  for (int t = 0; t < 3; ++t) r[t] = c.unit ? V{} : s.reciprocal(a_at(t, t));
  for (int o = 0; o < 3; ++o) {
    V x[3];
    for (int t = 0; t < 3; ++t) {
      x[t] = left ? s.B(t, o) : s.B(o, t);
      for (int k = 0; k < t; ++k) x[t] = fnma(x[k], a_at(t, k), x[t]);
      if (!c.unit) x[t] = x[t] * r[t];
    }
    for (int t = 0; t < 3; ++t) left ? s.set(t, o, x[t]) : s.set(o, t, x[t]);
  }
}

template <class S>
void solve(const S& s, index m, index n, solve_case c) {
  const bool summing = !c.transposed && (c.left ? c.lower : !c.lower);
  if (summing) {
    if (S::whole && m == 3 && n == 3) return order3_solve(s, c);
    return summing_solve(s, m, n, c);
  }
  if (c.left) return row_sweep(s, m, n, c);
  column_sweep(s, m, n, c);
}

}  // namespace

template <class T>
bool case_of(const trsm_call<T>& call, solve_case& to, operation& op) {
  const bool row_major = computes_row_major(call.layout);
  to.left = is_letter(call.side, row_major ? 'R' : 'L');
  to.lower = is_letter(call.uplo, row_major ? 'U' : 'L');
  if (is_letter(call.transa, 'N'))
    op = operation::plain;
  else if (is_letter(call.transa, 'T'))
    op = operation::transpose;
  else if (is_letter(call.transa, 'C'))
    op = is_complex<T> ? operation::conjugate_transpose : operation::transpose;
  else
    return false;
  to.transposed = op != operation::plain;
  if (!is_letter(call.diag, 'N') && !is_letter(call.diag, 'U')) return false;
  to.unit = is_letter(call.diag, 'U');
  return true;
}

template <class R>
void trsm(const trsm_call<R>& call) {
  solve_packs(call, []<class Mask>(const solve_operands<R, Mask>& pack, index m, index n,
                                   solve_case c) { solve(solve_pack<R, Mask>{pack}, m, n, c); });
}

template void trsm<float>(const trsm_call<float>&);
template void trsm<double>(const trsm_call<double>&);
template bool case_of<float>(const trsm_call<float>&, solve_case&, operation&);
template bool case_of<double>(const trsm_call<double>&, solve_case&, operation&);
template bool case_of<cfloat>(const trsm_call<cfloat>&, solve_case&, operation&);
template bool case_of<cdouble>(const trsm_call<cdouble>&, solve_case&, operation&);

}  // namespace qel::blas::compact
