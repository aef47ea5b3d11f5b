// The portable backend: loops over lanes, in which the sanitizers see every access. It gives the
// bits of the native backend (but for the sign and payload of a NaN), and so it is also the
// definition of each operation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "simd/scalar.h"
#include "simd/vec.h"

namespace qel::simd {
inline namespace portable {

// Returns the vec<T> whose real slot i is the given expression.
#define QEL_EACH_SLOT(T, ...)                                          \
  vec<T> result{};                                                     \
  for (int i = 0; i < vec<T>::width; ++i) result.raw[i] = __VA_ARGS__; \
  return result

// Scalars.

/// The m of x = m 2^e, with 1 <= |m| < 2; +-1 for a zero or an infinity.
template <std::floating_point R>
R mantissa(R x) {
  if (x == 0 || std::isinf(x)) return std::copysign(R(1), x);
  int ignored = 0;
  return 2 * std::frexp(x, &ignored);
}

/// The e of x = m 2^e; -inf for a zero and +inf for an infinity.
template <std::floating_point R>
R exponent(R x) {
  return std::logb(x);
}

/// x 2^floor(k), rounded once.
template <std::floating_point R>
R scale_by_exponent(R x, R k) {
  if (std::isnan(k)) return k;
  if (std::isinf(k)) {
    const R power = k > 0 ? k : 0;
    return std::isnan(x) ? power : x * power;  // The instruction lets an infinite k beat a NaN.
  }
  return std::ldexp(x, int(std::floor(std::clamp<R>(k, -5000, 5000))));
}

// Memory.

/// Slots outside the mask are not read, and come back as +0.
template <class T>
vec<T> load(const T* p, mask<T> m) {
  QEL_EACH_SLOT(T, m.bits >> i & 1 ? reinterpret_cast<const real_t<T>*>(p)[i] : 0);
}

template <class T>
void store(T* p, vec<T> v, mask<T> m) {
  for (int i = 0; i < vec<T>::width; ++i)
    if (m.bits >> i & 1) reinterpret_cast<real_t<T>*>(p)[i] = v.raw[i];
}

/// A store past the caches, to a 64-byte boundary. End a run of them with `stream_fence`.
template <class T>
void stream(T* p, vec<T> v) {
  if (reinterpret_cast<std::uintptr_t>(p) % vector_bytes != 0) __builtin_trap();
  store(p, v);
}

inline void stream_fence() {}
/// One step of a busy wait.
inline void pause() {}

/// Lane i is `element(i)`.
template <class T, class Source>
vec<T> assemble(Source element) {
  T lanes[vec<T>::lanes];
  for (int i = 0; i < vec<T>::lanes; ++i) lanes[i] = element(i);
  return load(lanes);
}

/// Quarter q of the vector (16 bytes) is the 16 bytes at `from(q)`.
template <class T, class Source>
vec<T> load_quarters(Source from) {
  constexpr int bytes = vector_bytes / 4;
  unsigned char lanes[vector_bytes];
  for (int q = 0; q < 4; ++q) std::memcpy(lanes + q * bytes, from(q), bytes);
  return load(reinterpret_cast<const T*>(lanes));
}

/// The first half of the vector is the half vector at `low`, the second the one at `high`.
template <class T>
vec<T> load_halves(const T* low, const T* high) {
  constexpr int bytes = vector_bytes / 2;
  unsigned char lanes[vector_bytes];
  std::memcpy(lanes, static_cast<const void*>(low), bytes);
  std::memcpy(lanes + bytes, static_cast<const void*>(high), bytes);
  return load(reinterpret_cast<const T*>(lanes));
}

/// The same with only the first `count` elements of each half read; the others are 0.
template <class T>
vec<T> load_halves(const T* low, const T* high, index count) {
  constexpr int half = vec<T>::lanes / 2;
  T lanes[vec<T>::lanes] = {};
  for (int l = 0; l < count; ++l) lanes[l] = low[l], lanes[half + l] = high[l];
  return load(lanes);
}

/// Quarter q of v (16 bytes) goes to the 16 bytes at `to(q)`.
template <class T, class Sink>
void store_quarters(vec<T> v, Sink to) {
  constexpr int bytes = vector_bytes / 4;
  unsigned char lanes[vector_bytes];
  std::memcpy(lanes, &v.raw, vector_bytes);
  for (int q = 0; q < 4; ++q) std::memcpy(to(q), lanes + q * bytes, bytes);
}

/// The first half of v goes to the half vector at `low`, the second to the one at `high`.
template <class T>
void store_halves(T* low, T* high, vec<T> v) {
  constexpr int half = vec<T>::lanes / 2;
  T lanes[vec<T>::lanes];
  store(lanes, v);
  for (int l = 0; l < half; ++l) low[l] = lanes[l], high[l] = lanes[half + l];
}

/// The first `count` elements of half `H` of v go to `to`; all of the half by default.
template <int H, class T>
void store_half(T* to, vec<T> v, index count = vec<T>::lanes / 2) {
  constexpr int half = vec<T>::lanes / 2;
  T lanes[vec<T>::lanes];
  store(lanes, v);
  for (int l = 0; l < count; ++l) to[l] = lanes[H * half + l];
}

template <class T>
vec<T> broadcast(const T& x) {
  if constexpr (is_complex<T>) {
    QEL_EACH_SLOT(T, i % 2 ? x.im : x.re);
  } else {
    return vec<T>(x);
  }
}

// Arithmetic.

template <class T>
QEL_LANEWISE vec<T> fma(vec<T> a, vec<T> b, vec<T> c) {
  if constexpr (is_single<T>) {
    QEL_EACH_SLOT(T, __builtin_fmaf(a.raw[i], b.raw[i], c.raw[i]));
  } else {
    QEL_EACH_SLOT(T, __builtin_fma(a.raw[i], b.raw[i], c.raw[i]));
  }
}
template <class T>
QEL_LANEWISE vec<T> fms(vec<T> a, vec<T> b, vec<T> c) {
  return fma(a, b, -c);
}
template <class T>
QEL_LANEWISE vec<T> fnma(vec<T> a, vec<T> b, vec<T> c) {
  return fma(-a, b, c);
}
template <class T>
QEL_LANEWISE vec<T> fnms(vec<T> a, vec<T> b, vec<T> c) {
  return fma(-a, b, -c);
}

/// a b - c in the even (real) slots, a b + c in the odd (imaginary) ones.
template <class T>
QEL_LANEWISE vec<T> fmaddsub(vec<T> a, vec<T> b, vec<T> c) {
  for (int i = 0; i < vec<T>::width; i += 2) c.raw[i] = -c.raw[i];
  return fma(a, b, c);
}
/// a b + c in the even slots, a b - c in the odd ones.
template <class T>
QEL_LANEWISE vec<T> fmsubadd(vec<T> a, vec<T> b, vec<T> c) {
  return fmaddsub(a, b, -c);
}

/// Both give `b` when the two are equal or unordered.
template <class T>
QEL_LANEWISE vec<T> min(vec<T> a, vec<T> b) {
  QEL_EACH_SLOT(T, a.raw[i] < b.raw[i] ? a.raw[i] : b.raw[i]);
}
template <class T>
QEL_LANEWISE vec<T> max(vec<T> a, vec<T> b) {
  QEL_EACH_SLOT(T, a.raw[i] > b.raw[i] ? a.raw[i] : b.raw[i]);
}

template <class T>
QEL_LANEWISE vec<T> sqrt(vec<T> a) {
  QEL_EACH_SLOT(T, sqrt(a.raw[i]));
}
template <class T>
QEL_LANEWISE vec<T> mantissa(vec<T> a) {
  QEL_EACH_SLOT(T, mantissa(a.raw[i]));
}
template <class T>
QEL_LANEWISE vec<T> exponent(vec<T> a) {
  QEL_EACH_SLOT(T, exponent(a.raw[i]));
}
template <class T>
QEL_LANEWISE vec<T> scale_by_exponent(vec<T> a, vec<T> k) {
  QEL_EACH_SLOT(T, scale_by_exponent(a.raw[i], k.raw[i]));
}

/// The low (0) or high (1) eight lanes, in double precision.
template <int Half>
QEL_LANEWISE vec<double> widen(vec<float> v) {
  QEL_EACH_SLOT(double, v.raw[8 * Half + i]);
}

QEL_LANEWISE vec<float> narrow(vec<double> low, vec<double> high) {
  QEL_EACH_SLOT(float, float(i < 8 ? low.raw[i] : high.raw[i - 8]));
}

/// The low (0) or high (1) eight lanes, exactly in double precision.
template <int Half>
QEL_LANEWISE vec<double> to_double(vec<std::int32_t> v) {
  QEL_EACH_SLOT(double, v.raw[8 * Half + i]);
}

/// Each lane rounded to single precision as the rounding mode says.
QEL_LANEWISE vec<float> to_float(vec<std::int32_t> v) { QEL_EACH_SLOT(float, float(v.raw[i])); }

/// Each lane of low, then of high, cut toward zero; each must lie within the 32-bit range.
QEL_LANEWISE vec<std::int32_t> truncate(vec<double> low, vec<double> high) {
  QEL_EACH_SLOT(std::int32_t, std::int32_t(i < 8 ? low.raw[i] : high.raw[i - 8]));
}

/// The 16 elements from p on, sign- or zero-extended to 32 bits.
template <class E>
vec<std::int32_t> load_widened(const E* p) {
  QEL_EACH_SLOT(std::int32_t, p[i]);
}

/// The same of 8 bytes from `low` on and 8 from `high` on.
template <class E>
vec<std::int32_t> load_widened(const E* low, const E* high) {
  static_assert(sizeof(E) == 1);
  QEL_EACH_SLOT(std::int32_t, i < 8 ? low[i] : high[i - 8]);
}

/// The 32 bytes from p on, each sign- or zero-extended to 16 bits: lane i holds byte 2i in its low
/// half and byte 2i + 1 in its high half.
template <class E>
vec<std::int32_t> load_widened_pairs(const E* p) {
  static_assert(sizeof(E) == 1);
  QEL_EACH_SLOT(std::int32_t, std::int32_t(std::uint16_t(p[2 * i]) |
                                           std::uint32_t(std::uint16_t(p[2 * i + 1])) << 16));
}

/// The same of 16 bytes from `low` on and 16 from `high` on.
template <class E>
vec<std::int32_t> load_widened_pairs(const E* low, const E* high) {
  static_assert(sizeof(E) == 1);
  const auto at = [&](int b) { return std::uint16_t(b < 16 ? low[b] : high[b - 16]); };
  QEL_EACH_SLOT(std::int32_t, std::int32_t(at(2 * i) | std::uint32_t(at(2 * i + 1)) << 16));
}

// Comparison and selection.

#define QEL_COMPARISON(op)                                                               \
  template <class T>                                                                     \
  QEL_LANEWISE mask<T> operator op(vec<T> a, vec<T> b) {                                 \
    unsigned bits = 0;                                                                   \
    for (int i = 0; i < vec<T>::width; ++i) bits |= unsigned(a.raw[i] op b.raw[i]) << i; \
    return mask<T>::of(bits);                                                            \
  }
QEL_COMPARISON(==)
QEL_COMPARISON(!=)
QEL_COMPARISON(<)
QEL_COMPARISON(<=)
#undef QEL_COMPARISON

template <class T>
QEL_LANEWISE vec<T> select(mask<T> m, vec<T> yes, vec<T> no) {
  QEL_EACH_SLOT(T, m.bits >> i & 1 ? yes.raw[i] : no.raw[i]);
}

template <class T>
QEL_LANEWISE vec<T> fma_where(mask<T> m, vec<T> a, vec<T> b, vec<T> c) {
  return select(m, fma(a, b, c), c);
}

template <class T>
QEL_LANEWISE vec<T> fnma_where(mask<T> m, vec<T> a, vec<T> b, vec<T> c) {
  return select(m, fnma(a, b, c), c);
}

// Lane movement.

/// Lane i is lane `map(i)` of a followed by b. The map is a lambda that captures nothing.
template <class T, class Map>
QEL_LANEWISE vec<T> shuffle(vec<T> a, vec<T> b, Map) {
  constexpr int parts = vec<T>::parts, width = vec<T>::width;
  vec<T> result{};
  for (int i = 0; i < width; ++i) {
    const int from = Map{}(i / parts) * parts + i % parts;
    result.raw[i] = from < width ? a.raw[from] : b.raw[from - width];
  }
  return result;
}

/// Lane 0 of the levels of a sum: level k adds lane i ^ Levels[k] to lane i, for distances within
/// the lanes. The native backend narrows the sums to the register's halves; here they keep the
/// whole vector, where the compiler's own lowering of the narrower forms might pass a different NaN
/// on.
template <auto Levels, class T>
QEL_INLINE T sum_levels(vec<T> v) {
  [&]<std::size_t... Level>(std::index_sequence<Level...>) QEL_LAMBDA {
    ((v = v + shuffle(v, v, [](int i) { return i ^ Levels[Level]; })), ...);
  }
  (std::make_index_sequence<Levels.size()>{});
  return v[0];
}

/// Slot i is slot `from[i]` (modulo the width) of v.
template <class T, std::integral I>
QEL_LANEWISE vec<T> permute(vec<T> v, vec<I> from) {
  static_assert(vec<I>::width == vec<T>::width);
  QEL_EACH_SLOT(T, v.raw[from.raw[i] & (vec<T>::width - 1)]);
}

/// (re, im) becomes (im, re), (re, re) or (im, im).
template <class T>
QEL_LANEWISE vec<T> swap_parts(vec<T> v) {
  QEL_EACH_SLOT(T, v.raw[i ^ 1]);
}
template <class T>
QEL_LANEWISE vec<T> dup_re(vec<T> v) {
  QEL_EACH_SLOT(T, v.raw[i & ~1]);
}
template <class T>
QEL_LANEWISE vec<T> dup_im(vec<T> v) {
  QEL_EACH_SLOT(T, v.raw[i | 1]);
}

// Compression.

/// The selected lanes side by side from lane 0, in rising order, and zeros above them.
template <class T>
QEL_LANEWISE vec<T> compress(vec<T> v, mask<T> m) {
  static_assert(vec<T>::parts == 1);
  vec<T> result{};
  int next = 0;
  for (int i = 0; i < vec<T>::width; ++i)
    if (m.bits >> i & 1) result.raw[next++] = v.raw[i];
  return result;
}

// The gather instruction.

/// Lane i is base[offsets[i]], for 32-bit elements.
template <class T>
QEL_LANEWISE vec<T> gather_at_once(const T* base, vec<std::int32_t> offsets) {
  static_assert(vec<T>::width == 16 && vec<T>::parts == 1);
  QEL_EACH_SLOT(T, base[offsets.raw[i]]);
}

/// Lane i is base[offsets[i]] for the lanes of `lanes` and +0 in the others; only those lanes
/// are read.
template <class T, std::integral W>
QEL_INLINE vec<T> gather_at_once(const T* base, vec<W> offsets, unsigned lanes) {
  static_assert(vec<T>::lanes == vec<W>::lanes);
  using R = typename vec<T>::real;
  vec<T> result{};
  for (int i = 0; i < vec<T>::lanes; ++i)
    if (lanes >> i & 1) {
      const R* from = reinterpret_cast<const R*>(base + offsets.raw[i]);
      for (int p = 0; p < vec<T>::parts; ++p) result.raw[i * vec<T>::parts + p] = from[p];
    }
  return result;
}

/// base[offsets[i]] = v[i] for the lanes of `lanes`, in rising order.
template <class T, std::integral W>
QEL_INLINE void scatter_at_once(T* base, vec<W> offsets, vec<T> v, unsigned lanes) {
  static_assert(vec<T>::lanes == vec<W>::lanes);
  using R = typename vec<T>::real;
  for (int i = 0; i < vec<T>::lanes; ++i)
    if (lanes >> i & 1) {
      R* to = reinterpret_cast<R*>(base + offsets.raw[i]);
      for (int p = 0; p < vec<T>::parts; ++p) to[p] = v.raw[i * vec<T>::parts + p];
    }
}

// Conflict detection.

/// Lane i has bit j set for each lane j < i that holds the same integer.
template <std::integral I>
QEL_LANEWISE vec<I> conflicts(vec<I> v) {
  vec<I> result{};
  for (int i = 0; i < vec<I>::width; ++i)
    for (int j = 0; j < i; ++j)
      if (v.raw[j] == v.raw[i]) result.raw[i] |= I(1) << j;
  return result;
}

/// The leading zero bits of each lane, its width for a zero.
template <std::integral I>
QEL_LANEWISE vec<I> leading_zeros(vec<I> v) {
  QEL_EACH_SLOT(I, I(std::countl_zero(std::make_unsigned_t<I>(v.raw[i]))));
}

#undef QEL_EACH_SLOT

}  // namespace portable
}  // namespace qel::simd
