// Loads and stores of lanes that do not lie side by side. Offsets count elements and are widened to
// 64 bits. Neither the index nor the element of a masked-off lane is touched.
//
// Element loads put together into a vector beat the gather instruction by half or more, so they
// serve everywhere.
#pragma once

#include "simd/simd.h"

namespace qel::simd {
inline namespace QEL_BACKEND {

/// Calls `visit(lane)` for the selected lanes, in rising order.
template <class T, class Visit>
QEL_INLINE void for_each_lane(whole, Visit visit) {
  QEL_UNROLL for (int i = 0; i < vec<T>::lanes; ++i) visit(i);
}

template <class T, class Visit>
QEL_INLINE void for_each_lane(mask<T> m, Visit visit) {
  for (unsigned left = m.bits & (is_complex<T> ? 0x5555 : 0xffff); left != 0; left &= left - 1)
    visit(std::countr_zero(left) / vec<T>::parts);
}

/// Lane i is `element(i)` where it is selected, and +0 elsewhere.
template <class T, class Source>
QEL_INLINE vec<T> assemble(Source element, whole) {
  return assemble<T>(element);
}

template <class T, class Source>
QEL_INLINE vec<T> assemble(Source element, mask<T> m) {
  vec<T> v{};
  for_each_lane<T>(m, [&](int i) QEL_LAMBDA {
    v = select(mask<T>::of(first<T>(1).bits << (i * vec<T>::parts)), broadcast<T>(element(i)), v);
  });
  return v;
}

/// Calls `sink(i, v[i])` for the selected lanes, in rising order.
template <class T, class Sink, class Mask = whole>
QEL_INLINE void disassemble(vec<T> v, Sink sink, Mask m = {}) {
  alignas(vector_bytes) T lanes[vec<T>::lanes];
  store(lanes, v);
  for_each_lane<T>(m, [&](int i) QEL_LAMBDA { sink(i, lanes[i]); });
}

/// Lane i is base[offsets[i]]. The offsets are an array or a vector of integers.
template <class T, class Offsets, class Mask = whole>
QEL_INLINE vec<T> gather(const T* base, Offsets offsets, Mask m = {}) {
  return assemble<T>([&](int i) QEL_LAMBDA -> const T& { return base[offsets[i]]; }, m);
}

/// Of lanes with the same offset, the last one stays.
template <class T, class Offsets, class Mask = whole>
QEL_INLINE void scatter(T* base, Offsets offsets, vec<T> v, Mask m = {}) {
  disassemble(
      v, [&](int i, T x) QEL_LAMBDA { base[offsets[i]] = x; }, m);
}

/// base[offsets[i]] += v[i], one lane after the other, so that repeated offsets all count.
template <class T, class Offsets, class Mask = whole>
QEL_INLINE void scatter_add(T* base, Offsets offsets, vec<T> v, Mask m = {}) {
  const auto add = [&](int i, T x) QEL_LAMBDA {
    T& sum = base[offsets[i]];
    if constexpr (is_complex<T>)
      sum = {sum.re + x.re, sum.im + x.im};
    else
      sum += x;
  };
  disassemble(v, add, m);
}

/// Lane i is p[i * stride].
template <class T, class Mask = whole>
QEL_INLINE vec<T> load_strided(const T* p, index stride, Mask m = {}) {
  return assemble<T>([&](int i) QEL_LAMBDA -> const T& { return p[i * stride]; }, m);
}

template <class T, class Mask = whole>
QEL_INLINE void store_strided(T* p, index stride, vec<T> v, Mask m = {}) {
  disassemble(
      v, [&](int i, T x) QEL_LAMBDA { p[i * stride] = x; }, m);
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
