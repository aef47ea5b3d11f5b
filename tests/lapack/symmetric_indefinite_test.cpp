// The Bunch-Kaufman factorization: a solve with its factors, in long double, gives back the
// right-hand side; zero pivots and the worked examples.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// Checks the symmetric indefinite factorizations of both triangles in two ways. Random matrices
// are factored, the factors go through a long double solve written out here, and the result is
// compared with the vector the right-hand side was built from. Small matrices with hand-computed
// pivots then pin ipiv and info. The factorization overwrites its input, so the random test keeps
// the original to build the right-hand side and to check that entries outside the chosen triangle
// stay as they were.
template <class T>
constexpr auto sytrf_l = by_type<T>(qel_lapack_ps_avx512_kor_ssytrf_l_small,
                                    qel_lapack_ps_avx512_kor_dsytrf_l_small, nullptr, nullptr);
template <class T>
constexpr auto sytrf_u = by_type<T>(qel_lapack_ps_avx512_kor_ssytrf_u_small,
                                    qel_lapack_ps_avx512_kor_dsytrf_u_small, nullptr, nullptr);

/// The published solve with these factors, in long double.
template <class T>
std::vector<long double> solve(bool upper, index n, const std::vector<T>& f, index lda,
                               const std::vector<index>& ipiv, std::vector<long double> b) {
  const auto a = [&](index i, index j) { return (long double)f[i + j * lda]; };
  const auto two_by_two = [&](index r1, index r2, long double off) {  // D block on rows r1, r2
    // Dividing the block and its right-hand side by the off-diagonal entry leaves ones off the
    // diagonal, so the determinant is d1 * d2 - 1. With a zero diagonal and off = 1 it is -1, and
    // the solve just exchanges b1 and b2.
    const long double d1 = a(r1, r1) / off, d2 = a(r2, r2) / off, denom = d1 * d2 - 1;
    const long double b1 = b[r1] / off, b2 = b[r2] / off;
    b[r1] = (d2 * b1 - b2) / denom, b[r2] = (d1 * b2 - b1) / denom;
  };
  if (!upper) {
    for (index k = 0; k < n;) {
      // Pivot indices are 1-based: a positive entry marks an order-1 pivot, and a negative one,
      // stored in both columns, an order-2 block.
      if (ipiv[k] > 0) {
        std::swap(b[k], b[ipiv[k] - 1]);
        for (index i = k + 1; i < n; ++i) b[i] -= a(i, k) * b[k];
        b[k] /= a(k, k);
        k += 1;
      } else {
        // In the lower form the second row of the pair was interchanged, not the first.
        std::swap(b[k + 1], b[-ipiv[k] - 1]);
        for (index i = k + 2; i < n; ++i) b[i] -= a(i, k) * b[k] + a(i, k + 1) * b[k + 1];
        two_by_two(k, k + 1, a(k + 1, k));
        k += 2;
      }
    }
    // The transposed pass runs the blocks in reverse and swaps after the update, undoing the order
    // of the first pass. Here k is the last row of a pair.
    for (index k = n - 1; k >= 0;) {
      const bool pair = ipiv[k] < 0;
      for (index i = k + 1; i < n; ++i) b[k] -= a(i, k) * b[i];
      // Starting at k + 1 skips a(k, k - 1), which belongs to D and not to the multipliers.
      if (pair)
        for (index i = k + 1; i < n; ++i) b[k - 1] -= a(i, k - 1) * b[i];
      std::swap(b[k], b[(pair ? -ipiv[k] : ipiv[k]) - 1]);
      k -= pair ? 2 : 1;
    }
  } else {
    for (index k = n - 1; k >= 0;) {
      if (ipiv[k] > 0) {
        std::swap(b[k], b[ipiv[k] - 1]);
        for (index i = 0; i < k; ++i) b[i] -= a(i, k) * b[k];
        b[k] /= a(k, k);
        k -= 1;
      } else {
        // The upper form eliminates from the last column, so the interchanged row of a pair is its
        // first.
        std::swap(b[k - 1], b[-ipiv[k] - 1]);
        for (index i = 0; i < k - 1; ++i) b[i] -= a(i, k) * b[k] + a(i, k - 1) * b[k - 1];
        two_by_two(k - 1, k, a(k - 1, k));
        k -= 2;
      }
    }
    for (index k = 0; k < n;) {
      const bool pair = ipiv[k] < 0;
      for (index i = 0; i < k; ++i) b[k] -= a(i, k) * b[i];
      if (pair)
        for (index i = 0; i < k; ++i) b[k + 1] -= a(i, k + 1) * b[i];
      std::swap(b[k], b[(pair ? -ipiv[k] : ipiv[k]) - 1]);
      k += pair ? 2 : 1;
    }
  }
  return b;
}

template <class T>
class SymmetricIndefinite : public testing::Test {};
TYPED_TEST_SUITE(SymmetricIndefinite, real_types);

