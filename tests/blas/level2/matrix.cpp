/*
 * Builds operands in full, packed and band storage and computes reference results from them.
 * offset maps an element to its place in storage, and operator() supplies what storage leaves out:
 * the unit diagonal, the mirrored triangle and zeros. product reads through operator() and so
 * needs no case for a scheme or structure, while fill, roughen and add_outer walk the stored
 * elements only.
 */
#include "tests/blas/level2/matrix.h"

namespace qel::test {
namespace {

constexpr long double nan = poison<long double>;

template <class Visit>
void for_each_stored(const test_matrix& a, Visit visit) {
  for (index j = 0; j < a.n; ++j)
    for (index i = std::max<index>(0, j - a.above); i < std::min(a.m, j + a.below + 1); ++i)
      visit(i, j, a.offset(i, j));
}

}  // namespace

test_matrix test_matrix::general(scheme form, index m, index n, index below, index above) {
  return {form, structure::general, m, n, below, above};
}

test_matrix test_matrix::triangle(scheme form, structure kind, char uplo, index n, index k) {
  // Full and packed triangles get k = n, so that offset refuses nothing inside the triangle.
  if (form != scheme::band) k = n;
  return {form, kind, n, n, uplo == 'U' ? 0 : k, uplo == 'U' ? k : 0, uplo};
}

index test_matrix::offset(index i, index j) const {
  if (i - j > below || j - i > above) return -1;
  if (form == scheme::full) return i + j * lda();
  // Row `above` of each column holds the diagonal. With below 1 and above 2, lda is 5 and element
  // (0, 1) lies at 2 - 1 + 5 = 6.
  if (form == scheme::band) return above + i - j + j * lda();
  // Packed columns follow each other without gaps. In a lower triangle with n = 4, element (2, 1)
  // lies at 2 + 1 * 6 / 2 = 5.
  return i + (uplo == 'U' ? j * (j + 1) : j * (2 * n - j - 1)) / 2;
}

test_matrix& test_matrix::fill(random_source& random, bool complex) {
  for_each_stored(*this, [&](index i, index j, index at) {
    wide value(random.between(-3, 3), complex ? random.between(-3, 3) : 0);
    if (i == j && kind == structure::hermitian) value.imag(complex ? nan : 0);
    if (i == j && kind == structure::triangular) value = i % 2 ? -2 : wide(1, complex);
    if (i == j && kind == structure::unit_triangular) value = {nan, nan};
    // Offsets grow along the walk, so each resize of a new matrix extends the storage and turns
    // the skipped places into NaN.
    storage.resize(at + 1, {nan, nan});
    storage[at] = value;
  });
  return *this;
}

test_matrix& test_matrix::roughen(random_source& random) {
  for_each_stored(*this, [&](index i, index j, index at) {
    storage[at] = random.uniform<float>() + (i == j ? 8.0f : 0.0f);
  });
  return *this;
}

wide test_matrix::operator()(index i, index j) const {
  if (i == j && kind == structure::unit_triangular) return 1;
  // The stored imaginary part may be NaN, so only the real part is taken.
  if (i == j && kind == structure::hermitian) return storage[offset(i, j)].real();
  if (offset(i, j) >= 0) return storage[offset(i, j)];
  return kind == structure::hermitian && offset(j, i) >= 0 ? std::conj(storage[offset(j, i)]) : 0;
}

wide_vector test_matrix::product(char trans, wide alpha, const wide_vector& x, wide beta,
                                 wide_vector y) const {
  y.resize(trans == 'N' ? m : n);
  // Zero is assigned, not multiplied in, because y may hold NaN.
  for (wide& v : y) v = beta == 0.0L ? 0 : beta * v;
  for (index j = 0; j < n; ++j)
    for (index i = std::max<index>(0, j - k()); i < std::min(m, j + k() + 1); ++i) {
      const wide entry = alpha * (trans == 'C' ? std::conj((*this)(i, j)) : (*this)(i, j));
      trans == 'N' ? y[i] += entry * x[j] : y[j] += entry * x[i];
    }
  return y;
}

void test_matrix::add_outer(wide alpha, const wide_vector& x, const wide_vector& y) {
  for_each_stored(*this, [&](index i, index j, index at) {
    storage[at] += alpha * x[i] * std::conj(y[j]);
    // This also replaces the NaN that fill put there by the zero a routine must leave.
    if (i == j && kind == structure::hermitian) storage[at].imag(0);
  });
}

std::ostream& operator<<(std::ostream& out, const test_matrix& a) {
  return out << "scheme " << int(a.form) << ", structure " << int(a.kind) << ", " << a.m << " x "
             << a.n << ", below " << a.below << ", above " << a.above;
}

std::vector<test_matrix> triangles(structure kind, bool complex) {
  random_source random;
  std::vector<test_matrix> all;
  const auto add = [&](scheme form, index n, index k) {
    for (const char uplo : {'U', 'L'})
      all.push_back(test_matrix::triangle(form, kind, uplo, n, k).fill(random, complex));
  };
  for (const index n : {1, 2, 7, 32, 33, 64, 75}) add(scheme::full, n, 0);
  for (const index n : {1, 3, 18, 57}) add(scheme::packed, n, 0);
  for (const auto& [n, k] :
       {std::pair{1, 2}, {9, 0}, {10, 1}, {27, 4}, {13, 20}, {70, 37}, {140, 131}})
    add(scheme::band, n, k);
  return all;
}

}  // namespace qel::test
