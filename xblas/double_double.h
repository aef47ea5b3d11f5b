// Double-double arithmetic, lane by lane. The results are defined by these exact sequences, operand
// order included.
#pragma once

#include "arith/complex.h"

namespace qel::xblas {

using doubles = simd::vec<double>;

/// The unevaluated sum head + tail.
struct double_double {
  doubles head, tail;
};

QEL_INLINE double_double operator-(double_double a) { return {-a.head, -a.tail}; }

/// a + b and its rounding error.
QEL_INLINE double_double two_sum(doubles a, doubles b) {
  const doubles sum = a + b, from_b = sum - a;
  return {sum, (b - from_b) + (a - (sum - from_b))};
}

/// The same for |a| >= |b|.
QEL_INLINE double_double fast_two_sum(doubles a, doubles b) {
  const doubles sum = a + b;
  return {sum, b - (sum - a)};
}

QEL_INLINE double_double dd_two_sum(doubles a, doubles b) {
  const double_double sum = two_sum(a, b);
  return fast_two_sum(sum.head, sum.tail);
}

/// Two halves of at most 26 bits each (Dekker). From about 1.34e300 they are NaN.
QEL_INLINE double_double dd_split(doubles u) {
  const doubles spread = u * doubles(0x1p27 + 1), high = spread - (spread - u);
  return {high, u - high};
}

QEL_INLINE double_double dd_two_prod(doubles u, doubles v) {
  const auto [u_high, u_low] = dd_split(u);
  const auto [v_high, v_low] = dd_split(v);
  const doubles product = u * v;
  return {product,
          fma(u_low, v_low, fma(u_low, v_high, fma(u_high, v_low, fms(u_high, v_high, product))))};
}

QEL_INLINE double_double dd_add(double_double a, double_double b) {
  const double_double heads = two_sum(a.head, b.head), tails = two_sum(a.tail, b.tail);
  const double_double rough = fast_two_sum(heads.head, heads.tail + tails.head);
  return fast_two_sum(rough.head, tails.tail + rough.tail);
}

/// This also adds two `complex<double_double>`, part by part.
QEL_INLINE double_double operator+(double_double a, double_double b) { return dd_add(a, b); }

QEL_INLINE double_double dd_mul_d(double_double a, doubles b) {
  const double_double product = dd_two_prod(a.head, b);
  const double_double rough = fast_two_sum(product.head, b * a.tail);
  return fast_two_sum(rough.head, rough.tail + product.tail);
}

/// The exact product of two widened complex singles, whose partial products are exact already.
QEL_INLINE complex<double_double> c_two_prod(complex<doubles> u, complex<doubles> v) {
  return {dd_two_sum(u.re * v.re, -u.im * v.im), dd_two_sum(u.re * v.im, u.im * v.re)};
}

QEL_INLINE complex<double_double> z_two_prod(complex<doubles> u, complex<doubles> v) {
  return {dd_add(dd_two_prod(u.re, v.re), -dd_two_prod(u.im, v.im)),
          dd_add(dd_two_prod(u.im, v.re), dd_two_prod(u.re, v.im))};
}

QEL_INLINE complex<double_double> zdd_mul_z(complex<double_double> s, complex<doubles> w) {
  return {dd_add(dd_mul_d(s.re, w.re), -dd_mul_d(s.im, w.im)),
          dd_add(dd_mul_d(s.im, w.re), dd_mul_d(s.re, w.im))};
}

}  // namespace qel::xblas
