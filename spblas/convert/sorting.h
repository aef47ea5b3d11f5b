// The two stable sorts of compressed storage: entries into rows, and each row by column. Neither
// takes work memory.
#pragma once

#include <utility>

#include "spblas/convert/arrays.h"
#include "spblas/convert/compressed.h"

namespace qel::spblas {

// The counting sort. `walk(visit)` calls `visit(row, details...)` for every entry, and the row
// pointer itself holds first the counts and then each row's next free position.

/// Leaves the length of row i in row_ptr[i + 1], and returns the number of entries.
template <class T, class I, class Walk>
QEL_INLINE index count_by_row(index rows, compressed<T, I> out, Walk walk) {
  clear(rows, out.row_ptr + 1);
  index total = 0;
  walk([&](index i, auto...) QEL_LAMBDA {
    ++out.row_ptr[i + 1];
    ++total;
  });
  return total;
}

/// After `count_by_row`: calls `place(position, details...)` for every entry, and leaves the row
/// pointer complete.
template <class T, class I, class Walk, class Place>
QEL_INLINE void place_by_row(index rows, compressed<T, I> out, Walk walk, Place place) {
  I* const next = out.row_ptr + 1;
  I start = out.row_ptr[0] = I(out.base);
  for (index i = 0; i < rows; ++i) start += std::exchange(next[i], start);
  walk([&](index i, auto... details) QEL_LAMBDA { place(next[i]++ - out.base, details...); });
}

/// Orders each of `rows` by column, by insertion.
template <class T, class I, class Pointer>
void sort_rows(range rows, compressed<T, I, Pointer> a) {
  for (index i = rows.begin; i < rows.end; ++i) {
    const auto [begin, end] = a.row(i);
    for (index p = begin + 1; p < end; ++p) {
      const I column = a.columns[p];
      if (a.columns[p - 1] <= column) continue;
      const T value = a.values[p];
      index hole = p;
      for (; hole > begin && a.columns[hole - 1] > column; --hole) {
        a.columns[hole] = a.columns[hole - 1];
        a.values[hole] = a.values[hole - 1];
      }
      a.columns[hole] = column;
      a.values[hole] = value;
    }
  }
}

}  // namespace qel::spblas
