// The tridiagonal solves against residuals in long double, with refused memory, zero pivots and
// padded right-hand sides.
#include "tests/lapack/tridiagonal.h"
#include "qel/lapack.h"

namespace qel::test {
namespace {

// Tests two tridiagonal solvers: one that factors and solves in a single call, and one that takes
// finished factors. Random diagonals and padded right-hand sides are built by shared helpers, and
// the solutions are judged by multiplying them back in long double, since the exact solution is
// not known. The factored solver gets its input from a reference factorization written here, which
// must keep the layout of multipliers, fill-in and 1-based pivots that the solver reads.
// Allocation counters also check when the factored solver asks for workspace and that it gives it
// back.
template <class T>
diagonals<T> random_tridiagonal(index n, random_source& random) {
  diagonals<T> a{std::vector<T>(max<index>(n - 1, 0)), std::vector<T>(n),
                 std::vector<T>(max<index>(n - 1, 0))};
  for (auto* part : {&a.dl, &a.d, &a.du})
    for (T& x : *part) x = random.uniform<T>();
  return a;
}

/// max |A x - b| / max (|A| |x|), over all columns.
template <class T>
long double backward_error(const diagonals<T>& a, const std::vector<T>& x, const std::vector<T>& b,
                           index n, index nrhs, index ldb) {
  // Both maxima run over all rows and columns and are divided once at the end, so a small row is
  // measured against the largest row size, not its own.
  long double worst = 0, scale = 0;
  for (index j = 0; j < nrhs; ++j)
    for (index i = 0; i < n; ++i) {
      const auto xk = [&](index k) { return widen(x[k + j * ldb]); };
      wide sum = widen(a.d[i]) * xk(i);
      long double size = std::abs(widen(a.d[i]) * xk(i));
      if (i > 0)
        sum += widen(a.dl[i - 1]) * xk(i - 1), size += std::abs(widen(a.dl[i - 1]) * xk(i - 1));
      if (i + 1 < n)
        sum += widen(a.du[i]) * xk(i + 1), size += std::abs(widen(a.du[i]) * xk(i + 1));
      worst = std::max(worst, std::abs(sum - widen(b[i + j * ldb])));
      scale = std::max(scale, size);
    }
  return worst / scale;
}

template <class T>
bool padding_untouched(const std::vector<T>& b, index n, index ldb) {
  // With n = 3 and ldb = 5 the indices 3, 4, 8 and 9 are padding. ldb must not be zero here.
  for (index k = 0; k < index(b.size()); ++k)
    if (k % ldb >= n && !same_bits(b[k], sentinel<T>)) return false;
  return true;
}

template <class T>
std::vector<T> right_hand_sides(index n, index nrhs, index ldb, random_source& random) {
  // At least one column is allocated, filled with sentinels, even when nrhs is zero or negative.
  std::vector<T> b(ldb * max<index>(nrhs, 1), sentinel<T>);
  for (index j = 0; j < nrhs; ++j)
    for (index i = 0; i < n; ++i) b[i + j * ldb] = random.uniform<T>();
  return b;
}

template <class T>
long double bound(index n) {
  // The tolerance grows linearly with n; the added 4 keeps it from getting too tight for the
  // smallest orders, giving 1280 epsilon at n = 1.
  return 256 * (n + 4) * epsilon<T>;
}

template <class T>
class GeneralTridiagonal : public testing::Test {};
TYPED_TEST_SUITE(GeneralTridiagonal, real_types);

// The complex slots are null, so this may only be instantiated for the real types its suite lists.
template <class T>
constexpr auto gtsv = by_type<T>(qel_lapack_ps_avx512_kor_sgtsv_small,
                                 qel_lapack_ps_avx512_kor_dgtsv_small, nullptr, nullptr);

TYPED_TEST(GeneralTridiagonal, SolvesWithEveryNumberOfColumns) {
  using T = TypeParam;
  random_source random;
  for (index n : {1, 2, 3, 4, 9, 17, 40})
    for (index nrhs : {1, 2, 3, 8, 9, 16, 33}) {
      const diagonals<T> a = random_tridiagonal<T>(n, random);
      // The solver overwrites the diagonals with its factors, so it works on a copy and the
      // residual uses the original.
      diagonals<T> f = a;
      const index ldb = n + 2;
      const std::vector<T> b = right_hand_sides<T>(n, nrhs, ldb, random);
      std::vector<T> x = b;
      index info = -1;
      gtsv<T>(&n, &nrhs, f.dl.data(), f.d.data(), f.du.data(), x.data(), &ldb, &info);
      ASSERT_EQ(info, 0);
      // Random diagonals can be badly conditioned: measure the residual against |A| |x|.
      EXPECT_LE(backward_error(a, x, b, n, nrhs, ldb), bound<T>(n)) << n << " " << nrhs;
      EXPECT_TRUE(padding_untouched(x, n, ldb));
      // Each column has the bits of its solve alone.
      for (index j = 0; j < nrhs; j += 7) {
        // Every seventh column is solved again from fresh diagonals. Equal bits mean that a
        // column's result does not depend on how many others are solved with it.
        diagonals<T> g = a;
        std::vector<T> column(b.begin() + j * ldb, b.begin() + j * ldb + n);
        const index single = 1;
        gtsv<T>(&n, &single, g.dl.data(), g.d.data(), g.du.data(), column.data(), &n, &info);
        EXPECT_TRUE(
            same_bits(column, std::vector<T>(x.begin() + j * ldb, x.begin() + j * ldb + n)));
        // The pivots, too, must not depend on the number of columns.
        EXPECT_TRUE(same_bits(g.d, f.d));
      }
    }
}

TYPED_TEST(GeneralTridiagonal, StopsAtTheFirstZeroPivot) {
  using T = TypeParam;
  random_source random;
  for (index n : {1, 2, 5}) {
    diagonals<T> a = random_tridiagonal<T>(n, random);
    for (T& x : a.d) x = x + T(4);
    const index stop = n == 1 ? 1 : 2;
    // For n = 1 this negative zero is the pivot itself and must count as zero. For larger n it
    // sits in the second row, which is not reached, because the first pivot is zero too and info
    // stays 1.
    a.d[stop - 1] = T(-0.0);
    if (n > 1) a.d[0] = 0, a.dl[0] = 0;  // Both zero: no interchange, and a zero pivot.
    const diagonals<T> before = a;
    index nrhs = 2, ldb = n, info = -1;
    std::vector<T> b = right_hand_sides<T>(n, nrhs, ldb, random), untouched = b;
    gtsv<T>(&n, &nrhs, a.dl.data(), a.d.data(), a.du.data(), b.data(), &ldb, &info);
    EXPECT_EQ(info, 1) << n;
    // A stop at the first step leaves the diagonal and the right-hand sides exactly as they came
    // in.
    EXPECT_TRUE(same_bits(a.d, before.d));
    EXPECT_TRUE(same_bits(b, untouched));
  }
  // A zero last pivot after the elimination: the right-hand sides are eliminated, not solved.
  index n = 2, nrhs = 1, ldb = 2, info = -1;
  // The multiplier is 1, so the second pivot becomes 1 - 1 * 1 = 0 and the second right-hand side
  // 2 - 1 * 1 = 1.
  std::vector<T> dl{1}, d{1, 1}, du{1}, b{1, 2};
  gtsv<T>(&n, &nrhs, dl.data(), d.data(), du.data(), b.data(), &ldb, &info);
  EXPECT_EQ(info, 2);
  EXPECT_TRUE(same_bits(b, std::vector<T>{1, 1}));
  // Without right-hand sides the factors are still formed, and b is not touched.
  for (index none : {0, -1}) {
    // Since 2 exceeds 1 the rows are interchanged: the pivot becomes 2, the multiplier 0.5, and
    // the last pivot 1 - 0.5 * 1 = 0.5.
    std::vector<T> dl2{2}, d2{1, 1}, du2{1};
    T nothing = sentinel<T>;
    gtsv<T>(&n, &none, dl2.data(), d2.data(), du2.data(), &nothing, &ldb, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(d2, std::vector<T>{2, 1 - T(0.5)}));
    EXPECT_TRUE(same_bits(nothing, sentinel<T>));
  }
}

/// The published tridiagonal factorization, as the solves expect its factors.
template <class T>
struct tridiagonal_factors {
  // dl holds the multipliers, d the pivots, and du and du2 the two superdiagonals of U; du2 is
  // nonzero only where rows were interchanged.
  std::vector<T> dl, d, du, du2;
  // 1-based: entry i is i + 1 when row i stayed in place and i + 2 when it was swapped with the
  // next.
  std::vector<index> ipiv;
};

template <class T>
tridiagonal_factors<T> factor(const diagonals<T>& a, index n) {
  tridiagonal_factors<T> f{a.dl, a.d, a.du, std::vector<T>(max<index>(n - 2, 0)),
                           std::vector<index>(n)};
  const auto measure = [](T x) { return std::abs(widen(x)); };
  for (index i = 0; i < n; ++i) f.ipiv[i] = i + 1;
  for (index i = 0; i + 1 < n; ++i) {
    // Equal magnitudes keep the rows in place. The larger of the two entries becomes the divisor,
    // so they must not both be zero.
    if (measure(f.d[i]) >= measure(f.dl[i])) {
      const T l = narrow<T>(widen(f.dl[i]) / widen(f.d[i]));
      f.dl[i] = l;
      f.d[i + 1] = narrow<T>(widen(f.d[i + 1]) - widen(l) * widen(f.du[i]));
    } else {
      const T l = narrow<T>(widen(f.d[i]) / widen(f.dl[i]));
      f.d[i] = f.dl[i], f.dl[i] = l;
      // The old superdiagonal entry must be saved, because the next line replaces it with the
      // diagonal entry of the row moving up.
      const T t = f.du[i];
      f.du[i] = f.d[i + 1];
      f.d[i + 1] = narrow<T>(widen(t) - widen(l) * widen(f.d[i + 1]));
      // The row moving up brings an entry two places right of the diagonal, which goes to du2. The
      // row moving down had a zero there, so only the product with the multiplier remains. The
      // last step has no such column.
      if (i + 2 < n) {
        f.du2[i] = f.du[i + 1];
        f.du[i + 1] = narrow<T>(-widen(l) * widen(f.du[i + 1]));
      }
      f.ipiv[i] = i + 2;
    }
  }
  return f;
}

template <class T>
class FactoredTridiagonal : public testing::Test {};
TYPED_TEST_SUITE(FactoredTridiagonal, element_types);

template <class T>
constexpr auto gtts2 = by_type<T>(qel_lapack_ps_avx512_kor_sgtts2, qel_lapack_ps_avx512_kor_dgtts2,
                                  qel_lapack_ps_avx512_kor_cgtts2, qel_lapack_ps_avx512_kor_zgtts2);

TYPED_TEST(FactoredTridiagonal, SolvesWithAndWithoutReciprocals) {
  using T = TypeParam;
  random_source random;
  for (index n : {1, 2, 3, 8, 17, 40})
    for (index nrhs : {1, 3, 4, 5, 9, 12})
      for (index itrans : {0, 1, 2, -1})
        for (bool interchanges : {false, true}) {
          diagonals<T> a = random_tridiagonal<T>(n, random);
          if (interchanges && n > 1) {
            // Near a swap of row pairs: every other step of the factorization interchanges rows.
            for (auto* part : {&a.dl, &a.d, &a.du})
              for (T& x : *part) x = real_t<T>(0.25) * x;
            for (index i = 0; i + 1 < n; i += 2)
              a.dl[i] = a.dl[i] + make<T>(3), a.du[i] = a.du[i] + make<T>(3);
          } else {
            // Shifting the diagonal favours it as pivot, so this branch mainly covers steps
            // without interchange.
            for (T& x : a.d) x = x + make<T>(3);
          }
          const tridiagonal_factors<T> f = factor(a, n);
          const index ldb = n + 1;
          const std::vector<T> b = right_hand_sides<T>(n, nrhs, ldb, random);
          // Any itrans other than 0 and 1, including -1, means the conjugate transpose for complex
          // types; for real types every nonzero value is the plain transpose.
          const int op = itrans == 0 ? 0 : is_complex<T> && itrans != 1 ? 2 : 1;
          const auto solve = [&](std::vector<T>& x) {
            gtts2<T>(&itrans, &n, &nrhs, f.dl.data(), f.d.data(), f.du.data(), f.du2.data(),
                     f.ipiv.data(), x.data(), &ldb);
          };
          std::vector<T> x = b;
          const index requests = core::allocation_requests();
          solve(x);
          // From four columns on the solve makes exactly one request for workspace; below that it
          // makes none.
          EXPECT_EQ(core::allocation_requests() - requests, nrhs >= 4 && n > 0 ? 1 : 0);
          EXPECT_EQ(core::live_blocks(), 0);
          EXPECT_TRUE(
              within(apply(op, a, x, n, nrhs, ldb), column_entries(b, n, nrhs, ldb), bound<T>(n)))
              << n << " " << nrhs << " " << itrans << " " << interchanges;
          EXPECT_TRUE(padding_untouched(x, n, ldb));
          if (nrhs >= 4) {  // Refused memory: the solve divides instead.
            std::vector<T> divided = b;
            // The same system is solved again from b with its single request refused, and must
            // meet the same bound.
            core::refuse_allocations(1);
            solve(divided);
            EXPECT_EQ(core::allow_allocations(), 1);
            EXPECT_TRUE(within(apply(op, a, divided, n, nrhs, ldb), column_entries(b, n, nrhs, ldb),
                               bound<T>(n)));
            EXPECT_TRUE(padding_untouched(divided, n, ldb));
          }
        }
}

TYPED_TEST(FactoredTridiagonal, EmptyProblemsTouchNothing) {
  using T = TypeParam;
  const index itrans = 0, ldb = 1;
  T b = sentinel<T>;
  // Five columns would be enough to request workspace, so the first pair shows that the empty
  // order is noticed before that. The null factors must not be read in any of the cases.
  for (auto [n, nrhs] : {std::pair<index, index>{0, 5}, {3, 0}, {3, -4}}) {
    const index requests = core::allocation_requests();
    gtts2<T>(&itrans, &n, &nrhs, nullptr, nullptr, nullptr, nullptr, nullptr, &b, &ldb);
    EXPECT_EQ(core::allocation_requests(), requests);
    EXPECT_TRUE(same_bits(b, sentinel<T>));
  }
}

TYPED_TEST(FactoredTridiagonal, ZeroLeadingDimensionSolvesColumnAfterColumn) {
  using T = TypeParam;
  // All columns share one storage: with d = 2 and n = 1 the value is halved once per column.
  const index itrans = 0, n = 1, ldb = 0;
  const T d = make<T>(2);
  // Three columns run without workspace and five with it: 64 becomes 8 after three halvings and 2
  // after five. Columns loaded together would each start from the same value and lose halvings.
  for (index nrhs : {3, 5}) {
    T b = make<T>(64);
    // With n = 1 there is nothing to eliminate, so only the diagonal is passed and the other
    // factors and pivots are null.
    gtts2<T>(&itrans, &n, &nrhs, nullptr, &d, nullptr, nullptr, nullptr, &b, &ldb);
    EXPECT_TRUE(same_values(b, make<T>(64 >> nrhs)));
  }
}

}  // namespace
}  // namespace qel::test
