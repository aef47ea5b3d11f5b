/*
 * Multiplies complex matrices with three real products instead of four. Blocks of op(A) and op(B)
 * are split into real part, imaginary part and their sum, and the real `gemm` accumulates the
 * three products over the whole depth. Only then does `combine` apply alpha and beta and write
 * that block of rows of C. Small products, and those whose work areas are refused, go to the
 * ordinary complex `gemm`.
 */
#include "blas/gemm3m/gemm3m.h"

#include "arith/complex.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm3m/split_vectors.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "qel/core/services.h"
#include "support/buffer.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

constexpr index block_rows = 1000, block_depth = 128, block_columns = 1000;
constexpr index small = 8;
// This is 1000 x 128, the largest block of either matrix, so it has to grow with any of the block
// sizes above.
constexpr index split_elements = 128'000;  ///< Per real form of a block of A or of B.

template <class R>
constexpr const char* name_3m = std::is_same_v<R, float> ? "CGEMM3M" : "ZGEMM3M";

template <class R>
using split_copy_routine = void(index, index, const complex<R>*, index, index, index,
                                split_block<R>);

// Null for any other letter; `gemm3m` relies on this as its check of the letters.
template <class R>
split_copy_routine<R>* copy_for(char trans) {
  if (is_letter(trans, 'N')) return split_copy<R, operation::plain>;
  if (is_letter(trans, 'T')) return split_copy<R, operation::transpose>;
  if (is_letter(trans, 'C')) return split_copy<R, operation::conjugate_transpose>;
  return nullptr;
}

// The area must hold three slices, laid end to end.
template <class R>
split_block<R> slices(R* area, index slice) {
  return {area, area + slice, area + 2 * slice};
}

/// Rows `rows` of C from the three sums, in the stated fused forms:
///     beta 0:  (fma(re, ar, -(ai im)), fma(re, ai, ar im))
///     other:   (fma(re, ar, -(bi ci)) - fma(im, ai, -(br cr)), fma(re, ai, br ci) + fma(im, ar, bi
///     cr))
/// with re = t0 - t1 and im = (t2 - t0) - t1.
template <class R>
void combine(index mb, index n, split_block<const R> sums, complex<R> alpha, complex<R> beta,
             matrix_view<complex<R>> c) {
  using V = simd::vec<R>;
  using C = complex<R>;
  const V ar(alpha.re), ai(alpha.im), br(beta.re), bi(beta.im);
  // With beta 0 the old C is never loaded, so a NaN or an unset value there cannot reach the
  // result.
  const bool beta_zero = beta == C{};
  for (index j = 0; j < n; ++j) {
    C* column = c.column(j);
    // The sums are stored with a column stride of `mb`, not `block_rows`, to match the products
    // that wrote them; the last block of rows is often shorter.
    const index at = j * mb;
    sweep<R>(0, mb, [&](index i, auto lanes) QEL_LAMBDA {
      const index count = lanes_in<R>(i, mb, lanes);
      const V t0 = simd::load(sums.re + at + i, lanes), t1 = simd::load(sums.im + at + i, lanes),
              t2 = simd::load(sums.sum + at + i, lanes);
      // For (1 + 2i)(3 + 4i) the sums are t0 = 3, t1 = 8 and t2 = 3 * 7 = 21, so re = -5 and im =
      // 21 - 3 - 8 = 10.
      const V re = t0 - t1, im = (t2 - t0) - t1;
      complex<V> z;
      if (beta_zero) {
        z = {fma(re, ar, -(ai * im)), fma(re, ai, ar * im)};
      } else {
        const complex<V> old = load_split(column + i, 1, count);
        // The grouping fixes where rounding happens, so rearranging the terms can change the last
        // bits.
        z = {fma(re, ar, -(bi * old.im)) - fma(im, ai, -(br * old.re)),
             fma(re, ai, br * old.im) + fma(im, ar, bi * old.re)};
      }
      store_joined(column + i, z, count);
    });
  }
}

}  // namespace

