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

/// p itself, about which the compiler then knows nothing. Reads through it are not carried from one
/// iteration to the next, which keeps windows that overlap from spilling a tile's sums.
template <class T>
QEL_INLINE T* unrelated(T* p) {
#ifndef QEL_PORTABLE
  asm("" : "+r"(p));
#endif
  return p;
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
