// The matrix norms against plain loops in long double, and their special values.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// Each norm is computed twice, by the library and by plain long double loops in oracle, and the
// two must agree within a bound that grows with the size. The kernels are reached through variable
// templates that pick the entry point for the element type. Storage a norm has no business reading
// is filled with poison, and one extra element of work serves as a guard against writes past its
// end. Later tests pin what random entries cannot show: NaN and infinity, empty shapes, letter
// aliases and the diagonal of a Hermitian matrix.
template <class T>
using result_t = real_t<T>;

template <class T>
constexpr auto lange = by_type<T>(qel_lapack_ps_avx512_kor_xslange,
                                  qel_lapack_ps_avx512_kor_xdlange,
                                  qel_lapack_ps_avx512_kor_xclange,
                                  qel_lapack_ps_avx512_kor_xzlange);
template <class T>
constexpr auto lansy = by_type<T>(qel_lapack_ps_avx512_kor_xslansy,
                                  qel_lapack_ps_avx512_kor_xdlansy,
                                  qel_lapack_ps_avx512_kor_xclansy,
                                  qel_lapack_ps_avx512_kor_xzlansy);
// The real slots are null, so lanhe may be called only where is_complex<T> holds; each caller
// checks that first.
template <class T>
constexpr auto lanhe = by_type<T>(nullptr, nullptr, qel_lapack_ps_avx512_kor_xclanhe,
                                  qel_lapack_ps_avx512_kor_xzlanhe);

/// The four norms of a full matrix, in long double: M, one, infinity, Frobenius.
std::array<long double, 4> oracle(index m, index n, const std::function<wide(index, index)>& at) {
  long double largest = 0, frobenius = 0, one = 0, infinity = 0;
  // Row sums build up across all columns, so the infinity norm is known only after the last one,
  // while the one norm is settled column by column.
  std::vector<long double> rows(m);
  for (index j = 0; j < n; ++j) {
    long double column = 0;
    for (index i = 0; i < m; ++i) {
      const long double size = std::abs(at(i, j));
      largest = std::max(largest, size), column += size, rows[i] += size;
      frobenius += size * size;
    }
    one = std::max(one, column);
  }
  for (long double r : rows) infinity = std::max(infinity, r);
  // The order must match letters. For rows (1, -2) and (3, 4) this gives 4, 6, 7 and sqrt(30).
  return {largest, one, infinity, std::sqrt(frobenius)};
}

template <class T>
class Norms : public testing::Test {};
TYPED_TEST_SUITE(Norms, element_types);

// Entry k names the norm that oracle returns at position k; the tests index both with the same k.
constexpr const char* letters[] = {"M", "O", "I", "F"};

TYPED_TEST(Norms, GeneralNormsMatchPlainLoops) {
  using T = TypeParam;
  using R = result_t<T>;
  random_source random;
  for (auto [m, n] :
       {std::pair<index, index>{1, 1}, {7, 3}, {70, 2}, {129, 3}, {300, 5}, {3, 40}}) {
    // Three padding rows under each column stay poison, so a kernel that runs through lda instead
    // of m meets them.
    const index lda = m + 3;
    std::vector<T> a(lda * n, poison<T>);
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < m; ++i) a[i + j * lda] = random.uniform<T>();
    const auto expected = oracle(m, n, [&](index i, index j) { return widen(a[i + j * lda]); });
    for (int k = 0; k < 4; ++k) {
      // Sums of magnitudes are never negative, so -7 cannot be mistaken for a row sum. Element m
      // is the guard.
      std::vector<R> work(m + 1, R(-7));
      const R value = lange<T>(letters[k], &m, &n, a.data(), &lda, work.data());
      // The bound is relative to the norm itself: a 7 x 3 matrix is allowed 40 epsilon times the
      // expected value.
      EXPECT_TRUE(within(value, wide(expected[k]), 4 * (m + n) * epsilon<T> * expected[k]))
          << m << " x " << n << " " << letters[k];
      EXPECT_EQ(work[m], R(-7));
      if (k != 2) {  // Only the infinity norm uses work.
        EXPECT_EQ(work[0], R(-7));
      }
    }
  }
}

TYPED_TEST(Norms, SymmetricNormsMatchPlainLoops) {
  using T = TypeParam;
  using R = result_t<T>;
  random_source random;
  for (index n : {1, 2, 9, 17, 33, 40})
    for (const char* uplo : {"U", "l", "x"})
      for (bool hermitian : {false, true}) {
        if (hermitian && !is_complex<T>) continue;
        // Here anything but 'U' means the lower triangle, so both "l" and "x" store and read the
        // lower one.
        const bool upper = *uplo == 'U';
        const index lda = n + 2;
        std::vector<T> a(lda * n, poison<T>);
        for (index j = 0; j < n; ++j)
          for (index i = 0; i < n; ++i)
            if (upper ? i <= j : i >= j) a[i + j * lda] = random.uniform<T>();
        const auto at = [&](index i, index j) {
          // An index pair outside the stored triangle is mirrored into it: with upper storage, (2,
          // 0) reads a(0, 2). No conjugate is needed for the Hermitian case, as oracle uses
          // magnitudes only.
          if (upper ? i > j : i < j) std::swap(i, j);
          const wide x = widen(a[i + j * lda]);
          // A Hermitian diagonal counts as real, so whatever imaginary part the random fill left
          // there must be ignored by the norm too.
          return i == j && hermitian ? wide(x.real()) : x;
        };
        const auto expected = oracle(n, n, at);
        for (int k = 0; k < 4; ++k) {
          std::vector<R> work(n + 1, R(-7));
          const auto norm = hermitian ? lanhe<T> : lansy<T>;
          const R value = norm(letters[k], uplo, &n, a.data(), &lda, work.data());
          EXPECT_TRUE(within(value, wide(expected[k]), 8 * n * epsilon<T> * expected[k]))
              << n << " " << uplo << " " << letters[k] << " " << hermitian;
          EXPECT_EQ(work[n], R(-7));
        }
      }
}

