/*
 * Builds dense operands and solvable systems in wide precision, and applies a sparse matrix to a
 * slice of columns. Columns outside the slice keep their input values.
 */
#include "tests/spblas/dense_oracle.h"

namespace qel::test {

wide_columns random_columns(random_source& random, index rows, index columns, data_kind kind) {
  wide_columns matrix(columns);
  for (wide_vector& column : matrix) column = random_vector(random, rows, kind);
  return matrix;
}

wide_columns product(wide alpha, const sparse_matrix& a, const wide_columns& x, wide beta,
                     wide_columns y, range slice) {
  for (index j = slice.begin; j < slice.end; ++j) y[j] = product(alpha, a, x[j], beta, y[j]);
  return y;
}

dense_array::dense_array(const wide_columns& matrix, char layout, index padding) {
  const index columns = matrix.size(), rows = matrix[0].size();
  ld = (layout == 'c' ? columns : rows) + padding;
  const auto place = [&](index i, index j) { return layout == 'c' ? i * ld + j : i + j * ld; };
  // The last element ends the array, so an overrun is not hidden by padding. With 80 rows, 2
  // columns and padding 3, column-major storage takes 83 + 80 = 163 elements.
  elements.assign(rows > 0 ? place(rows - 1, columns - 1) + 1 : 0, widen(sentinel<float>));
  for (index j = 0; j < columns; ++j)
    for (index i = 0; i < rows; ++i) elements[place(i, j)] = matrix[j][i];
}

sparse_matrix solvable_matrix(random_source& random, index order, data_kind kind) {
  sparse_matrix a =
      filtered(random_matrix(random, order, order, kind), [](index i, index j) { return i != j; });
  for (index i = 0; i < order; ++i) {
    wide pivot = std::ldexp(i % 3 == 0 ? -1.0L : 1.0L, int(random.between(0, 2)));
    if (kind.complex && i % 2 == 0) pivot *= wide(0, 1);
    if (kind.filled == digits::all) {
      // Rounding to single precision gives float and double members the same pivot.
      pivot = widen(narrow<cfloat>(pivot + random_vector(random, 1, kind)[0] / 4.0L));
      // The pivot is added after this division and stays unscaled. In a full row of order 80 the
      // others sum to at most 79/128 of their largest modulus.
      for (auto& entry : a.rows[i]) entry.value /= 128;
    }
    a.rows[i].push_back({i, pivot});
    std::ranges::sort(a.rows[i], {}, &sparse_entry::column);
  }
  return a;
}

}  // namespace qel::test
