// The products and quotients of two values as the library rounds them, written out apart from the
// library for the models of its orders.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tests/support/data.h"

namespace qel::test {

/// u v with u leading: for complex values the products of u's imaginary part rounded first, then
/// each part one fused step.
template <class T>
T led_product(T u, T v) {
  if constexpr (is_complex<T>)
    return {std::fma(u.re, v.re, -(u.im * v.im)), std::fma(u.re, v.im, u.im * v.re)};
  else
    return u * v;
}

/// c + u v with u leading: one fused step for real values; for complex ones the product above,
/// then the sum of the parts.
template <class T>
T led_product_sum(T u, T v, T c) {
  if constexpr (is_complex<T>) {
    const T p = led_product(u, v);
    return {c.re + p.re, c.im + p.im};
  } else {
    return std::fma(u, v, c);
  }
}

/// c + u v as a chain of fused steps: for complex values first the terms of u's real part, then
/// those of its imaginary part.
template <class T>
T chained_product_sum(T u, T v, T c) {
  if constexpr (is_complex<T>)
    return {std::fma(-u.im, v.im, std::fma(u.re, v.re, c.re)),
            std::fma(u.im, v.re, std::fma(u.re, v.im, c.im))};
  else
    return std::fma(u, v, c);
}

/// u v with all four partial products rounded, and then their sums.
template <class T>
T unfused_product(T u, T v) {
  if constexpr (is_complex<T>)
    return {u.re * v.re - u.im * v.im, u.re * v.im + u.im * v.re};
  else
    return u * v;
}

/// v / u as the sparse solves divide. Complex values form v conj(u) / |u|^2 in a wider format and
/// are rounded back: single precision in double, where the products of parts are exact, and double
/// precision in the 80-bit format, through one reciprocal. Real values divide truly.
template <class T>
T wide_quotient_model(T v, T u) {
  if constexpr (std::is_same_v<T, cfloat>) {
    const double re = u.re, im = u.im, norm = re * re + im * im;
    return {float((re * v.re + im * v.im) / norm), float((re * v.im - im * v.re) / norm)};
  } else if constexpr (is_complex<T>) {
    const long double re = u.re, im = u.im, reciprocal = 1 / (re * re + im * im);
    return {double((v.re * re + v.im * im) * reciprocal),
            double((v.im * re - v.re * im) * reciprocal)};
  } else {
    return v / u;
  }
}

/// x = m 2^e with 1 <= |m| < 2 and the sign of x, subnormal x included; a zero or an infinity has
/// m = +-1 and e = -inf or +inf, a NaN gives NaN for both.
template <class R>
std::pair<R, R> significand_and_exponent(R x) {
  if (std::isnan(x)) return {x, x};
  const R inf = std::numeric_limits<R>::infinity();
  if (x == 0) return {std::copysign(R(1), x), -inf};
  if (std::isinf(x)) return {std::copysign(R(1), x), inf};
  int e = 0;
  const R m = std::frexp(x, &e);  // 0.5 <= |m| < 1
  return {2 * m, R(e - 1)};
}

/// x 2^e, rounded once; an infinite e scales by infinity or by zero.
template <class R>
R times_power_of_two(R x, R e) {
  if (std::isnan(e)) return e;
  if (std::isinf(e)) return x * (e > 0 ? e : R(0));
  return std::ldexp(x, int(e));
}

/// a / d through the significands, with y0 the reciprocal of d's significand (good to 28 bits):
/// q0 = m_a y0, u = m_a - m_d q0, in double precision y1 = y0 + y0 (1 - m_d y0), q1 = q0 + u y1
/// (or u y0 in single precision), each fused, and q = q1 2^(e_a - e_d).
template <class R>
R significand_quotient(R a, R d) {
  const auto [ma, ea] = significand_and_exponent(a);
  const auto [md, ed] = significand_and_exponent(d);
  const R y0 = R(1) / md, q0 = ma * y0, u = std::fma(-md, q0, ma);
  const R y = std::is_same_v<R, float> ? y0 : std::fma(y0, std::fma(-md, y0, R(1)), y0);
  return times_power_of_two(std::fma(u, y, q0), ea - ed);
}

/// The estimate of 1 / d good to 28 bits: infinite for a zero or subnormal d, zero where the
/// reciprocal would be subnormal.
template <class R>
R reciprocal_estimate(R d) {
  const R tiny = std::numeric_limits<R>::min();
  if (std::abs(d) < tiny) return std::copysign(std::numeric_limits<R>::infinity(), d);
  const R y = R(1) / d;
  return std::abs(y) < tiny ? std::copysign(R(0), y) : y;
}

/// a / d as a product with the estimate of 1 / d, refined once in double precision
/// (y1 = y0 + (1 - d y0) y0, fused), and a true division where the estimate is zero or NaN; in
/// single precision an infinite estimate counts as NaN.
template <class R>
R reciprocal_quotient(R a, R d) {
  R y = reciprocal_estimate(d);
  if constexpr (std::is_same_v<R, float>) {
    if (std::isinf(y)) y = std::numeric_limits<R>::quiet_NaN();
  } else {
    y = std::fma(std::fma(-d, y, R(1)), y, y);
  }
  return y == 0 || std::isnan(y) ? a / d : a * y;
}

/// a / d with the divisor scaled by the larger exponent E of its parts, the numerator a conj(d')
/// compensated by the rounding errors of the products with d'_im, each part divided by
/// s = |d'|^2 through the significands and scaled back by 2^-E; a quotient that is NaN in both
/// parts is mended for a zero divisor, an infinite dividend or an infinite divisor.
template <class R>
complex<R> scaled_quotient(complex<R> a, complex<R> d) {
  const R inf = std::numeric_limits<R>::infinity();
  const R e =
      std::max(significand_and_exponent(d.re).second, significand_and_exponent(d.im).second);
  const bool finite_e = std::isfinite(e);
  const complex<R> s{finite_e ? times_power_of_two(d.re, -e) : d.re,
                     finite_e ? times_power_of_two(d.im, -e) : d.im};
  const R norm = s.re * s.re + s.im * s.im;
  const R p_re = s.im * a.im, p_im = s.im * a.re;
  const R e_re = std::fma(s.im, a.im, -p_re), e_im = std::fma(s.im, a.re, -p_im);
  const R t_re = std::fma(a.re, s.re, p_re) + e_re, t_im = std::fma(a.im, s.re, -p_im) - e_im;
  complex<R> q{significand_quotient(t_re, norm), significand_quotient(t_im, norm)};
  if (finite_e) q = {times_power_of_two(q.re, -e), times_power_of_two(q.im, -e)};
  if (!std::isnan(q.re) || !std::isnan(q.im)) return q;
  const auto nan = [](complex<R> x) { return std::isnan(x.re) || std::isnan(x.im); };
  const auto finite = [](complex<R> x) { return std::isfinite(x.re) && std::isfinite(x.im); };
  const auto infinite = [&](complex<R> x) {
    return !nan(x) && (std::isinf(x.re) || std::isinf(x.im));
  };
  if (d.re == 0 && d.im == 0 && !(std::isnan(a.re) && std::isnan(a.im))) {
    const R i = std::copysign(inf, d.re);
    return {i * a.re, i * a.im};
  }
  if (infinite(a) && finite(d)) {
    const R u = std::copysign(R(1), a.re), v = std::copysign(R(1), a.im);
    return {inf * std::fma(u, d.re, v * d.im), inf * std::fma(v, d.re, -(u * d.im))};
  }
  if (finite(a) && infinite(d)) return {};
  return q;
}

}  // namespace qel::test
