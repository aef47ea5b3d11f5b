// Vectors of A from and to strided elements of type T, which is A or its form in single precision.
// Widening is exact, and narrowing rounds in the current mode.
#pragma once

#include "arith/complex.h"
#include "simd/gather.h"
#include "simd/pinned.h"
#include "support/view.h"

namespace qel::conv {

/// What is known of a step at compile time.
enum class spacing { unit, any };

template <class To, class From>
QEL_INLINE To convert(From x) {
  if constexpr (is_complex<To>)
    return {real_t<To>(x.re), real_t<To>(x.im)};
  else
    return To(x);
}

/// The floats that fill the selected slots of a vector of doubles.
constexpr simd::mask<float> float_slots(simd::mask<double> lanes) { return {lanes.bits}; }
constexpr simd::mask<float> float_slots(simd::whole) {
  return simd::first<float>(simd::vec<double>::width);
}

template <class A, class T, class Mask>
QEL_INLINE simd::vec<A> load_as(const T* p, Mask lanes) {
  if constexpr (!std::is_same_v<A, T>)
    return simd::as<A>(
        simd::widen<0>(simd::load(reinterpret_cast<const float*>(p), float_slots(lanes))));
  else if constexpr (is_complex<T>)  // A complex product uses each factor twice.
    return simd::pinned(simd::load(p, lanes));
  else
    return simd::load(p, lanes);
}

template <class A, spacing Spacing = spacing::any, class T, class Mask>
QEL_INLINE simd::vec<A> load_as(strided<const T> from, Mask lanes) {
  if (Spacing == spacing::unit || from.contiguous()) return load_as<A>(from.data, lanes);
  if constexpr (std::is_same_v<A, T>)
    return simd::load_strided(from.data, from.step, lanes);
  else
    return simd::assemble<A>([&](int i) QEL_LAMBDA { return convert<A>(from[i]); }, lanes);
}

template <class T, class A, class Mask>
QEL_INLINE void store_as(strided<T> to, simd::vec<A> v, Mask lanes) {
  if (!to.contiguous()) {
    const auto put = [&](int i, A x) QEL_LAMBDA { to[i] = convert<T>(x); };
    simd::disassemble(v, put, lanes);
  } else if constexpr (std::is_same_v<A, T>) {
    simd::store(to.data, v, lanes);
  } else {
    simd::store(reinterpret_cast<float*>(to.data), simd::narrow(simd::as<double>(v), {}),
                float_slots(lanes));
  }
}

}  // namespace qel::conv
