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
template <class R>
struct complex_operand {
  const R* data;
  index ld, p;
  operation op;

  template <class Mask>
  QEL_INLINE split<R> at(index i, index kk, Mask m) const {
    const R* group = data + (transposes(op) ? kk + i * ld : i + kk * ld) * 2 * p;
    return conj_if(conjugates(op), load_group<complex<R>>(group, p, m));
  }
};

inline operation operation_from(char letter) {
  if (is_letter(letter, 'C')) return operation::conjugate_transpose;
  return is_letter(letter, 'T') ? operation::transpose : operation::plain;
}

template <class R, class Mask>
void complex_pack(index m, index n, index k, split<R> alpha, const complex_operand<R>& x,
                  const complex_operand<R>& y, R* c, index ldc, Mask lanes) {
  const index p = x.p;
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < m; ++i) {
      R* const to = c + (i + j * ldc) * 2 * p;
      split<R> sum = load_group<complex<R>>(to, p, lanes);
      for (index kk = 0; kk < k; ++kk) {
        // The leading factor is the row-major frame's left operand.
        const split<R> t = mul(y.at(kk, j, lanes), x.at(i, kk, lanes));
        sum = {fms(t.re, alpha.re, fms(t.im, alpha.im, sum.re)),
               fma(t.im, alpha.re, fma(t.re, alpha.im, sum.im))};
      }
      store_group<complex<R>>(to, p, sum, lanes);
    }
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
  complex_operand<R> x{row_major ? call.b : call.a, row_major ? call.ldb : call.lda, p, ox};
  complex_operand<R> y{row_major ? call.a : call.b, row_major ? call.lda : call.ldb, p, oy};
  scale_packs(packs, m, n, call.beta, call.c, call.ldc, p);
  if (m <= 0 || n <= 0 || k <= 0) return;
  const index stride_x = pack_reals<complex<R>>(p, x.ld, transposes(ox) ? m : k);
  const index stride_y = pack_reals<complex<R>>(p, y.ld, transposes(oy) ? k : n);
  const index stride_c = pack_reals<complex<R>>(p, call.ldc, n);
  const split<R> alpha{vec<R>(call.alpha.re), vec<R>(call.alpha.im)};
  R* c = call.c;
  for (index q = 0; q < packs; ++q, x.data += stride_x, y.data += stride_y, c += stride_c)
    with_pack_lanes<R>(p,
                       [&](auto lanes) { complex_pack(m, n, k, alpha, x, y, c, call.ldc, lanes); });
}

template void gemm<float>(const gemm_call<cfloat>&);
template void gemm<double>(const gemm_call<cdouble>&);

}  // namespace qel::blas::compact
