// The sum of a row's terms in vector lanes.
//
// The order of the additions is part of a sparse kernel's result, and near twins differ in it. A
// `sum_schedule` states that order as data: whole blocks of terms go into the accumulators, a
// vector at a time and in turn; what is left after the last block goes where `rest` says; then the
// accumulators are merged, and their lanes folded.
#pragma once

#include <array>

#include "arith/fold.h"
#include "support/range.h"

namespace qel {

enum class sum_rest {
  scalar,       ///< One term at a time, into a sum of its own that is added last.
  into_first,   ///< Masked vectors, all into the first accumulator.
  into_merged,  ///< The same, after the accumulators have been merged.
  in_turn,      ///< Masked vectors that go on taking the accumulators in turn.
};

struct sum_schedule {
  int block = 1;         ///< Vectors in a block: a multiple of `accumulators`, or 0 for no blocks.
  int accumulators = 1;  ///< 1, 2 or 4; without blocks, scalars that take the terms in turn.
  sum_rest rest = sum_rest::scalar;
  bool merge_in_order = false;  ///< ((A + B) + C) + D, and not (A + B) + (C + D).
  bool half_vectors = false;    ///< Only the lower half of the lanes is used.
};

inline constexpr sum_schedule one_by_one{.block = 0};
inline constexpr sum_schedule scalar_tail{};
inline constexpr sum_schedule masked_tail{.rest = sum_rest::into_first};

namespace detail {

template <class T, sum_schedule Schedule>
struct accumulators {
  std::array<simd::vec<T>, Schedule.accumulators> sums{};

  /// Passes the turn on. Moving the registers round needs one copy of the loop body, where
  /// unrolling would need one for each accumulator.
  QEL_INLINE void rotate() {
    const auto front = sums[0];
    QEL_UNROLL for (int i = 1; i < Schedule.accumulators; ++i) sums[i - 1] = sums[i];
    sums.back() = front;
  }

  QEL_INLINE simd::vec<T> merged() const {
    if constexpr (Schedule.accumulators == 1)
      return sums[0];
    else if constexpr (Schedule.accumulators == 2)
      return sums[0] + sums[1];
    else if constexpr (Schedule.merge_in_order)
      return sums[0] + sums[1] + sums[2] + sums[3];
    else
      return (sums[0] + sums[1]) + (sums[2] + sums[3]);
  }

  QEL_INLINE static T total(simd::vec<T> v) {
    return Schedule.half_vectors ? fold<4, 2, 1>(v) : fold_row(v);
  }
};

}  // namespace detail

/// The sum of `start` and n >= 0 terms. `start` begins the scalar sum, or is added last if there is
/// none. Both callbacks return their `sum` with terms added:
///   add_vector(k, count, sum)  terms k, k + 1, ... in the lanes 0, 1, ...; `count` is
///                              `simd::whole` in a block of whole vectors, and otherwise an index
///   add_scalar(k, sum)         term k
template <sum_schedule Schedule, class T, class AddVector, class AddScalar>
QEL_INLINE T lane_sum(index n, T start, AddVector add_vector, AddScalar add_scalar) {
  constexpr index lanes = simd::vec<T>::lanes / (Schedule.half_vectors ? 2 : 1);
  constexpr index block = Schedule.block * lanes;
  static_assert(block > 0 || Schedule.accumulators == 1, "scalars in turn are summed elsewhere");
  detail::accumulators<T, Schedule> lane{};
  auto& front = lane.sums[0];

  index k = 0;
  if constexpr (block > 0) {
    for (const index blocked = n & -block; k < blocked; k += lanes, lane.rotate()) {
      if constexpr (Schedule.half_vectors)
        front = add_vector(k, lanes, front);
      else
        front = add_vector(k, simd::whole{}, front);
    }
  }

  if constexpr (Schedule.rest == sum_rest::scalar) {
    const bool has_blocks = k > 0;
    for (; k < n; ++k) start = add_scalar(k, start);
    return has_blocks ? lane.total(lane.merged()) + start : start;
  } else if constexpr (Schedule.rest == sum_rest::in_turn) {
    for (const index end = round_up(n, block); k < end; k += lanes, lane.rotate())
      if (k < n) front = add_vector(k, min(n - k, lanes), front);
    return lane.total(lane.merged()) + start;
  } else {
    constexpr bool merge_first = Schedule.rest == sum_rest::into_merged;
    if constexpr (merge_first) front = lane.merged();
    if constexpr (Schedule.block == 1) {
      if (k < n) front = add_vector(k, n - k, front);
    } else {
      for (; k < n; k += lanes) front = add_vector(k, min(n - k, lanes), front);
    }
    return lane.total(merge_first ? front : lane.merged()) + start;
  }
}

// What an `add_vector` needs to serve both kinds of `count` in one text.

template <class T>
constexpr index lanes_in(simd::whole) {
  return simd::vec<T>::lanes;
}
template <class T>
constexpr index lanes_in(index count) {
  return count;
}

template <class T>
constexpr simd::whole mask_of(simd::whole) {
  return {};
}
template <class T>
constexpr simd::mask<T> mask_of(index count) {
  return simd::first<T>(count);
}

template <class T>
constexpr simd::mask<T> only_lane(int i) {
  return simd::first<T>(i + 1) ^ simd::first<T>(i);
}

/// Lane i is `element(i)` for the first `count` >= 1 lanes, and +0 after them.
template <class T, class Source>
QEL_INLINE simd::vec<T> assemble_first(Source element, simd::whole) {
  return simd::assemble<T>(element);
}
template <class T, class Source>
QEL_INLINE simd::vec<T> assemble_first(Source element, index count) {
  auto v = simd::assemble<T>([&](int i) QEL_LAMBDA { return i == 0 ? element(0) : T{}; });
  QEL_UNROLL for (int i = 1; i < simd::vec<T>::lanes; ++i) {
    if (i == count) break;
    v = select(only_lane<T>(i), simd::broadcast<T>(element(i)), v);
  }
  return v;
}

/// Lane i is `element(i)` where it is selected, and +0 elsewhere. Straight code, four lanes at a
/// time.
template <class T, class Source>
QEL_INLINE simd::vec<T> assemble_selected(Source element, simd::mask<T> selected) {
  simd::vec<T> v{};
  QEL_UNROLL for (int i = 0; i < simd::vec<T>::lanes; ++i) {
    if (i % 4 == 0 && !any(selected & !simd::first<T>(i))) break;
    if (any(selected & only_lane<T>(i))) [[likely]]
      v = select(only_lane<T>(i), simd::broadcast<T>(element(i)), v);
  }
  return v;
}

}  // namespace qel
