/*
 * Decodes a kernel's name into options by letter position and applies them to a stored matrix. The
 * predicate uses decides both which entries turn to NaN for the kernel and which enter the
 * expected operator. That operator is mirrored first and transposed or conjugated last.
 */
#include "tests/spblas/oracle.h"

namespace qel::test {

kernel_name::kernel_name(const char* name) : full(name) {
  const std::string stem = full.substr(full.find("kor_") + 4);
  lp64 = full.find("lp64") != std::string::npos;
  type = stem[0];
  base = stem[4] - '0';
  operation = stem[5], structure = stem[6], triangle = stem[7], diagonal = stem[8];
  layout = stem[9];
}

bool kernel_name::uses(index i, index j) const {
  if (structure == 'g') return true;
  if (i == j) return structure != 'a' && diagonal != 'u';
  // For a triangle other than 'l', both sides are false at (0, 2), so that entry counts.
  return structure != 'd' && (triangle == 'l') == (j < i);
}

sparse_matrix poison_unused(const kernel_name& name, sparse_matrix stored) {
  for (index i = 0; i < stored.size(); ++i)
    for (auto& [j, value] : stored.rows[i])
      if (!name.uses(i, j)) value = widen(poison<cdouble>);
  return stored;
}

sparse_matrix operator_of(const kernel_name& name, const sparse_matrix& stored) {
  const sparse_matrix used = filtered(stored, [&](index i, index j) { return name.uses(i, j); });
  const bool skew = name.structure == 'a', hermitian = name.structure == 'h';
  // Mirror images go into a copy: appending to the rows being walked could invalidate the loop's
  // iterators.
  sparse_matrix a = used;
  for (index i = 0; i < used.size(); ++i) {
    // The bound keeps the ones inside a matrix with more rows than columns.
    if (name.diagonal == 'u' && i < used.columns) a.rows[i].push_back({i, 1});
    if (name.structure != 's' && !hermitian && !skew) continue;
    for (const auto& [j, value] : used.rows[i])
      if (j != i) a.rows[j].push_back({i, skew ? -value : hermitian ? std::conj(value) : value});
  }

  if (name.operation == 'n') return a;
  // The transpose of a Hermitian matrix is taken as its conjugate, a stored diagonal included.
  if (name.operation == 's' || hermitian || (skew && name.operation == 'c'))
    return transposed(transposed(a), true);
  return transposed(a, name.operation == 'c');
}

}  // namespace qel::test
