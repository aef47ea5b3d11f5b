// y := alpha x + y. Each element is one `mul_add`, so that every path gives the same bits.
#pragma once

#include "arith/complex.h"
#include "support/sweep.h"
#include "support/view.h"

namespace qel::blas {

/// Vectors of this many bytes no longer stay in the cache, and are prefetched.
inline constexpr index streaming_bytes = 395'392;

/// Calls `update(i, lanes)` over contiguous x and y, with the stores to y on 64-byte boundaries.
template <class T, class Update>
QEL_INLINE void sweep_update(index n, const T* x, T* y, Update update) {
  constexpr index ahead = 2560;
  if (n * index{sizeof(T)} < streaming_bytes) return sweep_aligned<4>(y, n, update);
  sweep_aligned<4>(y, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::prefetch(x + i, ahead);
    simd::prefetch(y + i, ahead);
    update(i, lanes);
  });
}

template <class T>
void axpy_contiguous(index n, T alpha, const T* x, T* y) {
  const auto factor = simd::broadcast(alpha);
  sweep_update(n, x, y, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(y + i, mul_add(factor, simd::load(x + i, lanes), simd::load(y + i, lanes)), lanes);
  });
}

/// Of the four types, only double multiplies by an alpha of zero.
template <class T>
inline constexpr bool axpy_skips_zero_alpha = by_type<T>(true, false, true, true);

template <class T>
void axpy(index n, T alpha, strided<const T> x, strided<T> y) {
  if (n <= 0 || (axpy_skips_zero_alpha<T> && alpha == T{})) return;
  if (x.contiguous() && y.contiguous()) return axpy_contiguous(n, alpha, x.data, y.data);
  for (index i = 0; i < n; ++i) y[i] = mul_add(alpha, x[i], y[i]);
}

}  // namespace qel::blas
