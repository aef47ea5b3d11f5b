// Complex elements seen as a vector of real parts and one of imaginary parts, a real vector's
// width of them at a time.
#pragma once

#include "arith/complex.h"
#include "simd/gather.h"
#include "simd/transpose.h"

namespace qel::blas {

/// The first `count` (at most a real vector's lanes) of the elements `step` apart from p.
template <class R>
QEL_INLINE complex<simd::vec<R>> load_split(const complex<R>* p, index step, index count) {
  using C = complex<R>;
  constexpr index half = simd::vec<C>::lanes;
  const auto low = simd::up_to<C>(count), high = simd::up_to<C>(count - half);
  if (step == 1) return simd::split(simd::load(p, low), simd::load(p + half, high));
  return simd::split(simd::load_strided(p, step, low),
                     simd::load_strided(p + half * step, step, high));
}

/// Stores the first `count` elements of z, contiguous from p.
template <class R>
QEL_INLINE void store_joined(complex<R>* p, complex<simd::vec<R>> z, index count) {
  using C = complex<R>;
  constexpr index half = simd::vec<C>::lanes;
  const auto halves = simd::interleave(z);
  simd::store(p, halves[0], simd::up_to<C>(count));
  simd::store(p + half, halves[1], simd::up_to<C>(count - half));
}

/// The number of elements that a step of `sweep<R>` covers.
template <class R, class Lanes>
QEL_INLINE index lanes_in(index i, index end, Lanes) {
  if constexpr (std::is_same_v<Lanes, simd::whole>)
    return simd::vec<R>::lanes;
  else
    return end - i;
}

}  // namespace qel::blas
