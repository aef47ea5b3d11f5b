// Prefetches and scalings of vectors; the copies between their layouts are in support/. T is any
// of the four element types.
#pragma once

#include "simd/simd.h"
#include "support/assumed_caches.h"
#include "support/strided_copy.h"

namespace qel::dft {

/// The reals in an element.
template <class T>
inline constexpr index parts_of = is_complex<T> ? 2 : 1;

// The plans' thresholds take the assumed caches of support/assumed_caches.h. Data that outgrows
// the second level is prefetched. The butterflies of the factored batches prefetch only data that
// outgrows the outer levels too, since their prefetches pay only for points that come from memory.
// A plan takes fewer threads where their data would together outgrow a cache. One threshold asks
// the machine instead: the batch plan's shortest length, which takes the env's `cache_size`, a
// service that the caller may replace.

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
