// In-place transposition of any shape, with no work memory.
//
// The element at position i + j lda belongs at j + i ldb. That rule permutes all positions below
// lda ldb, gaps included. Each of its cycles is moved once, from its leader: the lowest of its
// positions that holds an element.
//
// Finding the leaders costs far more than moving the cycles: each position that holds an element
// walks its cycle until it meets one not above it. The walks touch no memory, so they run side by
// side in the lanes of a vector, each lane taking every lanes-th position of its own. The order in
// which leaders are found and cycles moved has no effect, since the cycles are disjoint.
#pragma once

#include <bit>

#include "trans/operands.h"

namespace qel::trans {

class cycles {
 public:
  /// A position, as a row and a column under the old leading dimension.
  struct place {
    index row, column;
  };

  cycles(shape size, index lda, index ldb) : size_(size), lda_(lda), ldb_(ldb) {}

  shape size() const { return size_; }
  index lda() const { return lda_; }
  index ldb() const { return ldb_; }

  index position(place p) const { return p.row + p.column * lda_; }
  bool holds_element(place p) const { return p.row < size_.rows && p.column < size_.columns; }

  place destination(place p) const {
    const index target = p.column + p.row * ldb_;
    return {target % lda_, target / lda_};
  }

  bool leads(place start) const {
    place p = destination(start);
    while (position(p) > position(start) || p.row >= size_.rows) p = destination(p);
    return position(p) == position(start);
  }

 private:
  shape size_;
  index lda_, ldb_;
};

/// Positions below this are whole numbers that doubles hold exactly, with room for the quotients.
inline constexpr index exact_positions = index{1} << 52;

/// Quotients and remainders of whole numbers below `exact_positions` in vector lanes, by one fixed
/// divisor. The rounded product is within one of the quotient in any rounding mode, and the exact
/// remainder tells which way it is off.
class lane_divisor {
 public:
  using numbers = simd::vec<double>;

  explicit lane_divisor(index divisor)
      : divisor_(double(divisor)), reciprocal_(1 / double(divisor)) {}

  QEL_INLINE void divide(numbers x, numbers& quotient, numbers& remainder) const {
    const numbers whole{double(exact_positions)};
    quotient = (x * reciprocal_ + whole) - whole;
    remainder = fnma(quotient, divisor_, x);
    const auto under = remainder < numbers{};
    quotient = select(under, quotient - numbers(1.0), quotient);
    remainder = select(under, remainder + divisor_, remainder);
    const auto over = remainder >= divisor_;
    quotient = select(over, quotient + numbers(1.0), quotient);
    remainder = select(over, remainder - divisor_, remainder);
  }

 private:
  numbers divisor_, reciprocal_;
};

/// The walks of one vector of lanes. The sources are numbered as they lie, columns after columns,
/// and handed out in runs: a run takes every `spread`-th number, `run` of them, so that the lowest
/// sources, whose walks are the longest, go to different lanes. A lane takes a new run from the
/// shared count when its own is used up, so that one held up by a long walk leaves the rest of the
/// sources to the others. A lane ends at its first number past the count, and takes no run after
/// it. When all have ended, each holds a run of its own from the last block that has sources, or
/// one from past it: no run with sources is left over as long as a block has no more runs than the
/// walks have lanes.
class leader_walks {
 public:
  using numbers = simd::vec<double>;
  using lanes_mask = simd::mask<double>;

  static constexpr index run = 64;

  /// `handed_out` counts the runs that some lane has taken.
  leader_walks(const cycles& walk, index spread, index& handed_out)
      : spread_(spread),
        rows_(double(walk.size().rows)),
        lda_(double(walk.lda())),
        ldb_(double(walk.ldb())),
        count_(double(walk.size().rows * walk.size().columns)),
        step_(double(spread)),
        by_lda_(walk.lda()),
        by_rows_(walk.size().rows),
        handed_out_(handed_out) {
    take_runs(lanes_mask::of(0xff));
    prepare();
    start(lanes_mask::of(0xff));
  }

  bool busy() const { return any(live_); }

  /// The lanes whose walks go on.
  lanes_mask live() const { return live_; }

  /// One step of the walks in `walking`, which drops those that end.
  QEL_INLINE void walk(lanes_mask& walking) {
    numbers column, row;
    by_lda_.divide(at_, column, row);
    walking = walking & ((at_ > start_) | (row >= rows_));
    at_ = select(walking, fma(row, ldb_, column), at_);
  }

  /// Lanes whose walks have ended take up their next ones. `found` receives the position of each
  /// leader met.
  template <class Found>
  QEL_INLINE void change(lanes_mask walking, Found& found) {
    const lanes_mask ended = live_ & !walking;
    if (const lanes_mask leaders = ended & (at_ == start_); any(leaders)) report(leaders, found);
    // Without a branch: some lane ends at nearly every step, but which is anyone's guess.
    start(ended);
  }

