// Reciprocals of pivots and diagonals. The general path estimates real ones and takes complex ones
// by Smith's method; the native path divides.
#pragma once

#include "arith/quotient.h"
#include "lapack/compact/frame.h"

namespace qel::lapack::compact {

/// 1 / x: exact on the native path. The general path refines an estimate once in double
/// precision, and takes it as it is in single; lanes where that is unusable divide.
template <class V>
QEL_INLINE V real_reciprocal(V x, path route) {
  if (route == path::native) return V(1) / x;
  const estimated_reciprocal<V> r(x);
  return any(r.lost) ? select(r.lost, V(1) / x, r.value) : r.value;
}

/// 1 / (a + b i) by Smith's method, each quotient from the mantissas.
template <class V>
QEL_INLINE complex<V> smith_reciprocal(complex<V> z) {
  const auto q = [](V x, V y) { return x / mantissa_divisor<V>(y); };
  const auto by_re = abs(z.re) >= abs(z.im);
  const V t = select(by_re, q(z.im, z.re), q(z.re, z.im));
  const V d = select(by_re, fma(z.im, t, z.re), fma(z.re, t, z.im));
  const mantissa_divisor<V> by_d(d);
  const V one(1);
  return {select(by_re, one, t) / by_d, select(by_re, -t, -one) / by_d};
}

/// 1 / (a + b i) = (a, 0 a - b) / (a a + b b). Where a finite, nonzero pivot's squared modulus
/// is no normal number, the formula has lost it, and those lanes take Smith's reciprocal.
/// `after_first` is the form of the fixed orders 3 to 5 past their first pivot: -b + 0.
template <class V>
QEL_INLINE complex<V> native_reciprocal(complex<V> z, bool after_first) {
  using R = simd::slot_t<V>;
  const V h = fma(z.re, z.re, z.im * z.im);
  const V w = after_first ? -z.im + V{} : fms(V{}, z.re, z.im);
  const complex<V> r{z.re / h, w / h};
  const auto finite = is_finite(z.re) & is_finite(z.im);
  const auto nonzero = (z.re != V{}) | (z.im != V{});
  const auto lost = finite & nonzero & !((h >= V(std::numeric_limits<R>::min())) & is_finite(h));
  return any(lost) ? select(lost, smith_reciprocal(z), r) : r;
}

/// The square root of the general path for packs narrower than a vector, in single precision:
/// one Newton step from the estimate, s (3 - x y^2) / 2. It gives zero for a positive subnormal
/// and NaN for +inf, so those lanes take the correctly rounded root instead.
template <class V>
QEL_INLINE V newton_sqrt(V x) {
  const V smallest(std::numeric_limits<float>::min());
  const V y = select(!(abs(x) >= smallest), V{}, simd::approx_rsqrt(x));
  const V s = x * y;
  const V root = (s * fms(s, y, V(3))) * V(-0.5f);
  const auto lost = (x > V{}) & ((x < smallest) | is_infinite(x));
  return any(lost) ? select(lost, sqrt(x), root) : root;
}

}  // namespace qel::lapack::compact
