// The frame of the fuzz targets' entries: the check that one input's calls leave no block of the
// core's allocator behind, and the element type that the input picks among the four of a routine.
// The element traits themselves, `real_t`, `is_complex` and `by_type`, are the library's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/control.h"
#include "qel/types.h"
#include "simd/element.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {

/// Reads one input through `calls(in)`, and aborts, with `what` as the broken promise, if the calls
/// leave more or fewer blocks alive than they found: whatever they create, they free. Returns the
/// entry's answer to libFuzzer.
template <class Calls>
int each_input(const std::uint8_t* data, std::size_t size, const char* what, Calls calls) {
  input in(data, size);
  const std::int64_t live = core::live_blocks();
  calls(in);
  check(core::live_blocks() == live, what, core::live_blocks() - live);
  return 0;
}

/// Calls `calls.template operator()<T>()` with the T of s, d, c or z for a pick of 0, 1, 2 or 3.
template <class Calls>
void with_type(std::int64_t pick, Calls calls) {
  switch (pick) {
    case 0: return calls.template operator()<float>();
    case 1: return calls.template operator()<double>();
    case 2: return calls.template operator()<qel_complex_float>();
    default: return calls.template operator()<qel_complex_double>();
  }
}

}  // namespace qel::fuzz
