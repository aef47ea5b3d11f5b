// The tables of what tells near twins apart. A row names the members it holds in its key columns,
// and then says what they do; the first row that holds a member is that member's. A member that
// no row holds does not compile.
#pragma once

#include <cstddef>
#include <string_view>

#include "simd/element.h"

namespace qel {

/// Whether a key column holds a member's value: "*" holds every value, "lp64" the value "lp64",
/// and "cz" both of the letters c and z.
constexpr bool holds(std::string_view column, std::string_view value) {
  return column == "*" || column == value;
}
constexpr bool holds(std::string_view column, char letter) {
  return column == "*" || column.find(letter) != std::string_view::npos;
}

/// The letter of T in the names of the routines.
template <class T>
inline constexpr char type_letter = by_type<T>('s', 'd', 'c', 'z');

/// Whether the integer type I has 32 bits, as in the names with `lp64`; those without have 64, and
/// their key is "ilp64".
template <class I>
inline constexpr bool is_lp64 = sizeof(I) == 4;

/// The key of the integer type I.
template <class I>
inline constexpr std::string_view width_of = is_lp64<I> ? "lp64" : "ilp64";

void no_row_holds_the_member();                // Not constexpr: reaching it stops the compilation.
void the_member_leaves_a_key_column_unsaid();  // The same.

/// The first row of `table` for which `holds_member(row)`, for a constant. Not consteval: clang 14
/// refuses its calls from consteval templates.
template <class Row, std::size_t Rows, class HoldsMember>
constexpr Row first_row(const Row (&table)[Rows], HoldsMember holds_member) {
  for (const Row& row : table)
    if (holds_member(row)) return row;
  no_row_holds_the_member();
  return table[0];
}

/// A member in the letters of the key columns, those of a name in the interface: `type` s, d, c or
/// z, `integers` "lp64" or "ilp64", `base` 0 or 1, `op` n, t, c or s, `shape` g, s, h, a, t or d,
/// `layout` c or f, `diag` u or n, and a block `size` as its digit. 0 leaves a column unsaid.
struct member_keys {
  char type = 0;
  std::string_view integers = {};
  char base = 0, op = 0, shape = 0, layout = 0, diag = 0, size = 0;
};

/// The keys of the element type T and the integer type I.
template <class T, class I>
constexpr member_keys keys_of_types() {
  return {.type = type_letter<T>, .integers = width_of<I>};
}

/// Whether a row holds the member in each of the key columns that it has, of those that
/// `member_keys` names. A row with a column that the member leaves unsaid does not compile.
template <class Row>
constexpr bool holds_member(const Row& row, const member_keys& m) {
  bool held = true;
  const auto column = [&](const auto& keys, auto key) {
    if (key == decltype(key){}) the_member_leaves_a_key_column_unsaid();
    held = held && holds(keys, key);
  };
  if constexpr (requires { row.type; }) column(row.type, m.type);
  if constexpr (requires { row.integers; }) column(row.integers, m.integers);
  if constexpr (requires { row.base; }) column(row.base, m.base);
  if constexpr (requires { row.op; }) column(row.op, m.op);
  if constexpr (requires { row.shape; }) column(row.shape, m.shape);
  if constexpr (requires { row.layout; }) column(row.layout, m.layout);
  if constexpr (requires { row.diag; }) column(row.diag, m.diag);
  if constexpr (requires { row.sizes; }) column(row.sizes, m.size);
  return held;
}

/// The member's row of `table`, for a constant.
template <class Row, std::size_t Rows>
constexpr Row member_row(const Row (&table)[Rows], const member_keys& m) {
  return first_row(table, [&](const Row& row) { return holds_member(row, m); });
}

}  // namespace qel
