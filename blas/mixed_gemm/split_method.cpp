/*
 * Multiplies a real A by a complex B by way of real matrix products. mixed_gemm settles empty and
 * scaling-only calls, hands small ones to the direct form, and gives the rest to split_method with
 * two work buffers. There each block of W = alpha op(B) is written as separate real and imaginary
 * parts, gemm multiplies op(A) by both at once, and the results of the depth blocks add up in the
 * product buffer before merge applies beta and updates C. The copy, split, join and area functions
 * serve callers that run such steps themselves.
 */
#include "arith/complex.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm3m/split_vectors.h"
#include "blas/kernels/mscale.h"
#include "blas/mixed_gemm/mixed_gemm.h"
#include "qel/core/services.h"
#include "support/buffer.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

// An m of 2500 is cut into row blocks of 1000, 1000 and 500. The buffer sizes further down are
// derived from these limits and grow with them.
constexpr index block_rows = 1000, block_columns = 192, block_depth = 192;

/// alpha b in split parts, rounded as stated: the product with alpha's imaginary part first, the
/// one with its real part fused onto it; a real alpha makes two plain products.
template <class V>
QEL_INLINE complex<V> scaled(complex<V> b, complex<V> alpha, bool conjugate, bool real_alpha) {
  // Computes alpha conj(b): for b = (1, 2) and alpha = (3, 4) the parts are 1 * 3 + 4 * 2 = 11 and
  // 2 * -3 + 4 * 1 = -2. This test comes before the one for a real alpha, so conjugation uses the
  // fused form for both kinds.
  if (conjugate)
    return {fma(b.re, alpha.re, alpha.im * b.im), fma(b.im, -alpha.re, alpha.im * b.re)};
  if (real_alpha) return {alpha.re * b.re, alpha.re * b.im};
  return {fma(b.re, alpha.re, -(alpha.im * b.im)), fma(b.im, alpha.re, alpha.im * b.re)};
}

/// The block of W = alpha op(B) at (l0, j0), kb x nb, in the layout in which its runs are
/// contiguous in B: kb x 2nb for transb N, 2nb x kb otherwise.
template <class R>
void write_w(const mixed_problem<R>& p, operation b_op, range depth, range columns, R* w) {
  using V = simd::vec<R>;
  const bool plain = b_op == operation::plain, conjugate = b_op == operation::conjugate_transpose;
  const bool real_alpha = p.alpha.im == 0;
  const complex<V> alpha{V(p.alpha.re), V(p.alpha.im)};
  const index kb = depth.size(), nb = columns.size();
  const index runs = plain ? nb : kb, length = plain ? kb : nb, ld = plain ? kb : 2 * nb;
  // For kb = 3 and nb = 2, plain gives a 3 x 4 W with the imaginary parts 6 elements on, in
  // columns 2 and 3; otherwise W is 4 x 3 and they start 2 elements on, in the lower half of each
  // column.
  const index imaginary = plain ? kb * nb : nb;
  for (index r = 0; r < runs; ++r) {
    const complex<R>* run = plain ? p.b + depth.begin + (columns.begin + r) * p.ldb
                                  : p.b + columns.begin + (depth.begin + r) * p.ldb;
    R* out = w + r * ld;
    sweep<R>(0, length, [&](index i, auto lanes) QEL_LAMBDA {
      const complex<V> z = scaled(load_split(run + i, 1, lanes_in<R>(i, length, lanes)), alpha,
                                  conjugate, real_alpha);
      simd::store(out + i, z.re, lanes);
      simd::store(out + imaginary + i, z.im, lanes);
    });
  }
}

/// C := C beta + S, S the split mb x nb block with ld mb, in the stated fused forms.
template <class R>
void merge(index mb, index nb, const R* s, complex<R> beta, complex<R>* c, index ldc) {
  using V = simd::vec<R>;
  // A beta of zero must leave the old C unread, so that NaN or uninitialised values there do not
  // reach the result.
  const bool zero = beta == complex<R>{}, unit = beta == one<complex<R>>;
  const V br(beta.re), bi(beta.im);
  for (index j = 0; j < nb; ++j) {
    const R *s_re = s + j * mb, *s_im = s + (nb + j) * mb;
    complex<R>* column = c + j * ldc;
    sweep<R>(0, mb, [&](index i, auto lanes) QEL_LAMBDA {
      const index count = lanes_in<R>(i, mb, lanes);
      const complex<V> sum{simd::load(s_re + i, lanes), simd::load(s_im + i, lanes)};
      complex<V> z = sum;
      if (!zero) {
        const complex<V> old = load_split(column + i, 1, count);
        // The general case is old * beta + sum: old = (1, 2), beta = (3, 4) and sum = (10, 20)
        // give 3 - (8 - 10) = 5 and 6 + (4 + 20) = 30.
        if (unit)
          z = {old.re + sum.re, old.im + sum.im};
        else
          z = {fma(old.re, br, -fma(old.im, bi, -sum.re)),
               fma(old.im, br, fma(old.re, bi, sum.im))};
      }
      store_joined(column + i, z, count);
    });
  }
}

