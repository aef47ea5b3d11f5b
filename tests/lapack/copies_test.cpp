// The trapezoid copies against a plain loop, in full and packed storage.
#include "qel/lapack.h"
#include "tests/support/check.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

// Replaces the chosen trapezoid of B by alpha A + beta B, with B in full storage.
template <class T>
constexpr auto lacpy2 = by_type<T>(qel_lapack_ps_avx512_kor_slacpy2,
                                   qel_lapack_ps_avx512_kor_dlacpy2,
                                   qel_lapack_ps_avx512_kor_clacpy2,
                                   qel_lapack_ps_avx512_kor_zlacpy2);
// The same update with B packed: only the trapezoid's entries, column after column, and so no ldb.
template <class T>
constexpr auto lacpy3 = by_type<T>(qel_lapack_ps_avx512_kor_slacpy3,
                                   qel_lapack_ps_avx512_kor_dlacpy3,
                                   qel_lapack_ps_avx512_kor_clacpy3,
                                   qel_lapack_ps_avx512_kor_zlacpy3);

// The expected value for one entry. Since the tests compare bits, the order of roundings matters:
// alpha * a is rounded first and beta * b is then fused in.
template <class T>
T combined(T a, T alpha, T b, T beta) {
  if constexpr (is_complex<T>)
    return led_product(b, beta) + led_product(a, alpha);
  else
    return std::fma(beta, b, alpha * a);
}

template <class T>
class Copies : public testing::Test {};
TYPED_TEST_SUITE(Copies, element_types);

TYPED_TEST(Copies, TrapezoidsMatchAPlainLoop) {
  using T = TypeParam;
  random_source random;
  const T alpha = random.uniform<T>(), beta = random.uniform<T>();
  for (auto [m, n] : {std::pair<index, index>{17, 17}, {3, 9}, {40, 5}, {1, 1}, {33, 40}})
    for (char uplo : {'U', 'u', 'L', 'l', 'F'}) {
      // Clearing bit 0x20 folds lower case onto upper. For 'F' both flags stay false, so the loop
      // below expects nothing to change.
      const bool upper = (uplo & ~0x20) == 'U', lower = (uplo & ~0x20) == 'L';
      const index lda = m + 1, ldb = m + 2;
      std::vector<T> a(lda * n);
      for (T& x : a) x = random.uniform<T>();
      // Entries outside the trapezoid and the extra rows keep their sentinels in both arrays, so a
      // stray write shows up.
      std::vector<T> full(ldb * n, sentinel<T>), packed, expected_full = full, expected_packed;
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < m; ++i)
          if ((upper && i <= j) || (lower && i >= j)) {
            const T b = random.uniform<T>(), value = combined(a[i + j * lda], alpha, b, beta);
            full[i + j * ldb] = b, expected_full[i + j * ldb] = value;
            // For an upper 3 x 9 the columns contribute 1, 2, 3, 3, ... entries.
            packed.push_back(b), expected_packed.push_back(value);
          }
      // One sentinel past the packed end catches a write that runs over.
      packed.push_back(sentinel<T>), expected_packed.push_back(sentinel<T>);
      lacpy2<T>(&uplo, &m, &n, a.data(), &lda, &alpha, full.data(), &ldb, &beta);
      EXPECT_TRUE(same_bits(full, expected_full)) << m << " x " << n << " " << uplo;
      lacpy3<T>(&uplo, &m, &n, a.data(), &lda, &alpha, packed.data(), &beta);
      EXPECT_TRUE(same_bits(packed, expected_packed)) << m << " x " << n << " " << uplo;
    }
}

TYPED_TEST(Copies, ZeroBetaStillReadsB) {
  using T = TypeParam;
  const index m = 2, n = 2;
  const T alpha = make<T>(1), beta = T{};
  const T a[] = {make<T>(1), make<T>(2), make<T>(3), make<T>(4)};
  // Infinity times a zero beta is NaN, which would not appear if B were skipped.
  T b[] = {make<T>(std::numeric_limits<real_t<T>>::infinity()), sentinel<T>, make<T>(0),
           make<T>(5)};
  lacpy2<T>("U", &m, &n, a, &m, &alpha, b, &m, &beta);
  EXPECT_TRUE(std::isnan(real_part(b[0])));
  EXPECT_TRUE(same_bits(b[1], sentinel<T>));
  EXPECT_TRUE(same_values(b[2], make<T>(3)));
  EXPECT_TRUE(same_values(b[3], make<T>(4)));
}

}  // namespace
}  // namespace qel::test
