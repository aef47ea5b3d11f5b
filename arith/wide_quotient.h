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

/// What a quotient in the x87 format takes of its divisor: the parts, and the reciprocal of the
/// squared modulus, in that format and with the precision that the caller has set for the x87
/// unit. Many dividends can share it.
class wide_divisor {
 public:
  explicit wide_divisor(cdouble u)
      : re_(u.re), im_(u.im), reciprocal_(1 / (re_ * re_ + im_ * im_)) {}

  friend cdouble operator/(cdouble v, const wide_divisor& u) {
    return {double((v.re * u.re_ + v.im * u.im_) * u.reciprocal_),
            double((v.im * u.re_ - v.re * u.im_) * u.reciprocal_)};
  }

 private:
  simd::extended re_, im_, reciprocal_;
};

/// Through one reciprocal.
inline cdouble wide_quotient(cdouble v, cdouble u) { return v / wide_divisor(u); }

}  // namespace qel
