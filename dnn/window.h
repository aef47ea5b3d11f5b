// One spatial dimension of a sliding window, for convolution and pooling alike.
#pragma once

#include <limits>

#include "simd/simd.h"
#include "support/range.h"

namespace qel::dnn {

struct window_axis {
  index in = 1, out = 1, kernel = 1, stride = 1;
  index pad_begin = 0, pad_end = 0;  ///< A negative padding crops.

  /// A stride longer than the input and its leading padding, s > in + pad_begin + 1, leaves every
  /// window but the first past the end of the input, and so does the stride in + pad_begin + 1:
  /// the windows are the same with either. The caller may give any stride, so those that an index
  /// of 32 bits cannot hold are cut to that length, which keeps the places of windows within
  /// range; the others are kept as given, and with them the kernels that they select.
  constexpr void cut_stride() {
    // The sum is taken wide, since the input and its padding are the caller's.
    using wide = __int128;
    const wide past_input = wide{in} + pad_begin + 1;
    if (stride > INT32_MAX && stride > past_input) stride = past_input < 1 ? 1 : index(past_input);
  }

  /// Whether the coordinates below fit an index for every output up to `out`, the one after the
  /// last included, and every tap up to `kernel`, in whatever order their terms are added. A
  /// create that takes the caller's windows refuses those that do not.
  constexpr bool is_computable() const {
    using wide = __int128;
    constexpr wide limit = std::numeric_limits<index>::max();
    const wide padding = pad_begin < 0 ? -wide{pad_begin} : wide{pad_begin};
    return in >= 0 && out >= 0 && kernel >= 0 && stride >= 1 &&
           wide{out} * stride + kernel + padding <= limit && wide{in} + padding + stride <= limit;
  }

  /// The input coordinate under a tap of an output's window; it may lie in the padding.
  index input(index output, index tap = 0) const { return output * stride + tap - pad_begin; }

  /// The part of an output's window that lies inside the input.
  range cells(index output) const {
    const index first = max<index>(input(output), 0);
    return {first, max(first, min(input(output, kernel), in))};
  }

  /// The outputs that have all of the given taps inside the input.
  range outputs_inside(range taps) const {
    const auto first_to_reach = [&](index coordinate, index tap) {
      return min(ceil_div(max<index>(coordinate + pad_begin - tap, 0), stride), out);
    };
    const index first = first_to_reach(0, taps.begin);
    return {first, max(first, first_to_reach(in, taps.end - 1))};
  }
};

}  // namespace qel::dnn
