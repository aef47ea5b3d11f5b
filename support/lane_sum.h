// The sum of a row's terms in vector lanes.
//
// The order of the additions is part of a sparse kernel's result, and near twins differ in it. A
// `sum_schedule` states that order as data: whole blocks of terms go into the accumulators, a
// vector at a time and in turn; what is left after the last block goes where `rest` says; then the
// accumulators are merged, and their lanes folded. `walk_terms` reads a schedule for the sums
// built on it, which say only what a vector, a turn and a merge do to their accumulators: the lane
// and slot sums here and in support/row_strips.h, the skew strips' corrections and the block rows'
// groups of blocks. Four readers walk a schedule in a way of their own:
//
//   conv/direct/sums.h           takes a block's two vectors in one step, into two named sets of
//                                accumulators with one vector for each of several outputs, and
//                                adds its scalar rest to each output's fold as one chain
//   spblas/csr_mv/mirrored.h     a row's correction rides on the walk of the row's sum, taking its
//                                vectors whole or as single terms: its schedule only says which
//   spblas/csr_mm/triangular.h   the same for a real column or strip of columns (`corrected_sum`,
//                                `corrected_strip_sum`): the correction takes the kept lanes of
//                                the sum's vectors or slots, so its `Policy.sum` must be one
//                                accumulator, blocks of one vector and a masked rest, and its
//                                lanes or slots fold after the walk
//   support/row_products.h       asks of a schedule whether a short row is one masked step
//                                (`short_rows_in_one_step`), to sum such rows in scalars
//
// Others ask a schedule that they walk here a question of their own, which must change with it:
//
//   conv/direct/box.cpp          whether the rest is scalar: a plane's running sum then starts
//                                the scalar rest of the next row's sum, and is otherwise added
//                                to that sum after it
//   sparse/solve/rows.h          the length of a block, below which a row of single complex is
//                                summed by `short_sum`
//   spblas/csr_mv/reduction.h    the length of a block and whether vectors are halves, which give
//                                the step of its items
//   spblas/bsr/general_vector_products.h
//                                whether a block is one vector and the rest scalar, which give
//                                the width of its groups of blocks and whether a row's lanes fold
//                                straight from its vector
//
// `well_formed` checks each schedule: in the walk and the merge here, and in a static_assert of
// their own in conv/direct/sums.h, spblas/csr_mv/mirrored.h and
// spblas/bsr/general_vector_products.h.
#pragma once

#include <array>
#include <bit>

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

/// Whether a schedule can be walked: 1, 2 or 4 accumulators, and blocks of a power of two vectors
/// that is a multiple of them, or none, but for a rest in turn, which rounds up to a block.
constexpr bool well_formed(sum_schedule s) {
  if (s.accumulators != 1 && s.accumulators != 2 && s.accumulators != 4) return false;
  if (s.block == 0) return s.rest != sum_rest::in_turn;
  return s.block > 0 && std::has_single_bit(unsigned(s.block)) && s.block % s.accumulators == 0;
}

/// Whether a row shorter than a vector goes into the lanes in one masked step.
constexpr bool short_rows_in_one_step(sum_schedule s) {
  return s.rest != sum_rest::scalar && !s.half_vectors;
}

inline constexpr sum_schedule one_by_one{.block = 0};
inline constexpr sum_schedule scalar_rest{};
inline constexpr sum_schedule masked_rest{.rest = sum_rest::into_first};

/// The accumulators merged into one, `sum(a)` being the a-th.
template <sum_schedule Schedule, class Sum>
QEL_INLINE auto merged(Sum sum) {
  static_assert(well_formed(Schedule));
  if constexpr (Schedule.accumulators == 1)
    return sum(0);
  else if constexpr (Schedule.accumulators == 2)
    return sum(0) + sum(1);
  else if constexpr (Schedule.merge_in_order)
    return sum(0) + sum(1) + sum(2) + sum(3);
  else
    return (sum(0) + sum(1)) + (sum(2) + sum(3));
}

