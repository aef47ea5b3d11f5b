// The rows of a sparse product as the two-pass kernels build them: the columns in order of first
// appearance, each with its sum.
#pragma once

#include <algorithm>

#include "tests/support/sparse_matrix.h"

namespace qel::test {

/// A row built in order of first appearance, and the number of terms it took.
struct built_row {
  std::vector<sparse_entry> entries;
  index terms = 0;

  void add(index column, wide value) {
    ++terms;
    auto found = std::ranges::find(entries, column, &sparse_entry::column);
    if (found == entries.end())
      entries.push_back({column, value});
    else
      found->value += value;
  }
};

/// The row of A B for the row `a_row` of A, walking it and then B's rows, over the columns from
/// `first` on.
inline built_row product_row(const std::vector<sparse_entry>& a_row, const sparse_matrix& b,
                             index first = 0) {
  built_row row;
  for (const auto& [k, x] : a_row)
    for (const auto& [j, y] : b.rows[k])
      if (j >= first) row.add(j, x * y);
  return row;
}

}  // namespace qel::test
