// One dense oracle for all of level 2, behind the three storage schemes.
#pragma once

#include "tests/blas/operands.h"

namespace qel::test {

enum class scheme { full, packed, band };
enum class structure { general, hermitian, triangular, unit_triangular };

/// An m x n matrix with `below` and `above` diagonals beside the main one in storage. Whatever a
/// routine must not read is NaN.
struct test_matrix {
  scheme form;
  structure kind;
  index m, n, below, above;
  char uplo = 'U';
  wide_vector storage{};

  static test_matrix general(scheme form, index m, index n, index below, index above);
  /// k counts only for band storage.
  static test_matrix triangle(scheme form, structure kind, char uplo, index n, index k = 0);

  /// Small integers. A triangular diagonal has only elements by which division is exact.
  test_matrix& fill(random_source& random, bool complex);
  /// Makes the elements need all the digits of a float, and the triangles well conditioned.
  test_matrix& roughen(random_source& random);

  index lda() const { return form == scheme::band ? below + above + 2 : m + 1; }
  index k() const { return below + above; }
  /// Negative for an element that is not stored.
  index offset(index i, index j) const;
  wide operator()(index i, index j) const;

  /// alpha op(A) x + beta y.
  wide_vector product(char trans, wide alpha, const wide_vector& x, wide beta = 0,
                      wide_vector y = {}) const;
  /// A += alpha x y^H, in the stored elements.
  void add_outer(wide alpha, const wide_vector& x, const wide_vector& y);

  friend std::ostream& operator<<(std::ostream& out, const test_matrix& a);
};

/// Triangles of every scheme and of the sizes at which the roads change.
std::vector<test_matrix> triangles(structure kind, bool complex);

}  // namespace qel::test
