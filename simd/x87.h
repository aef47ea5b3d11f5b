// The 80-bit format of the x87 unit, in which no product of two doubles overflows or underflows.
#pragma once

#include <cstdint>

namespace qel::simd {

using extended = long double;

/// Returns `compute()`, run with 64-bit significands: a caller may have the unit set to fewer, as
/// Windows programs do. The rounding mode stays the caller's. `compute` must read its operands from
/// memory, which is what holds it between the two changes of the control word.
template <class Compute>
auto with_extended_precision(Compute compute) {
#ifdef __x86_64__
  constexpr std::uint16_t full_precision = 0x300;
  std::uint16_t saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const std::uint16_t wanted = saved | full_precision;
  if (wanted != saved) {
    asm volatile("fldcw %0" : : "m"(wanted), "r"(&compute) : "memory");
    auto result = compute();
    asm volatile("fldcw %1" : "+m"(result) : "m"(saved) : "memory");
    return result;
  }
#endif
  return compute();
}

}  // namespace qel::simd
