// The tables of what tells near twins apart. A row names the members it holds in its key columns,
// and then says what they do; the first row that holds a member is that member's. A member that
// no row holds does not compile.
#pragma once

#include <cstddef>
#include <string_view>

#include "simd/element.h"

namespace qel {

/// Whether a key column holds a member's value: "*" holds every value, "32" the value "32", and
/// "cz" both of the letters c and z.
constexpr bool holds(std::string_view column, std::string_view value) {
  return column == "*" || column == value;
}
constexpr bool holds(std::string_view column, char letter) {
  return column == "*" || column.find(letter) != std::string_view::npos;
}

/// The letter of T in the names of the routines.
template <class T>
inline constexpr char type_letter = by_type<T>('s', 'd', 'c', 'z');

/// The width of the integer type I in bits.
template <class I>
inline constexpr std::string_view bits_of = sizeof(I) == 4 ? "32" : "64";

void no_row_holds_the_member();  // Not constexpr: reaching it stops the compilation.

/// The first row of `table` for which `holds_member(row)`, for a constant. Not consteval: clang 14
/// refuses its calls from consteval templates.
template <class Row, std::size_t Rows, class HoldsMember>
constexpr Row first_row(const Row (&table)[Rows], HoldsMember holds_member) {
  for (const Row& row : table)
    if (holds_member(row)) return row;
  no_row_holds_the_member();
  return table[0];
}

}  // namespace qel
