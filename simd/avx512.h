// The native backend: AVX-512 F and CD, and nothing of VL, DQ or BW.
// simd/portable.h says lane by lane what each operation means.
#pragma once

// g++ 12 warns about the deliberately undefined operands inside its own intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <array>

#include "simd/tree_lanes.h"
#include "simd/vec.h"

namespace qel::simd {
inline namespace avx512 {

// Returns the _ps or the _pd form of an intrinsic, by the slot width of vec<T>.
#define QEL_PS_OR_PD(name, ...)             \
  if constexpr (vec<T>::width == 16)        \
    return _mm512_##name##_ps(__VA_ARGS__); \
  else                                      \
    return _mm512_##name##_pd(__VA_ARGS__)

/// The floating-point elements with the slots of T: data moves as these, whatever its type.
template <class T>
using carrier = std::conditional_t<vec<T>::width == 16, float, double>;

// Memory.

template <class T>
QEL_INLINE vec<T> load(const T* p, mask<T> m) {
  if constexpr (vec<T>::width == 16)
    return as<T>(vec<float>(_mm512_maskz_loadu_ps(m.bits, p)));
  else
    return as<T>(vec<double>(_mm512_maskz_loadu_pd(m.bits, p)));
}

template <class T>
QEL_INLINE void store(T* p, vec<T> v, mask<T> m) {
  QEL_PS_OR_PD(mask_storeu, p, m.bits, as<carrier<T>>(v).raw);
}

template <class T>
QEL_INLINE void stream(T* p, vec<T> v) {
  _mm512_stream_si512(reinterpret_cast<__m512i*>(p), __m512i(v.raw));
}

QEL_INLINE void stream_fence() { _mm_sfence(); }
QEL_INLINE void pause() { _mm_pause(); }

// An element in memory is loaded whole; one just computed must not take a detour through memory.
QEL_INLINE __m128d quarter_of(const cdouble& z) { return _mm_loadu_pd(&z.re); }
QEL_INLINE __m128d quarter_of(cdouble&& z) { return __m128d{z.re, z.im}; }

QEL_INLINE vec<cdouble> repeat_quarter(__m128d z) {
  return _mm512_castps_pd(_mm512_broadcast_f32x4(_mm_castpd_ps(z)));
}

QEL_INLINE vec<cdouble> broadcast(cdouble&& z) { return repeat_quarter(__m128d{z.re, z.im}); }

template <class T>
QEL_INLINE vec<T> broadcast(const T& x) {
  if constexpr (!is_complex<T>)
    return vec<T>(x);
  else if constexpr (is_single<T>)
    return as<T>(vec<double>(std::bit_cast<double>(x)));
  else
    return repeat_quarter(quarter_of(x));
}

template <class T, class Source>
QEL_INLINE vec<T> assemble(Source element) {
  if constexpr (std::is_same_v<T, cfloat>) {
    return as<T>(
        assemble<double>([&](int i) QEL_LAMBDA { return std::bit_cast<double>(element(i)); }));
  } else if constexpr (std::is_same_v<T, cdouble>) {
    const auto quarter = [&](int i) QEL_LAMBDA { return quarter_of(element(i)); };
    const __m256d low = _mm256_set_m128d(quarter(1), quarter(0));
    return _mm512_insertf64x4(_mm512_castpd256_pd512(low), _mm256_set_m128d(quarter(3), quarter(2)),
                              1);
  } else {
    return [&]<int... I>(std::integer_sequence<int, I...>) QEL_LAMBDA {
      return typename vec<T>::raw_type{element(I)...};
    }
    (std::make_integer_sequence<int, vec<T>::lanes>{});
  }
}

/// Quarter q of the vector (16 bytes) is the 16 bytes at `from(q)`.
template <class T, class Source>
QEL_INLINE vec<T> load_quarters(Source from) {
  const auto quarter = [&](int q) QEL_LAMBDA {
    return _mm_loadu_pd(reinterpret_cast<const double*>(from(q)));
  };
  const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(quarter(0)), quarter(1), 1),
                high = _mm256_insertf128_pd(_mm256_castpd128_pd256(quarter(2)), quarter(3), 1);
  return as<T>(vec<double>(_mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1)));
}

