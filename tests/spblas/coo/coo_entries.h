// COO entries as the tests think of them, and their arrays as a kernel gets them.
#pragma once

#include "tests/spblas/oracle.h"

namespace qel::test {

/// From 0, whatever the kernel's base.
struct coo_entry {
  index row, column;
  wide value;
};

template <class T, class I>
struct coo_arrays {
  guarded_array<T> values;
  guarded_array<I> rows, columns;

  /// The values of entries that the kernel must ignore are NaN.
  coo_arrays(const kernel_name& name, const std::vector<coo_entry>& entries)
      : values(index(entries.size())), rows(values.size()), columns(values.size()) {
    const wide nan = widen(poison<cdouble>);
    for (index p = 0; p < values.size(); ++p) {
      const auto& [i, j, value] = entries[p];
      values[p] = narrow<T>(name.uses(i, j) ? value : nan);
      rows[p] = I(i + name.base), columns[p] = I(j + name.base);
    }
  }
};

/// The matrix of `order` rows that the entries add up to.
inline sparse_matrix matrix_of(index order, const std::vector<coo_entry>& entries) {
  sparse_matrix a{order, std::vector<std::vector<sparse_entry>>(order)};
  for (const auto& [i, j, value] : entries) a.rows[i].push_back({j, value});
  return a;
}

/// Entries that stress the blocks, and then random ones: a run in one row with a repeated entry
/// in lanes 3 and 11 and entries of the other triangle between; the mirror of one lane hitting
/// another lane's row; and repeated diagonal entries. The first `count` of them.
inline std::vector<coo_entry> mixed_entries(random_source& random, index order, data_kind kind,
                                            index count) {
  std::vector<coo_entry> entries;
  const auto value = [&] { return random_vector(random, 1, kind)[0]; };
  for (index t = 0; t < 16; ++t) {
    const index column = t == 3 || t == 11 ? 2 : t % 2 ? order - 1 - t % 7 : t % 5;
    entries.push_back({5, column, value()});
  }
  for (index t = 0; t < 8; ++t) entries.push_back({t % 2 ? 9 : 20 + t, 9, value()});
  for (index t = 0; t < 6; ++t) entries.push_back({t % 3 + 1, t % 3 + 1, value()});
  while (index(entries.size()) < count)
    entries.push_back({random.between(0, order - 1), random.between(0, order - 1), value()});
  entries.resize(count);
  return entries;
}

}  // namespace qel::test
