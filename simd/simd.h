// The processor: 512-bit vectors on the native or the portable backend.
//
// This header is the everyday vocabulary; simd/portable.h defines what the primitives mean. Rarer
// operations have headers of their own beside it: gather.h, transpose.h and emulated.h.
#pragma once

#include <limits>

#include "simd/scalar.h"
#include "simd/vec.h"

#ifdef QEL_PORTABLE
#include "simd/portable.h"
#else
#include "simd/avx512.h"
#endif

namespace qel::simd {
inline namespace QEL_BACKEND {

template <class V>
struct value_traits {
  using real = V;
};
template <class T>
struct value_traits<vec<T>> {
  using real = real_t<T>;
};

/// The real type behind V, which is a real number or a vector.
template <class V>
using slot_t = typename value_traits<V>::real;

template <class T>
QEL_INLINE mask<T> operator>(vec<T> a, vec<T> b) {
  return b < a;
}
template <class T>
QEL_INLINE mask<T> operator>=(vec<T> a, vec<T> b) {
  return b <= a;
}

template <class T>
QEL_INLINE vec<T> select(whole, vec<T> yes, vec<T>) {
  return yes;
}

template <class T>
QEL_INLINE vec<T> fma_where(whole, vec<T> a, vec<T> b, vec<T> c) {
  return fma(a, b, c);
}

template <class T>
QEL_INLINE vec<T> fnma_where(whole, vec<T> a, vec<T> b, vec<T> c) {
  return fnma(a, b, c);
}

template <class T>
QEL_INLINE vec<T> abs(vec<T> a) {
  using word = typename vec<T>::word;
  if constexpr (std::is_integral_v<T>)
    return max(a, -a);
  else
    return a & vec<T>(std::bit_cast<real_t<T>>(~word{} >> 1));
}

template <class T>
QEL_INLINE vec<T> copysign(vec<T> magnitude, vec<T> sign) {
  return abs(magnitude) | (sign & vec<T>(real_t<T>(-0.0)));
}

template <class V>
QEL_INLINE auto is_nan(V a) {
  return a != a;
}
template <class V>
QEL_INLINE auto is_infinite(V a) {
  return abs(a) == V(std::numeric_limits<slot_t<V>>::infinity());
}
template <class V>
QEL_INLINE auto is_finite(V a) {
  return abs(a) < V(std::numeric_limits<slot_t<V>>::infinity());
}

/// 0, 1, 2, ...
template <class T>
QEL_INLINE vec<T> iota() {
  return assemble<T>([](int i) { return T(i); });
}

/// Lane i is lane `map(i)` of v. The map is a lambda that captures nothing.
template <class T, class Map>
QEL_INLINE vec<T> shuffle(vec<T> v, Map map) {
  return shuffle(v, v, map);
}

template <class T>
QEL_INLINE vec<T> reverse(vec<T> v) {
  return shuffle(v, [](int i) { return vec<T>::lanes - 1 - i; });
}

enum class cache { l2 = 2, l1 = 3 };

/// Prefetches the line `bytes` beyond p, which may lie outside the array.
template <cache Level = cache::l1>
QEL_INLINE void prefetch(const void* p, index bytes = 0) {
  __builtin_prefetch(reinterpret_cast<const void*>(std::uintptr_t(p) + bytes), 0, int(Level));
}

/// The same, where prefetches are all that a loop does: GCC deletes such a loop as one without
/// effect.
template <cache Level = cache::l1>
QEL_INLINE void prefetch_in_empty_loop(const void* p, index bytes = 0) {
  const void* line = reinterpret_cast<const void*>(std::uintptr_t(p) + bytes);
#ifndef QEL_PORTABLE
  asm volatile("" : : "r"(line));
#endif
  prefetch<Level>(line);
}

/// The same with intent to write. An ordinary processor has only the first-level form, which serves
/// for both levels.
template <cache Level = cache::l1>
QEL_INLINE void prefetch_for_write(const void* p, index bytes = 0) {
  __builtin_prefetch(reinterpret_cast<const void*>(std::uintptr_t(p) + bytes), 1, int(cache::l1));
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd

namespace qel {
// Arithmetic is written unqualified. This also hides the C library's double-only functions of the
// same names.
using simd::abs, simd::copysign, simd::max, simd::min, simd::sqrt;
using simd::all, simd::any, simd::is_finite, simd::is_infinite, simd::is_nan, simd::select;
using simd::exponent, simd::mantissa, simd::scale_by_exponent;
using simd::fma, simd::fms, simd::fnma, simd::fnms;
}  // namespace qel
