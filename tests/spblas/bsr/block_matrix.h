// Block-sparse matrices as the tests think of them, their arrays as the BSR kernels get them, and
// the dense operators that the oracles multiply with.
#pragma once

#include <functional>
#include <vector>

#include "support/range.h"
#include "tests/support/check.h"
#include "tests/support/sparse_matrix.h"

namespace qel::test {

struct stored_block {
  index column;         ///< Block column, from 0.
  wide_vector entries;  ///< Entry (r, c) at r lb + c, whatever the kernel's order.
};

struct block_matrix {
  index lb = 1, block_columns = 0;
  std::vector<std::vector<stored_block>> rows;  ///< In storage order.

  index block_rows() const { return index(rows.size()); }
};

/// Row i takes lengths[i % size] blocks, as far as they fit, in random order of columns; with
/// `repeats`, some columns come twice. The diagonal block is present when `with_diagonal`.
block_matrix random_block_matrix(random_source& random, index rows, index columns, index lb,
                                 data_kind kind, const std::vector<index>& lengths, bool repeats,
                                 bool with_diagonal = false);

/// The same blocks with each row's blocks by rising column.
block_matrix sorted(block_matrix a);

/// Block (i, j) becomes block (j, i), transposed, each row by rising column.
block_matrix transposed(const block_matrix& a);

/// A dense operator, rows by rows.
struct dense_operator {
  index rows, columns;
  wide_vector entries;

  dense_operator(index rows, index columns)
      : rows(rows), columns(columns), entries(rows * columns) {}
  wide& operator()(index i, index j) { return entries[i * columns + j]; }
  wide operator()(index i, index j) const { return entries[i * columns + j]; }
};

/// Called for each stored entry a at in-block (r, c) of a block at (i, j); adds what the entry
/// means to `op` and returns whether the kernel may read it. Entries that it may not read become
/// NaN in the arrays.
using entry_rule =
    std::function<bool(index i, index j, index r, index c, wide a, dense_operator& op)>;

struct expanded {
  block_matrix stored;  ///< With NaN in every entry that must not be read.
  dense_operator op;
};

expanded expand(const block_matrix& a, index op_rows, index op_columns, const entry_rule& rule);

/// The arrays of a kernel of the given base. Stored columns are shifted so that the kernel's last
/// argument `shift` gives the columns back; pointers start at `origin`, and `gap` unused blocks of
/// NaN (in a column far outside) lie between rows.
struct bsr_layout {
  index base = 0, origin = 0, shift = 0, gap = 0;
};

template <class T, class I>
struct bsr_test_arrays {
  guarded_array<T> values;
  guarded_array<I> columns, begins, ends;

  bsr_test_arrays(const block_matrix& a, bsr_layout layout) {
    const index lb = a.lb, m = a.block_rows();
    std::vector<T> v;
    std::vector<I> cols, b, e;
    index position = 0;
    for (index i = 0; i < m; ++i) {
      b.push_back(I(layout.origin + position));
      for (const stored_block& block : a.rows[i]) {
        for (index k = 0; k < lb * lb; ++k)
          v.push_back(narrow<T>(block.entries[offset_by_rows(k, lb, layout.base != 0)]));
        cols.push_back(
            I(layout.base == 1 ? block.column + 1 - layout.shift : block.column + layout.shift));
        ++position;
      }
      e.push_back(I(layout.origin + position));
      for (index g = 0; g < layout.gap; ++g, ++position) {
        for (index k = 0; k < lb * lb; ++k) v.push_back(poison<T>);
        cols.push_back(I(1 << 20));
      }
    }
    values = guarded_array<T>(v);
    columns = guarded_array<I>(cols);
    begins = guarded_array<I>(b);
    ends = guarded_array<I>(e);
  }
};

/// A dense matrix of `rows` x `n` as a kernel gets it: by rows (layout 'c') or by columns ('f'),
/// with `padding` sentinels after each line; one column is contiguous.
struct dense_test_array {
  index rows, n, ld;
  bool by_rows;
  wide_vector elements;

  dense_test_array(const std::vector<wide_vector>& columns, bool by_rows, index padding = 3);
  wide& operator()(index i, index j) { return elements[by_rows ? i * ld + j : i + j * ld]; }
};

std::vector<wide_vector> random_dense(random_source& random, index rows, index n, data_kind kind);

/// c + alpha op b, for the columns of b.
std::vector<wide_vector> multiply_add(const std::vector<wide_vector>& c, wide alpha,
                                      const dense_operator& op, const std::vector<wide_vector>& b);

}  // namespace qel::test
