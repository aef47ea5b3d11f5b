// The two passes of C = A B for compressed rows, by rows of A (Gustavson's scheme): the structure
// pass counts the distinct columns of each row of C, the value pass fills the row's slots.
//
// A column enters a row of C where its first term appears: by position in A's row, then in B's
// row. The first term is stored and later ones are added, each product rounded first (B's entry
// leads, see `mul`). Terms that cancel keep their column. A marker, private to the call, maps a
// column to the slot of its running sum; it is cleared only where the row used it.
#pragma once

#include <cstring>

#include "arith/complex.h"
#include "support/csr.h"
#include "support/range.h"

namespace qel::sparse {

/// How a value pass's marker tells an absent column from a slot. In most members an absent column
/// holds -1 and a present one its slot. The single-precision members with 32-bit integers receive
/// a float array that holds +infinity on entry and on return; a slot s is kept there as the
/// integer -1 - s, which no slot turns into the bits of +infinity.
template <class Marker>
struct column_marker {
  Marker* entries;

  static constexpr bool in_floats = std::is_same_v<Marker, float>;
  using integer = std::conditional_t<in_floats, std::int32_t, Marker>;
  static constexpr integer absent =
      in_floats ? std::int32_t(0x7f800000) : integer(-1);  // The bits of float +infinity.

  integer get(index j) const {
    integer bits;
    std::memcpy(&bits, entries + j, sizeof bits);
    return bits;
  }
  void set(index j, integer bits) const { std::memcpy(entries + j, &bits, sizeof bits); }

  /// The slot of column j, or -1 if the row does not hold it yet.
  index slot(index j) const {
    const integer bits = get(j);
    if (bits == absent) return -1;
    return in_floats ? -1 - index(bits) : index(bits);
  }
  void hold(index j, index slot) const { set(j, integer(in_floats ? -1 - slot : slot)); }
  void clear(index j) const { set(j, absent); }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class Marker>
column_marker(Marker*) -> column_marker<Marker>;

/// c_row_count[r + 1] = the number of distinct columns of row r of A B, for r in `rows`. marker[j]
/// stamps the last row that met column j, where j is the stored column less `stamp_shift`; on
/// entry no stamp may equal a row of the range.
template <class T, class I>
void count_product_columns(range rows, csr_view<T, I> a, csr_view<T, I> b, index stamp_shift,
                           I* marker, I* c_row_count) {
  for (index r = rows.begin; r < rows.end; ++r) {
    index count = 0;
    const sparse_row<T, I> entries = a.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const sparse_row<T, I> line = b.row(index(entries.columns[p]) - a.origin);
      for (index q = 0; q < line.size; ++q) {
        I& stamp = marker[index(line.columns[q]) - stamp_shift];
        if (stamp != I(r)) stamp = I(r), ++count;
      }
    }
    c_row_count[r + 1] = I(count);
  }
}

/// Fills the slots of rows r in `rows` of C: row r starts at slot c_row_ptr[r] - c_base, and its
/// columns are stored plus c_base. The marker is all absent on entry and again on return.
template <class T, class I, class Marker>
void fill_product_rows(range rows, csr_view<T, I> a, csr_view<T, I> b, column_marker<Marker> marker,
                       index c_base, T* c_values, I* c_columns, const I* c_row_ptr) {
  for (index r = rows.begin; r < rows.end; ++r) {
    const index first = index(c_row_ptr[r]) - c_base;
    index next = first;
    const sparse_row<T, I> entries = a.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const T factor = entries.values[p];
      const sparse_row<T, I> line = b.row(index(entries.columns[p]) - a.origin);
      const auto merge = [&](index q) QEL_LAMBDA {
        const index j = index(line.columns[q]) - b.origin;
        const T term = mul(line.values[q], factor);
        const index slot = marker.slot(j);
        if (slot < 0) {
          marker.hold(j, next);
          c_values[next] = term;
          c_columns[next] = I(j + c_base);
          ++next;
        } else {
          c_values[slot] = c_values[slot] + term;
        }
      };
      // Groups of eight positions, then the rest one at a time: the order of the plain loop.
      constexpr index group = 8;
      index q = 0;
      for (; q + group <= line.size; q += group)
        QEL_UNROLL for (index u = 0; u < group; ++u) merge(q + u);
      for (; q < line.size; ++q) merge(q);
    }
    for (index s = first; s < next; ++s) marker.clear(index(c_columns[s]) - c_base);
  }
}

}  // namespace qel::sparse