/// The first half of the vector (32 bytes) is the 32 bytes at `low`, the second those at `high`.
template <class T>
QEL_INLINE vec<T> load_halves(const T* low, const T* high) {
  const __m256d first = _mm256_loadu_pd(reinterpret_cast<const double*>(low));
  const __m256d second = _mm256_loadu_pd(reinterpret_cast<const double*>(high));
  return as<T>(vec<double>(_mm512_insertf64x4(_mm512_castpd256_pd512(first), second, 1)));
}

/// The same for a real T with only the first `count` elements of each half, 0 <= count <=
/// lanes / 2, read; the others are 0.
template <class T>
QEL_INLINE vec<T> load_halves(const T* low, const T* high, index count) {
  static_assert(std::is_floating_point_v<T>);
  const auto half = [&](const T* from) QEL_LAMBDA {
    if constexpr (vec<T>::width == 16)
      return _mm512_castps_pd(_mm512_maskz_loadu_ps(__mmask16((1u << count) - 1), from));
    else
      return _mm512_maskz_loadu_pd(__mmask8((1u << count) - 1), from);
  };
  return as<T>(vec<double>(_mm512_insertf64x4(half(low), _mm512_castpd512_pd256(half(high)), 1)));
}

/// Quarter q of v (16 bytes) goes to the 16 bytes at `to(q)`.
template <class T, class Sink>
QEL_INLINE void store_quarters(vec<T> v, Sink to) {
  const __m512 f = as<float>(v).raw;
  const auto at = [&](int q) QEL_LAMBDA { return reinterpret_cast<float*>(to(q)); };
  _mm_storeu_ps(at(0), _mm512_castps512_ps128(f));
  _mm_storeu_ps(at(1), _mm512_extractf32x4_ps(f, 1));
  _mm_storeu_ps(at(2), _mm512_extractf32x4_ps(f, 2));
  _mm_storeu_ps(at(3), _mm512_extractf32x4_ps(f, 3));
}

/// The first half of v (32 bytes) goes to `low`, the second to `high`.
template <class T>
QEL_INLINE void store_halves(T* low, T* high, vec<T> v) {
  const __m512d d = as<double>(v).raw;
  _mm256_storeu_pd(reinterpret_cast<double*>(low), _mm512_castpd512_pd256(d));
  _mm256_storeu_pd(reinterpret_cast<double*>(high), _mm512_extractf64x4_pd(d, 1));
}

/// Half `H` of v (32 bytes) goes to `to`.
template <int H, class T>
QEL_INLINE void store_half(T* to, vec<T> v) {
  const __m512d d = as<double>(v).raw;
  _mm256_storeu_pd(reinterpret_cast<double*>(to),
                   H == 0 ? _mm512_castpd512_pd256(d) : _mm512_extractf64x4_pd(d, 1));
}

/// The first `count` elements of half `H` of v, 0 <= count <= lanes / 2, for a real T.
template <int H, class T>
QEL_INLINE void store_half(T* to, vec<T> v, index count) {
  static_assert(std::is_floating_point_v<T>);
  const __m512d d = as<double>(v).raw;
  const __m512d part = H == 0 ? d : _mm512_castpd256_pd512(_mm512_extractf64x4_pd(d, 1));
  if constexpr (vec<T>::width == 16)
    _mm512_mask_storeu_ps(to, __mmask16((1u << count) - 1), _mm512_castpd_ps(part));
  else
    _mm512_mask_storeu_pd(to, __mmask8((1u << count) - 1), part);
}

// Arithmetic.

