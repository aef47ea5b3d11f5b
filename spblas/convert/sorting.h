// The two stable sorts of compressed storage: entries into rows, and each row by column. Neither
// takes work memory.
#pragma once

#include <algorithm>
#include <limits>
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

template <class T, class I>
void insertion_sort(index n, I* columns, T* values) {
  for (index p = 1; p < n; ++p) {
    const I column = columns[p];
    const T value = values[p];
    index hole = p;
    for (; hole > 0 && columns[hole - 1] > column; --hole) {
      columns[hole] = columns[hole - 1];
      values[hole] = values[hole - 1];
    }
    columns[hole] = column;
    values[hole] = value;
  }
}

inline constexpr index longest_ranked_row = 192;

/// The same order without a branch that depends on the data: an entry goes behind all those with a
/// smaller column, which are counted a vector at a time, and behind the equal ones placed so far.
template <class T, class I>
void rank_sort(index n, I* columns, T* values) {
  I old_columns[longest_ranked_row];
  T old_values[longest_ranked_row];
  std::int32_t equal_placed[longest_ranked_row];
  const index padded = round_up(n, simd::vec<std::int32_t>::lanes);
  fill(padded, 0, equal_placed);
  fill(padded, std::numeric_limits<I>::max(), old_columns);
  copy_short(n, columns, old_columns);
  copy_short(n, values, old_values);
  for (index p = 0; p < n; ++p) {
    const auto column = simd::broadcast(old_columns[p]);
    index rank = 0;
    for (index t = 0; t < n; t += simd::vec<I>::lanes)
      rank += std::popcount((simd::load(old_columns + t) < column).bits);
    rank += equal_placed[rank]++;
    columns[rank] = old_columns[p];
    values[rank] = old_values[p];
  }
}

/// Orders each of `rows` by column.
template <class T, class I, class Pointer>
void sort_rows(range rows, compressed<T, I, Pointer> a) {
  for (index i = rows.begin; i < rows.end; ++i) {
    const auto [begin, end] = a.row(i);
    if (end - begin < 2 || std::is_sorted(a.columns + begin, a.columns + end)) continue;
    const auto sort = end - begin <= longest_ranked_row ? rank_sort<T, I> : insertion_sort<T, I>;
    sort(end - begin, a.columns + begin, a.values + begin);
  }
}

}  // namespace qel::spblas
