// What the name of a classic kernel says about it (include/qel/spblas.h has the letters). An export
// passes `member_of(#name)` to its template, so that a table of names is all that a family needs.
#pragma once

#include <string_view>

#include "support/csr.h"
#include "support/policy_table.h"

namespace qel::spblas {

enum class structure { general, symmetric, hermitian, skew, triangular, diagonal };

struct member {
  int base;
  operation op;
  structure shape;
  triangle part;  ///< Lower where the name has none.
  diagonal diag;  ///< Stored where the name has none.
  layout dense;

  constexpr bool unit() const { return diag == diagonal::unit; }
};

inline constexpr std::string_view operation_letters = "ntcs", structure_letters = "gshatd";

consteval member member_of(std::string_view name) {
  // The six letters from base to layout end at the last double underscore.
  const std::string_view letters = name.substr(name.rfind("__") - 6, 6);
  const auto place = [&](int position, std::string_view choices) {
    return int(choices.find(letters[position]));
  };
  return {.base = place(0, "01"),
          .op = operation(place(1, operation_letters)),
          .shape = structure(place(2, structure_letters)),
          .part = letters[3] == 'u' ? triangle::upper : triangle::lower,
          .diag = letters[4] == 'u' ? diagonal::unit : diagonal::stored,
          .dense = letters[5] == 'c' ? layout::row_major : layout::column_major};
}

/// A member's letters in its name, for the key columns of the policy tables.
constexpr char base_letter(member m) { return char('0' + m.base); }
constexpr char operation_letter(member m) { return operation_letters[int(m.op)]; }
constexpr char structure_letter(member m) { return structure_letters[int(m.shape)]; }
constexpr char diagonal_letter(member m) { return m.unit() ? 'u' : 'n'; }
constexpr char layout_letter(member m) { return m.dense == layout::row_major ? 'c' : 'f'; }

/// All the keys of a member with elements T and integers I.
template <class T, class I>
constexpr member_keys keys_of(member m) {
  member_keys keys = keys_of_types<T, I>();
  keys.base = base_letter(m);
  keys.op = operation_letter(m);
  keys.shape = structure_letter(m);
  keys.layout = layout_letter(m);
  keys.diag = diagonal_letter(m);
  return keys;
}

/// A thread's slice, which the interface counts from 1 and inclusively.
template <class I>
constexpr range slice_of(const I* first, const I* last) {
  return {index{*first} - 1, *last};
}

/// The classic arrays, whose positions count from the first row's begin. That is not read unless
/// there are rows to work on.
template <class T, class I>
csr_view<T, I> classic_csr(range rows, const T* values, const I* columns, const I* begins,
                           const I* ends) {
  return {values, columns, begins, ends, rows.empty() ? 0 : begins[0]};
}

}  // namespace qel::spblas
