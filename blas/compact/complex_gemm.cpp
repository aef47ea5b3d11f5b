// C := alpha op(A) op(B) + beta C on every full pack of a complex compact batch.
//
// Every term goes into C at once, in rising k, with alpha on the term:
//   t = x y, x from the left operand of the row-major frame: op(A) in a row-major call, op(B)^T
//   in a column-major one (t.re = fma(x.re, y.re, -(x.im y.im)), t.im = fma(x.re, y.im, x.im y.re))
//   C.re = fma(t.re, alpha.re, -fma(t.im, alpha.im, -C.re))
//   C.im = fma(t.im, alpha.re, fma(t.re, alpha.im, C.im))
// A group holds the real parts of the P lanes, then their imaginary parts; narrow packs run the
// same arithmetic under a mask.
#include "arith/complex.h"
#include "blas/compact/gemm.h"

namespace qel::blas::compact {
namespace {

using simd::vec;

template <class R>
using split = complex<vec<R>>;

/// op(X) of a compact operand in column-major terms.
template <class R, operation Op>
struct complex_operand {
  const R* data;
  index ld, p;

  template <class Mask>
  QEL_INLINE split<R> at(index i, index kk, Mask m) const {
    const R* group = data + (transposes(Op) ? kk + i * ld : i + kk * ld) * 2 * p;
    return conj_if<conjugates(Op)>(load_group<complex<R>>(group, p, m));
  }
};

inline operation operation_from(char letter) {
  if (is_letter(letter, 'C')) return operation::conjugate_transpose;
  return is_letter(letter, 'T') ? operation::transpose : operation::plain;
}

/// Calls `body` with the operation as a type, so that every one gets its own loops.
template <class Body>
void with_operation(operation op, Body&& body) {
  using enum operation;
  if (op == conjugate_transpose)
    body(std::integral_constant<operation, conjugate_transpose>{});
  else if (op == transpose)
    body(std::integral_constant<operation, transpose>{});
  else
    body(std::integral_constant<operation, plain>{});
}

/// Cols elements of one row of C, side by side, so that their chains over k overlap.
template <int Cols, class R, operation OX, operation OY, class Mask>
QEL_INLINE void complex_block(index i, index j, index k, split<R> alpha,
                              const complex_operand<R, OX>& x, const complex_operand<R, OY>& y,
                              R* c, index ldc, Mask lanes) {
  const index p = x.p;
  split<R> sum[Cols];
  QEL_UNROLL for (int q = 0; q < Cols; ++q) sum[q] =
      load_group<complex<R>>(c + (i + (j + q) * ldc) * 2 * p, p, lanes);
  for (index kk = 0; kk < k; ++kk) {
    const split<R> left = x.at(i, kk, lanes);
    QEL_UNROLL for (int q = 0; q < Cols; ++q) {
      // The leading factor is the row-major frame's left operand.
      const split<R> t = mul(y.at(kk, j + q, lanes), left);
      sum[q] = {fms(t.re, alpha.re, fms(t.im, alpha.im, sum[q].re)),
                fma(t.im, alpha.re, fma(t.re, alpha.im, sum[q].im))};
    }
  }
  QEL_UNROLL for (int q = 0; q < Cols; ++q)
      store_group<complex<R>>(c + (i + (j + q) * ldc) * 2 * p, p, sum[q], lanes);
}

template <class R, operation OX, operation OY, class Mask>
void complex_pack(index m, index n, index k, split<R> alpha, const complex_operand<R, OX>& x,
                  const complex_operand<R, OY>& y, R* c, index ldc, Mask lanes) {
  index j = 0;
  for (; j + 4 <= n; j += 4)
    for (index i = 0; i < m; ++i) complex_block<4>(i, j, k, alpha, x, y, c, ldc, lanes);
  for (; j < n; ++j)
    for (index i = 0; i < m; ++i) complex_block<1>(i, j, k, alpha, x, y, c, ldc, lanes);
}

}  // namespace

template <class R>
void gemm(const gemm_call<complex<R>>& call) {
  const bool row_major = computes_row_major(call.layout);
  const index p = product_width<R>(call.format), packs = call.nm / p;
  if (packs <= 0) return;
  // Column-major terms: a row-major C is the column-major C^T = op(B)^T op(A)^T.
  const index m = row_major ? call.n : call.m, n = row_major ? call.m : call.n, k = call.k;
  const operation ox = operation_from(row_major ? call.transb : call.transa);
  const operation oy = operation_from(row_major ? call.transa : call.transb);
  const R* const xs = row_major ? call.b : call.a;
  const R* const ys = row_major ? call.a : call.b;
  const index ldx = row_major ? call.ldb : call.lda, ldy = row_major ? call.lda : call.ldb;
  scale_packs(packs, m, n, call.beta, call.c, call.ldc, p);
  if (m <= 0 || n <= 0 || k <= 0) return;
  const index stride_x = pack_reals<complex<R>>(p, ldx, transposes(ox) ? m : k);
  const index stride_y = pack_reals<complex<R>>(p, ldy, transposes(oy) ? k : n);
  const index stride_c = pack_reals<complex<R>>(p, call.ldc, n);
  const split<R> alpha{vec<R>(call.alpha.re), vec<R>(call.alpha.im)};
  with_operation(ox, [&](auto opx) {
    with_operation(oy, [&](auto opy) {
      complex_operand<R, opx.value> x{xs, ldx, p};
      complex_operand<R, opy.value> y{ys, ldy, p};
      R* c = call.c;
      for (index q = 0; q < packs; ++q, x.data += stride_x, y.data += stride_y, c += stride_c)
        with_pack_lanes<R>(
            p, [&](auto lanes) { complex_pack(m, n, k, alpha, x, y, c, call.ldc, lanes); });
    });
  });
}

template void gemm<float>(const gemm_call<cfloat>&);
template void gemm<double>(const gemm_call<cdouble>&);

}  // namespace qel::blas::compact