template <class R>
void gemm3m(char transa, char transb, index m, index n, index k, complex<R> alpha,
            matrix_view<const complex<R>> a, matrix_view<const complex<R>> b, complex<R> beta,
            matrix_view<complex<R>> c) {
  using C = complex<R>;
  if (m < 1 || n < 1) return;
  // An unknown letter stops every road, before anything is scaled or read.
  split_copy_routine<R>*copy_a = copy_for<R>(transa), *copy_b = copy_for<R>(transb);
  if (!copy_a || !copy_b) return;
  // Neither A nor B is read here. A negative k passes this test but is caught by the next one.
  if (k == 0 || alpha == C{}) return mscale(m, n, beta, c);
  if (m <= small || n <= small || k <= small)
    return gemm<C>(transa, transb, m, n, k, alpha, a, b, beta, c);

  // The areas for A and B have a fixed size, while the sums cover every column of C for one block
  // of rows and so grow with n.
  work_buffer<R> a_area(3 * split_elements, 128), b_area(3 * split_elements, 128),
      sums_area(3 * block_rows * n, 128);
  // The first refusal alone is reported.
  if (qel_serv_check_ptr_and_warn(a_area.data(), name_3m<R>) ||
      qel_serv_check_ptr_and_warn(b_area.data(), name_3m<R>) ||
      qel_serv_check_ptr_and_warn(sums_area.data(), name_3m<R>))
    return gemm<C>(transa, transb, m, n, k, alpha, a, b, beta, c);

  const split_block<R> a_split = slices(a_area.data(), split_elements),
                       b_split = slices(b_area.data(), split_elements),
                       sums = slices(sums_area.data(), block_rows * n);
  const char plain = 'N';
  // With m = 2500 the blocks have 1000, 1000 and 500 rows. C is written once per block, after all
  // of its depth.
  for (index r = 0; r < m; r += block_rows) {
    const index mb = min(block_rows, m - r);
    for (index p = 0; p < k; p += block_depth) {
      const index kb = min(block_depth, k - p);
      // The offsets count in op(A), so the copy routine turns them into an address according to
      // the letter. One split of A serves all the column blocks below.
      copy_a(mb, kb, a.data, a.ld, r, p, a_split);
      for (index q = 0; q < n; q += block_columns) {
        const index nb = min(block_columns, n - q);
        copy_b(kb, nb, b.data, b.ld, p, q, b_split);
        // The first depth block overwrites what the previous rows left in the sums, and later ones
        // add. With k = 300 the depths are 128, 128 and 44: one store, then two additions.
        const R factor = p == 0 ? R(0) : R(1);
        // T0, T1 and T2 in this order.
        const R* from_a[] = {a_split.re, a_split.im, a_split.sum};
        const R* from_b[] = {b_split.re, b_split.im, b_split.sum};
        R* to[] = {sums.re, sums.im, sums.sum};
        for (int s = 0; s < 3; ++s) {
          // Both letters are plain because the copies have already applied any transposition or
          // conjugation. Alpha stays out until `combine`, since it is complex and these products
          // are real.
          gemm<R>(plain, plain, mb, nb, kb, R(1), {from_a[s], mb}, {from_b[s], kb}, factor,
                  {to[s] + mb * q, mb});
        }
      }
    }
    combine<R>(mb, n, {sums.re, sums.im, sums.sum}, alpha, beta, c.from(r, 0));
  }
}

template void gemm3m<float>(char, char, index, index, index, complex<float>,
                            matrix_view<const complex<float>>, matrix_view<const complex<float>>,
                            complex<float>, matrix_view<complex<float>>);
template void gemm3m<double>(char, char, index, index, index, complex<double>,
                             matrix_view<const complex<double>>, matrix_view<const complex<double>>,
                             complex<double>, matrix_view<complex<double>>);

}  // namespace qel::blas
