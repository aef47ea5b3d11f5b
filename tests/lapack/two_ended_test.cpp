// The two-ended tridiagonal factorization and its solves, against residuals in long double.
#include "qel/lapack.h"
#include "tests/lapack/tridiagonal.h"

namespace qel::test {
namespace {

// Runs a combined factor-and-solve entry and the separate factor and solve entries on random
// tridiagonal systems, for each element type bound to its three functions here. The calls
// overwrite their arguments, so they get copies; the answer is multiplied by the untouched matrix
// and compared with the original columns. A second test feeds bad pivots, empty sizes and an
// unknown letter, and checks info and what must stay unwritten.
template <class T>
struct two_ended_entries;

// The type letter is pasted into each name, after an extra x in the solve's: d gives ddttrfb,
// xddttrsb and ddtsvb.
#define QEL_ENTRIES(p, T)                                                \
  template <>                                                            \
  struct two_ended_entries<T> {                                          \
    static constexpr auto factor = qel_lapack_ps_avx512_kor_##p##dttrfb; \
    static constexpr auto solve = qel_lapack_ps_avx512_kor_x##p##dttrsb; \
    static constexpr auto both = qel_lapack_ps_avx512_kor_##p##dtsvb;    \
  };
QEL_ENTRIES(s, float)
QEL_ENTRIES(d, double)
QEL_ENTRIES(c, cfloat)
QEL_ENTRIES(z, cdouble)
#undef QEL_ENTRIES

template <class T>
diagonals<T> random_dominant(index n, random_source& random) {
  // For n = 1 the off-diagonals have no entries; one spare element keeps their data() on real
  // storage.
  diagonals<T> a{std::vector<T>(max<index>(n - 1, 1)), std::vector<T>(n),
                 std::vector<T>(max<index>(n - 1, 1))};
  for (T& x : a.dl) x = random.uniform<T>();
  for (T& x : a.du) x = random.uniform<T>();
  // The entries take no pivot array, so no row exchange could be reported back; the added 4
  // weights the diagonal for elimination in place.
  for (T& x : a.d) x = random.uniform<T>() + make<T>(4);
  return a;
}

template <class T>
class TwoEnded : public testing::Test {};
TYPED_TEST_SUITE(TwoEnded, element_types);

TYPED_TEST(TwoEnded, SolvesEveryOperation) {
  using T = TypeParam;
  using E = two_ended_entries<T>;
  random_source random;
  for (index n : {1, 2, 3, 4, 5, 8, 9, 17, 40})
    for (index nrhs : {1, 3, 4, 5, 8, 9, 12}) {
      const diagonals<T> a = random_dominant<T>(n, random);
      // The spare row in each column keeps its sentinel unless a call writes past row n: with n =
      // 3 and ldb = 4 it sits at 3, 7, 11 and so on.
      const index ldb = n + 1;
      std::vector<T> b(ldb * nrhs, sentinel<T>);
      for (index j = 0; j < nrhs; ++j)
        for (index i = 0; i < n; ++i) b[i + j * ldb] = random.uniform<T>();
      const long double bound = 64 * n * epsilon<T>;
      // Factor and solve in one call.
      diagonals<T> f = a;
      std::vector<T> x = b;
      index info = -1;
      E::both(&n, &nrhs, f.dl.data(), f.d.data(), f.du.data(), x.data(), &ldb, &info);
      ASSERT_EQ(info, 0);
      EXPECT_TRUE(within(apply(0, a, x, n, nrhs, ldb), column_entries(b, n, nrhs, ldb), bound))
          << n << " " << nrhs;
      for (index j = 0; j < nrhs; ++j) EXPECT_TRUE(same_bits(x[n + j * ldb], sentinel<T>));
      // The factors alone, then each operation; "T" and "C" take the off-diagonals exchanged.
      diagonals<T> g = a;
      E::factor(&n, g.dl.data(), g.d.data(), g.du.data(), &info);
      ASSERT_EQ(info, 0);
      EXPECT_TRUE(same_bits(g.d, f.d));
      // One factorization serves all three solves. The small t checks that case is ignored, and
      // for real types C means the same as T, so op is 1 for both.
      for (const char* trans : {"N", "t", "C"}) {
        const int op = *trans == 'N' ? 0 : *trans == 't' || !is_complex<T> ? 1 : 2;
        std::vector<T> y = b;
        const bool exchanged = op != 0;
        info = 5;
        E::solve(trans, &n, &nrhs, exchanged ? g.du.data() : g.dl.data(), g.d.data(),
                 exchanged ? g.dl.data() : g.du.data(), y.data(), &ldb, &info);
        EXPECT_EQ(info, 0);
        EXPECT_TRUE(within(apply(op, a, y, n, nrhs, ldb), column_entries(b, n, nrhs, ldb), bound))
            << n << " " << nrhs << " " << trans;
        if (op == 0 && nrhs == 1 && !is_complex<T>) {
          EXPECT_TRUE(same_bits(y, x)) << n;  // One pass gives the bits of the two calls.
        }
      }
    }
}

TYPED_TEST(TwoEnded, PivotsAreTestedFromBothEnds) {
  using T = TypeParam;
  using E = two_ended_entries<T>;
  // Rows 2 and 5 (1-based) have zero pivots: row 5 is met first.
  index n = 5, info = 0;
  std::vector<T> dl(4), d{make<T>(1), T{}, make<T>(1), make<T>(1), T{}}, du(4);
  E::factor(&n, dl.data(), d.data(), du.data(), &info);
  EXPECT_EQ(info, 5);
  // A NaN compares unequal to zero, so a test for zero alone would let it through; it must be
  // reported by its row as a zero is.
  d = {make<T>(1), make<T>(std::numeric_limits<real_t<T>>::quiet_NaN()), make<T>(1), make<T>(1),
       make<T>(1)};
  E::factor(&n, dl.data(), d.data(), du.data(), &info);
  EXPECT_EQ(info, 2);
  // Sizes of 0 and below must return before an array is read, hence the null pointers; the preset
  // 7 shows that info is still written.
  for (index none : {0, -2}) {
    info = 7;
    E::factor(&none, nullptr, nullptr, nullptr, &info);
    EXPECT_EQ(info, 0);
    info = 7;
    const index nrhs = 1;
    E::both(&none, &nrhs, nullptr, nullptr, nullptr, nullptr, &nrhs, &info);
    EXPECT_EQ(info, 0);
  }
  // A singular pivot with several right-hand sides leaves them alone.
  std::vector<T> b(10, sentinel<T>);
  d = {make<T>(1), T{}, make<T>(1), make<T>(1), make<T>(1)};
  const index nrhs = 2;
  E::both(&n, &nrhs, dl.data(), d.data(), du.data(), b.data(), &n, &info);
  EXPECT_EQ(info, 2);
  EXPECT_TRUE(same_bits(b, std::vector<T>(10, sentinel<T>)));
  // An unknown letter leaves b alone too.
  info = 3;
  E::solve("X", &n, &nrhs, dl.data(), d.data(), du.data(), b.data(), &n, &info);
  EXPECT_EQ(info, 0);
  EXPECT_TRUE(same_bits(b, std::vector<T>(10, sentinel<T>)));
}

}  // namespace
}  // namespace qel::test
