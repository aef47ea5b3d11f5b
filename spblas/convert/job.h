// The integer array that steers a conversion.
#pragma once

#include "simd/element.h"

namespace qel::spblas {

/// An entry is read only when it is asked for.
template <class I>
struct conversion_job {
  const I* entries;

  index direction() const { return entries[0]; }
  bool from_csr() const { return direction() == 0; }
  index csr_base() const { return entries[1]; }
  index other_base() const { return entries[2]; }
  /// Which elements take part: a triangle, say, or the nonzeros.
  index selection() const { return entries[3]; }
  index capacity() const { return entries[4]; }
  /// What is written; each scheme has its own codes.
  index mode() const { return entries[5]; }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class I>
conversion_job(const I*) -> conversion_job<I>;

}  // namespace qel::spblas
