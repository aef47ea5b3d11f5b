// A matrix in diagonal storage as the DIA tests build it, and what its kernels must compute.
#pragma once

#include "tests/spblas/dense_oracle.h"

namespace qel::test {

/// Stored diagonal s has the distance distances[s] and the value diagonals[s][i] in row i. Slots
/// outside the matrix hold NaN.
struct dia_matrix {
  index rows, columns;
  std::vector<index> distances;
  std::vector<wide_vector> diagonals;

  index ld() const { return rows + 3; }
  bool inside(index i, index d) const { return 0 <= i + d && i + d < columns; }
  /// The entries in their stored order, row by row.
  sparse_matrix as_sparse() const;
  /// The column-major array, with NaN in the padding.
  wide_vector array() const;
};

/// `fill(i, j)` gives the entry (i, j).
dia_matrix make_dia(index rows, index columns, std::vector<index> distances,
                    const std::function<wide(index, index)>& fill);

dia_matrix random_dia(random_source& random, index rows, index columns,
                      std::vector<index> distances, data_kind kind);

/// The letters that the CSR oracle knows for the same matrix: a Hermitian t member is the n one
/// with its off-diagonal terms conjugated, and a transposed skew one the negated n member of the
/// other triangle.
kernel_name oracle_name(const kernel_name& name);

/// NaN in every entry that the kernel must not read.
void poison_unused(const kernel_name& name, dia_matrix& a);

/// op(A), spelled out.
sparse_matrix operator_of(const kernel_name& name, const dia_matrix& a);

template <class T>
guarded_array<T> narrow_array(const wide_vector& values) {
  return narrow_all<T>(values);
}

}  // namespace qel::test
