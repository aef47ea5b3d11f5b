// The stages of a mixed-radix transform of length N = R[0] R[1] ... R[last], and their tables.
//
// The last factor is done first, as a pass without twiddles. Then each stage, down to stage 0,
// combines `radix` transforms of `sub_length` points into one.
#pragma once

#include "prim/direct.h"
#include "prim/mixed/planner.h"

namespace qel::prim {

/// A sub-problem of more points is split depth first; a smaller one runs stage after stage.
inline constexpr index breadth_first_points = 2000;

/// Odd radices above this have a matrix.
inline constexpr int max_prime_butterfly = 13;

enum class stage_use { natural, real, scrambled };

/// Where the twiddle of input k >= 1 at position j lies.
struct twiddle_layout {
  bool grouped;  ///< By vectors of positions, and inside those by k; else by position.
  int per_position;
  int first_input;

  static constexpr twiddle_layout of(int radix, stage_use use) {
    const bool natural = use == stage_use::natural;
    if (radix > (natural ? 16 : max_prime_butterfly)) return {false, radix, 0};
    return {natural || (use == stage_use::real && radix <= 5), radix - 1, 1};
  }

  template <class R>
  QEL_INLINE constexpr index place(index j, int k) const {
    const std::size_t lane = grouped ? std::size_t(j) % lanes<R> : 0;
    return (j - lane) * per_position + (k - first_input) * (grouped ? lanes<R> : 1) + lane;
  }
};

template <class R>
struct radix_stage {
  int radix = 0;
  index sub_length = 0;
  index stride = 0;       ///< The product of the radices before this one.
  index block_count = 0;  ///< Of this stage, in a sub-problem that runs breadth first.
  dft_matrix<R> matrix;   ///< Neighbours of the same radix share one.
  block<complex<R>> own_matrix;
  /// exp(-2 pi i j k / length()), with zeros to fill the last vector. A scrambled plan has one
  /// position for each block, whose j is the block's number with its digits reversed.
  block<complex<R>> twiddles;

  index length() const { return radix * sub_length; }
};

template <class R>
struct stage_plan {
  int last = 0;
  std::array<radix_stage<R>, max_stages> stages;

  /// For each lane of the first pass: where its first input lies, and where its outputs start.
  /// When the whole transform runs breadth first, the lanes are in the order of their inputs, and
  /// the first table is not needed.
  block<std::int32_t> input_index_table, output_index_table;
  index work_size = 0;

  /// The order of the roots is a multiple of N. False if memory is refused.
  [[nodiscard]] bool build(const factors& radices, stage_use use, const unit_roots& roots);

  const radix_stage<R>& operator[](int s) const { return stages[s]; }
  /// Whether the sub-problems of stage s are finished one after the other.
  bool recurses_at(int s) const {
    return s + 1 < last && stages[s].length() > breadth_first_points;
  }
};

}  // namespace qel::prim
