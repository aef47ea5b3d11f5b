// What the processor at hand can do, for code that is generated for it.
#pragma once

#include <cpuid.h>

namespace qel::simd {

/// Only the portable backend runs where this is false.
inline bool has_avx512() {
#ifdef QEL_PORTABLE
  return __builtin_cpu_supports("avx512f");
#else
  return true;
#endif
}

inline bool has_four_iteration_fma() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (edx & bit_AVX5124FMAPS);
}

/// The 16-bit dot product that saturates once per pair of products (`dot_pairs_instruction`). The
/// answer is the one the compiler's runtime read once, at start: cpuid itself can take longer than
/// a tile.
inline bool has_pair_dot_product() { return __builtin_cpu_supports("avx512vnni"); }

}  // namespace qel::simd
