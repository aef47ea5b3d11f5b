// The Cholesky drivers: factors that rebuild the matrix, the untouched triangle, and the state
// after a failure.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

template <class T>
using cholesky_entry = void (*)(const char*, const int64_t*, T*, const int64_t*, int64_t*);

// The tests tell these apart by presetting info: on success own must write 0, while lower and
// upper must leave info as it was. On failure all three must write the step.
template <class T>
struct cholesky_entries {
  cholesky_entry<T> own, lower, upper;
};

// Pastes the name after the four type letters, so that by_type can pick the routine for T.
#define QEL_ENTRY(name)                                                              \
  template <class T>                                                                 \
  constexpr auto name =                                                              \
      by_type<T>(qel_lapack_ps_avx512_kor_s##name, qel_lapack_ps_avx512_kor_d##name, \
                 qel_lapack_ps_avx512_kor_c##name, qel_lapack_ps_avx512_kor_z##name);
QEL_ENTRY(potrf_small)
QEL_ENTRY(potrf_l_small)
QEL_ENTRY(potrf_u_small)
#undef QEL_ENTRY

template <class T>
cholesky_entries<T> entries_of() {
  return {potrf_small<T>, potrf_l_small<T>, potrf_u_small<T>};
}

/// B B^H + n I, with a nonzero imaginary part on the diagonal that must not be read, and the
/// other triangle poisoned.
template <class T>
std::vector<T> positive_definite(index n, index lda, bool upper, random_source& random) {
  std::vector<wide> b(n * n);
  for (wide& x : b) x = widen(random.uniform<T>());
  std::vector<T> a(lda * n, sentinel<T>);
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < n; ++i) {
      // B B^H has no negative eigenvalue, so adding n on the diagonal lifts them all to at least
      // n, and the matrix is definite for any random B.
      wide sum = i == j ? wide(n) : wide(0);
      for (index k = 0; k < n; ++k) sum += b[i + k * n] * std::conj(b[j + k * n]);
      if (i == j) sum += wide(0, 0.5);
      a[i + j * lda] = (upper ? i <= j : i >= j) ? narrow<T>(sum) : poison<T>;
    }
  return a;
}

template <class T>
class Cholesky : public testing::Test {};
TYPED_TEST_SUITE(Cholesky, element_types);

TYPED_TEST(Cholesky, FactorsRebuildTheMatrix) {
  using T = TypeParam;
  random_source random;
  const auto entries = entries_of<T>();
  for (index n : {1, 2, 3, 4, 5, 6, 7, 9, 17, 33})
    for (int form = 0; form < 4; ++form) {
      const bool upper = form % 2 == 1, own = form < 2;
      const index lda = n + 2;
      const std::vector<T> a = positive_definite<T>(n, lda, upper, random);
      std::vector<T> f = a;
      // own must replace the 99; the others leave info alone, so theirs starts at the 0 checked
      // below.
      index info = own ? 99 : 0;
      const cholesky_entry<T> entry = own ? entries.own : upper ? entries.upper : entries.lower;
      // own must take a lower-case u as upper and a letter that is neither as lower.
      entry(upper ? "u" : "x", &n, f.data(), &lda, &info);
      ASSERT_EQ(info, 0) << n << " " << form;
      std::vector<wide> product, expected;
      for (index j = 0; j < n; ++j)
        for (index i = j; i < n; ++i) {
          // With i >= j the terms past k = j are zero, so the sum stops there and does not read
          // the poisoned triangle.
          wide sum = 0;  // (L L^H or U^H U)(i, j) below the diagonal.
          for (index k = 0; k <= j; ++k)
            sum += upper ? std::conj(widen(f[k + i * lda])) * widen(f[k + j * lda])
                         : widen(f[i + k * lda]) * std::conj(widen(f[j + k * lda]));
          product.push_back(sum);
          const wide original = upper ? std::conj(widen(a[j + i * lda])) : widen(a[i + j * lda]);
          // For complex types the diagonal came in with an imaginary part that must be ignored, so
          // the real part alone is expected back.
          expected.push_back(i == j ? wide(original.real()) : original);
        }
      EXPECT_TRUE(within(product, expected, 16 * n * epsilon<T> * n)) << n << " " << form;
      for (index j = 0; j < n; ++j) {
        if constexpr (is_complex<T>) {
          EXPECT_TRUE(same_bits(f[j + j * lda].im, real_t<T>(0)));
        }
        // Covers the two padding rows and the opposite triangle. Bits are compared because a NaN
        // is not equal to itself.
        for (index i = 0; i < lda; ++i)
          if (i >= n || (upper ? i > j : i < j)) {
            EXPECT_TRUE(same_bits(f[i + j * lda], a[i + j * lda]));
          }
      }
    }
}

