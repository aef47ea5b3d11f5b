// Vectors of complex values to and from the caller's arrays, interleaved or split. `live` is
// `simd::whole` or the number of leading lanes that exist.
#pragma once

#include "prim/record.h"
#include "simd/gather.h"
#include "simd/transpose.h"

namespace qel::prim {

template <class T>
QEL_INLINE simd::whole mask_of(simd::whole all) {
  return all;
}
template <class T>
QEL_INLINE simd::mask<T> mask_of(index live) {
  return simd::first<T>(live);
}

/// How many complex values are live.
template <class R>
QEL_INLINE index count_of(simd::whole) {
  return lanes<R>;
}
template <class R>
QEL_INLINE index count_of(index live) {
  return live;
}

/// Calls `body(i, live)` for the complex values begin <= i < end, a vector at a time.
template <class R, class Body>
QEL_INLINE void for_each_group(index begin, index end, Body body) {
  index i = begin;
  for (; i + lanes<R> <= end; i += lanes<R>) body(i, simd::whole{});
  if (i < end) body(i, end - i);
}

template <class T>
QEL_INLINE T value_at(const T* x, index i) {
  return x[i];
}
template <class R>
QEL_INLINE complex<R> value_at(split<const R> x, index i) {
  return {x.re[i], x.im[i]};
}

template <class R>
QEL_INLINE void set_value(complex<R>* x, index i, complex<R> z) {
  x[i] = z;
}
template <class R>
QEL_INLINE void set_value(split<R> x, index i, complex<R> z) {
  x.re[i] = z.re;
  x.im[i] = z.im;
}

template <class T, class Live = simd::whole>
QEL_INLINE simd::vec<T> load_values(const T* x, Live live = {}) {
  return simd::load(x, mask_of<T>(live));
}
template <class Part, class Live = simd::whole>
QEL_INLINE auto load_values(split<Part> x, Live live = {}) {
  using R = std::remove_const_t<Part>;
  const auto mask = simd::first<R>(count_of<R>(live));
  return simd::interleave<R>({simd::load(x.re, mask), simd::load(x.im, mask)})[0];
}

/// Lane i is x[offsets[i]].
template <class T>
QEL_INLINE simd::vec<T> gather_values(const T* x, const std::int32_t* offsets) {
  return simd::gather(x, offsets);
}
template <class R>
QEL_INLINE interleaved<R> gather_values(split<const R> x, const std::int32_t* offsets) {
  const auto part = [=](int slot) QEL_LAMBDA {
    const index i = offsets[slot / 2];
    return slot % 2 == 0 ? x.re[i] : x.im[i];
  };
  return simd::as<complex<R>>(simd::assemble<R>(part));
}

template <class T, class Live = simd::whole>
QEL_INLINE void store_values(T* x, simd::vec<T> v, Live live = {}) {
  simd::store(x, v, mask_of<T>(live));
}
template <class R, class Live = simd::whole>
QEL_INLINE void store_values(split<R> x, interleaved<R> v, Live live = {}) {
  const auto mask = simd::first<R>(count_of<R>(live));
  const auto parts = simd::split(v, v);
  simd::store(x.re, parts.re, mask);
  simd::store(x.im, parts.im, mask);
}

/// The live lanes in the opposite order.
template <class R>
QEL_INLINE interleaved<R> reversed(interleaved<R> v, simd::whole) {
  return simd::reverse(v);
}
template <class R>
QEL_INLINE interleaved<R> reversed(interleaved<R> v, index live) {
  using slot = std::conditional_t<is_single<R>, std::int32_t, std::int64_t>;
  using slots = simd::vec<slot>;
  return simd::permute(v, (slots(slot(2 * live - 1)) - simd::iota<slot>()) ^ slots(1));
}

/// Lane i is x[last - i].
template <class R, class Live>
QEL_INLINE interleaved<R> load_descending(const complex<R>* x, index last, Live live) {
  return reversed(load_values(x + (last + 1 - count_of<R>(live)), live), live);
}

template <class R, class Array, class Live>
QEL_INLINE void store_descending(Array x, index last, interleaved<R> v, Live live) {
  store_values(advanced(x, last + 1 - count_of<R>(live)), reversed(v, live), live);
}

/// w x going forward and conj(w) x going backward; the products of w.im are rounded first.
template <direction Way, class R>
QEL_INLINE interleaved<R> twiddled(interleaved<R> w, interleaved<R> x) {
  if constexpr (Way == direction::forward)
    return mul(w, x);
  else
    return fmsubadd(dup_re(w), x, dup_im(w) * swap_parts(x));
}
template <direction Way, std::floating_point R>
QEL_INLINE complex<R> twiddled(complex<R> w, complex<R> x) {
  return mul(conj_if<Way == direction::backward>(w), x);
}

}  // namespace qel::prim