template <class T>
QEL_INLINE vec<T> fma(vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(fmadd, a.raw, b.raw, c.raw);
}
template <class T>
QEL_INLINE vec<T> fms(vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(fmsub, a.raw, b.raw, c.raw);
}
template <class T>
QEL_INLINE vec<T> fnma(vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(fnmadd, a.raw, b.raw, c.raw);
}
template <class T>
QEL_INLINE vec<T> fnms(vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(fnmsub, a.raw, b.raw, c.raw);
}
template <class T>
QEL_INLINE vec<T> fmaddsub(vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(fmaddsub, a.raw, b.raw, c.raw);
}
template <class T>
QEL_INLINE vec<T> fmsubadd(vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(fmsubadd, a.raw, b.raw, c.raw);
}

template <class T>
QEL_INLINE vec<T> min(vec<T> a, vec<T> b) {
  if constexpr (std::is_integral_v<T>)
    return a.raw < b.raw ? a.raw : b.raw;
  else
    QEL_PS_OR_PD(min, a.raw, b.raw);
}
template <class T>
QEL_INLINE vec<T> max(vec<T> a, vec<T> b) {
  if constexpr (std::is_integral_v<T>)
    return a.raw > b.raw ? a.raw : b.raw;
  else
    QEL_PS_OR_PD(max, a.raw, b.raw);
}

template <class T>
QEL_INLINE vec<T> sqrt(vec<T> a) {
  QEL_PS_OR_PD(sqrt, a.raw);
}
template <class T>
QEL_INLINE vec<T> mantissa(vec<T> a) {
  QEL_PS_OR_PD(getmant, a.raw, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src);
}
template <class T>
QEL_INLINE vec<T> exponent(vec<T> a) {
  QEL_PS_OR_PD(getexp, a.raw);
}
template <class T>
QEL_INLINE vec<T> scale_by_exponent(vec<T> a, vec<T> k) {
  QEL_PS_OR_PD(scalef, a.raw, k.raw);
}

template <int Half>
QEL_INLINE vec<double> widen(vec<float> v) {
  return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(__m512d(v.raw), Half)));
}

QEL_INLINE vec<float> narrow(vec<double> low, vec<double> high) {
  const __m512d half = _mm512_castpd256_pd512(_mm256_castps_pd(_mm512_cvtpd_ps(low.raw)));
  return _mm512_castpd_ps(_mm512_insertf64x4(half, _mm256_castps_pd(_mm512_cvtpd_ps(high.raw)), 1));
}

template <int Half>
QEL_INLINE vec<double> to_double(vec<std::int32_t> v) {
  return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(__m512i(v.raw), Half));
}

QEL_INLINE vec<float> to_float(vec<std::int32_t> v) { return _mm512_cvtepi32_ps(__m512i(v.raw)); }

QEL_INLINE vec<std::int32_t> truncate(vec<double> low, vec<double> high) {
  const __m512i half = _mm512_castsi256_si512(_mm512_cvttpd_epi32(low.raw));
  return typename vec<std::int32_t>::raw_type(
      _mm512_inserti64x4(half, _mm512_cvttpd_epi32(high.raw), 1));
}

template <class E>
QEL_INLINE vec<std::int32_t> load_widened(const E* p) {
  static_assert(sizeof(E) <= 2 && std::is_integral_v<E>);
  __m512i wide;
  if constexpr (std::is_same_v<E, std::int16_t>)
    wide = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  else if constexpr (std::is_same_v<E, std::uint16_t>)
    wide = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  else if constexpr (std::is_signed_v<E>)
    wide = _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  else
    wide = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return typename vec<std::int32_t>::raw_type(wide);
}

template <class E>
QEL_INLINE vec<std::int32_t> load_widened(const E* low, const E* high) {
  static_assert(sizeof(E) == 1 && std::is_integral_v<E>);
  const __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)));
  if constexpr (std::is_signed_v<E>)
    return typename vec<std::int32_t>::raw_type(_mm512_cvtepi8_epi32(both));
  else
    return typename vec<std::int32_t>::raw_type(_mm512_cvtepu8_epi32(both));
}

