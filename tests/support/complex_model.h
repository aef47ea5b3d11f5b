// The product of two values as the library rounds it, written out apart from the library for the
// models of its orders.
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

}  // namespace qel::test
