// The 512-bit vector and its mask, with the operations that the compiler's own vector extension
// gives to both backends.
//
// A vector of complex elements holds them interleaved. Arithmetic and masks work on its `width`
// real slots, so `*` multiplies part by part: the complex products are in arith/complex.h.
#pragma once

#include <bit>
#include <cstring>
#include <utility>

#include "simd/element.h"

namespace qel::simd {
inline namespace QEL_BACKEND {

inline constexpr int vector_bytes = 64;

template <class Slot>
struct register_of {
  typedef Slot type __attribute__((vector_size(vector_bytes)));
};

template <class T>
struct vec {
  using element = T;
  using real = real_t<T>;
  static constexpr int lanes = vector_bytes / sizeof(T);
  static constexpr int width = vector_bytes / sizeof(real);
  static constexpr int parts = width / lanes;

  using word = std::conditional_t<width == 16, std::uint32_t, std::uint64_t>;
  using raw_type = typename register_of<real>::type;
  using word_type = typename register_of<word>::type;
  /// Integers compute unsigned, so that they wrap.
  using wrapping_type = std::conditional_t<std::is_integral_v<real>, word_type, raw_type>;

  raw_type raw;

  /// `vec{}` is zero.
  vec() = default;
  QEL_LANEWISE vec(raw_type slots) : raw(slots) {}
  /// `x` in every real slot; for complex elements that is (x, x).
  QEL_LANEWISE explicit vec(real x) : raw(x - raw_type{}) {}

  QEL_LANEWISE T operator[](int lane) const {
    if constexpr (is_complex<T>)
      return {raw[2 * lane], raw[2 * lane + 1]};
    else
      return raw[lane];
  }

#define QEL_OPERATOR(op, as)                                                                     \
  friend QEL_LANEWISE vec operator op(vec a, vec b) { return raw_type(as(a.raw) op as(b.raw)); } \
  QEL_INLINE vec& operator op##=(vec b) { return *this = *this op b; }
  QEL_OPERATOR(+, wrapping_type)
  QEL_OPERATOR(-, wrapping_type)
  QEL_OPERATOR(*, wrapping_type)
  QEL_OPERATOR(/, raw_type)
  QEL_OPERATOR(&, word_type)
  QEL_OPERATOR(|, word_type)
  QEL_OPERATOR(^, word_type)
#undef QEL_OPERATOR

  friend QEL_LANEWISE vec operator-(vec a) { return raw_type(-wrapping_type(a.raw)); }
  friend QEL_LANEWISE vec operator<<(vec a, int n) { return raw_type(word_type(a.raw) << n); }
  friend QEL_LANEWISE vec operator>>(vec a, int n) { return a.raw >> n; }
};

/// One bit for each of `Width` real slots.
template <int Width>
struct slot_mask {
  using bits_type = std::conditional_t<Width == 16, std::uint16_t, std::uint8_t>;
  bits_type bits;

  friend constexpr slot_mask operator&(slot_mask a, slot_mask b) { return of(a.bits & b.bits); }
  friend constexpr slot_mask operator|(slot_mask a, slot_mask b) { return of(a.bits | b.bits); }
  friend constexpr slot_mask operator^(slot_mask a, slot_mask b) { return of(a.bits ^ b.bits); }
  /// `!` and not `~`, so that code written for masks also serves `bool`.
  friend constexpr slot_mask operator!(slot_mask a) { return of(~unsigned(a.bits)); }
  static constexpr slot_mask of(unsigned bits) { return {bits_type(bits)}; }
};

template <class T>
using mask = slot_mask<vec<T>::width>;

/// Stands where a mask would and selects everything at no cost, so that the body and the edge of a
/// loop can be one text.
struct whole {};

/// The first `count` lanes, for 0 <= count <= lanes.
template <class T>
constexpr mask<T> first(index count) {
  return mask<T>::of((1u << (count * vec<T>::parts)) - 1);
}

/// The first `count` lanes: none for a negative count, all for a large one.
template <class T>
constexpr mask<T> up_to(index count) {
  return first<T>(count < 0 ? 0 : count < vec<T>::lanes ? count : vec<T>::lanes);
}

/// The slots of the lanes whose bits `lane_bits` has, one bit a lane: for complex T each bit
/// stands for both parts.
template <class T>
constexpr mask<T> lane_mask(unsigned lane_bits) {
  if constexpr (vec<T>::parts == 2) {  // Each bit twice, side by side.
    lane_bits = (lane_bits | lane_bits << 4) & 0x0f0f;
    lane_bits = (lane_bits | lane_bits << 2) & 0x3333;
    lane_bits = (lane_bits | lane_bits << 1) & 0x5555;
    lane_bits |= lane_bits << 1;
  }
  return mask<T>::of(lane_bits);
}

template <int Width>
constexpr bool any(slot_mask<Width> m) {
  return m.bits != 0;
}
template <int Width>
constexpr bool all(slot_mask<Width> m) {
  return !any(!m);
}

/// The same 64 bytes, seen as other elements.
template <class To, class T>
QEL_LANEWISE vec<To> as(vec<T> v) {
  return typename vec<To>::raw_type(v.raw);
}

/// The low (0) or high (1) eight integers, widened to 64 bits.
template <int Half>
QEL_LANEWISE vec<std::int64_t> widen(vec<std::int32_t> v) {
  typedef std::int32_t half_type __attribute__((vector_size(vector_bytes / 2)));
  const half_type half = [&]<int... I>(std::integer_sequence<int, I...>) QEL_LAMBDA {
    return __builtin_shufflevector(v.raw, v.raw, (8 * Half + I)...);
  }
  (std::make_integer_sequence<int, 8>{});
  return __builtin_convertvector(half, vec<std::int64_t>::raw_type);
}

/// No load or store but `stream` asks for any alignment.
template <class T>
QEL_INLINE vec<T> load(const T* p, whole = {}) {
  typename vec<T>::raw_type raw;
  std::memcpy(&raw, static_cast<const void*>(p), vector_bytes);
  return raw;
}

template <class T>
QEL_INLINE void store(T* p, vec<T> v, whole = {}) {
  // Unlike memcpy, a typed store does not make the compiler reload every size and pointer.
  typedef real_t<T> unaligned __attribute__((vector_size(vector_bytes), aligned(1)));
  *reinterpret_cast<unaligned*>(p) = v.raw;
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
