// The scalars of the handle interface, which come by value or, for z, by address.
#pragma once

#include "arith/complex.h"

namespace qel::sparse {

template <class T>
T value_of(T scalar) {
  return scalar;
}
inline cdouble value_of(const cdouble* scalar) { return *scalar; }

/// Where a real result goes: for z, into the real part alone.
template <class R>
R* real_slot(R* result) {
  return result;
}
inline double* real_slot(cdouble* result) { return &result->re; }

}  // namespace qel::sparse
