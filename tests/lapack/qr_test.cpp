// The small QR factorization: Q R rebuilds A and Q is unitary, in long double.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// The factorization returns R on and above the diagonal and the reflector vectors below it, with
// their factors in tau. From these the test builds Q explicitly, then checks that Q R gives the
// input back and that Q^H Q is the identity; both are needed, since a wrong Q could still fit one
// of them. A separate test covers workspace queries, empty shapes and the 1 x 1 case, in which
// pointers the call must not follow are null.
template <class T>
constexpr auto geqrf = by_type<T>(qel_lapack_ps_avx512_kor_sgeqrf_small,
                                  qel_lapack_ps_avx512_kor_dgeqrf_small,
                                  qel_lapack_ps_avx512_kor_cgeqrf_small,
                                  qel_lapack_ps_avx512_kor_zgeqrf_small);

template <class T>
class SmallQr : public testing::Test {};
TYPED_TEST_SUITE(SmallQr, element_types);

/// Q = H(0) H(1) ... H(k-1), H(i) = I - tau_i v v^H, as an m x m row-major list.
template <class T>
std::vector<wide> explicit_q(index m, index k, const std::vector<T>& f, index lda,
                             const std::vector<T>& tau) {
  std::vector<wide> q(m * m);
  for (index i = 0; i < m; ++i) q[i * m + i] = 1;
  // Each step multiplies from the left, so the loop runs down from k - 1 to leave H(0) as the
  // leftmost factor.
  for (index i = k - 1; i >= 0; --i) {  // Q := H(i) Q
    std::vector<wide> v(m);
    // The leading 1 is implied: that place in f holds the diagonal of R. Entries above it stay
    // zero, which is why the loops below start at i.
    v[i] = 1;
    for (index r = i + 1; r < m; ++r) v[r] = widen(f[r + i * lda]);
    for (index c = 0; c < m; ++c) {
      wide dot = 0;
      // The whole product v^H q for column c must be complete before that column is changed.
      for (index r = i; r < m; ++r) dot += std::conj(v[r]) * q[r * m + c];
      for (index r = i; r < m; ++r) q[r * m + c] -= widen(tau[i]) * v[r] * dot;
    }
  }
  return q;
}

TYPED_TEST(SmallQr, FactorsRebuildTheMatrix) {
  using T = TypeParam;
  random_source random;
  for (auto [m, n] : {std::pair<index, index>{1, 1},
                      {2, 2},
                      {3, 3},
                      {5, 5},
                      {6, 6},
                      {9, 9},
                      {17, 17},
                      {5, 6},
                      {8, 3},
                      {3, 8},
                      {40, 16}})
    for (const int form : {0, 1, 2}) {
      // Entries of order 1, tiny ones, or a first column that is already reduced.
      const bool tiny = form == 1, reduced = form == 2;
      const index lda = m + 2;
      std::vector<T> a(lda * n, sentinel<T>);
      // Squares of the tiny entries underflow to zero, about 1e-66 in single and 1e-600 in double,
      // so a column norm taken without scaling would be lost.
      const real_t<T> size = tiny ? real_t<T>(is_single<T> ? 1e-33f : 1e-300) : real_t<T>(1);
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < m; ++i) a[i + j * lda] = size * random.uniform<T>();
      if (reduced) {
        // A real head with zeros below needs no reflection, so tau[0] has to come back as exactly
        // zero.
        a[0] = make<T>(real_part(a[0]));
        for (index i = 1; i < m; ++i) a[i] = T{};
      }
      std::vector<T> f = a, tau(min(m, n), sentinel<T>), work(max<index>(n, 1), sentinel<T>);
      index info = 5;
      const index lwork = n;
      geqrf<T>(&m, &n, f.data(), &lda, tau.data(), work.data(), &lwork, &info);
      EXPECT_EQ(info, 0);
      // On return work[0] holds the workspace size, at least 1, in place of the sentinel.
      EXPECT_TRUE(same_bits(work[0], make<T>(max<index>(1, n))));
      if (reduced) {
        EXPECT_TRUE(same_bits(tau[0], T{}));
      }
      const index k = min(m, n);
      const std::vector<wide> q = explicit_q(m, k, f, lda, tau);
      std::vector<wide> qr, original, qhq, identity;
      for (index i = 0; i < m; ++i)
        for (index j = 0; j < n; ++j) {
          wide sum = 0;
          // The sum stops at the diagonal, as f holds reflector vectors below it, and at the last
          // row for wide shapes: in 3 x 8, column 7 uses l = 0 to 2.
          for (index l = 0; l <= min(j, m - 1); ++l) sum += q[i * m + l] * widen(f[l + j * lda]);
          // Dividing the scale out again lets one absolute bound serve the tiny matrices too.
          qr.push_back(sum / (long double)size);
          original.push_back(widen(a[i + j * lda]) / (long double)size);
        }
      for (index i = 0; i < m; ++i)
        for (index j = 0; j < m; ++j) {
          wide sum = 0;
          for (index l = 0; l < m; ++l) sum += std::conj(q[l * m + i]) * q[l * m + j];
          qhq.push_back(sum), identity.push_back(i == j ? 1 : 0);
        }
      EXPECT_TRUE(within(qr, original, 32 * (m + n) * epsilon<T>))
          << m << " x " << n << " " << form;
      EXPECT_TRUE(within(qhq, identity, 32 * m * epsilon<T>)) << m << " x " << n << " " << form;
      for (index j = 0; j < n; ++j)
        for (index i = m; i < lda; ++i) EXPECT_TRUE(same_bits(f[i + j * lda], sentinel<T>));
      // The condition on k limits this check to tall shapes such as 8 x 3.
      for (index i = 0; k < m && i < k; ++i)
        if constexpr (is_complex<T>) {
          EXPECT_TRUE(same_bits(f[i + i * lda].im, real_t<T>(0)));  // R has a real diagonal.
        }
    }
}

TYPED_TEST(SmallQr, QueriesAndEmptyShapes) {
  using T = TypeParam;
  T work[2] = {sentinel<T>, sentinel<T>};
  index info = 5;
  // A query with lwork = -1 reads neither a nor tau, and it accepts negative sizes: n = -3 reports
  // 1, n = 7 reports 7.
  for (auto [m, n] : {std::pair<index, index>{-2, -3}, {3, 7}}) {
    const index query = -1;
    geqrf<T>(&m, &n, nullptr, &m, nullptr, work, &query, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(work[0], make<T>(max<index>(1, n))));
  }
  const index lwork = 1;
  // An expected value of -1 marks the shape that must leave work[0] untouched. With only one size
  // zero, max(1, n) is still reported: 4 for n = 4 and 1 for n = 0.
  for (auto [m, n, expected] : {std::tuple<index, index, index>{0, 0, -1}, {0, 4, 4}, {3, 0, 1}}) {
    work[0] = sentinel<T>, info = 5;
    geqrf<T>(&m, &n, nullptr, &lwork, nullptr, work, &lwork, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(work[0], expected < 0 ? sentinel<T> : make<T>(expected)));
  }
  // A 1 x 1 real matrix is its own R.
  const index one = 1;
  T a = make<T>(-3), tau = sentinel<T>;
  geqrf<T>(&one, &one, &a, &one, &tau, work, &lwork, &info);
  if constexpr (!is_complex<T>) {
    // With nothing to eliminate, the reflector is the identity and -3 keeps its sign.
    EXPECT_TRUE(same_bits(tau, T{}));
    EXPECT_TRUE(same_bits(a, T(-3)));
  }
}

}  // namespace
}  // namespace qel::test