// Needs a k of at least 1, since the first depth pass is what initialises product, and buffers of
// at least w_elements and product_elements.
template <class R>
void split_method(const mixed_problem<R>& p, R* w, R* product) {
  const operation b_op = mixed_b_operation(p.transb);
  const bool a_transposed = mixed_a_transposed(p.transa);
  // The real product gets letters that it reads as this product does.
  const char plain = 'N', transposed = 'T', a_letter = a_transposed ? transposed : plain,
             b_letter = b_op == operation::plain ? plain : transposed;
  for (index i0 = 0; i0 < p.m; i0 += block_rows) {
    const index mb = min(block_rows, p.m - i0);
    for (index j0 = 0; j0 < p.n; j0 += block_columns) {
      const index nb = min(block_columns, p.n - j0);
      for (index l0 = 0; l0 < p.k; l0 += block_depth) {
        const index kb = min(block_depth, p.k - l0);
        write_w(p, b_op, {l0, l0 + kb}, {j0, j0 + nb}, w);
        const R* block_a = a_transposed ? p.a + l0 + i0 * p.lda : p.a + i0 + l0 * p.lda;
        // The first depth block overwrites product and later ones add to it. Beta must stay out of
        // this call, as it has to act on C once and not once per depth block.
        gemm<R>(a_letter, b_letter, mb, 2 * nb, kb, R(1), {block_a, p.lda},
                {w, b_op == operation::plain ? kb : 2 * nb}, R(l0 == 0 ? 0 : 1), {product, mb});
      }
      merge(mb, nb, product, p.beta, p.c + i0 + j0 * p.ldc, p.ldc);
    }
  }
}

template <class R>
constexpr index w_elements = block_depth* block_columns * 2;
template <class R>
constexpr index product_elements = block_rows* block_columns * 2;

}  // namespace

template <class R>
void mixed_gemm(const mixed_problem<R>& p) {
  if (p.m < 1 || p.n < 1) return;
  // Neither A nor B is read here, and a beta of exactly one leaves C untouched.
  if (p.k == 0 || p.alpha == complex<R>{}) {
    if (!(p.beta == one<complex<R>>)) mscale<complex<R>>(p.m, p.n, p.beta, {p.c, p.ldc});
    return;
  }
  if (p.m < 4 || p.n < 4 || p.k < 4) return mixed_gemm_direct(p);
  work_buffer<R> w(w_elements<R>, 128), product(product_elements<R>, 128);
  // Nothing has been written to C yet, so the direct form can still take over the whole product.
  if (!w || !product) return mixed_gemm_direct(p);
  split_method(p, w.data(), product.data());
}

template <class R>
void mixed_copy_b(char transb, index rows, index cols, const complex<R>* b, index ldb, R* out_re,
                  R* out_im, index ld_out, complex<R> alpha) {
  const operation op = mixed_b_operation(transb);
  const bool copies = alpha == one<complex<R>>, conjugate = op == operation::conjugate_transpose;
  for (index j = 0; j < cols; ++j)
    for (index i = 0; i < rows; ++i) {
      const complex<R> z = op == operation::plain ? b[i + j * ldb] : b[j + i * ldb];
      // With real_alpha passed as false, an alpha such as (2, 0) takes the fused form.
      const complex<R> w = copies ? conj_if(conjugate, z) : scaled(z, alpha, conjugate, false);
      out_re[i + j * ld_out] = w.re;
      out_im[i + j * ld_out] = w.im;
    }
}

template <class R>
void mixed_split_c(index m, index n, const complex<R>* c, index ldc, R* re, R* im, index ld) {
  for (index j = 0; j < n; ++j) {
    sweep<R>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
      const auto z = load_split(c + i + j * ldc, 1, lanes_in<R>(i, m, lanes));
      simd::store(re + i + j * ld, z.re, lanes);
      simd::store(im + i + j * ld, z.im, lanes);
    });
  }
}

template <class R>
void mixed_join_c(index m, index n, complex<R>* c, index ldc, const R* re, const R* im, index ld) {
  for (index j = 0; j < n; ++j) {
    sweep<R>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
      const complex<simd::vec<R>> z{simd::load(re + i + j * ld, lanes),
                                    simd::load(im + i + j * ld, lanes)};
      store_joined(c + i + j * ldc, z, lanes_in<R>(i, m, lanes));
    });
  }
}

template <class R>
mixed_areas mixed_get_areas() {
  constexpr index page = 4096, large = 20'000'000;
  constexpr index small = std::is_same_v<R, double> ? 5'120'000 : 2'560'000;
  mixed_areas areas{};
  // The four extra pages pay for four round-ups of at most 4095 bytes each, so the last area still
  // has its full size.
  void* raw = qel_serv_allocate(2 * large + 2 * small + 4 * page, 128);
  if (!raw) return areas;
  const auto after = [&](const void* start, index bytes) {
    const auto address = std::uintptr_t(start) + std::uintptr_t(bytes);
    // Unsigned negation modulo the page size is the distance to the next boundary: 8200 gives 4088
    // and so 12288, while an address already on a boundary stays.
    return reinterpret_cast<void*>(address + (-address % page));
  };
  areas.raw = raw;
  areas.area[0] = after(raw, 0);
  areas.area[1] = after(areas.area[0], large);
  areas.area[2] = after(areas.area[1], large);
  areas.area[3] = after(areas.area[2], small);
  return areas;
}

#define QEL_MIXED(R)                                                                          \
  template void mixed_gemm<R>(const mixed_problem<R>&);                                       \
  template void mixed_copy_b<R>(char, index, index, const complex<R>*, index, R*, R*, index,  \
                                complex<R>);                                                  \
  template void mixed_split_c<R>(index, index, const complex<R>*, index, R*, R*, index);      \
  template void mixed_join_c<R>(index, index, complex<R>*, index, const R*, const R*, index); \
  template mixed_areas mixed_get_areas<R>();
QEL_MIXED(float)
QEL_MIXED(double)

}  // namespace qel::blas
