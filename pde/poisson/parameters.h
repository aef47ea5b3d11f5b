// The state of one Poisson or Helmholtz solver: the caller's integer and real arrays.
//
// Integer array: [0] stage and status; [1] errors and [2] warnings, 0 silent, > 0 screen, < 0 log
// file; [4] unknowns only (single 3-D); [5] a range-tested value; [6..11] side codes x_start,
// x_end, y_start, y_end, z_start, z_end; [12..14] interval counts; [15..22], [25..28] 1-based
// first and last positions of the real areas; [23] message style; [24] threads; [30] 1 while a
// completed set-up is in place; [31], [32] the descriptors that the set-ups left in the first and
// second handle variables, which init keeps and free clears; [33..35] the counts of [12..14] and,
// in the single 3-D solvers, [36..38] those of [122..124], that the set-up in place was made for;
// [39] the side codes of that set-up, two bits each from bit 0 (and in the nonuniform solver the
// unknowns-only option in bit 12); blocks of the embedded transforms at 40, 60, 80, 100, whose
// transforms use their first 11 slots; [51..54] the bits of those of real_params[0..3] that the
// set-up in place was made for; [122..124] the counts as passed.
// Real array: [0..2] lengths, then mesh steps; [3] q; [4] tolerance; areas from position 6 on.
#pragma once

#include <bit>
#include <cstdint>

#include "pde/trig/parameters.h"