TYPED_TEST(SymmetricIndefinite, FactorsSolveTheSystem) {
  using T = TypeParam;
  random_source random;
  for (index n : {1, 2, 3, 5, 8, 17, 33})
    for (bool upper : {false, true}) {
      const index lda = n + 1;
      std::vector<T> a(lda * n, sentinel<T>);
      // Diagonal entries are scaled by 0.01 so that off-diagonal ones tend to win the pivot choice
      // and order-2 blocks appear.
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < n; ++i)
          if (upper ? i <= j : i >= j)
            a[i + j * lda] = random.uniform<T>() * (i == j ? T(0.01) : 1);
      std::vector<T> f = a;
      std::vector<index> ipiv(n);
      index info = -1;
      (upper ? sytrf_u<T> : sytrf_l<T>)(upper ? "U" : "L", &n, f.data(), &lda, ipiv.data(), &info);
      ASSERT_EQ(info, 0) << n;
      if (n >= 5) {
        EXPECT_TRUE(std::ranges::any_of(ipiv, [](index p) { return p < 0; })) << n;
      }
      std::vector<long double> x(n);
      for (long double& v : x) v = random.uniform<double>();
      std::vector<long double> b(n, 0);
      // Reads the full symmetric matrix from the one stored triangle by mirroring the indices.
      const auto at = [&](index i, index j) {
        return (long double)((upper ? i <= j : i >= j) ? a[i + j * lda] : a[j + i * lda]);
      };
      for (index i = 0; i < n; ++i)
        for (index j = 0; j < n; ++j) b[i] += at(i, j) * x[j];
      const std::vector<long double> solved = solve(upper, n, f, lda, ipiv, b);
      std::vector<wide> expected(x.begin(), x.end());
      // The matrices are random: allow for their condition.
      EXPECT_TRUE(
          within(std::vector<wide>(solved.begin(), solved.end()), expected, 1e4 * n * epsilon<T>))
          << n << " " << upper;
      // The padding row and the opposite triangle hold sentinels and must come back bit for bit.
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < lda; ++i)
          if (i >= n || (upper ? i > j : i < j)) {
            EXPECT_TRUE(same_bits(f[i + j * lda], a[i + j * lda]));
          }
    }
}

TYPED_TEST(SymmetricIndefinite, ZeroPivotsAndWorkedExamples) {
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  {  // Diagonal (0, 5, 0): the first zero column met from either end.
    index n = 3, ipiv[3], info;
    T a[9] = {0, 0, 0, 0, 5, 0, 0, 0, 0};
    sytrf_l<T>("L", &n, a, &n, ipiv, &info);
    // Column 3 is zero as well, but info keeps the first one met, and ipiv is still filled to the
    // end.
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipiv[0], 1);
    EXPECT_EQ(ipiv[1], 2);
    EXPECT_EQ(ipiv[2], 3);
    T b[9] = {0, 0, 0, 0, 5, 0, 0, 0, 0};
    sytrf_u<T>("U", &n, b, &n, ipiv, &info);
    EXPECT_EQ(info, 3);
  }
  {  // A 2 x 2 block without interchange.
    index n = 2, ipiv[2], info;
    T a[] = {0, 1, sentinel<T>, 0};
    sytrf_l<T>("L", &n, a, &n, ipiv, &info);
    EXPECT_EQ(info, 0);
    // Both entries name row 2, the second row of the block, which is already in place; the upper
    // form names row 1.
    EXPECT_EQ(ipiv[0], -2);
    EXPECT_EQ(ipiv[1], -2);
    T b[] = {0, sentinel<T>, 1, 0};
    sytrf_u<T>("U", &n, b, &n, ipiv, &info);
    EXPECT_EQ(ipiv[0], -1);
    EXPECT_EQ(ipiv[1], -1);
    EXPECT_TRUE(same_bits(b[1], sentinel<T>));
  }
  {  // An order-1 pivot after an interchange.
    index n = 2, ipiv[2], info;
    T a[] = {1, 4, sentinel<T>, 9};
    sytrf_l<T>("L", &n, a, &n, ipiv, &info);
    EXPECT_EQ(ipiv[0], 2);
    EXPECT_EQ(ipiv[1], 2);
    EXPECT_TRUE(same_bits(a[0], T(9)));
    // The multiplier is 4 times the rounded reciprocal of 9, which may differ in the last bit from
    // 4 / 9.
    EXPECT_TRUE(same_bits(a[1], T(4) * (T(1) / T(9))));
    EXPECT_TRUE(within(a[3], wide(1 - 16 / 9.0L), 4 * epsilon<T>));
  }
  {  // A NaN diagonal over zeros counts as a zero pivot; n <= 0 does nothing.
    index n = 2, ipiv[2], info;
    T a[] = {nan, 0, sentinel<T>, 1};
    sytrf_l<T>("L", &n, a, &n, ipiv, &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipiv[0], 1);
    for (index none : {0, -4}) {
      // Starting from 7 shows that info is written even though the matrix and pivot pointers are
      // null.
      info = 7;
      sytrf_u<T>("U", &none, nullptr, &n, nullptr, &info);
      EXPECT_EQ(info, 0);
    }
  }
}

}  // namespace
}  // namespace qel::test
