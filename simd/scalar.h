// The vector vocabulary on plain numbers, with `bool` for a mask, so that scalar and vector code
// can be one text.
#pragma once

#include <cmath>

#include "simd/element.h"

namespace qel::simd {
inline namespace QEL_BACKEND {

/// a b + c, a b - c, c - a b and -a b - c, each rounded once.
template <std::floating_point R>
QEL_INLINE R fma(R a, R b, R c) {
  return std::fma(a, b, c);
}
template <std::floating_point R>
QEL_INLINE R fms(R a, R b, R c) {
  return std::fma(a, b, -c);
}
template <std::floating_point R>
QEL_INLINE R fnma(R a, R b, R c) {
  return std::fma(-a, b, c);
}
template <std::floating_point R>
QEL_INLINE R fnms(R a, R b, R c) {
  return std::fma(-a, b, -c);
}

template <std::floating_point R>
QEL_INLINE R sqrt(R a) {
  return std::sqrt(a);
}
template <std::floating_point R>
QEL_INLINE R copysign(R magnitude, R sign) {
  return std::copysign(magnitude, sign);
}

template <class R>
concept number = std::is_arithmetic_v<R>;

template <number R>
QEL_INLINE R abs(R a) {
  return std::abs(a);
}
/// Both give `b` when the two are equal or unordered, as the vector instructions do.
template <number R>
constexpr R min(R a, R b) {
  return a < b ? a : b;
}
template <number R>
constexpr R max(R a, R b) {
  return a > b ? a : b;
}

template <class T>
constexpr T select(bool m, T yes, T no) {
  return m ? yes : no;
}
constexpr bool any(bool m) { return m; }
constexpr bool all(bool m) { return m; }

}  // namespace QEL_BACKEND
}  // namespace qel::simd
