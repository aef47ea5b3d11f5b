/*
 * Lays out a test matrix as the arrays of a chosen storage: COO is gathered by columns, and the
 * other storages share one block builder, which sees CSC as the transposed matrix and CSR as
 * blocks of one entry.
 */
#include "tests/sparse/handle/fixture.h"

#include <map>

namespace qel::test {
namespace {

wide_csr store_coordinates(const sparse_matrix& a, index base) {
  wide_csr coo(transposed(a), {.base = base});  // By columns, so that the rows are not in order.
  std::vector<index> columns;
  for (index j = 0; j < a.columns; ++j) columns.resize(coo.ends[j], j + base);
  // The column indices of the transposed matrix are the row indices of `a`, and COO keeps those in
  // `begins`.
  coo.begins = std::exchange(coo.columns, columns);
  return coo;
}

/// Blocks of size b by lines; CSR and CSC have blocks of one entry.
wide_csr store_blocks(const sparse_matrix& a, index b, source_kind kind) {
  const index lines = a.size() / b;
  wide_csr stored({}, {});
  stored.begins.resize(lines + 1);
  stored.ends.resize(lines);
  const auto pointer = [&] { return index(stored.columns.size()) + kind.base; };
  for (index step = 0; step < lines; ++step) {
    const index line = kind.scattered ? lines - 1 - step : step;
    std::map<index, wide_vector, std::greater<>> blocks;
    // Base 1 fills blocks by columns, base 0 by rows: with b = 2, the entry at r = 0, j = 5 falls
    // in block 2, at offset 2 or 1.
    for (index r = 0; r < b; ++r)
      for (const auto& [j, value] : a.rows[line * b + r])
        blocks.try_emplace(j / b, b * b).first->second[kind.base ? j % b * b + r : r * b + j % b] =
            value;
    // The largest key comes first in the descending map, so this poisoned block lies just before
    // the line's own, and `begins` skips it by adding one.
    if (kind.scattered) blocks[1 << 20] = wide_vector(b * b, widen(poison<cdouble>));
    stored.begins[line] = pointer() + kind.scattered;
    for (const auto& [j, values] : blocks) {
      stored.columns.push_back(j + kind.base);
      stored.values.insert(stored.values.end(), values.begin(), values.end());
    }
    // The final start is rewritten at each step and so ends as the total, which closes the last
    // line in three-array form.
    stored.ends[line] = stored.begins[lines] = pointer();
  }
  return stored;
}

}  // namespace

std::vector<source_kind> all_source_kinds() {
  std::vector<source_kind> kinds;
  for (const int base : {0, 1}) {
    kinds.push_back({QEL_SPARSE_COO, base});
    for (const int storage : {QEL_SPARSE_CSR, QEL_SPARSE_CSC, QEL_SPARSE_BSR})
      for (const bool scattered : {false, true}) kinds.push_back({storage, base, scattered});
  }
  return kinds;
}

wide_csr store(const sparse_matrix& a, source_kind kind) {
  if (kind.storage == QEL_SPARSE_COO) return store_coordinates(a, kind.base);
  if (kind.storage == QEL_SPARSE_BSR) return store_blocks(a, source_block, kind);
  return store_blocks(kind.storage == QEL_SPARSE_CSC ? transposed(a) : a, 1, kind);
}

}  // namespace qel::test
