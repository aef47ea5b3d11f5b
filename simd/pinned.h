// A hint for loaded vectors that are used more than once.
#pragma once

#include "simd/simd.h"

namespace qel::simd {
inline namespace QEL_BACKEND {

/// v itself, held in a register. The compiler otherwise folds the load into each use, and a load
/// that straddles two cache lines is too dear to repeat.
template <class T>
QEL_INLINE vec<T> pinned(vec<T> v) {
#ifndef QEL_PORTABLE
  asm("" : "+v"(v.raw));
#endif
  return v;
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
