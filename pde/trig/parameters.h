// The state of one trigonometric transform: the caller's integer array, its real array of tables,
// and its Fourier descriptor.
//
// Real array, for n = size and m = n/2 rounded down, with T = the array from element 2:
//   [0]  tolerance for the end values that must be zero
//   type 0     T[k-1] = sin(k pi/n), k = 1..m
//   type 1-5   T[2k-2], T[2k-1] = cos, sin of theta_k ~ k pi/n, k = 1..m
//   type 2, 3  T[n+i] = sin(z_(i+1)) ~ sin((2i+1) pi/(2n)), i = 0..m-1
//   type 4, 5  T[n+j] ~ sin((2j+1) pi/(4n)), j = 0..n-1, then T[2n+i] as T[n+i] of types 2, 3
#pragma once

#include "qel/core/dfti.h"
#include "simd/element.h"

namespace qel::pde {

/// Slots of the integer array.
enum trig_slot : int {
  size = 0,
  error_switch = 1,  ///< 0 silent, > 0 screen, < 0 log file
  warning_switch = 2,
  type = 5,
  stage = 6,          ///< The status of the last routine.
  set_up = 7,         ///< 0: the commit only checks; the caller supplies tables and descriptor.
  message_style = 8,  ///< Nonzero: messages that count elements from 0.
  threads = 9,
  raw = 10  ///< Nonzero: no checks of the end values, no scaling, type 3 from element 0.
};

/// Values of the status, shared with the solvers.
enum status : index {
  done = 0,
  warned = 1,
  corrected = 10,
  zero_size = -2,
  invalid = -100,
  zero_divisor = -200,
  transform_failed = -1000,
  wrong_stage = -10000,
  running = -99999
};

/// Diagnostic codes of the transforms.
enum trig_code : index {
  stage_not_clear = 0,
  size_too_small = 1,
  unknown_type = 3,
  zero_table_entry = 4,
  compute_in_wrong_stage = 5,
  size_changed = 6,
  negative_tolerance = 300,
  first_not_zero = 302,
  last_not_zero = 303,
  staggered_last_not_zero = 307,
  negative_threads = 308,
  staggered_first_not_zero = 309,
  fourier_failure = 1001
};

inline constexpr index transform_types = 6;

/// What init writes into the tolerance, formed in the working precision.
template <class R>
R default_tolerance(index n) {
  return R(n) * (is_single<R> ? R(1e-5) : R(1e-12));
}

/// The caller's handle variable, as the core's transform interface reads it.
inline dfti_handle* descriptor_of(void** handle) { return reinterpret_cast<dfti_handle*>(handle); }

}  // namespace qel::pde
