// Dense matrices of small integers, whose products are exact in any order, and their storage.
#pragma once

#include "qel/blas.h"
#include "support/options.h"
#include "tests/support/check.h"

/// The routine qel_blas_avx512_kor_<prefix>?<stem> for the element type T.
#define LEVEL3(T, prefix, stem)                                                            \
  by_type<T>(qel_blas_avx512_kor_##prefix##s##stem, qel_blas_avx512_kor_##prefix##d##stem, \
             qel_blas_avx512_kor_##prefix##c##stem, qel_blas_avx512_kor_##prefix##z##stem)
#define REAL_LEVEL3(T, prefix, stem) \
  by_type<T>(qel_blas_avx512_kor_##prefix##s##stem, qel_blas_avx512_kor_##prefix##d##stem, 0, 0)
#define COMPLEX_LEVEL3(T, prefix, stem) \
  by_type<T>(0, 0, qel_blas_avx512_kor_##prefix##c##stem, qel_blas_avx512_kor_##prefix##z##stem)

namespace qel::test {

/// All four types are modelled in complex doubles.
struct dense {
  index rows = 0, cols = 0;
  std::vector<cdouble> values = std::vector<cdouble>(rows * cols);

  cdouble& operator()(index i, index j) { return values[i + j * rows]; }
  cdouble operator()(index i, index j) const { return values[i + j * rows]; }
};

dense integer_matrix(index rows, index cols, bool complex, std::uint64_t seed);
/// op(x), for the letter N, T or C.
dense transformed(char letter, const dense& x);
dense operator*(const dense& a, const dense& b);
dense operator*(cdouble factor, dense x);
dense operator+(dense a, const dense& b);
/// x with `outside` in place of everything that is not in the triangle.
dense triangle_only(char uplo, dense x, cdouble outside);
/// x with `change` applied to its diagonal.
dense with_diagonal(dense x, const std::function<cdouble(cdouble)>& change);

/// Every word that has one letter of each set.
std::vector<std::string> combinations(std::initializer_list<std::string_view> sets);

/// With `refuse`, no allocation succeeds during `call`. Nothing may be left allocated. Returns the
/// names under which a lack of memory was reported.
std::vector<std::string> with_memory(bool refuse, const std::function<void()>& call);

template <class T>
cdouble model_of(T x) {
  return {real_part(x), imag_part(x)};
}

/// A matrix with two spare rows, which ends with its last element.
template <class T>
struct stored_matrix {
  index ld;
  guarded_array<T> array;

  explicit stored_matrix(const dense& x, T padding = sentinel<T>)
      : ld(x.rows + 2), array(x.values.empty() ? 0 : ld * x.cols - 2, padding) {
    for (index j = 0; j < x.cols; ++j)
      for (index i = 0; i < x.rows; ++i) (*this)(i, j) = make<T>(x(i, j).re, x(i, j).im);
  }

  T& operator()(index i, index j) { return array[i + j * ld]; }
  T* data() { return array.data(); }

  /// The padding is compared too.
  testing::AssertionResult holds(const dense& expected) const {
    const stored_matrix other(expected);
    if (std::ranges::equal(array, other.array, [](T x, T y) { return x == y; }))
      return testing::AssertionSuccess();
    return same_values(array, other.array);
  }
};

}  // namespace qel::test