 private:
  /// Lanes in `fresh` begin the walk of their next source, one step past it.
  QEL_INLINE void start(lanes_mask fresh) {
    start_ = select(fresh, next_start_, start_);
    at_ = select(fresh, next_at_, at_);
    number_ = select(fresh, pending_, number_);
    live_ = number_ < count_;
    pending_ = select(fresh, pending_ + step_, pending_);
    // A lane that has just passed the count ends here, even on the last number of its run: a run it
    // took now would never be walked.
    if (const lanes_mask used_up = fresh & live_ & (pending_ >= end_); any(used_up))
      take_runs(used_up);
    prepare();
  }

  /// The walk that each lane begins next, worked out before it is needed, since the step that waits
  /// on it is the slowest part of the loop.
  QEL_INLINE void prepare() {
    numbers column, row;
    by_rows_.divide(pending_, column, row);
    next_start_ = fma(column, lda_, row);
    next_at_ = fma(row, ldb_, column);
  }

  void take_runs(lanes_mask lanes) {
    for (unsigned bits = lanes.bits; bits != 0; bits &= bits - 1) {
      const auto lane = lanes_mask::of(bits & -bits);
      const index first = handed_out_ / spread_ * spread_ * run + handed_out_ % spread_;
      pending_ = select(lane, numbers(double(first)), pending_);
      end_ = select(lane, numbers(double(first + spread_ * run)), end_);
      ++handed_out_;
    }
  }

  template <class Found>
  void report(lanes_mask leaders, Found& found) const {
    for (unsigned bits = leaders.bits; bits != 0; bits &= bits - 1)
      found(index(start_[std::countr_zero(bits)]));
  }

  index spread_;
  numbers rows_, lda_, ldb_, count_, step_;
  lane_divisor by_lda_, by_rows_;
  index& handed_out_;
  numbers number_, start_, at_, pending_, end_, next_start_, next_at_;
  lanes_mask live_{};
};

/// The places of a cycle, a piece at a time, each fetched as soon as it is known.
class cycle_pieces {
 public:
  static constexpr int length = 32;

  struct piece {
    index at[length];
    bool holds[length];
    int count = 0;
  };

  cycle_pieces(const cycles& walk, cycles::place leader)
      : walk_(walk), from_(leader), end_(walk.position(leader)) {}

  bool closed() const { return closed_; }

  /// The next piece of places that follow the leader; the last one ends at the leader.
  template <class T>
  void next(piece& p, const T* ab) {
    p.count = 0;
    while (p.count < length && !closed_) {
      from_ = walk_.destination(from_);
      const index at = walk_.position(from_);
      p.at[p.count] = at;
      p.holds[p.count++] = walk_.holds_element(from_);
      simd::prefetch_for_write(ab + at);
      closed_ = at == end_;
    }
  }

 private:
  cycles walk_;
  cycles::place from_;
  index end_;
  bool closed_ = false;
};

/// Gaps are neither read nor written, unless an element belongs there. The places of the next
/// piece of the cycle are found and fetched while the elements of this one move, so that the
/// misses of a long cycle overlap.
template <class T, class Map>
void move_cycle(cycles walk, cycles::place leader, T* ab, Map map) {
  cycle_pieces pieces(walk, leader);
  cycle_pieces::piece both[2];
  T carried = ab[walk.position(leader)];
  bool carrying = true;
  pieces.next(both[0], ab);
  for (int now = 0; both[now].count != 0; now ^= 1) {
    both[now ^ 1].count = 0;
    if (!pieces.closed()) pieces.next(both[now ^ 1], ab);
    const cycle_pieces::piece& p = both[now];
    for (int k = 0; k < p.count; ++k) {
      const T displaced = p.holds[k] ? ab[p.at[k]] : T{};
      if (carrying) ab[p.at[k]] = map(carried);
      carried = displaced;
      carrying = p.holds[k];
    }
  }
}

template <class T, class Map>
void transpose_by_cycles(shape size, T* ab, index lda, index ldb, Map map) {
  const cycles walk(size, lda, ldb);
  if (lda < 1 || ldb < 1 || ldb > exact_positions / lda) {
    for (index j = 0; j < size.columns; ++j)
      for (index i = 0; i < size.rows; ++i)
        if (walk.leads({i, j})) move_cycle(walk, {i, j}, ab, map);
    return;
  }
  // Two vectors of walks side by side, each waiting less on its own steps. A walk that ends early
  // waits for the next change, so that lanes change walks less often.
  constexpr int steps_between_changes = 2;
  const auto found = [&](index position) {
    move_cycle(walk, {position % lda, position / lda}, ab, map);
  };
  // A run of each block for each lane of the two vectors; no more, or runs could be left over.
  constexpr index spread = 2 * simd::vec<double>::lanes;
  index handed_out = 0;
  leader_walks first(walk, spread, handed_out), second(walk, spread, handed_out);
  while (first.busy() || second.busy()) {
    auto first_walking = first.live(), second_walking = second.live();
    QEL_UNROLL for (int k = 0; k < steps_between_changes; ++k) {
      first.walk(first_walking);
      second.walk(second_walking);
    }
    first.change(first_walking, found);
    second.change(second_walking, found);
  }
}

}  // namespace qel::trans
