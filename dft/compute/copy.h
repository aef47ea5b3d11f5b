// Prefetches and scalings of vectors; the copies between their layouts are in support/. T is any
// of the four element types.
#pragma once

#include "simd/simd.h"
#include "support/strided_copy.h"

namespace qel::dft {

/// The reals in an element.
template <class T>
inline constexpr index parts_of = is_complex<T> ? 2 : 1;

/// The second-level cache that the plans' thresholds are set for, 512 KiB, whatever the processor
/// has: what outgrows it is prefetched, and threads whose data would together outgrow it are fewer.
inline constexpr index assumed_cache_bytes = 524'288;

/// The engine reads a vector out of order, which the processor's own prefetching cannot follow.
template <class T>
void prefetch_vector(const T* x, index length) {
  constexpr index most_bytes = 262'144;
  const index bytes = min(length * index{sizeof(T)}, most_bytes);
  for (index byte = 0; byte < bytes; byte += simd::vector_bytes)
    simd::prefetch<simd::cache::l2>(x, byte);
}

/// x[i * stride] *= factor, for i < n.
template <class T>
void scale(index n, real_t<T> factor, T* x, index stride = 1);

}  // namespace qel::dft
