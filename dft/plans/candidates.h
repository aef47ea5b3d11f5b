// The special plans, which commit prefers to the general one. Each lives in the file of its name,
// without the rank (`large_inplace_1d` in large_inplace.cpp), or of the name's first word for a
// group (`split_*` in split.cpp); the file says when the plan applies.
#pragma once

#include "qel/dft/descriptor.h"

namespace qel::dft::plans {

/// T is the element type of the forward input.
template <class T>
struct candidates {
  // For complex data.
  static const dft_plan_candidate small_factored_1d, large_inplace_1d, two_factor_1d, batch_1d;
  static const dft_plan_candidate split_md, split_batch, split_1d, prim_1d;
  static const dft_plan_candidate square_inplace_2d, complex_2d_by_1d;

  // For real data.
  static const dft_plan_candidate half_complex_1d, large_1d, small_1d;
  static const dft_plan_candidate real_2d_by_1d, interleaved_batch_2d;

  // For both.
  static const dft_plan_candidate bluestein_1d, small_2d, small_3d, volume_by_1d;
};

}  // namespace qel::dft::plans