template <class E>
QEL_INLINE vec<std::int32_t> load_widened_pairs(const E* low, const E* high) {
  static_assert(sizeof(E) == 1 && std::is_integral_v<E>);
  // Without the byte and word instructions of 512 bits, each 16 bytes widen in a 256-bit half.
  const auto half = [](const E* p) QEL_LAMBDA {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (std::is_signed_v<E>)
      return _mm256_cvtepi8_epi16(bytes);
    else
      return _mm256_cvtepu8_epi16(bytes);
  };
  return typename vec<std::int32_t>::raw_type(
      _mm512_inserti64x4(_mm512_castsi256_si512(half(low)), half(high), 1));
}

template <class E>
QEL_INLINE vec<std::int32_t> load_widened_pairs(const E* p) {
  return load_widened_pairs(p, p + 16);
}

// Comparison and selection.

template <int Real, int Integer, class T>
QEL_INLINE mask<T> compare(vec<T> a, vec<T> b) {
  if constexpr (std::is_same_v<T, std::int32_t>)
    return {_mm512_cmp_epi32_mask(__m512i(a.raw), __m512i(b.raw), Integer)};
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return {_mm512_cmp_epi64_mask(__m512i(a.raw), __m512i(b.raw), Integer)};
  else if constexpr (is_single<T>)
    return {_mm512_cmp_ps_mask(a.raw, b.raw, Real)};
  else
    return {_mm512_cmp_pd_mask(a.raw, b.raw, Real)};
}

template <class T>
QEL_INLINE mask<T> operator==(vec<T> a, vec<T> b) {
  return compare<_CMP_EQ_OQ, _MM_CMPINT_EQ>(a, b);
}
template <class T>
QEL_INLINE mask<T> operator!=(vec<T> a, vec<T> b) {
  return compare<_CMP_NEQ_UQ, _MM_CMPINT_NE>(a, b);
}
template <class T>
QEL_INLINE mask<T> operator<(vec<T> a, vec<T> b) {
  return compare<_CMP_LT_OQ, _MM_CMPINT_LT>(a, b);
}
template <class T>
QEL_INLINE mask<T> operator<=(vec<T> a, vec<T> b) {
  return compare<_CMP_LE_OQ, _MM_CMPINT_LE>(a, b);
}

template <class T>
QEL_INLINE vec<T> select(mask<T> m, vec<T> yes, vec<T> no) {
  if constexpr (std::is_integral_v<T>)
    return as<T>(select(m, as<carrier<T>>(yes), as<carrier<T>>(no)));
  else
    QEL_PS_OR_PD(mask_mov, no.raw, m.bits, yes.raw);
}

/// a b + c in the slots of m, c in the others: one fused multiply-add that writes c under a mask.
template <class T>
QEL_INLINE vec<T> fma_where(mask<T> m, vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(mask3_fmadd, a.raw, b.raw, c.raw, m.bits);
}

/// c - a b in the slots of m, c in the others, the same way.
template <class T>
QEL_INLINE vec<T> fnma_where(mask<T> m, vec<T> a, vec<T> b, vec<T> c) {
  QEL_PS_OR_PD(mask3_fnmadd, a.raw, b.raw, c.raw, m.bits);
}

// Lane movement.

template <class T, class Map>
QEL_INLINE vec<T> shuffle(vec<T> a, vec<T> b, Map) {
  constexpr int parts = vec<T>::parts;
  return [&]<int... I>(std::integer_sequence<int, I...>) QEL_LAMBDA {
    return __builtin_shufflevector(a.raw, b.raw, (Map{}(I / parts) * parts + I % parts)...);
  }
  (std::make_integer_sequence<int, vec<T>::width>{});
}

