// The caches that the transforms' thresholds are set for, whatever the processor has: a first level
// of 32 KiB, a second of 512 KiB, and 4 MiB that the outer levels hold together. The figures are
// fixed so that neither a plan nor the walk of the engine's passes changes with the machine.
#pragma once

#include "simd/element.h"

namespace qel {

inline constexpr index assumed_first_cache_bytes = 32'768;
inline constexpr index assumed_cache_bytes = 524'288;
inline constexpr index assumed_outer_cache_bytes = 4'194'304;

}  // namespace qel
