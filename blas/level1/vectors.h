// What the vector and matrix-vector routines share: ways to load, and the skeleton of a long sum.
#pragma once

#include <array>

#include "arith/fold.h"
#include "simd/gather.h"
#include "simd/transpose.h"
#include "support/range.h"
#include "support/sweep.h"
#include "support/view.h"

namespace qel::blas {

using simd::vec, simd::whole;

template <class T>
inline constexpr index lanes_of = vec<T>::lanes;

/// The scalar `x` in the shape of V, an element or a vector, so that one formula serves both.
template <class V, class T>
QEL_INLINE V spread(const T& x) {
  if constexpr (std::is_same_v<V, T>)
    return x;
  else if constexpr (is_complex<T>)
    return simd::broadcast(x);
  else
    return V(x);
}

/// Contiguous elements as the real numbers that they consist of.
template <class T>
auto* parts_of(T* x) {
  return reinterpret_cast<std::conditional_t<std::is_const_v<T>, const real_t<T>, real_t<T>>*>(x);
}

/// The first elements of x.
template <class T, class Mask = whole>
QEL_INLINE auto load(strided<T> x, Mask lanes = {}) {
  return x.contiguous() ? simd::load(x.data, lanes) : simd::load_strided(x.data, x.step, lanes);
}

template <class T, class Mask = whole>
QEL_INLINE void store(strided<T> x, vec<T> v, Mask lanes = {}) {
  x.contiguous() ? simd::store(x.data, v, lanes) : simd::store_strided(x.data, x.step, v, lanes);
}

/// As many complex elements as a real vector has lanes, with their parts apart.
template <class R, class Mask>
QEL_INLINE complex<vec<R>> load_split(strided<const complex<R>> x, Mask lanes) {
  if constexpr (std::is_same_v<Mask, whole>)
    return simd::split(load(x), load(x.from(lanes_of<complex<R>>)));
  else
    return {simd::load_strided(parts_of(x.data), 2 * x.step, lanes),
            simd::load_strided(parts_of(x.data) + 1, 2 * x.step, lanes)};
}

/// |re| + |im|, the cheap size of a complex number.
template <class V>
QEL_INLINE auto magnitude(V x) {
  if constexpr (real_value<V>)
    return abs(x);
  else
    return abs(x.re) + abs(x.im);
}

/// The magnitudes of the first elements of x.
template <class T, class Mask>
QEL_INLINE vec<real_t<T>> load_magnitudes(strided<const T> x, Mask lanes) {
  if constexpr (is_complex<T>)
    return magnitude(load_split(x, lanes));
  else
    return magnitude(load(x, lanes));
}

/// A sum over the elements 0 <= i < n of vectors of T, spread over `Count` partial sums.
/// `step(sum, i, lanes)` gives `sum` with the terms of the vector at i added.
template <class T, int Count, class Sum = vec<T>>
struct partial_sums {
  std::array<Sum, Count> sums{};
  index next = 0;  ///< The first element not yet taken.

  /// Whole blocks of `Width` vectors, of which vector k goes to sum k.
  template <int Width = Count, class Step>
  QEL_INLINE void take_blocks(index n, Step step) {
    for (; next + Width * lanes_of<T> <= n; next += Width * lanes_of<T>) {
      QEL_UNROLL for (int k = 0; k < Width; ++k) sums[k] =
          step(sums[k], next + k * lanes_of<T>, whole{});
    }
  }

  /// All that is left goes to the first sum.
  template <class Step>
  QEL_INLINE void take_rest(index n, Step step) {
    sweep<T>(next, n, [&](index i, auto lanes) QEL_LAMBDA { sums[0] = step(sums[0], i, lanes); });
    next = n;
  }

  /// Adds all sums into the first, neighbours first: (s0 + s1) + (s2 + s3).
  QEL_INLINE Sum merge() {
    QEL_UNROLL for (int distance = 1; distance < Count; distance *= 2) {
      QEL_UNROLL for (int k = 0; k < Count; k += 2 * distance) sums[k] +=
          std::exchange(sums[k + distance], Sum{});
    }
    return sums[0];
  }
};

}  // namespace qel::blas