namespace detail {

/// One level of a sum over the slots of s, kept to the first `Kept`: slot i takes slot
/// i ^ Distance as its right operand, as in the whole vector.
template <int Kept, int Distance, class S>
QEL_INLINE auto sum_level(S s) {
  constexpr int slots = sizeof(S) / sizeof(s[0]);
  return [&]<int... I>(std::integer_sequence<int, I...>) QEL_LAMBDA {
    return __builtin_shufflevector(s, s, I...) +
           __builtin_shufflevector(s, s, ((I ^ Distance) < slots ? I ^ Distance : I)...);
  }
  (std::make_integer_sequence<int, Kept>{});
}

/// The levels from `Level` on, each kept to the slots that lane 0 still needs, but never below
/// `Least`: a level that needs only the lower half adds the upper half to it.
template <std::size_t Level, auto Levels, auto Needed, int Parts, int Least, class S>
QEL_INLINE auto sum_levels(S s) {
  if constexpr (Level == Levels.size()) {
    return s;
  } else {
    constexpr int slots = sizeof(S) / sizeof(s[0]);
    constexpr int reach = int(std::bit_ceil(unsigned(std::bit_width(Needed[Level + 1])))) * Parts;
    constexpr int kept = std::min(slots, std::max(reach, Least));
    return sum_levels<Level + 1, Levels, Needed, Parts, Least>(
        sum_level<kept, Levels[Level] * Parts>(s));
  }
}

}  // namespace detail

/// Lane 0 of the levels of a sum: level k adds lane i ^ Levels[k] to lane i, for distances within
/// the lanes. The sums go through the 256- and 128-bit halves of the register where the lanes that
/// lane 0 still needs allow: the same sums with the same operands as the whole vector's levels.
template <auto Levels, class T>
QEL_INLINE T sum_levels(vec<T> v) {
  using R = real_t<T>;
  static_assert(std::is_floating_point_v<R>);
  const auto s = detail::sum_levels<0, Levels, needed_lanes<vec<T>::lanes, Levels>, vec<T>::parts,
                                    16 / int{sizeof(R)}>(v.raw);
  if constexpr (is_complex<T>)
    return {s[0], s[1]};
  else
    return s[0];
}

template <class T, std::integral I>
QEL_INLINE vec<T> permute(vec<T> v, vec<I> from) {
  static_assert(vec<I>::width == vec<T>::width);
  if constexpr (std::is_integral_v<T>)
    return as<T>(permute(as<carrier<T>>(v), from));
  else
    QEL_PS_OR_PD(permutexvar, __m512i(from.raw), v.raw);
}

template <class T>
QEL_INLINE vec<T> swap_parts(vec<T> v) {
  QEL_PS_OR_PD(permute, v.raw, is_single<T> ? 0xb1 : 0x55);
}

template <class T>
QEL_INLINE vec<T> dup_re(vec<T> v) {
  if constexpr (is_single<T>)
    return _mm512_moveldup_ps(v.raw);
  else
    return _mm512_movedup_pd(v.raw);
}

template <class T>
QEL_INLINE vec<T> dup_im(vec<T> v) {
  if constexpr (is_single<T>)
    return _mm512_movehdup_ps(v.raw);
  else
    return _mm512_permute_pd(v.raw, 0xff);
}

// Compression.

/// The selected lanes side by side from lane 0, in rising order, and zeros above them. One lane a
/// slot; the compress into a register beats the one into memory.
template <class T>
QEL_INLINE vec<T> compress(vec<T> v, mask<T> m) {
  static_assert(vec<T>::parts == 1);
  if constexpr (vec<T>::width == 16)
    return as<T>(vec<float>(_mm512_maskz_compress_ps(m.bits, as<float>(v).raw)));
  else
    return as<T>(vec<double>(_mm512_maskz_compress_pd(m.bits, as<double>(v).raw)));
}

// The gather instruction.

