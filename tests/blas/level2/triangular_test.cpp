#include "tests/blas/level2/matrix.h"

namespace qel::test {
namespace {

template <class T>
class Triangular : public testing::Test {};
TYPED_TEST_SUITE(Triangular, element_types);

enum class task { multiply, solve };

template <class T>
void apply(task what, const test_matrix& a, const guarded_array<T>& entries, char trans,
           guarded_array<T>& x, index incx) {
  const char diag = a.kind == structure::triangular ? 'N' : 'U';
  const bool solve = what == task::solve;
  if (a.form == scheme::full)
    run(solve ? ONE_OF(strsv, xdtrsv, ctrsv, ztrsv) : TYPED(x, trmv), a.uplo, trans, diag, a.n,
        entries, a.lda(), x, incx);
  else if (a.form == scheme::packed)
    run(solve ? TYPED(, tpsv) : TYPED(, tpmv), a.uplo, trans, diag, a.n, entries, x, incx);
  else
    run(solve ? TYPED(, tbsv) : TYPED(, tbmv), a.uplo, trans, diag, a.n, a.k(), entries, a.lda(), x,
        incx);
}

TYPED_TEST(Triangular, SolveUndoesTheProduct) {
  using T = TypeParam;
  random_source random;
  for (const structure kind : {structure::triangular, structure::unit_triangular})
    for (const test_matrix& a : triangles(kind, is_complex<T>)) {
      const guard where = kind == structure::triangular ? guard::after : guard::before;
      const auto entries = stored<T>(a.storage, 1, where);
      for (const char trans : {'N', 'T', 'C'}) {
        const wide_vector u = integers(random, a.n, is_complex<T>),
                          product = a.product(trans, 1, u);
        for (const index incx : {1, where == guard::after ? -2 : 3}) {
          auto x = stored<T>(u, incx, where);
          apply(task::multiply, a, entries, trans, x, incx);
          ASSERT_TRUE(same_values(x, stored<T>(product, incx)))
              << a << ", " << trans << ", " << incx;
          apply(task::solve, a, entries, trans, x, incx);
          ASSERT_TRUE(same_values(x, stored<T>(u, incx))) << a << ", " << trans << ", " << incx;
        }
      }
    }
}

TYPED_TEST(Triangular, SlicesOfTheProduct) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'})
    for (const char trans : {'N', 'C'})
      for (const index incx : {1, -2}) {
        const auto a = test_matrix::triangle(scheme::full, structure::triangular, uplo, 90)
                           .fill(random, is_complex<T>);
        const wide_vector u = integers(random, a.n, is_complex<T>);
        auto entries = stored<T>(a.storage), x = stored<T>(u, incx), copy = stored<T>(u);
        for (const auto& [begin, end] : {std::pair<index, index>{7, 77}, {0, 7}, {77, 90}}) {
          const bool to_the_end = (uplo == 'U') == (trans == 'N');
          const index first = to_the_end ? begin : 0, length = to_the_end ? a.n - begin : end;
          run(TYPED(x, trmv_in_thread), uplo, trans, 'N', length,
              &entries[trans == 'N' ? a.offset(begin, first) : a.offset(first, begin)], a.lda(),
              &x[incx > 0 ? begin * incx : (end - a.n) * incx], incx, end - begin, &copy[first]);
        }
        EXPECT_TRUE(same_values(x, stored<T>(a.product(trans, 1, u), incx))) << a << ", " << trans;
      }
}

template <class T>
void check_both_roads_agree(task what, char uplo) {
  random_source random;
  for (const index k : {3, 26}) {
    const auto a = test_matrix::triangle(scheme::band, structure::triangular, uplo, 61, k)
                       .fill(random, false)
                       .roughen(random);
    const wide_vector u = fractions<T>(random, a.n);
    auto forward = stored<T>(u), backward = stored<T>(u, -1);
    apply(what, a, stored<T>(a.storage), 'N', forward, 1);
    apply(what, a, stored<T>(a.storage), 'N', backward, -1);
    std::ranges::reverse(backward);
    EXPECT_TRUE(same_bits(forward, backward)) << a;
  }
}

TEST(Triangular, RealBandsGiveTheSameBitsOnBothRoads) {
  for (const auto check : {check_both_roads_agree<float>, check_both_roads_agree<double>})
    check(task::solve, 'U'), check(task::solve, 'L'), check(task::multiply, 'U');
}

TEST(Triangular, StridedTransposedLowerBandsSumFromTheLastRow) {
  random_source random;
  const index n = 60, k = 37;
  const auto a = test_matrix::triangle(scheme::band, structure::triangular, 'L', n, k)
                     .fill(random, false)
                     .roughen(random);
  const auto entry = [&](index i, index j) { return narrow<float>(a(i, j)); };
  const wide_vector b = fractions<float>(random, n);
  auto singles = stored<float>(b);
  auto doubles = stored<double>(b);
  for (index j = n - 1; j >= 0; --j) {
    const index count = std::min(k, n - 1 - j);
    float s[16] = {};
    double d[16] = {};
    for (index visit = 0; visit < count; ++visit) {
      const index i = j + count - visit;
      s[visit % 16] = std::fma(entry(i, j), singles[i], s[visit % 16]);
      double& sum = visit < count / 16 * 16 ? d[visit % 16] : doubles[j];
      sum = std::fma(-entry(i, j), doubles[i], sum);
    }
    const auto w = [&](int l) { return s[l] + s[l + 8]; };
    const auto quad = [&](int l) { return (d[l] + d[l + 2]) + (d[l + 4] + d[l + 6]); };
    singles[j] -= ((w(0) + w(6)) + (w(2) + w(4))) + ((w(1) + w(7)) + (w(3) + w(5)));
    doubles[j] += (quad(0) + quad(8)) + (quad(1) + quad(9));
    singles[j] /= entry(j, j), doubles[j] /= entry(j, j);
  }
  const auto check = [&]<class T>(const guarded_array<T>& model) {
    auto x = stored<T>(b, 2);
    apply(task::solve, a, stored<T>(a.storage), 'T', x, 2);
    EXPECT_TRUE(same_bits(x, stored<T>(widen_all(model), 2)));
  };
  check(singles), check(doubles);
}

TYPED_TEST(Triangular, DivisionNeitherOverflowsNorUnderflows) {
  using T = TypeParam;
  for (const int power : {is_single<T> ? 100 : 700, is_single<T> ? -100 : -700}) {
    const long double size = std::ldexp(1.0L, power);
    T x = make<T>(size);
    run(TYPED(, tpsv), 'U', 'N', 'N', 1, make<T>(size, size), &x, 1);
    EXPECT_TRUE(same_values(x, is_complex<T> ? wide(0.5, -0.5) : 1));
  }
}

}  // namespace
}  // namespace qel::test
