#include "blas/kernels/tiny.h"

#include "blas/kernels/instances.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

/// The first row of column j that takes mul(alpha, sum), and not mul(sum, alpha). It is a multiple
/// of the vector length, or m.
template <class T>
index first_row_led_by_alpha(const gemm_problem<T>& p, index j) {
  if (is_single<T>) return p.m;
  const bool lone_column = j == p.n - 1 && p.n % 2 == 1;
  if (!p.a.transposed())
    return lone_column && p.k == 2 && !p.b.conjugated() ? round_down(p.m, 8) : p.m;
  const bool by_eights = lone_column && (p.k <= 3 || (p.k == 4 && !p.a.conjugated()));
  return round_down(p.m, by_eights ? 8 : 4);
}

/// One vector of rows, from row i.
template <class T, int Depth>
void add_rows(const gemm_problem<T>& p, index i) {
  using V = simd::vec<T>;
  const auto rows = simd::up_to<T>(p.m - i);

  // The two halves of the leading factor of `mul`. Conjugating B flips one sign in each.
  V re[Depth], im[Depth];
  QEL_UNROLL for (int l = 0; l < Depth; ++l) {
    const V a = p.a.load(i, l, rows);
    re[l] = p.b.conjugate(dup_re(a));
    im[l] = p.b.conjugated() ? negate_re(dup_im(a)) : dup_im(a);
  }

  const V alpha = simd::broadcast(p.alpha);
  const bool scaled = p.alpha != one<T>;
  const index b_down = p.b.row_step();
  for (index j = 0; j < p.n; ++j) {
    const auto term = [&, column = p.b.address(0, j)](int l) QEL_LAMBDA {
      const V b = simd::broadcast(column[l * b_down]);
      return fmaddsub(re[l], b, im[l] * swap_parts(b));
    };
    const V old = simd::load(&p.c(i, j), rows);
    V sum = scaled ? term(0) : old + term(0);
    QEL_UNROLL for (int l = 1; l < Depth; ++l) sum += term(l);
    if (scaled) sum = old + (i < first_row_led_by_alpha(p, j) ? mul(sum, alpha) : mul(alpha, sum));
    simd::store(&p.c(i, j), sum, rows);
  }
}

template <class T>
void add_product_rows(const gemm_problem<T>& p) {
  dispatch_range<1, tiny_max_size>(p.k, [&](auto depth) {
    for (index i = 0; i < p.m; i += simd::vec<T>::lanes) add_rows<T, depth>(p, i);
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
