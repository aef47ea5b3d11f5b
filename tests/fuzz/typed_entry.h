// The entry of an element type among the four of a routine: s, d, c and z.
#pragma once

#include <type_traits>

#include "qel/types.h"

namespace qel::fuzz {

/// The entry of T's type.
template <class T, class S, class D, class C, class Z>
constexpr auto of_type(S s, D d, C c, Z z) {
  if constexpr (std::is_same_v<T, float>)
    return s;
  else if constexpr (std::is_same_v<T, double>)
    return d;
  else if constexpr (std::is_same_v<T, qel_complex_float>)
    return c;
  else
    return z;
}

}  // namespace qel::fuzz