namespace qel::pde {

enum solver_slot : int {
  solver_stage = 0,
  solver_errors = 1,
  solver_warnings = 2,
  unknowns_only = 4,
  range_value = 5,
  first_side = 6,
  first_count = 12,
  first_spectrum_at = 15,
  second_spectrum_at = 17,
  style = 23,
  solver_threads = 24,
  set_up_in_place = 30,
  first_descriptor = 31,
  second_descriptor = 32,
  set_up_counts = 33,
  set_up_counts_as_passed = 36,
  set_up_sides = 39,
  block_40 = 40,
  set_up_reals = 51,
  block_60 = 60,
  block_80 = 80,
  block_100 = 100,
  counts_as_passed = 122
};

enum real_slot : int { first_step = 0, helmholtz = 3, tolerance_slot = 4 };

enum side : index { dirichlet = 0, neumann = 1, periodic = 2, unknown_side = -1 };

/// The pair code of a direction: 2 (first side) + (second side).
enum pair : index { dd = 0, dn = 1, nd = 2, nn = 3, pp = 6 };

inline index pair_of(const index* ints, int first) { return 2 * ints[first] + ints[first + 1]; }

/// The message codes of the solvers.
enum solver_code : index {
  nx_too_small = 0,
  ny_too_small = 1,
  x_periodic_count = 2,
  x_length_invalid = 3,
  y_length_invalid = 4,
  range_too_large = 5,
  side_invalid = 6,  ///< + the side's number, 0 to 3
  nz_too_small = 11,
  solver_wrong_stage = 12,
  no_stage_routine = 13,
  free_2d_failed = 14,
  step_invalid = 15,
  y_periodic_count = 17,
  z_length_invalid = 18,
  range_too_large_3d = 19,
  z_start_invalid = 20,
  z_end_invalid = 21,
  transform_init_failed = 23,
  transform_commit_failed = 24,
  transform_stage_failed = 25,
  spectrum_or_solve_failed = 26,
  second_commit_failed = 30,
  stages_failed_3d = 31,
  free_3d_failed = 32,
  count_changed = 34,
  sides_changed = 35,
  reals_changed = 36,
  z_periodic_count_as_passed = 37,
  y_periodic_count_as_passed = 38,
  x_unpaired = 10067,
  y_unpaired = 10089,
  z_unpaired = 10020,
  periodic_init_failed = 10023,
  periodic_commit_failed = 10024,
  second_periodic_init_failed = 10029,
  second_periodic_commit_failed = 10030,
  singular_solution = 900,
  negative_q = 904
};

/// The stage values a commit accepts; a digit 9 skips a part.
inline bool is_commit_stage(index s) {
  return s == 0 || s == 9 || s == 90 || s == 99 || s == 900 || s == 909 || s == 990 || s == 999;
}
struct commit_parts {
  bool set_up, scale, fold;
};
inline commit_parts parts_of(index s) { return {s % 10 != 9, s / 100 != 9, s / 10 % 10 != 9}; }

/// Init leaves no set-up in place, but keeps the record of the descriptors that the handle
/// variables got from an earlier one, so that the next set-up releases them.
inline void leave_no_set_up(index* ints) { ints[set_up_in_place] = 0; }

/// Free leaves no set-up in place, and no descriptor that a later set-up should release.
inline void forget_set_up(index* ints) {
  ints[set_up_in_place] = ints[first_descriptor] = ints[second_descriptor] = 0;
}

/// The counts that a set-up is made for: ints[12] onward, `dims` of them, and in the single 3-D
/// solvers the counts as passed to init as well.
struct solver_counts {
  int dims;
  bool as_passed;
};

/// Notes the counts of the set-up that has just completed.
inline void record_counts(solver_counts c, index* ints) {
  for (int d = 0; d < c.dims; ++d) {
    ints[set_up_counts + d] = ints[first_count + d];
    if (c.as_passed) ints[set_up_counts_as_passed + d] = ints[counts_as_passed + d];
  }
}

/// Whether the counts are those that the set-up in place was made for. Its steps, spectra, tables
/// and descriptors hold for them alone: a solve or a partial commit on other counts would read
/// areas that no commit wrote, or lie past reals.
inline bool counts_as_set_up(solver_counts c, const index* ints) {
  for (int d = 0; d < c.dims; ++d) {
    if (ints[first_count + d] != ints[set_up_counts + d]) return false;
    if (c.as_passed && ints[counts_as_passed + d] != ints[set_up_counts_as_passed + d])
      return false;
  }
  return true;
}

/// The sides that a set-up is made for: the codes of ints[6] onward, two for each of `dims`
/// directions, and in the nonuniform solver, whose spectra and lines depend on it, the
/// unknowns-only option.
struct solver_sides {
  int dims;
  bool unknowns_option;
};
inline constexpr int unknowns_bit = 12;

/// Notes the sides of the set-up that has just completed, whose codes it found to be 0, 1 or 2.
inline void record_sides(solver_sides s, index* ints) {
  index word = 0;
  for (int k = 0; k < 2 * s.dims; ++k) word |= ints[first_side + k] << (2 * k);
  if (s.unknowns_option && ints[unknowns_only] != 0) word |= index(1) << unknowns_bit;
  ints[set_up_sides] = word;
}

/// Whether the sides are those that the set-up in place was made for. Its transforms, tables and
/// spectra hold for the pairs of those sides, and its checks of the codes for them alone: a solve
/// on other sides would run another pair's stages on them, and a code outside 0..2 can make a pair
/// code of a valid pair.
inline bool sides_as_set_up(solver_sides s, const index* ints) {
  const index word = ints[set_up_sides];
  for (int k = 0; k < 2 * s.dims; ++k) {
    const index code = ints[first_side + k];
    if (std::uint64_t(code) > periodic || code != ((word >> (2 * k)) & 3)) return false;
  }
  return !s.unknowns_option || ((word >> unknowns_bit) & 1) == (ints[unknowns_only] != 0 ? 1 : 0);
}

/// The values of real_params[0..3] that a set-up bakes into its spectra, tables and scalings and
/// that later calls read again, one bit for each slot: the steps, and q where the spectra hold it.
using solver_reals = unsigned;

/// The bits of a real, as a slot of the integer array keeps them.
template <class R>
index bits_of(R x) {
  if constexpr (sizeof(R) == 4)
    return index(std::bit_cast<std::uint32_t>(x));
  else
    return std::bit_cast<index>(x);
}

/// Notes the values of the set-up that has just completed.
template <class R>
void record_reals(solver_reals which, index* ints, const R* reals) {
  for (int k = 0; k < 4; ++k)
    if ((which >> k) & 1u) ints[set_up_reals + k] = bits_of(reals[k]);
}

/// Whether the values are those that the set-up in place was made for, bit for bit.
template <class R>
bool reals_as_set_up(solver_reals which, const index* ints, const R* reals) {
  for (int k = 0; k < 4; ++k)
    if (((which >> k) & 1u) && ints[set_up_reals + k] != bits_of(reals[k])) return false;
  return true;
}

/// Whether a commit may start from stage `s`: one of its codes, and a code that skips the set-up
/// only while an earlier set-up is in place, whose steps, spectra and descriptors it relies on.
inline bool commit_may_start(index s, const index* ints) {
  return is_commit_stage(s) && (s % 10 != 9 || ints[set_up_in_place] == 1);
}

/// Whether a solve may start: 0 or 1, left by a commit whose set-up is still in place.
inline bool solve_may_start(const index* ints) {
  return (ints[solver_stage] == 0 || ints[solver_stage] == 1) && ints[set_up_in_place] == 1;
}

/// The solvers' tolerance: 1e-10, but 1e-4 in the single 2-D and sphere solvers.
template <class R>
R solver_tolerance(bool single_loose) {
  return is_single<R> && single_loose ? R(1e-4) : R(1e-10);
}

}  // namespace qel::pde
