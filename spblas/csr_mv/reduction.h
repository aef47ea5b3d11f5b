// Adds the threads' partial vectors to y. `part(t)` points to what vector t holds for y[0].
#pragma once

#include "spblas/member.h"
#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::spblas {

/// y := ((y + part 0) + part 1) + ..., two parts in each pass over y.
template <class T, class Part>
void add_parts_in_order(index parts, Part part, index n, T* y) {
  for (index t = 0; t < parts && n > 0; t += 2) {
    const T* one = part(t);
    const T* other = t + 1 < parts ? part(t + 1) : nullptr;
    sweep_aligned<2>(y, n, [=](index j, auto lanes) QEL_LAMBDA {
      auto sum = simd::load(y + j, lanes) + simd::load(one + j, lanes);
      if (other) sum += simd::load(other + j, lanes);
      simd::store(y + j, sum, lanes);
    });
  }
}

/// From this length on, a chunk is worth vectors along it. Below, they run across the parts.
inline constexpr index long_chunk = 100;

/// How an entry of a short chunk sums its items, one from each part. With 64-bit integers a step
/// is four gathers of eight items (four in complex double), each into an accumulator of its own,
/// so that item t lies in lane t mod 32 (mod 16). With 32-bit integers the items go into one
/// accumulator a vector at a time, and its lanes fold by the type's tree. The items of complex
/// double that fill no step go onto y one by one, and in both widths the empty sum of the lanes is
/// added all the same.
struct across_parts {
  sum_schedule schedule;
  bool adds_empty_sum = false;
};

template <class I, class T>
constexpr across_parts across_parts_of() {
  constexpr bool z = std::is_same_v<T, cdouble>;
  if constexpr (is_lp64<I>) return {z ? sum_schedule{.block = 1} : masked_rest, z};
  constexpr sum_schedule four_gathers{.block = 4,
                                      .accumulators = 4,
                                      .rest = z ? sum_rest::scalar : sum_rest::in_turn,
                                      .half_vectors = std::is_same_v<T, float>};
  return {four_gathers, z};
}

template <class I, class T, class Part>
void complete_chunk(index parts, Part part, index n, T* y) {
  if (parts <= 0) return;
  const index along = n < long_chunk ? 0 : round_down(n, 4);
  add_parts_in_order(parts, part, along, y);

  constexpr across_parts across = across_parts_of<I, T>();
  constexpr index step =
      across.schedule.block * simd::vec<T>::lanes / (across.schedule.half_vectors ? 2 : 1);
  for (index j = along; j < n; ++j) {
    const auto add_vector = [&](index t, auto count, simd::vec<T> sum) {
      return sum + assemble_first<T>([&](int lane) { return part(t + lane)[j]; }, count);
    };
    y[j] = lane_sum<across.schedule>(parts, y[j], add_vector,
                                     [&](index t, T sum) { return sum + part(t)[j]; });
    if (across.adds_empty_sum && parts < step) y[j] = y[j] + T{};
  }
}

template <class T>
void reduce_strided(range slice, index vectors, index stride, const T* partials, T* y) {
  const auto part = [=](index t) { return partials + t * stride + slice.begin; };
  add_parts_in_order(vectors, part, slice.size(), y + slice.begin);
}

/// Chunk c gets its share from the vectors of the chunks from c on; the last of them worked on y.
template <class I, class T>
void reduce_lower(index chunks, index length, index c, const T* const* partials, T* y) {
  const auto part = [=](index t) { return partials[c + t] + c * length; };
  complete_chunk<I>(chunks - 1 - c, part, length, y);
}

/// Chunk c gets its share from the vectors of the chunks 1 to c, each of which starts at its own.
template <class I, class T>
void reduce_upper(index length, index stride, index c, const T* const* partials, T* y) {
  const auto part = [=](index t) { return partials[1 + t] + (c - 1 - t) * stride; };
  complete_chunk<I>(c, part, length, y);
}

}  // namespace qel::spblas
