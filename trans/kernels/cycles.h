// In-place transposition of any shape, with no work memory.
//
// The element at position i + j lda belongs at j + i ldb. That rule permutes all positions below
// lda ldb, gaps included. Each of its cycles is moved once, from its leader: the lowest of its
// positions that holds an element.
#pragma once

#include "trans/operands.h"

namespace qel::trans {

class cycles {
 public:
  /// A position, as a row and a column under the old leading dimension.
  struct place {
    index row, column;
  };

  cycles(shape size, index lda, index ldb) : size_(size), lda_(lda), ldb_(ldb) {}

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

/// Gaps are neither read nor written, unless an element belongs there.
template <class T, class Map>
void move_cycle(cycles walk, cycles::place leader, T* ab, Map map) {
  T carried = ab[walk.position(leader)];
  cycles::place from = leader;
  do {
    const cycles::place to = walk.destination(from);
    const T displaced = walk.holds_element(to) ? ab[walk.position(to)] : T{};
    if (walk.holds_element(from)) ab[walk.position(to)] = map(carried);
    carried = displaced;
    from = to;
  } while (walk.position(from) != walk.position(leader));
}

template <class T, class Map>
void transpose_by_cycles(shape size, T* ab, index lda, index ldb, Map map) {
  const cycles walk(size, lda, ldb);
  for (index j = 0; j < size.columns; ++j)
    for (index i = 0; i < size.rows; ++i)
      if (walk.leads({i, j})) move_cycle(walk, {i, j}, ab, map);
}

}  // namespace qel::trans