TYPED_TEST(Cholesky, FailuresStopAtTheirStep) {
  using T = TypeParam;
  using R = real_t<T>;
  random_source random;
  const auto entries = entries_of<T>();
  for (index n : {5, 7, 20, 40})  // 20 and 40 in vectors, 40 in two groups.
    for (int form = 0; form < 4; ++form) {
      const bool upper = form % 2 == 1, own = form < 2;
      std::vector<T> a = positive_definite<T>(n, n, upper, random);
      // Steps 1 and 2 do not depend on this pivot and can only subtract squares from it, so it
      // reaches step 3 at about -1000 or lower.
      a[2 + 2 * n] = make<T>(-1000, 3);  // Step 3 fails.
      std::vector<T> f = a;
      index info = own ? 0 : -7;
      const cholesky_entry<T> entry = own ? entries.own : upper ? entries.upper : entries.lower;
      entry(upper ? "U" : "L", &n, f.data(), &n, &info);
      EXPECT_EQ(info, 3) << n << " " << form;
      // The reduced pivot stays in place without a root, and its imaginary part of 3 is cleared.
      EXPECT_LT(real_part(f[2 + 2 * n]), R(-900));
      EXPECT_TRUE(same_bits(imag_part(f[2 + 2 * n]), R(0)));
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < n; ++i) {
          const index step = upper ? i : j, other = upper ? j : i;  // step: the factor column.
          // Entries of the failed step and of later ones must still hold the input, so no update
          // may be stored ahead of its step. In lower form (4, 2) is compared, while (4, 1)
          // belongs to a finished step and is not.
          if (step >= 2 && !(step == 2 && other == 2)) {
            EXPECT_TRUE(same_bits(f[i + j * n], a[i + j * n])) << n << " " << form << " " << i << j;
          }
        }
    }
  // Order 1: zero, negative and NaN fail and stay; the entries of their own set info on success.
  for (R bad : {R(0), R(-4), std::numeric_limits<R>::quiet_NaN()}) {
    const index one = 1;
    T x = make<T>(bad, 1);
    index info = 0;
    entries.own("L", &one, &x, &one, &info);
    EXPECT_EQ(info, 1);
    // The real part keeps its bits, NaN included, and the imaginary 1 becomes 0.
    EXPECT_TRUE(same_bits(x, make<T>(bad)));
  }
  const index one = 1;
  T x = make<T>(4);
  index info = -7;
  entries.lower("L", &one, &x, &one, &info);
  EXPECT_EQ(info, -7);
  EXPECT_TRUE(same_bits(x, make<T>(2)));
  info = -7;
  entries.own("L", &one, &x, &one, &info);
  EXPECT_EQ(info, 0);
  for (index none : {0, -3}) {
    info = -7;
    // The null matrix shows that an order of zero or less returns before any element is read.
    entries.own("U", &none, nullptr, &one, &info);
    EXPECT_EQ(info, 0);
    info = -7;
    entries.upper("U", &none, nullptr, &one, &info);
    EXPECT_EQ(info, -7);
  }
}

TYPED_TEST(Cholesky, WorkedExamplesAreExact) {
  using T = TypeParam;
  const auto entries = entries_of<T>();
  const index two = 2;
  for (auto entry : {entries.own, entries.lower}) {
    // By columns: l(0, 0) = sqrt(4) = 2, l(1, 0) = 2 / 2 = 1 and l(1, 1) = sqrt(5 - 1) = 2, all
    // without rounding.
    T a[] = {make<T>(4), make<T>(2), poison<T>, make<T>(5)};
    index info = 0;
    entry("L", &two, a, &two, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(a[0], make<T>(2)));
    EXPECT_TRUE(same_bits(a[1], make<T>(1)));
    EXPECT_TRUE(same_bits(a[3], make<T>(2)));
  }
  // Identity factors stay the identity; a subnormal diagonal passes and gives a normal root.
  const real_t<T> tiny = std::numeric_limits<real_t<T>>::denorm_min() * 4;
  // In float tiny is 2^-147 and its root about 2^-73.5, which has to be rounded; hence a tolerance
  // for it and exact bits for the 1.
  T a[] = {make<T>(1), T{}, poison<T>, make<T>(tiny)};
  index info = 0;
  entries.own("L", &two, a, &two, &info);
  EXPECT_EQ(info, 0);
  EXPECT_TRUE(same_bits(a[0], make<T>(1)));
  EXPECT_TRUE(within(a[3], std::sqrt(widen(tiny)), 2 * epsilon<T>));
}

}  // namespace
}  // namespace qel::test
