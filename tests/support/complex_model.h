// The products and quotients of two values as the library rounds them, written out apart from the
// library for the models of its orders.
#pragma once

#include <cmath>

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
/// precision in the 80-bit format, through one reciprocal.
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

}  // namespace qel::test
