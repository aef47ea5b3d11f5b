// Prefetches and scalings of vectors; the copies between their layouts are in support/. T is any
// of the four element types.
#pragma once

#include "simd/simd.h"
#include "support/strided_copy.h"

namespace qel::dft {

/// The reals in an element.
template <class T>
inline constexpr index parts_of = is_complex<T> ? 2 : 1;

/// The caches that the plans' thresholds are set for, whatever the processor has: a first level
/// of 32 KiB, a second of 512 KiB, and 4 MiB that the outer levels hold together. What outgrows the
/// second is prefetched, but for the butterflies of the factored batches, whose prefetches pay only
/// for points that come from memory, beyond the outer levels; and threads whose data would together
/// outgrow a cache are fewer. These figures are fixed so that a plan does not change with the
/// machine; the one threshold that asks is the batch plan's shortest length, which takes the env's
/// `cache_size`, a service that the caller may replace.
inline constexpr index assumed_first_cache_bytes = 32'768;
inline constexpr index assumed_cache_bytes = 524'288;
inline constexpr index assumed_outer_cache_bytes = 4'194'304;

/// What one vector's prefetch brings in at the most: half the second-level cache.
inline constexpr index most_prefetched_bytes = assumed_cache_bytes / 2;

/// The engine reads a vector out of order, which the processor's own prefetching cannot follow.
template <class T>
void prefetch_vector(const T* x, index length) {
  const index bytes = min(length * index{sizeof(T)}, most_prefetched_bytes);
  for (index byte = 0; byte < bytes; byte += simd::vector_bytes)
    simd::prefetch<simd::cache::l2>(x, byte);
}

/// x[i * stride] *= factor, for i < n.
template <class T>
void scale(index n, real_t<T> factor, T* x, index stride = 1);

}  // namespace qel::dft
