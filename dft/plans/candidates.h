// The special plans, which commit prefers to the general one, each beside the file that holds it.
// A file is named after its plans, and says when they apply.
#pragma once

#include "qel/dft/descriptor.h"

namespace qel::dft::plans {

/// T is the element type of the forward input.
template <class T>
struct candidates {
  // For complex data.
  static const dft_plan_candidate small_factored_1d;                ///< small_factored.cpp
  static const dft_plan_candidate large_inplace_1d;                 ///< large_inplace.cpp
  static const dft_plan_candidate two_factor_1d;                    ///< two_factor.cpp
  static const dft_plan_candidate batch_1d;                         ///< batch.cpp
  static const dft_plan_candidate prim_1d;                          ///< prim.cpp
  static const dft_plan_candidate split_md, split_batch, split_1d;  ///< split.cpp
  static const dft_plan_candidate square_inplace_2d;                ///< square_inplace.cpp
  static const dft_plan_candidate complex_2d_by_1d;                 ///< planes.cpp

  // For real data.
  static const dft_plan_candidate half_complex_1d;                      ///< half_complex.cpp
  static const dft_plan_candidate large_1d;                             ///< large_real.cpp
  static const dft_plan_candidate small_1d;                             ///< small_real.cpp
  static const dft_plan_candidate real_2d_by_1d, interleaved_batch_2d;  ///< planes.cpp

  // For both.
  static const dft_plan_candidate bluestein_1d;        ///< bluestein.cpp
  static const dft_plan_candidate small_2d, small_3d;  ///< small_cubes.cpp
  static const dft_plan_candidate volume_by_1d;        ///< volumes.cpp
};

}  // namespace qel::dft::plans
