// Three-array compressed storage, as the routines that build or reorder a matrix see it.
#pragma once

#include "simd/scalar.h"
#include "support/buffer.h"
#include "support/range.h"

namespace qel::spblas {

/// CSR arrays; CSC arrays are those of the transpose. The accessors count from 0, whatever the
/// base.
template <class T, class I, class Pointer = I>
struct compressed {
  T* values;
  I* columns;
  Pointer* row_ptr;
  index base = 1;

  index start(index i) const { return row_ptr[i] - base; }
  /// The positions of the entries of row i.
  range row(index i) const { return {start(i), start(i + 1)}; }
  /// The positions of the entries of the first `rows` rows.
  range entries(index rows) const { return rows > 0 ? range{start(0), start(rows)} : range{0, 0}; }
  index column(index p) const { return columns[p] - base; }

  void set_start(index i, index p) const { row_ptr[i] = I(p + base); }
  void set_column(index p, index j) const { columns[p] = I(j + base); }
  void put(index p, index j, T value) const {
    set_column(p, j);
    values[p] = value;
  }

  /// Calls `visit(column, position)` for the entries of row i, in stored order.
  template <class Visit>
  QEL_INLINE void for_each_in_row(index i, Visit visit) const {
    for (auto [p, end] = row(i); p < end; ++p) visit(column(p), p);
  }

  /// Calls `visit(row, column, position)` for the entries of `rows`, in stored order.
  template <class Visit>
  QEL_INLINE void for_each_entry(range rows, Visit visit) const {
    for (index i = rows.begin; i < rows.end; ++i)
      for_each_in_row(i, [&](index j, index p) QEL_LAMBDA { visit(i, j, p); });
  }

  /// Turns the lengths in row_ptr[1 .. rows] into the row pointer, and returns their sum.
  index accumulate_lengths(index rows) const {
    index total = 0;
    set_start(0, 0);
    for (index i = 1; i <= rows; ++i) set_start(i, total += row_ptr[i]);
    return total;
  }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T, class I, class Pointer>
compressed(T*, I*, Pointer*) -> compressed<T, I, Pointer>;
template <class T, class I, class Pointer>
compressed(T*, I*, Pointer*, index) -> compressed<T, I, Pointer>;

/// A matrix that is only read.
template <class T, class I>
using compressed_input = compressed<const T, const I>;

/// A matrix whose entries may change places within their rows.
template <class T, class I>
using compressed_sortable = compressed<T, I, const I>;

inline constexpr index status_ok = 0, status_no_memory = -1;
inline constexpr int array_alignment = 128;

template <class T>
work_buffer<T> work_array(index count) {
  return work_buffer<T>(simd::max<index>(count, 0), array_alignment);
}

}  // namespace qel::spblas