/// Passes the turn on: the accumulator at the front goes to the back. Moving the registers round
/// needs one copy of a loop's body, where unrolling would need one for each accumulator.
template <class Sum, std::size_t Accumulators>
QEL_INLINE void pass_turn(std::array<Sum, Accumulators>& sums) {
  const auto front = sums[0];
  QEL_UNROLL for (std::size_t i = 1; i < Accumulators; ++i) sums[i - 1] = sums[i];
  sums.back() = front;
}

/// The sum of a vector of terms' lanes, in the schedule's tree.
template <sum_schedule Schedule, class T>
QEL_INLINE T lane_total(simd::vec<T> v) {
  return Schedule.half_vectors ? fold<4, 2, 1>(v) : fold_row(v);
}

/// The terms of n that fill whole blocks of `Lanes`-term vectors.
template <sum_schedule Schedule, index Lanes>
constexpr index blocked_terms(index n) {
  return Schedule.block > 0 ? n & -(Schedule.block * Lanes) : 0;
}

/// Walks n terms in the order of the schedule, `Lanes` of them to a vector:
///   add(k, count)  the vector of terms k, k + 1, ... goes into the accumulator whose turn it is;
///                  `count` is `simd::whole` in a block, and otherwise the number of terms
///   pass()         the turn goes on to the next accumulator
///   merge()        the accumulators are merged into the first
///   add_scalar(k)  term k goes into the scalar sum
template <sum_schedule Schedule, index Lanes, class Add, class Pass, class Merge, class AddScalar>
QEL_INLINE void walk_terms(index n, Add add, Pass pass, Merge merge, AddScalar add_scalar) {
  static_assert(well_formed(Schedule));
  using enum sum_rest;
  index k = 0;
  for (const index blocked = blocked_terms<Schedule, Lanes>(n); k < blocked; k += Lanes, pass())
    add(k, simd::whole{});
  if constexpr (Schedule.rest == into_merged) merge();
  if constexpr (Schedule.rest == scalar) {
    for (; k < n; ++k) add_scalar(k);
  } else if constexpr (Schedule.rest == in_turn) {
    for (const index end = round_up(n, Schedule.block * Lanes); k < end; k += Lanes, pass())
      if (k < n) add(k, min(n - k, Lanes));
  } else if constexpr (Schedule.block == 1) {
    if (k < n) add(k, n - k);
  } else {
    for (; k < n; k += Lanes) add(k, min(n - k, Lanes));
  }
  if constexpr (Schedule.rest != into_merged) merge();
}

/// The sum of `start` and n >= 0 terms. `start` begins the scalar sum, or is added last if there is
/// none. Both callbacks return their `sum` with terms added:
///   add_vector(k, count, sum)  terms k, k + 1, ... in the lanes 0, 1, ...; `count` is
///                              `simd::whole` in a block of whole vectors, and otherwise an index
///   add_scalar(k, sum)         term k
template <sum_schedule Schedule, class T, class AddVector, class AddScalar>
QEL_INLINE T lane_sum(index n, T start, AddVector add_vector, AddScalar add_scalar) {
  constexpr index lanes = simd::vec<T>::lanes / (Schedule.half_vectors ? 2 : 1);
  static_assert(Schedule.block > 0 || Schedule.accumulators == 1,
                "scalars in turn are summed elsewhere");
  std::array<simd::vec<T>, Schedule.accumulators> sums{};
  auto& front = sums[0];
  walk_terms<Schedule, lanes>(
      n,
      [&](index k, auto count) QEL_LAMBDA {
        if constexpr (Schedule.half_vectors && std::is_same_v<decltype(count), simd::whole>)
          front = add_vector(k, lanes, front);
        else
          front = add_vector(k, count, front);
      },
      [&]() QEL_LAMBDA { pass_turn(sums); },
      [&]() QEL_LAMBDA { front = merged<Schedule>([&](int a) QEL_LAMBDA { return sums[a]; }); },
      [&](index k) QEL_LAMBDA { start = add_scalar(k, start); });
  if (Schedule.rest == sum_rest::scalar && blocked_terms<Schedule, lanes>(n) == 0) return start;
  return lane_total<Schedule>(front) + start;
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
