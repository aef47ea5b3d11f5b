// The dot product of two dense vectors, of which complex data keep the real part alone.
#pragma once

#include "support/lane_sum.h"

namespace qel::sparse {

/// Real data: two accumulators taken in turn by blocks of two vectors, the rest in masked vectors
/// into the first. Complex data: one sum in order.
template <class T>
real_t<T> dense_dot(index n, const T* u, const T* v) {
  if constexpr (is_complex<T>) {
    real_t<T> sum = 0;
    for (index i = 0; i < n; ++i) sum += fma(v[i].re, u[i].re, -(v[i].im * u[i].im));
    return sum;
  } else {
    if (n <= 0) return 0;
    constexpr sum_schedule schedule{.block = 2, .accumulators = 2, .rest = sum_rest::into_first};
    const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
      const auto kept = mask_of<T>(count);
      return fma(simd::load(v + k, kept), simd::load(u + k, kept), sum);
    };
    const auto add_scalar = [&](index k, T sum) QEL_LAMBDA { return fma(v[k], u[k], sum); };
    return lane_sum<schedule>(n, T{}, add_vector, add_scalar);
  }
}

}  // namespace qel::sparse
