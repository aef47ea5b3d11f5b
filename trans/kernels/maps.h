// What happens to an element on its way. A map takes single elements and vectors alike.
#pragma once

#include "arith/complex.h"

namespace qel::trans {

/// No arithmetic: every bit is kept, but for the sign that a conjugation flips.
struct moving {
  bool conjugate = false;

  template <class V>
  QEL_INLINE V operator()(V x) const {
    return conj_if(conjugate, x);
  }
};

/// The factor that leads in `mul`. It decides what the imaginary part of a product fuses:
/// fma(alpha.re, x.im, alpha.im x.re) if alpha leads, else fma(x.re, alpha.im, x.im alpha.re).
enum class leading { alpha, element };

/// alpha x or alpha conj(x). Even a factor of 0 or 1 is multiplied.
template <class T, leading Lead = leading::alpha>
struct scaling {
  T alpha;
  bool conjugate = false;

  QEL_INLINE T operator()(T x) const { return product(alpha, x); }
  QEL_INLINE simd::vec<T> operator()(simd::vec<T> x) const {
    return product(simd::broadcast(alpha), x);
  }

 private:
  template <class V>
  QEL_INLINE V product(V factor, V x) const {
    x = moving{conjugate}(x);
    return Lead == leading::alpha ? mul(factor, x) : mul(x, factor);
  }
};

}  // namespace qel::trans
