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

/// m itself, held in a mask register. Without this the compiler may keep a mask that a loop loads
/// with in a general register, or on the stack, and move it to a mask register at every use.
template <int Width>
QEL_INLINE slot_mask<Width> pinned(slot_mask<Width> m) {
#ifndef QEL_PORTABLE
  asm("" : "+Yk"(m.bits));
#endif
  return m;
}
QEL_INLINE whole pinned(whole m) { return m; }

/// p itself, about which the compiler then knows nothing. Reads through it are not carried from one
/// iteration to the next, which keeps windows that overlap from spilling a tile's sums.
template <class T>
QEL_INLINE T* unrelated(T* p) {
#ifndef QEL_PORTABLE
  asm("" : "+r"(p));
#endif
  return p;
}

/// i itself, of which the compiler then knows nothing. Lines a known stride apart otherwise each
/// get a pointer of their own, more than there are registers, and the pointers go to the stack.
QEL_INLINE index unrelated(index i) {
#ifndef QEL_PORTABLE
  asm("" : "+r"(i));
#endif
  return i;
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
