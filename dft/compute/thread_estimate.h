// How many threads the general plan uses, and which shortcuts that opens.
#pragma once

#include <algorithm>
#include <cmath>

#include "dft/descriptor/descriptor.h"
#include "support/range.h"

namespace qel::dft {

/// Whether the problem is one plane that is too small to share.
inline bool is_small_plane(const dft_descriptor& d) {
  const index side = d.core_length_2d;
  return d.committed_rank == 2 && d.transform_count == 1 &&
         side < (is_power_of_two(side) ? 2048 : 343);
}

/// A bound from the size of the data; 0 is none.
inline index size_bound(const dft_descriptor& d) {
  constexpr double bytes_per_thread = 16384, work_per_thread_squared = 313600;
  double bytes = double(d.transform_count) * (d.precision == dft_double ? 8 : 4) *
                 (is_real(d) ? 1 : 2) * (is_in_place(d) ? 1 : 2);
  for (const dft_descriptor* node = &d; node; node = node->child) bytes *= double(node->length0);

  const index few = d.env->small_thread_count();
  if (bytes <= few * bytes_per_thread) return few;
  if (d.transform_count > 1) return 0;
  const index passes = d.committed_rank > 1 ? d.committed_rank : d.four_step ? 2 : 1;
  // With bytes above 16384 the root exceeds 0.7, where rounding to nearest is trunc(x + 0.5).
  return passes * index(std::llround(std::sqrt(bytes * std::log(bytes) / work_per_thread_squared)));
}

/// Lowers the thread count that the commit chose, which is already one where user threads share
/// the descriptor (`descriptor_recommit`).
inline void estimate_threads(dft_descriptor& d) {
  const bool single = d.transform_count == 1;
  const bool indivisible =
      single && d.committed_rank == 1 && (is_real(d) || !d.parallel_pass_forward);
  if (indivisible) d.thread_count = 1;
  if (d.env_flag && d.thread_count > 1) {
    const index bound = is_small_plane(d) ? 1 : size_bound(d);
    if (bound > 0) d.thread_count = std::min<index>(d.thread_count, bound);
  }

  d.flags &= ~(dft_single_direct | dft_single_2d);
  if (!single || d.thread_count != 1) return;
  if (d.committed_rank == 1 && d.in_stride0 == 1 && d.out_stride0 == 1)
    d.flags |= dft_single_direct;
  if (d.committed_rank == 2) d.flags |= dft_single_2d;
}

}  // namespace qel::dft
