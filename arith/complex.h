// Complex arithmetic in which every rounding is spelled out.
//
// There is no `*` between two complex numbers, because its bits depend on what is fused and on
// which factor leads. Each named product serves real numbers (as the plain product), `complex<R>`,
// split vectors `complex<vec<R>>` and interleaved vectors `vec<complex<R>>`, with the same bits.
#pragma once

#include "simd/simd.h"

namespace qel {

template <class V>
concept real_value = std::floating_point<V> || std::floating_point<typename V::element>;

template <class R>
using interleaved = simd::vec<complex<R>>;

/// The real number x as an element of type T.
template <class T>
constexpr T from_real(real_t<T> x) {
  if constexpr (is_complex<T>)
    return {x, real_t<T>{}};
  else
    return x;
}

template <class T>
inline constexpr T one = from_real<T>(1);

template <class V>
QEL_INLINE constexpr complex<V> operator+(complex<V> a, complex<V> b) {
  return {a.re + b.re, a.im + b.im};
}
template <class V>
QEL_INLINE constexpr complex<V> operator-(complex<V> a, complex<V> b) {
  return {a.re - b.re, a.im - b.im};
}
template <class V>
QEL_INLINE constexpr complex<V> operator-(complex<V> a) {
  return {-a.re, -a.im};
}
template <class V>
QEL_INLINE constexpr complex<V> operator*(V a, complex<V> b) {
  return {a * b.re, a * b.im};
}
template <class V>
QEL_INLINE constexpr complex<V>& operator+=(complex<V>& a, complex<V> b) {
  return a = a + b;
}
template <class V>
QEL_INLINE constexpr complex<V>& operator-=(complex<V>& a, complex<V> b) {
  return a = a - b;
}
template <simd::number R>
constexpr bool operator==(complex<R> a, complex<R> b) {
  return a.re == b.re && a.im == b.im;
}

template <class Mask, class R>
QEL_INLINE complex<simd::vec<R>> select(
    Mask m, complex<simd::vec<R>> yes,
    complex<simd::vec<R>> no) requires(!std::is_same_v<Mask, bool>) {
  return {select(m, yes.re, no.re), select(m, yes.im, no.im)};
}

template <class T>
constexpr real_t<T> real_part(T z) {
  if constexpr (is_complex<T>)
    return z.re;
  else
    return z;
}

template <class T>
constexpr real_t<T> imag_part(T z) {
  if constexpr (is_complex<T>)
    return z.im;
  else
    return {};
}

// Conjugation flips a sign bit: it is exact, also for zeros and NaN.

template <real_value V>
QEL_INLINE constexpr V conj(V x) {
  return x;
}
template <class V>
QEL_INLINE constexpr complex<V> conj(complex<V> z) {
  return {z.re, -z.im};
}
template <class R>
QEL_INLINE interleaved<R> conj(interleaved<R> z) {
  return z ^ simd::broadcast(complex<R>{0, R(-0.0)});
}

template <bool Conjugate, class V>
QEL_INLINE constexpr V conj_if(V z) {
  if constexpr (Conjugate)
    return conj(z);
  else
    return z;
}
/// The same, chosen when the code runs.
template <class V>
QEL_INLINE constexpr V conj_if(bool conjugate, V z) {
  return conjugate ? conj(z) : z;
}

/// (-re, im).
template <class R>
QEL_INLINE interleaved<R> negate_re(interleaved<R> z) {
  return z ^ simd::broadcast(complex<R>{R(-0.0), 0});
}

/// i z, exactly.
template <class V>
QEL_INLINE constexpr complex<V> times_i(complex<V> z) {
  return {-z.im, z.re};
}
template <class R>
QEL_INLINE interleaved<R> times_i(interleaved<R> z) {
  return negate_re(swap_parts(z));
}

/// The fused product. The products of the leading factor's imaginary part are rounded first:
/// (fma(u.re, v.re, -(u.im v.im)), fma(u.re, v.im, u.im v.re)).
template <real_value V>
QEL_INLINE V mul(V u, V v) {
  return u * v;
}
template <class V>
QEL_INLINE complex<V> mul(complex<V> u, complex<V> v) {
  return {fms(u.re, v.re, u.im * v.im), fma(u.re, v.im, u.im * v.re)};
}
template <class R>
QEL_INLINE interleaved<R> mul(interleaved<R> u, interleaved<R> v) {
  return fmaddsub(dup_re(u), v, dup_im(u) * swap_parts(v));
}

/// The product with all four partial products rounded; the order of the factors does not matter.
template <real_value V>
QEL_INLINE V mul_unfused(V u, V v) {
  return u * v;
}
template <class V>
QEL_INLINE complex<V> mul_unfused(complex<V> u, complex<V> v) {
  return {u.re * v.re - u.im * v.im, u.re * v.im + u.im * v.re};
}
template <class R>
QEL_INLINE interleaved<R> mul_unfused(interleaved<R> u, interleaved<R> v) {
  return dup_re(u) * v + negate_re(dup_im(u)) * swap_parts(v);
}

/// c + u v as a chain of fused steps: first the terms of u.re, then those of u.im.
template <real_value V>
QEL_INLINE V mul_add(V u, V v, V c) {
  return fma(u, v, c);
}
template <class V>
QEL_INLINE complex<V> mul_add(complex<V> u, complex<V> v, complex<V> c) {
  return {fnma(u.im, v.im, fma(u.re, v.re, c.re)), fma(u.im, v.re, fma(u.re, v.im, c.im))};
}
template <class R>
QEL_INLINE interleaved<R> mul_add(interleaved<R> u, interleaved<R> v, interleaved<R> c) {
  return fma(negate_re(dup_im(u)), swap_parts(v), fma(dup_re(u), v, c));
}

/// c + u v: one fused step for real values; for complex ones `mul(u, v)`, and then the sum.
template <class V>
QEL_INLINE V add_product(V u, V v, V c) {
  if constexpr (real_value<V>)
    return fma(u, v, c);
  else
    return c + mul(u, v);
}

/// c - u v, formed in the same way.
template <class V>
QEL_INLINE V sub_product(V u, V v, V c) {
  if constexpr (real_value<V>)
    return fnma(u, v, c);
  else
    return c - mul(u, v);
}

}  // namespace qel
