// What the plans on a square matrix in place share: the transposition by a team, and the rows that
// the engine transforms between transpositions.
#pragma once

#include "dft/compute/copy.h"
#include "dft/descriptor/team.h"
#include "dft/plans/engine_spec.h"
#include "dft/plans/scratch.h"
#include "dft/plans/twiddles.h"

namespace qel::dft::plans {

/// One member's share; member 0 has the first element. n is a multiple of the vector length.
template <class T>
void transpose_square(member me, index n, T* matrix, index pitch);

template <class T>
class square_rows {
 public:
  static constexpr index tile = simd::vec<T>::lanes;
  /// The engine's work space is on the stack up to this size.
  static constexpr index stack_work_bytes = 32'768;

  dft_status build(index side, index pitch) {
    side_ = side;
    pitch_ = pitch;
    return engine_.build(side);
  }

  /// A thread for each band of tiles at most. Rows that outgrow the first cache go to whole groups
  /// of threads; `load` is how many rows, in fractions of a group, then share a cache.
  index team_size(index threads, index group, index load) const {
    if (threads >= side_ / tile) return side_ / tile;
    if (group < 1 || threads < group) return threads;
    const index row_bytes = side_ * index{sizeof(T)} * (is_power_of_two(side_) ? 1 : 2);
    return row_bytes * load / group > assumed_first_cache_bytes ? round_down(threads, group)
                                                                : threads;
  }

  void transpose(member me, T* matrix) const { transpose_square(me, side_, matrix, pitch_); }

  /// Transforms the member's rows, each after its `twiddles`, if there are any.
  dft_status transform(member me, direction way, T* matrix,
                       const matrix_twiddles<real_t<T>>* twiddles = nullptr) const {
    const scratch<char, stack_work_bytes> work(engine_.work_bytes());
    if (!work) return dft_out_of_memory;
    const bool beyond_cache = side_ * side_ * index{sizeof(T)} >= assumed_cache_bytes;
    return for_each_item(me.balanced_blocks(side_, 1), [&](index r) {
      T* row = matrix + r * pitch_;
      if (beyond_cache) prefetch_vector(row, side_);
      if (twiddles) twiddles->apply(way, r, row, row);
      return engine_(way, row, row, work.data());
    });
  }

 private:
  index side_, pitch_;
  engine_spec<real_t<T>> engine_;
};

inline bool is_plain_in_place(const dft_descriptor& d) {
  return stores_complex(d) && is_in_place(d) && d.transform_count == 1 && is_unscaled(d);
}

/// The threads of one processor.
inline index processor_threads(const dft_descriptor& d) {
  return d.env->small_thread_count() * d.env->batch_count();
}

}  // namespace qel::dft::plans
