/*
 * Builds matrices in diagonal storage and translates them for the CSR oracle. `make_dia` fills the
 * slots inside the matrix, `poison_unused` then overwrites those a member must ignore, and
 * `operator_of` expands the rest into rows. Both of the latter go through `oracle_name`, so they
 * agree on which triangle counts.
 */
#include "tests/spblas/dia/dia_matrix.h"

namespace qel::test {

// A repeated distance gives a row several entries in the same column. They are neither merged nor
// sorted, so a product sums them.
sparse_matrix dia_matrix::as_sparse() const {
  sparse_matrix a{.columns = columns, .rows = std::vector<std::vector<sparse_entry>>(rows)};
  for (index i = 0; i < rows; ++i)
    for (std::size_t s = 0; s < distances.size(); ++s)
      if (inside(i, distances[s])) a.rows[i].push_back({i + distances[s], diagonals[s][i]});
  return a;
}

wide_vector dia_matrix::array() const {
  const wide nan = widen(poison<cdouble>);
  wide_vector all(ld() * index(distances.size()), nan);
  for (std::size_t s = 0; s < distances.size(); ++s)
    std::ranges::copy(diagonals[s], all.begin() + index(s) * ld());
  return all;
}

dia_matrix make_dia(index rows, index columns, std::vector<index> distances,
                    const std::function<wide(index, index)>& fill) {
  const wide nan = widen(poison<cdouble>);
  dia_matrix a{rows, columns, std::move(distances), {}};
  // The loop reads `a.distances` because the parameter has been moved from.
  for (const index d : a.distances) {
    wide_vector diagonal(rows, nan);
    for (index i = 0; i < rows; ++i)
      if (a.inside(i, d)) diagonal[i] = fill(i, i + d);
    a.diagonals.push_back(diagonal);
  }
  return a;
}

dia_matrix random_dia(random_source& random, index rows, index columns,
                      std::vector<index> distances, data_kind kind) {
  return make_dia(rows, columns, std::move(distances),
                  [&](index, index) { return random_vector(random, 1, kind)[0]; });
}

kernel_name oracle_name(const kernel_name& name) {
  kernel_name plain = name;
  if (name.operation == 't' && (name.structure == 'h' || name.structure == 'a'))
    plain.operation = 'n';
  // This tests `name`, as `plain.operation` has already become n. A transposed skew member named l
  // thus keeps the u triangle.
  if (name.operation == 't' && name.structure == 'a')
    plain.triangle = name.triangle == 'l' ? 'u' : 'l';
  return plain;
}

void poison_unused(const kernel_name& name, dia_matrix& a) {
  const kernel_name plain = oracle_name(name);
  for (std::size_t s = 0; s < a.distances.size(); ++s)
    for (index i = 0; i < a.rows; ++i)
      if (a.inside(i, a.distances[s]) && !plain.uses(i, i + a.distances[s]))
        a.diagonals[s][i] = widen(poison<cdouble>);
}

sparse_matrix operator_of(const kernel_name& name, const dia_matrix& a) {
  sparse_matrix op = operator_of(oracle_name(name), a.as_sparse());
  if (name.operation != 't') return op;
  for (index i = 0; i < op.size(); ++i) {
    for (auto& [j, value] : op.rows[i]) {
      if (name.structure == 'a') value = -value;
      // The n form stands in for the transpose, which for a Hermitian matrix is the conjugate: 2 -
      // i off the diagonal becomes 2 + i. For other structures the oracle has already transposed,
      // and the loop changes nothing.
      if (name.structure == 'h' && j != i) value = std::conj(value);
    }
  }
  return op;
}

}  // namespace qel::test
