// Vectors along a row of a tensor, whose elements may lie any step apart. `lanes` is `simd::whole`
// or selects the first few, as in a sweep.
#pragma once

#include "arith/fold.h"
#include "simd/gather.h"
#include "simd/transpose.h"
#include "support/sweep.h"

namespace qel::dnn {

template <class T, class Mask>
constexpr index lane_count(Mask lanes) {
  if constexpr (std::is_same_v<Mask, simd::whole>)
    return simd::vec<T>::lanes;
  else
    return std::bit_width(lanes.bits);
}

/// Lane i is p[i * step].
template <class T, class Mask>
QEL_INLINE simd::vec<T> load_every(const T* p, index step, Mask lanes) {
  constexpr index full = simd::vec<T>::lanes;
  if (step == 1) return simd::load(p, lanes);
  if (step != 2) return simd::load_strided(p, step, lanes);
  const index reach = 2 * lane_count<T>(lanes) - 1;
  return simd::unzip(simd::load(p, simd::up_to<T>(reach)),
                     simd::load(p + full, simd::up_to<T>(reach - full)))[0];
}

template <class T, class Mask>
QEL_INLINE void store_every(T* p, index step, simd::vec<T> v, Mask lanes) {
  if (step == 1) return simd::store(p, v, lanes);
  simd::store_strided(p, step, v, lanes);
}

/// sums[i] += terms[i]
template <class T>
void add_row(index n, const T* terms, T* sums) {
  sweep_aligned(sums, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(sums + i, simd::load(sums + i, lanes) + simd::load(terms + i, lanes), lanes);
  });
}

/// A sum of many vectors, in four chains that do not wait for each other.
template <class T>
class running_sum {
 public:
  QEL_INLINE void add(simd::vec<T> term) {
    chains_ = {chains_[1], chains_[2], chains_[3], chains_[0] + term};
  }
  QEL_INLINE T total() const {
    return fold_halves((chains_[0] + chains_[1]) + (chains_[2] + chains_[3]));
  }

 private:
  std::array<simd::vec<T>, 4> chains_{};
};

}  // namespace qel::dnn
