// Dense operands of the classic kernels, and the oracles for products and solves with them.
#pragma once

#include "support/range.h"
#include "tests/spblas/oracle.h"

namespace qel::test {

/// A dense matrix as its columns.
using wide_columns = std::vector<wide_vector>;

wide_columns random_columns(random_source& random, index rows, index columns, data_kind kind);

/// `y` with alpha A x + beta y in the columns of the slice.
wide_columns product(wide alpha, const sparse_matrix& a, const wide_columns& x, wide beta,
                     wide_columns y, range slice);

/// The array that a kernel gets. Sentinels lie between its rows or columns, but not after the last.
struct dense_array {
  wide_vector elements;
  index ld;

  /// `layout` is the letter of a kernel's name.
  dense_array(const wide_columns& matrix, char layout, index padding = 3);
};

/// A square matrix with sorted rows and both triangles, whose diagonal has no zero. With few
/// digits the diagonal holds powers of two (times 1 or i), so that dividing by it is exact. With
/// all digits it dominates, also if it is taken as ones.
sparse_matrix solvable_matrix(random_source& random, index order, data_kind kind);

}  // namespace qel::test