TYPED_TEST(Norms, NaNAndInfinityCarryThrough) {
  using T = TypeParam;
  using R = result_t<T>;
  const R nan = std::numeric_limits<R>::quiet_NaN(), inf = std::numeric_limits<R>::infinity();
  const index m = 20, n = 3;
  std::vector<T> a(m * n, make<T>(1));
  a[5 + m] = make<T>(nan);  // Column 1; larger values follow it.
  // A running maximum that compared carelessly would let this 100 replace the NaN before it.
  a[2 * m] = make<T>(100);
  std::vector<R> work(m);
  for (const char* letter : {"M", "o", "1", "i", "F", "e"})
    EXPECT_TRUE(std::isnan(lange<T>(letter, &m, &n, a.data(), &m, work.data()))) << letter;
  // Two infinite columns: +inf, not inf / inf.
  std::fill(a.begin(), a.end(), make<T>(1));
  a[0] = a[m] = make<T>(inf);
  EXPECT_EQ(lange<T>("F", &m, &n, a.data(), &m, work.data()), inf);
  if constexpr (is_complex<T>) {
    const index two = 2;
    // Column-major, so the infinities of opposite sign sit on the diagonal. The Hermitian norm has
    // to take their magnitude and drop the 5.
    T h[] = {make<T>(-inf, 5), T{}, T{}, make<T>(inf, 5)};
    EXPECT_EQ(lanhe<T>("F", "L", &two, h, &two, work.data()), inf);
    // The NaN now comes after an infinity, and it must win over it.
    h[3] = make<T>(nan, 0);
    EXPECT_TRUE(std::isnan(lanhe<T>("F", "L", &two, h, &two, work.data())));
  }
}

TYPED_TEST(Norms, LettersShapesAndDiagonals) {
  using T = TypeParam;
  using R = result_t<T>;
  R work[4] = {};
  const index zero = 0, three = 3;
  for (const char* letter : {"M", "F", "N"}) {
    // With no elements the answer is 0, and the null matrix and work pointers must not be
    // followed.
    EXPECT_EQ(lange<T>(letter, &zero, &three, nullptr, &three, nullptr), 0);
    EXPECT_EQ(lansy<T>(letter, "U", &zero, nullptr, &three, nullptr), 0);
  }
  T a[9] = {};
  a[3] = make<T>(1);  // a(0, 1) in the upper triangle.
  // "N" names none of the norms, so the result is 0 although a holds a 1.
  EXPECT_EQ(lange<T>("N", &three, &three, a, &three, work), 0);
  // The single stored 1 stands for two entries of the full matrix, hence sqrt(1 + 1).
  EXPECT_TRUE(
      within(lansy<T>("F", "U", &three, a, &three, work), wide(std::sqrt(2.0L)), 2 * epsilon<T>));
  EXPECT_EQ(lansy<T>("M", "U", &three, a, &three, work), 1);
  std::fill(a, a + 9, T{});
  // An all-zero matrix must give exactly 0, where a scaled sum of squares could run into 0 / 0.
  EXPECT_EQ(lange<T>("F", &three, &three, a, &three, work), 0);
  if constexpr (is_complex<T>) {  // (3, 4) is 3 on a Hermitian diagonal, 5 on a symmetric one.
    const index one = 1;
    const T d = make<T>(3, 4);
    for (const char* letter : {"M", "O", "F"}) {
      EXPECT_EQ(lanhe<T>(letter, "U", &one, &d, &one, work), 3) << letter;
      EXPECT_TRUE(within(lansy<T>(letter, "U", &one, &d, &one, work), wide(5), 2 * epsilon<T>));
    }
  }
  // The upper one norm writes work before it reads it.
  std::fill(work, work + 4, std::numeric_limits<R>::quiet_NaN());
  // The upper triangle of rows (1, 2) and (2, -3); the poison sits at a(1, 0). The row sums are 3
  // and 5.
  const T b[] = {make<T>(1), poison<T>, make<T>(2), make<T>(-3)};
  const index two = 2;
  EXPECT_EQ(lansy<T>("I", "U", &two, b, &two, work), 5);
}

}  // namespace
}  // namespace qel::test
