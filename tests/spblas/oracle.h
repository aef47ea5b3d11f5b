// What a classic kernel must compute, read from its name and with none of the library's code. The
// format is passed over, so that this serves every kernel whose name has the six letters.
#pragma once

#include <string>

#include "tests/support/check.h"
#include "tests/support/sparse_matrix.h"

namespace qel::test {

struct kernel_name {
  std::string full;
  bool lp64;
  char type;
  index base;
  char operation, structure, triangle, diagonal, layout;

  kernel_name(const char* name);  // Not explicit, so that a table's row can be {#name, ...}.

  bool complex() const { return type == 'c' || type == 'z'; }
  /// Whether a stored entry at (i, j) is part of the matrix.
  bool uses(index i, index j) const;
};

/// `stored` with NaN for every value that the kernel must ignore.
sparse_matrix poison_unused(const kernel_name& name, sparse_matrix stored);

/// op(A), with all its entries spelled out: mirror images and a unit diagonal included. For
/// operation c of a skew matrix that is conj(A), as the kernels have it.
sparse_matrix operator_of(const kernel_name& name, const sparse_matrix& stored);

}  // namespace qel::test
