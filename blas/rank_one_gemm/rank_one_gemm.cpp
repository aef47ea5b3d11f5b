/*
 * Updates C column by column: each y[j] becomes one factor t, and x times t is combined with the
 * column in vector steps. gemm_rank_one first settles empty sizes and alpha 0, then turns the kind
 * of beta, the conjugations and the layout of x into template arguments, so that update_columns
 * makes none of these choices at run time inside its loops.
 */
#include "blas/rank_one_gemm/rank_one_gemm.h"

#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "simd/gather.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

enum class beta_class { zero, one, other };

template <class T, beta_class Beta, bool ConjX, bool ConjY, bool Contiguous>
void update_columns(index m, index n, T alpha, strided<const T> x, strided<const T> y, T beta,
                    matrix_view<T> c) {
  using V = simd::vec<T>;
  const V betas = simd::broadcast(beta);
  for (index j = 0; j < n; ++j) {
    const V t = simd::broadcast(mul(alpha, conj_if<ConjY>(y[j])));
    T* column = c.column(j);
    sweep<T, 2>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
      const V xi =
          conj_if<ConjX>(Contiguous ? simd::load(x.data + i, lanes)
                                    : simd::load_strided(x.data + i * x.step, x.step, lanes));
      V result;
      if constexpr (Beta == beta_class::zero) {
        // C is not loaded here, so a NaN in its old contents does not reach the result.
        result = mul(xi, t);
      } else if constexpr (Beta == beta_class::one) {
        result = add_product(xi, t, simd::load(column + i, lanes));
      } else if constexpr (is_complex<T>) {
        result = mul(simd::load(column + i, lanes), betas) + mul(xi, t);
      } else {
        // With alpha 2, y[j] 4, x[i] 3, beta 0.5 and C 10, t is 8 and the result 0.5 * 10 + 24 =
        // 29.
        result = fma(betas, simd::load(column + i, lanes), xi * t);
      }
      simd::store(column + i, result, lanes);
    });
  }
}

}  // namespace

template <class T>
void gemm_rank_one(index m, index n, T alpha, strided<const T> x, strided<const T> y, T beta,
                   matrix_view<T> c, rank_one_conjugation conjugate) {
  if (m <= 0 || n <= 0) return;
  if (alpha == T{}) return apply_beta(m, n, beta, c);
  const beta_class kind = beta == T{}      ? beta_class::zero
                          : beta == one<T> ? beta_class::one
                                           : beta_class::other;
  // Real types drop the flags, so they run the unconjugated form.
  const bool cx = is_complex<T> && conjugate.x, cy = is_complex<T> && conjugate.y;
  dispatch<beta_class::zero, beta_class::one, beta_class::other>(kind, [&](auto b) {
    dispatch<false, true>(cx, [&](auto conj_x) {
      dispatch<false, true>(cy, [&](auto conj_y) {
        if (x.contiguous())
          update_columns<T, b, conj_x, conj_y, true>(m, n, alpha, x, y, beta, c);
        else
          update_columns<T, b, conj_x, conj_y, false>(m, n, alpha, x, y, beta, c);
      });
    });
  });
}

QEL_ALL_INSTANCES(gemm_rank_one);

}  // namespace qel::blas
