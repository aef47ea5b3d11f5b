// From a run-time value to the template instance that has it as a constant.
#pragma once

#include <utility>

#include "simd/element.h"

namespace qel {

template <auto Value>
using constant = std::integral_constant<decltype(Value), Value>;

/// Calls `body(constant<V>{})` for the V among `Values` that equals `value`; false if none does.
template <auto... Values, class Value, class Body>
QEL_INLINE bool dispatch(Value value, Body&& body) {
  return ((value == Values && (body(constant<Values>{}), true)) || ...);
}

/// The same for the integers from `First` to `Last`.
template <int First, int Last, class Body>
QEL_INLINE bool dispatch_range(index value, Body&& body) {
  return [&]<int... I>(std::integer_sequence<int, I...>) QEL_LAMBDA {
    return dispatch<(First + I)...>(value, body);
  }
  (std::make_integer_sequence<int, Last - First + 1>{});
}

/// Calls `body(constant<i>{})` for i = 0 .. Count - 1. Only for a body that needs i as a constant
/// expression: a QEL_UNROLL loop gives the same code and builds faster.
template <int Count, class Body>
QEL_INLINE void for_each_constant(Body&& body) {
  [&]<int... I>(std::integer_sequence<int, I...>) QEL_LAMBDA { (body(constant<I>{}), ...); }
  (std::make_integer_sequence<int, Count>{});
}

}  // namespace qel
