/*
 * Builds random matrices of square blocks and the plain reference results that block kernels are
 * compared with. A matrix is drawn as rows of stored blocks, may be sorted or transposed, and is
 * then expanded through a rule into a dense operator and a copy for the kernel to read.
 * multiply_add applies that operator to dense columns, which dense_test_array lays out in memory
 * by rows or by columns.
 */
#include "tests/spblas/bsr/block_matrix.h"

#include <algorithm>

namespace qel::test {

block_matrix random_block_matrix(random_source& random, index rows, index columns, index lb,
                                 data_kind kind, const std::vector<index>& lengths, bool repeats,
                                 bool with_diagonal) {
  block_matrix a{lb, columns, {}};
  for (index i = 0; i < rows; ++i) {
    std::vector<index> order(columns);
    for (index j = 0; j < columns; ++j) order[j] = j;
    // Shuffles all columns, so that the first count of them are a random choice without repeats.
    for (index j = columns - 1; j > 0; --j) std::swap(order[j], order[random.between(0, j)]);
    // The lengths are used in turn over the rows, so the list must not be empty.
    index count = std::min(lengths[i % lengths.size()], columns);
    if (with_diagonal && i < columns) {
      std::erase(order, i);
      // The diagonal goes among the first count places, so the cut below cannot remove it; a row
      // of length 0 grows to 1.
      order.insert(order.begin() + random.between(0, std::max<index>(count - 1, 0)), i);
      count = std::max<index>(count, 1);
    }
    order.resize(count);
    // The repeat is added after the cut, so such a row holds count + 1 blocks, two of them in one
    // column with separately drawn entries.
    if (repeats && count > 1) order.push_back(order[random.between(0, count - 1)]);
    std::vector<stored_block> row;
    for (index j : order) row.push_back({j, random_vector(random, lb * lb, kind)});
    a.rows.push_back(std::move(row));
  }
  return a;
}

// The stable sort keeps blocks of the same column in their stored order.
block_matrix sorted(block_matrix a) {
  for (auto& row : a.rows) std::ranges::stable_sort(row, {}, &stored_block::column);
  return a;
}

block_matrix transposed(const block_matrix& a) {
  block_matrix t{a.lb, a.block_rows(), std::vector<std::vector<stored_block>>(a.block_columns)};
  for (index i = 0; i < a.block_rows(); ++i)
    for (const stored_block& block : a.rows[i]) {
      wide_vector entries(a.lb * a.lb);
      for (index r = 0; r < a.lb; ++r)
        for (index c = 0; c < a.lb; ++c) entries[c * a.lb + r] = block.entries[r * a.lb + c];
      t.rows[block.column].push_back({i, entries});
    }
  return sorted(t);
}

expanded expand(const block_matrix& a, index op_rows, index op_columns, const entry_rule& rule) {
  expanded result{a, dense_operator(op_rows, op_columns)};
  const wide nan = widen(poison<cdouble>);
  for (index i = 0; i < a.block_rows(); ++i)
    for (stored_block& block : result.stored.rows[i])
      for (index r = 0; r < a.lb; ++r)
        for (index c = 0; c < a.lb; ++c) {
          wide& entry = block.entries[r * a.lb + c];
          // The rule sees each stored entry along with the operator. One it turns down is
          // overwritten in the copy, so a kernel that reads it shows up in its result; a itself is
          // unchanged.
          if (!rule(i, block.column, r, c, entry, result.op)) entry = nan;
        }
  return result;
}

dense_test_array::dense_test_array(const std::vector<wide_vector>& columns, bool by_rows,
                                   index padding)
    : rows(columns.empty() ? 0 : index(columns[0].size())),
      n(index(columns.size())),
      by_rows(by_rows) {
  const bool single = n == 1;
  // A single column is stored without gaps. Otherwise 4 rows, 3 columns and padding 2 give ld 5
  // and 20 elements by rows, or ld 6 and 18 elements by columns.
  ld = single ? (by_rows ? 1 : rows) : (by_rows ? n : rows) + padding;
  const index lines = single ? 1 : by_rows ? rows : n;
  // Everything starts as the sentinel, so the padding keeps a known value after the columns are
  // copied in.
  elements.assign(single ? rows : lines * ld, widen(sentinel<cdouble>));
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < rows; ++i) (*this)(i, j) = columns[j][i];
}

std::vector<wide_vector> random_dense(random_source& random, index rows, index n, data_kind kind) {
  std::vector<wide_vector> columns;
  for (index j = 0; j < n; ++j) columns.push_back(random_vector(random, rows, kind));
  return columns;
}

std::vector<wide_vector> multiply_add(const std::vector<wide_vector>& c, wide alpha,
                                      const dense_operator& op, const std::vector<wide_vector>& b) {
  std::vector<wide_vector> result = c;
  for (index j = 0; j < index(b.size()); ++j)
    for (index i = 0; i < op.rows; ++i) {
      wide sum = 0;
      // Zeros of the operator are skipped, so a NaN or infinity in b opposite them does not reach
      // the sum.
      for (index k = 0; k < op.columns; ++k)
        if (op(i, k) != wide(0)) sum += op(i, k) * b[j][k];
      result[j][i] += alpha * sum;
    }
  return result;
}

}  // namespace qel::test
