/*
 * Solves for X in place of B with a triangular matrix, from the left one column of B at a time,
 * from the right by whole columns. Each loop visits the triangle so that an unknown is divided by
 * its diagonal element only after all solved terms are taken out. A unit diagonal is never read,
 * and no divisor is tested for zero.
 */
#include "arith/quotient.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/direct/columns.h"
#include "blas/level3/direct/direct.h"
#include "simd/transpose.h"
#include "simd/x87.h"

namespace qel::blas {
namespace {

// The left side divides one element at a time; complex ones in a format where |d|^2 is in range.

template <std::floating_point R>
R quotient(R x, R d) {
  return x / d;
}

cfloat quotient(cfloat x, cfloat d) { return widened_divide(x, d); }

// Computes x conj(d) / |d|^2. For x = 5 + 10i and d = 1 + 2i the norm is 5, and the parts are (5 +
// 20) / 5 = 5 and (10 - 10) / 5 = 0. A part of 1e200 has a square beyond the range of double, but
// not of the extended format.
cdouble quotient(const cdouble& x, const cdouble& d) {
  return simd::with_extended_precision([&] {
    const simd::extended re = d.re, im = d.im, norm = re * re + im * im;
    return cdouble{double((re * x.re + im * x.im) / norm), double((re * x.im - im * x.re) / norm)};
  });
}

// The right side divides whole columns.

template <std::floating_point R>
void divide_column(index m, R* x, R d) {
  sweep<R, 2>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
    // A reciprocal would not do for a subnormal d: 1 / 1e-310 overflows, while 1e-310 / 1e-310 is
    // 1.
    simd::store(x + i, simd::load(x + i, lanes) / simd::broadcast(d), lanes);
  });
}

template <class R>
void divide_column(index m, complex<R>* x, complex<R> d) {
  using V = simd::vec<R>;
  constexpr index half = V::lanes / 2;
  const scaled_complex_divisor<V> divisor({V(d.re), V(d.im)});
  for (index i = 0; i < m; i += 2 * half) {
    // The minimum keeps the second count from going negative: with half = 8 and m = 5, next is 5
    // and the high mask is empty.
    const index next = min(i + half, m);
    const auto low = simd::up_to<complex<R>>(m - i), high = simd::up_to<complex<R>>(m - next);
    const auto quotients =
        interleave(split(simd::load(x + i, low), simd::load(x + next, high)) / divisor);
    simd::store(x + i, quotients[0], low);
    simd::store(x + next, quotients[1], high);
  }
}

// Alpha must come first, since the updates mix solved values into the rest. Lower example: alpha
// 2, x = (3, 5), a00 = 2, a10 = 1, a11 = 7 gives (6, 10), then x[0] = 3, then x[1] = (10 - 3) / 7
// = 1.
template <class T>
void solve_column(const triangular_problem<T>& p, T* x) {
  apply_beta<T>(p.m, 1, p.alpha, {x, 0});
  for_each_index(p.m, towards_apex(p.uplo), [&](index k) {
    if (!p.unit()) x[k] = quotient(x[k], p.element(k, k));
    add_multiple<sign::minus>(p.off_diagonal(k), p.column(k), x[k], x);
  });
}

// Alpha is applied to each x[i] as its turn comes, because the elements in the dot product are
// solved already and must not be scaled again.
template <class T>
void solve_column_transposed(const triangular_problem<T>& p, T* x) {
  for_each_index(p.m, from_apex(p.uplo), [&](index i) {
    const T rest = dot_columns<sign::minus>(p.off_diagonal(i), as_column(x),
                                            as_column(p.column(i), p.a.conjugated()),
                                            mul_led<scalar_lead<T>>(p.alpha, x[i]));
    x[i] = p.unit() ? rest : quotient(rest, p.element(i, i));
  });
}

/// Without a transposition a column takes in those that are solved. With one, each solved column is
/// taken out of the others at once, and alpha comes last.
template <class T>
void solve_right(const triangular_problem<T>& p) {
  const bool transposed = p.a.transposed();
  for_each_index(p.n, transposed ? towards_apex(p.uplo) : from_apex(p.uplo), [&](index j) {
    const auto scale = [&] { apply_beta(p.m, 1, p.alpha, p.b.from(0, j)); };
    const auto divide = [&] {
      if (!p.unit()) divide_column(p.m, p.b.column(j), p.element(j, j));
    };
    transposed ? divide() : scale();
    for (index k = p.off_diagonal(j).begin; k < p.off_diagonal(j).end; ++k) {
      add_multiple<sign::minus>({0, p.m}, p.b.column(transposed ? j : k), p.element(k, j),
                                p.b.column(transposed ? k : j));
    }
    // With a transposition the other columns still lack alpha, so column j has to be taken out of
    // them unscaled. Scaling it earlier would apply alpha to those terms twice.
    transposed ? scale() : divide();
  });
}

}  // namespace

template <class T>
void trsm_direct(const triangular_problem<T>& p) {
  if (p.m < 1 || p.n < 1) return;
  // A is not read here, so its diagonal does not matter when alpha is zero.
  if (p.alpha == T{}) return mscale(p.m, p.n, T{}, p.b);
  if (p.on == side::right) return solve_right(p);
  const auto solve = p.a.transposed() ? solve_column_transposed<T> : solve_column<T>;
  for (index j = 0; j < p.n; ++j) solve(p, p.b.column(j));
}

QEL_ALL_INSTANCES(trsm_direct);

}  // namespace qel::blas
