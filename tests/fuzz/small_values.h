// Elements of the four types that the BLAS targets' models handle exactly: small integers, whose
// sums and products every order forms without rounding, and any element widened to a complex
// double.
#pragma once

#include <complex>

#include "simd/element.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {

/// An integer in [-3, 3], or a complex one of two, the real part read first.
template <class T>
T small_integer(input& in) {
  if constexpr (is_complex<T>)
    return T{real_t<T>(in.between(-3, 3)), real_t<T>(in.between(-3, 3))};
  else
    return T(in.between(-3, 3));
}

/// x as a complex double, which holds every element of the four types exactly.
template <class T>
std::complex<double> widen(T x) {
  if constexpr (is_complex<T>)
    return {double(x.re), double(x.im)};
  else
    return double(x);
}

}  // namespace qel::fuzz
