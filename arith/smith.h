// Smith's reciprocal of a complex number, with true divisions. The ratio of the smaller part to the
// larger keeps |z|^2 from being formed, so that nothing overflows or underflows on the way.
#pragma once

#include "arith/complex.h"

namespace qel {

/// (1 + 0i) / z. The terms with 0 are computed as written: they make a zero part positive where a
/// plain negation would give -0. A NaN part takes the second branch.
template <class R>
QEL_INLINE complex<R> smith_reciprocal(complex<R> z) {
  if (std::abs(z.re) >= std::abs(z.im)) {
    const R e = z.im / z.re, d = fma(z.im, e, z.re);
    return {fma(R(0), e, R(1)) / d, (R(0) - e) / d};
  }
  const R e = z.re / z.im, d = fma(z.re, e, z.im);
  return {(e + R(0)) / d, fms(R(0), e, R(1)) / d};
}

}  // namespace qel
