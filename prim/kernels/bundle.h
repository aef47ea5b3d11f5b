// The points of a bundle in memory, as an input and as a store for `butterfly`.
#pragma once

#include "prim/kernels/butterfly.h"
#include "prim/kernels/tables.h"
#include "simd/pinned.h"

namespace qel::prim::kernels {

/// The stride counts reals. `Lanes` is a mask or `simd::whole`, pinned to a mask register at each
/// use: the long kernels otherwise keep it on the stack and move it over for every row.
template <class R, class Lanes = simd::mask<R>>
struct bundle_input {
  const R* data;
  index stride;
  Lanes lanes;

  QEL_INLINE interleaved<R> operator[](int j) const {
    return simd::as<complex<R>>(simd::load(data + j * stride, simd::pinned(lanes)));
  }
};

template <class R, class Lanes = simd::mask<R>>
struct bundle_output {
  R* data;
  index stride;
  Lanes lanes;

  QEL_INLINE void operator()(int k, interleaved<R> point) const {
    simd::store(data + k * stride, simd::as<R>(point), simd::pinned(lanes));
  }
};

template <class R>
constexpr bool is_batch_count(index count) {
  return 1 <= count && count <= bundle_size<R>;
}

}  // namespace qel::prim::kernels
