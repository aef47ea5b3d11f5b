// The second half of a symmetric product: y := beta y + the sum of the threads' partial vectors,
// over one range of elements.
//
// Every element starts as beta y + p_0 (p_0 alone when beta is zero; one fused step for real
// values) and then adds p_1, p_2, ... in order. Complex ranges whose length is not a multiple of
// four sum their last elements across the vectors instead: c in two accumulators of eight lanes,
// z from 16 further vectors on in four accumulators of four lanes.
#pragma once

#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::sparse {

/// Of single elements or of vectors of T.
template <class T, class V>
QEL_INLINE V gather_start(V beta, bool reads_y, V y, V p0) {
  if (!reads_y) return p0;
  if constexpr (std::is_same_v<T, cfloat>)
    return mul(beta, y) + p0;
  else if constexpr (is_complex<T>)
    return mul(y, beta) + p0;
  else
    return fma(y, beta, p0);
}

template <class T>
void gather_partials(index count, range elements, T* const* partials, T* y, T beta) {
  if (elements.empty()) return;
  const bool reads_y = !(beta == T{});
  const index rest = is_complex<T> ? elements.size() % 4 : 0;
  const index vector_end = elements.end - rest;
  const auto betas = simd::broadcast(beta);
  sweep<T>(elements.begin, vector_end, [&](index e, auto lanes) QEL_LAMBDA {
    const auto old = reads_y ? simd::load(y + e, lanes) : simd::vec<T>{};
    auto sum = gather_start<T>(betas, reads_y, old, simd::load(partials[0] + e, lanes));
    for (index t = 1; t < count; ++t) sum = sum + simd::load(partials[t] + e, lanes);
    simd::store(y + e, sum, lanes);
  });
  if constexpr (is_complex<T>) {
    constexpr sum_schedule across = std::is_same_v<T, cfloat>
                                        ? sum_schedule{2, 2, sum_rest::into_first}
                                        : sum_schedule{4, 4, sum_rest::scalar, true};
    const index others = count - 1;
    for (index e = vector_end; e < elements.end; ++e) {
      const T start = gather_start<T>(beta, reads_y, reads_y ? y[e] : T{}, partials[0][e]);
      if (others < 1 || (!is_single<T> && others < 16)) {
        T sum = start;
        for (index t = 1; t < count; ++t) sum = sum + partials[t][e];
        y[e] = sum;
        continue;
      }
      const auto add_vector = [&](index k, auto n, simd::vec<T> sum) QEL_LAMBDA {
        const auto fetch = [&](int lane)
                               QEL_LAMBDA -> const T& { return partials[1 + k + lane][e]; };
        return sum + assemble_first<T>(fetch, n);
      };
      y[e] = lane_sum<across>(others, start, add_vector,
                              [&](index k, T sum) QEL_LAMBDA { return sum + partials[1 + k][e]; });
    }
  }
}

}  // namespace qel::sparse
