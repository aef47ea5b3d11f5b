// Stand-ins for the instructions of the kor family that an ordinary AVX-512 processor lacks.
#pragma once

#include <array>

#include "simd/simd.h"

namespace qel::simd {
inline namespace QEL_BACKEND {

/// x, or a zero of its sign where it is subnormal.
template <class V>
QEL_INLINE V flush_subnormal(V x) {
  return select(abs(x) < V(std::numeric_limits<slot_t<V>>::min()), copysign(V{}, x), x);
}

/// 1 / x to at least 28 bits. A subnormal operand or result counts as zero.
template <class V>
QEL_INLINE V approx_recip(V x) {
  return flush_subnormal(V(1) / flush_subnormal(x));
}

/// 1 / sqrt(x) to at least 28 bits, before it is rounded to single precision where that is the
/// type. A subnormal operand counts as zero.
template <class V>
QEL_INLINE V approx_rsqrt(V x) {
  x = flush_subnormal(x);
  if constexpr (std::is_same_v<V, float>)
    return float(approx_rsqrt(double(x)));
  else if constexpr (std::is_same_v<V, vec<float>>)
    return narrow(approx_rsqrt(widen<0>(x)), approx_rsqrt(widen<1>(x)));
  else
    return V(1) / sqrt(x);
}

/// The four-iteration FMA: sum + a[0] b[0] + ... + a[3] b[3], one fused step after the other.
QEL_INLINE vec<float> fma4(const std::array<vec<float>, 4>& a, const float* b, vec<float> sum) {
  QEL_UNROLL for (int i = 0; i < 4; ++i) sum = fma(a[i], broadcast(b[i]), sum);
  return sum;
}

/// sum + term, saturated, for the term of two 16-bit products.
QEL_INLINE vec<std::int32_t> add_saturated_pair(vec<std::int32_t> sum, vec<std::int32_t> term) {
  using V = vec<std::int32_t>;
  using limits = std::numeric_limits<std::int32_t>;
  const V wrapped = sum + term;
  // The term can be 2^31, which wraps to the lowest integer; less one, it has its true sign.
  const auto rising = term - V(1) >= V{};
  return select(rising, select(wrapped < sum, V(limits::max()), wrapped),
                select(wrapped > sum, V(limits::min()), wrapped));
}

/// sum + a.low b[0] + a.high b[1], saturated once; each lane of `a` holds two 16-bit integers.
QEL_INLINE vec<std::int32_t> dot_pairs(vec<std::int32_t> a, const std::int16_t* b,
                                       vec<std::int32_t> sum) {
  using V = vec<std::int32_t>;
  return add_saturated_pair(sum, ((a << 16) >> 16) * V(b[0]) + (a >> 16) * V(b[1]));
}

/// The same with the factors in the lanes of `f`: sum + a.low f.low + a.high f.high.
QEL_INLINE vec<std::int32_t> dot_pairs(vec<std::int32_t> a, vec<std::int32_t> f,
                                       vec<std::int32_t> sum) {
  return add_saturated_pair(sum, ((a << 16) >> 16) * ((f << 16) >> 16) + (a >> 16) * (f >> 16));
}

/// `dot_pairs` in one instruction of the processor, the pair of `b` broadcast from memory: the same
/// sum, saturated once. Only where has_pair_dot_product() (simd/processor.h); as assembly, so that
/// the code around it needs no other target.
QEL_INLINE vec<std::int32_t> dot_pairs_instruction(vec<std::int32_t> a, const std::int16_t* b,
                                                   vec<std::int32_t> sum) {
#ifdef QEL_PORTABLE
  return dot_pairs(a, b, sum);
#else
  using pair = std::int32_t __attribute__((may_alias));
  asm("vpdpwssds %2%{1to16%}, %1, %0"
      : "+v"(sum.raw)
      : "v"(a.raw), "m"(*reinterpret_cast<const pair*>(b)));
  return sum;
#endif
}

/// The same with the factors in the lanes of `f`.
QEL_INLINE vec<std::int32_t> dot_pairs_instruction(vec<std::int32_t> a, vec<std::int32_t> f,
                                                   vec<std::int32_t> sum) {
#ifdef QEL_PORTABLE
  return dot_pairs(a, f, sum);
#else
  asm("vpdpwssds %2, %1, %0" : "+v"(sum.raw) : "v"(a.raw), "v"(f.raw));
  return sum;
#endif
}

/// The same with the pairs of `a` read from the vector at `a`.
QEL_INLINE vec<std::int32_t> dot_pairs_instruction(const std::int32_t* a, vec<std::int32_t> f,
                                                   vec<std::int32_t> sum) {
#ifdef QEL_PORTABLE
  return dot_pairs(load(a), f, sum);
#else
  // The sum of the two products does not depend on which factor is the register.
  using pairs = typename vec<std::int32_t>::raw_type __attribute__((may_alias, aligned(4)));
  asm("vpdpwssds %2, %1, %0" : "+v"(sum.raw) : "v"(f.raw), "m"(*reinterpret_cast<const pairs*>(a)));
  return sum;
#endif
}

/// The four-iteration 16-bit dot product: `dot_pairs` over four vectors and eight factors.
QEL_INLINE vec<std::int32_t> dot_pairs4(const std::array<vec<std::int32_t>, 4>& a,
                                        const std::int16_t* b, vec<std::int32_t> sum) {
  QEL_UNROLL for (int i = 0; i < 4; ++i, b += 2) sum = dot_pairs(a[i], b, sum);
  return sum;
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
