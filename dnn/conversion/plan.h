// How a tensor gets from one layout into another, decided once from the pair of layouts.
#pragma once

#include <optional>

#include "dnn/arrangement.h"

namespace qel::dnn {

struct conversion_plan {
  /// What is set to zero in the destination.
  enum class clearing { nothing, border, everything };
  enum class road {
    whole_buffer,    ///< One block copy, with the gaps.
    calling_thread,  ///< By coordinates; the destination's strides might overlap.
    all_threads,     ///< By coordinates.
    linear_index     ///< The sizes differ: element i goes to element i.
  };

  arrangement from, to;
  clearing clear = clearing::nothing;
  road way = road::all_threads;
};

/// Nothing if the pair cannot be converted.
std::optional<conversion_plan> plan_conversion(index element_size, const dnn_layout& from,
                                               const dnn_layout& to);

}  // namespace qel::dnn