/// Lane i is base[offsets[i]], for 32-bit elements, by the gather instruction: where the loads
/// wait on stores just made, it beats loads put together.
template <class T>
QEL_INLINE vec<T> gather_at_once(const T* base, vec<std::int32_t> offsets) {
  static_assert(vec<T>::width == 16 && vec<T>::parts == 1);
  return as<T>(vec<float>(_mm512_i32gather_ps(__m512i(offsets.raw), base, 4)));
}

/// Lane i is base[offsets[i]] for the lanes of `lanes` and +0 in the others, by the gather
/// instruction, for 16 lanes of 32 bits or 8 of 64 (a complex float is one lane). Where the loads
/// wait on the scatter of an earlier step, this beats loads put together, whose stores it cannot
/// forward.
template <class T, std::integral W>
QEL_INLINE vec<T> gather_at_once(const T* base, vec<W> offsets, unsigned lanes) {
  static_assert(sizeof(W) * vec<W>::lanes == vector_bytes && vec<T>::lanes == vec<W>::lanes);
  if constexpr (sizeof(W) == 4)
    return as<T>(vec<float>(_mm512_mask_i32gather_ps(_mm512_setzero_ps(), __mmask16(lanes),
                                                     __m512i(offsets.raw), base, 4)));
  else
    return as<T>(vec<double>(_mm512_mask_i64gather_pd(_mm512_setzero_pd(), __mmask8(lanes),
                                                      __m512i(offsets.raw), base, 8)));
}

/// base[offsets[i]] = v[i] for the lanes of `lanes` in rising order, by the scatter instruction.
template <class T, std::integral W>
QEL_INLINE void scatter_at_once(T* base, vec<W> offsets, vec<T> v, unsigned lanes) {
  static_assert(sizeof(W) * vec<W>::lanes == vector_bytes && vec<T>::lanes == vec<W>::lanes);
  if constexpr (sizeof(W) == 4)
    _mm512_mask_i32scatter_ps(base, __mmask16(lanes), __m512i(offsets.raw), as<float>(v).raw, 4);
  else
    _mm512_mask_i64scatter_pd(base, __mmask8(lanes), __m512i(offsets.raw), as<double>(v).raw, 8);
}

// Conflict detection.

/// Lane i has bit j set for each lane j < i that holds the same integer.
template <std::integral I>
QEL_INLINE vec<I> conflicts(vec<I> v) {
  if constexpr (sizeof(I) == 4)
    return typename vec<I>::raw_type(_mm512_conflict_epi32(__m512i(v.raw)));
  else
    return typename vec<I>::raw_type(_mm512_conflict_epi64(__m512i(v.raw)));
}

/// The leading zero bits of each lane, its width for a zero.
template <std::integral I>
QEL_INLINE vec<I> leading_zeros(vec<I> v) {
  if constexpr (sizeof(I) == 4)
    return typename vec<I>::raw_type(_mm512_lzcnt_epi32(__m512i(v.raw)));
  else
    return typename vec<I>::raw_type(_mm512_lzcnt_epi64(__m512i(v.raw)));
}

// Scalars.

template <std::floating_point R>
QEL_INLINE R mantissa(R x) {
  if constexpr (is_single<R>)
    return _mm_getmant_ss(__m128{x}, __m128{x}, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src)[0];
  else
    return _mm_getmant_sd(__m128d{x}, __m128d{x}, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src)[0];
}

template <std::floating_point R>
QEL_INLINE R exponent(R x) {
  if constexpr (is_single<R>)
    return _mm_getexp_ss(__m128{x}, __m128{x})[0];
  else
    return _mm_getexp_sd(__m128d{x}, __m128d{x})[0];
}

template <std::floating_point R>
QEL_INLINE R scale_by_exponent(R x, R k) {
  if constexpr (is_single<R>)
    return _mm_scalef_ss(__m128{x}, __m128{k})[0];
  else
    return _mm_scalef_sd(__m128d{x}, __m128d{k})[0];
}

#undef QEL_PS_OR_PD

}  // namespace avx512
}  // namespace qel::simd
