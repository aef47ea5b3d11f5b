// Skyline storage: line i of a triangle, from its farthest entry up to the diagonal, is profile i.
// The lines are the rows of a lower triangle or, which is its transpose, the columns of an upper
// one.
#pragma once

#include "simd/element.h"

namespace qel::spblas {

template <class T>
struct profile {
  T* values;
  index first;   ///< The row or column of values[0].
  index strict;  ///< The number of elements before the diagonal.

  T& diagonal() const { return values[strict]; }
};

template <class T, class I>
struct skyline {
  T* values;
  I* pointers;
  index base;

  profile<T> operator[](index i) const {
    const index strict = pointers[i + 1] - pointers[i] - 1;
    return {values + (pointers[i] - base), i - strict, strict};
  }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T, class I>
skyline(T*, I*, index) -> skyline<T, I>;

}  // namespace qel::spblas
