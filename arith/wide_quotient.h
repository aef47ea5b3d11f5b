// The division of the sparse solves. A complex quotient is formed in a wider format, in which the
// squared modulus of no finite divisor overflows or underflows.
#pragma once

#include "arith/quotient.h"
#include "simd/x87.h"

namespace qel {

template <real_value V>
QEL_INLINE V wide_quotient(V v, V u) {
  return v / u;
}

QEL_INLINE cfloat wide_quotient(cfloat v, cfloat u) { return widened_divide(v, u); }

/// Through one reciprocal, with the precision that the caller has set for the x87 unit.
inline cdouble wide_quotient(cdouble v, cdouble u) {
  const simd::extended re = u.re, im = u.im, reciprocal = 1 / (re * re + im * im);
  return {double((v.re * re + v.im * im) * reciprocal),
          double((v.im * re - v.re * im) * reciprocal)};
}

}  // namespace qel
