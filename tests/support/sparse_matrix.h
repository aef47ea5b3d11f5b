// A sparse matrix as the tests think of it, and its arrays as the library gets them.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "tests/support/data.h"

namespace qel::test {

using wide_vector = std::vector<wide>;

struct sparse_entry {
  index column;
  wide value;
};

/// Rows and columns count from 0; the entries of a row are in storage order.
struct sparse_matrix {
  index columns = 0;
  std::vector<std::vector<sparse_entry>> rows;

  index size() const { return index(rows.size()); }
};

/// Row lengths on both sides of every vector and block size.
inline const std::vector<index> edge_lengths{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                             15, 16, 17, 27, 31, 32, 33, 63, 64, 65};

enum class digits {
  few,  ///< Small integers: every order of arithmetic gives the exact result.
  all,  ///< As many as a float holds.
};

/// What the random data look like.
struct data_kind {
  bool complex;
  digits filled = digits::few;
};

wide_vector random_vector(random_source& random, index size, data_kind kind);

/// The rows take the `lengths` in turn, as far as they fit; columns are distinct and unsorted.
sparse_matrix random_matrix(random_source& random, index rows, index columns, data_kind kind,
                            const std::vector<index>& lengths = edge_lengths);

/// For the tests of infinities: a NaN stays, any other value takes 1 + |real part| as its real
/// part. On such entries and operands every order of arithmetic gives alpha's infinity, and a NaN,
/// in the same places; no stored zero meets an infinity.
inline wide positive(wide v) {
  return std::isnan(v.real()) ? v : wide(1 + std::abs(v.real()), v.imag());
}
inline wide_vector positive(wide_vector values) {
  for (wide& v : values) v = positive(v);
  return values;
}
/// The values as a real kernel can give them, where `complex` is false: an oracle's NaN may have
/// an imaginary part of NaN.
inline wide_vector as_given(bool complex, wide_vector values) {
  if (!complex)
    for (wide& v : values) v = v.real();
  return values;
}

/// The matrix with only the entries for which `keep(row, column)` holds.
sparse_matrix filtered(sparse_matrix a, const std::function<bool(index, index)>& keep);
sparse_matrix transposed(const sparse_matrix& a, bool conjugate = false);

/// By rows; repeated entries add up.
wide_vector dense(const sparse_matrix& a);

/// Where the entry that a kernel stores at t of a b x b block lies in the block held by rows: at t
/// when the kernel too stores it by rows, at (t % b) b + t / b when by columns.
inline index offset_by_rows(index t, index b, bool by_columns) {
  return by_columns ? t % b * b + t / b : t;
}

/// The m x n product of dense operands by rows, a being m x k and b k x n.
wide_vector multiply(const wide_vector& a, const wide_vector& b, index m, index k, index n);
/// A B, dense by rows.
wide_vector multiply(const sparse_matrix& a, const sparse_matrix& b);

/// alpha A x + beta y. A beta of zero does not read y.
wide_vector product(wide alpha, const sparse_matrix& a, const wide_vector& x, wide beta,
                    wide_vector y);

template <class T>
guarded_array<T> narrow_all(const wide_vector& values) {
  guarded_array<T> result(index(values.size()));
  for (index i = 0; i < result.size(); ++i) result[i] = narrow<T>(values[i]);
  return result;
}

struct csr_format {
  index base = 0;    ///< Of the columns.
  index origin = 0;  ///< The pointer of the first entry.
  index gap = 0;     ///< Unused entries between two rows: NaN, in a column far outside.
};

/// The CSR arrays in the widest types. `begins` has one more entry than there are rows.
struct wide_csr {
  wide_vector values;
  std::vector<index> columns, begins, ends;

  wide_csr(const sparse_matrix& a, csr_format format);
};

template <class T, class I>
struct csr_arrays {
  guarded_array<T> values;
  guarded_array<I> columns, begins, ends;

  csr_arrays(const sparse_matrix& a, csr_format format) : csr_arrays(wide_csr(a, format)) {}
  explicit csr_arrays(const wide_csr& a)
      : values(narrow_all<T>(a.values)), columns(a.columns), begins(a.begins), ends(a.ends) {}
};

}  // namespace qel::test
