/*
 * Makes contenders out of plain machine work: fused multiply-adds, memory reads and memcpy. The
 * first two do a fixed or rounded-up amount in each call and state it as a share of the amount
 * asked for, by which the race scales their time.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "bench/support/race.h"

namespace qel::bench {

template <class R>
contender fma_peak(double flops) {
  using V = simd::vec<R>;
  // The chains do not depend on each other, so the steps of one need not wait for those of
  // another.
  constexpr int chains = 16, steps = 20'000;
  const auto work = [] {
    R seed = 0.5;
    benchmark::DoNotOptimize(seed);
    std::array<V, chains> sums;
    QEL_UNROLL for (int c = 0; c < chains; ++c) sums[c] = V(seed + R(c));
    const V factor(seed);
    // With a factor of 0.5, a step takes s to s / 2 + 1 / 2, which tends to 1 and cannot overflow.
    for (int step = 0; step < steps; ++step) {
      QEL_UNROLL for (int c = 0; c < chains; ++c) sums[c] = fma(sums[c], factor, factor);
    }
    QEL_UNROLL for (int c = 0; c < chains; ++c) seed += sums[c][0];
    benchmark::DoNotOptimize(seed);
  };
  return {"FMA peak", work, 2.0 * V::lanes * chains * steps / flops};
}

template contender fma_peak<float>(double);
template contender fma_peak<double>(double);

contender read_bandwidth(index bytes) {
  using V = simd::vec<std::int64_t>;
  constexpr int streams = 4;
  // Rounds up to whole vectors, one at least: 8000 bytes in lanes of 8 give 256 numbers a stream,
  // a share of 1.024.
  const index length = (bytes / 8 / streams / V::lanes + 1) * V::lanes;
  const auto work = [length, data = array<std::int64_t>(streams * length, 1)] {
    V sum{};
    for (index i = 0; i < length; i += V::lanes) {
      QEL_UNROLL for (int s = 0; s < streams; ++s) sum ^= simd::load(&data[s * length + i]);
    }
    benchmark::DoNotOptimize(any(sum == V(7)));
  };
  return {"read bandwidth", work, 8.0 * streams * double(length) / double(bytes)};
}

contender copy_bandwidth(index bytes) {
  return {"memcpy", [from = array<char>(bytes, 1), to = array<char>(bytes)]() mutable {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
          }};
}

}  // namespace qel::bench
