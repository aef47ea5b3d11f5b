#include "blas/kernels/tiny.h"

#include "blas/kernels/instances.h"
#include "support/dispatch.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

/// The first column in which the vector of rows from i takes mul(alpha, sum), and not
/// mul(sum, alpha). Only double precision has any, in rows past the last whole block of 4 or 8.
template <class T>
QEL_INLINE index first_column_led_by_alpha(const gemm_problem<T>& p, index i) {
  if (is_single<T>) return p.n;
  if (p.a.transposed() && i >= round_down(p.m, 4)) return 0;
  const bool lone_column_by_eights = p.a.transposed() ? p.k <= 3 || (p.k == 4 && !p.a.conjugated())
                                                      : p.k == 2 && !p.b.conjugated();
  return lone_column_by_eights && i >= round_down(p.m, 8) ? round_down(p.n, 2) : p.n;
}

/// One vector of rows, from row i.
template <class T, int Depth, class Mask>
void add_rows(const gemm_problem<T>& p, index i, Mask rows) {
  using V = simd::vec<T>;

  // The two halves of the leading factor of `mul`. Conjugating B flips one sign in each.
  V re[Depth], im[Depth];
  QEL_UNROLL for (int l = 0; l < Depth; ++l) {
    const V a = p.a.load(i, l, rows);
    re[l] = p.b.conjugate(dup_re(a));
    im[l] = p.b.conjugated() ? negate_re(dup_im(a)) : dup_im(a);
  }

  const V alpha = simd::broadcast(p.alpha);
  const bool scaled = p.alpha != one<T>;
  const index n = p.n, alpha_leads_from = first_column_led_by_alpha(p, i);
  const index b_down = p.b.row_step(), b_across = p.b.column_step();
  const T* b = p.b.data;
  const strided<T> c = p.c.row(i);
  for (index j = 0; j < n; ++j) {
    const auto term = [&](int l) QEL_LAMBDA {
      const V factor = simd::broadcast(b[l * b_down + j * b_across]);
      return fmaddsub(re[l], factor, im[l] * swap_parts(factor));
    };
    const V old = simd::load(&c[j], rows);
    V sum = scaled ? term(0) : old + term(0);
    QEL_UNROLL for (int l = 1; l < Depth; ++l) sum += term(l);
    if (scaled) sum = old + (j < alpha_leads_from ? mul(sum, alpha) : mul(alpha, sum));
    simd::store(&c[j], sum, rows);
  }
}

template <class T>
void add_product_rows(const gemm_problem<T>& p) {
  dispatch_range<1, tiny_max_size>(p.k, [&](auto depth) {
    sweep<T>(0, p.m, [&](index i, auto rows) { add_rows<T, depth>(p, i, rows); });
  });
}

}  // namespace

template <class T>
void gemm_tiny(const gemm_problem<T>& p) {
  if (p.alpha == T{}) return;
  if (p.k > 1 || p.alpha == one<T>) return add_product_rows(p);

  // With a single term, alpha goes on the one row of B.
  const bool alpha_leads = !is_single<T> && p.b.conjugated();
  T row[tiny_max_size];
  for (index j = 0; j < p.n; ++j)
    row[j] = alpha_leads ? mul(p.alpha, p.b(0, j)) : mul(p.b(0, j), p.alpha);
  add_product_rows<T>({p.m, p.n, 1, one<T>, p.a, {row, 1}, p.beta, p.c});
}

QEL_COMPLEX_INSTANCES(gemm_tiny);

}  // namespace qel::blas
