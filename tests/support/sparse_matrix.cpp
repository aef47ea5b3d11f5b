/*
 * Builds random sparse matrices as rows of column and value pairs, and computes reference results
 * from them with plain loops. Values stay in the wide type and columns count from 0 throughout,
 * until wide_csr lays the rows end to end and adds the format's base and origin.
 */
#include "tests/support/sparse_matrix.h"

#include <numeric>

namespace qel::test {

wide_vector random_vector(random_source& random, index size, data_kind kind) {
  wide_vector values(size);
  for (wide& value : values) {
    // Drawn as a complex float for every kind, so real and complex data use up the random source
    // alike.
    value = widen(kind.filled == digits::few ? random.small_integer<cfloat>()
                                             : random.uniform<cfloat>());
    if (!kind.complex) value.imag(0);
  }
  return values;
}

sparse_matrix random_matrix(random_source& random, index rows, index columns, data_kind kind,
                            const std::vector<index>& lengths) {
  sparse_matrix a{columns, {}};
  std::vector<index> deck(columns);
  std::iota(deck.begin(), deck.end(), 0);
  for (index i = 0; i < rows; ++i) {
    auto& row = a.rows.emplace_back();
    index k = 0;
    for (wide value : random_vector(random, min(lengths[i % lengths.size()], columns), kind)) {
      // One step of a partial shuffle: place k gets a column this row has not used yet. The deck
      // stays a permutation, so the next row can start from it as it is.
      std::swap(deck[k], deck[random.between(k, columns - 1)]);
      row.push_back({deck[k++], value});
    }
  }
  return a;
}

sparse_matrix filtered(sparse_matrix a, const std::function<bool(index, index)>& keep) {
  for (index i = 0; i < a.size(); ++i)
    std::erase_if(a.rows[i], [&](sparse_entry entry) { return !keep(i, entry.column); });
  return a;
}

sparse_matrix transposed(const sparse_matrix& a, bool conjugate) {
  sparse_matrix result{a.size(), {}};
  result.rows.resize(a.columns);
  // Rows are visited in ascending order, so each row of the result comes out sorted by column.
  for (index i = 0; i < a.size(); ++i)
    for (const auto& [j, value] : a.rows[i])
      result.rows[j].push_back({i, conjugate ? std::conj(value) : value});
  return result;
}

wide_vector dense(const sparse_matrix& a) {
  wide_vector all(a.size() * a.columns);
  for (index i = 0; i < a.size(); ++i)
    for (const auto& [j, value] : a.rows[i]) all.at(i * a.columns + j) += value;
  return all;
}

wide_vector multiply(const wide_vector& a, const wide_vector& b, index m, index k, index n) {
  wide_vector c(m * n);
  for (index i = 0; i < m; ++i)
    for (index t = 0; t < k; ++t)
      for (index j = 0; j < n; ++j) c[i * n + j] += a[i * k + t] * b[t * n + j];
  return c;
}

wide_vector multiply(const sparse_matrix& a, const sparse_matrix& b) {
  return multiply(dense(a), dense(b), a.size(), a.columns, b.columns);
}

wide_vector product(wide alpha, const sparse_matrix& a, const wide_vector& x, wide beta,
                    wide_vector y) {
  for (index i = 0; i < a.size(); ++i) {
    wide sum = 0;
    for (const auto& [j, value] : a.rows[i]) sum += value * x[j];
    // Zero times a NaN would be NaN, hence the separate case.
    y[i] = beta == wide{} ? alpha * sum : alpha * sum + beta * y[i];
  }
  return y;
}

wide_csr::wide_csr(const sparse_matrix& a, csr_format format) {
  const auto pointer = [&] { return format.origin + index(values.size()); };
  for (index i = 0; i < a.size(); ++i) {
    // The gap precedes the row's begin, so no row covers it. Rows of 3 and 1 entries with a gap of
    // 2 and origin 0 give begins 0, 5, 6 and ends 3, 6.
    values.insert(values.end(), i > 0 ? format.gap : 0, widen(poison<cdouble>));
    columns.resize(values.size(), 1 << 30);
    begins.push_back(pointer());
    for (const auto& [j, value] : a.rows[i]) {
      values.push_back(value);
      columns.push_back(j + format.base);
    }
    ends.push_back(pointer());
  }
  // Without gaps each end equals the next begin, so begins alone can serve as row pointers.
  begins.push_back(pointer());
}

}  // namespace qel::test
