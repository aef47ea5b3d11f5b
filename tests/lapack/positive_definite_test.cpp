// The positive definite tridiagonal solve: the factors applied to the solution give B back.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// Random factors d and e go into the solve, and the product of the same factors, applied to the
// solution in long double, must return the right-hand sides. Every eligible shape is solved a
// second time with its memory request refused, so the path without the extra block is held to the
// same accuracy. The allocation counters are read around each call, which ties the test to the
// exact shapes for which the solve asks for memory.
template <class T>
class PositiveDefinite : public testing::Test {};
TYPED_TEST_SUITE(PositiveDefinite, element_types);

// The real entry points take no iuplo, so the argument is dropped for real types.
template <class T>
void ptts2(index iuplo, index n, index nrhs, const real_t<T>* d, const T* e, T* b, index ldb) {
  if constexpr (is_complex<T>)
    by_type<T>(nullptr, nullptr, qel_lapack_ps_avx512_kor_cptts2, qel_lapack_ps_avx512_kor_zptts2)(
        &iuplo, &n, &nrhs, d, e, b, &ldb);
  else
    by_type<T>(qel_lapack_ps_avx512_kor_sptts2, qel_lapack_ps_avx512_kor_dptts2, nullptr, nullptr)(
        &n, &nrhs, d, e, b, &ldb);
}

/// F^H D F x with F = I + e on the superdiagonal (upper), or F D F^H x with F = I + e below.
template <class T>
std::vector<wide> apply(bool upper, const std::vector<real_t<T>>& d, const std::vector<T>& e,
                        const T* x, index n) {
  // With d = (2, 3), e = (0.5) and x = (1, 2), y becomes (2, 2), then (4, 6), and z is (4, 8).
  std::vector<wide> y(n), z(n);
  const auto ew = [&](index i) { return widen(e[i]); };
  for (index i = 0; i < n; ++i)  // y = U x, or L^H x
    y[i] = widen(x[i]) + (i + 1 < n ? (upper ? ew(i) : std::conj(ew(i))) * widen(x[i + 1]) : 0);
  for (index i = 0; i < n; ++i) y[i] *= (long double)d[i];
  // A second vector is needed because z[i] reads the unchanged y[i - 1].
  for (index i = 0; i < n; ++i)  // z = U^H y, or L y
    z[i] = y[i] + (i > 0 ? (upper ? std::conj(ew(i - 1)) : ew(i - 1)) * y[i - 1] : 0);
  return z;
}

TYPED_TEST(PositiveDefinite, SolvesWithAndWithoutReciprocals) {
  using T = TypeParam;
  using R = real_t<T>;
  random_source random;
  for (index n : {1, 2, 3, 7, 17, 40})
    for (index nrhs : {1, 3, 4, 5, 9})
      for (index iuplo : {1, 0}) {
        // For real types iuplo changes nothing, so one of its values is enough.
        if (!is_complex<T> && iuplo == 1) continue;
        std::vector<R> d(n);
        // At least one element is kept, so n = 1 still has an e to point to.
        std::vector<T> e(max<index>(n - 1, 1));
        for (R& x : d) x = R(1.5) + random.uniform<R>();
        for (T& x : e) x = random.uniform<T>();
        const index ldb = n + 1;
        std::vector<T> b(ldb * nrhs, sentinel<T>);
        for (index j = 0; j < nrhs; ++j)
          for (index i = 0; i < n; ++i) b[i + j * ldb] = random.uniform<T>();
        for (bool refuse : {false, true}) {
          // Smaller shapes make no request, so there would be nothing to refuse.
          if (refuse && (nrhs < 4 || n < 2)) continue;
          std::vector<T> x = b;
          const index requests = core::allocation_requests();
          if (refuse) core::refuse_allocations(1);
          ptts2<T>(iuplo, n, nrhs, d.data(), e.data(), x.data(), ldb);
          if (refuse) {
            EXPECT_EQ(core::allow_allocations(), 1);
          }
          // A refused request counts as well, so the expected number is the same in both rounds: 1
          // for n = 7 with nrhs = 4, and 0 with nrhs = 3.
          EXPECT_EQ(core::allocation_requests() - requests, n >= 2 && nrhs >= 4 ? 1 : 0);
          EXPECT_EQ(core::live_blocks(), 0);
          for (index j = 0; j < nrhs; ++j) {
            std::vector<wide> wanted;
            for (index i = 0; i < n; ++i) wanted.push_back(widen(b[i + j * ldb]));
            EXPECT_TRUE(within(apply<T>(iuplo == 1, d, e, x.data() + j * ldb, n), wanted,
                               64 * n * epsilon<T>))
                << n << " " << nrhs << " " << iuplo << " " << refuse;
            // Row n of each column is padding and must keep its bits.
            EXPECT_TRUE(same_bits(x[n + j * ldb], sentinel<T>));
          }
        }
      }
}

}  // namespace
}  // namespace qel::test
