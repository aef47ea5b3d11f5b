// The product of depth one: every element rounded as stated, for every path through the sweep.
#include <cmath>

#include "qel/blas.h"
#include "tests/support/check.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

template <class T>
class RankOneGemm : public testing::Test {};
TYPED_TEST_SUITE(RankOneGemm, element_types);

template <class T>
T conjugated(T z, bool conjugate) {
  // Real types have no `im`, so the branch has to go at compile time. For them the flag changes
  // nothing.
  if constexpr (is_complex<T>)
    return conjugate ? T{z.re, -z.im} : z;
  else
    return z;
}

/// x[i * inc] for i < n, with x inside an array of just the span it needs.
template <class T>
struct vector_case {
  // Must be declared before `x`, whose initializer points into it. A copy of the struct would
  // still point into the array of the original.
  guarded_array<T> stored;
  index inc;
  const T* x;

  // With a negative step x points at the last stored element and i runs down from there: n = 3 and
  // inc = -2 use elements 4, 2 and 0 of five. The entry is given this address of element 0, not
  // the lowest address as in standard BLAS.
  vector_case(index n, index inc, random_source& random)
      : stored(random.uniforms<T>(span_of(n, inc))),
        inc(inc),
        x(stored.data() + (inc < 0 ? stored.size() - 1 : 0)) {}
  T operator[](index i) const { return x[i * inc]; }
};

TYPED_TEST(RankOneGemm, EachElementIsRoundedAsStated) {
  using T = TypeParam;
  const auto entry = by_type<T>(qel_blas_avx512_kor_xsgemmger, qel_blas_avx512_kor_xdgemmger,
                                qel_blas_avx512_kor_xcgemmger, qel_blas_avx512_kor_xzgemmger);
  constexpr index lanes = simd::vec<T>::lanes;
  random_source random(7);
  // Lengths around one and two vectors and a longer one with a rest: 7, 15, 16, 17 and 43 for 8
  // lanes.
  for (const index m : {lanes - 1, 2 * lanes - 1, 2 * lanes, 2 * lanes + 1, 5 * lanes + 3})
    for (const auto& [incx, incy] : {std::pair<index, index>{1, 1}, {3, -1}, {-2, 2}, {0, 1}})
      for (const T beta : {T{}, one<T>, make<T>(-0.75, 0.5)})
        for (const char* letters : {"NN", "CT", "tc", "xN"}) {
          const index n = 3, ldc = m + 3;
          const T alpha = make<T>(1.5, -0.25);
          const vector_case<T> x(m, incx, random), y(n, incy, random);
          guarded_array<T> c = random.uniforms<T>(ldc * n), expected = c;
          // Set after `expected` was copied, so only the library's C holds it: with beta zero the
          // old value must not reach the result.
          if (beta == T{}) c[1] = poison<T>;
          // Written for the four pairs above only: 'C' and 'x' conjugate x, and 'c' conjugates y.
          // Other letters need this condition extended.
          const bool cx = letters[0] != 'N' && letters[0] != 't',
                     cy = letters[1] != 'N' && letters[1] != 'T';
          for (index j = 0; j < n; ++j) {
            // Alpha joins y first and x comes last; another grouping would round differently.
            const T t = led_product(alpha, conjugated(y[j], cy));
            for (index i = 0; i < m; ++i) {
              T& e = expected[i + j * ldc];
              const T xt = led_product(conjugated(x[i], cx), t);
              if (beta == T{}) {
                // Stored, not added to zero, which would turn a product of -0 into +0.
                e = xt;
              } else if constexpr (is_complex<T>) {
                const T scaled = beta == one<T> ? e : led_product(e, beta);
                e = {scaled.re + xt.re, scaled.im + xt.im};
              } else {
                // With beta one the product x t goes unrounded into the sum. Otherwise it is
                // rounded first, and beta e is the unrounded one.
                e = beta == one<T> ? std::fma(conjugated(x[i], cx), t, e) : std::fma(beta, e, xt);
              }
            }
          }
          entry(letters, letters + 1, &m, &n, &alpha, x.x, &incx, y.x, &incy, &beta, c.data(),
                &ldc);
          ASSERT_TRUE(same_bits(c, expected)) << letters << " m " << m << " incx " << incx
                                              << " incy " << incy << " beta " << widen(beta);
        }
}

TYPED_TEST(RankOneGemm, AlphaZeroScalesAndEmptySizesReadNothing) {
  using T = TypeParam;
  const auto entry = by_type<T>(qel_blas_avx512_kor_xsgemmger, qel_blas_avx512_kor_xdgemmger,
                                qel_blas_avx512_kor_xcgemmger, qel_blas_avx512_kor_xzgemmger);
  const index m = 5, n = 2, ldc = 6;
  // A negative zero must count as zero too. The poison in x and the null steps show that neither
  // vector is looked at.
  const T zero = make<T>(-0.0), x[m] = {poison<T>, 1, 2, 3, 4};
  for (const T beta : {T{}, one<T>, make<T>(2, 1)}) {
    // Column entries beyond row m keep their poison even when beta zero clears the rest.
    guarded_array<T> c(ldc * n, poison<T>);
    c[2] = make<T>(3, 1);
    guarded_array<T> expected = c;
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < m; ++i) {
        T& e = expected[i + j * ldc];
        if (beta == T{})
          e = T{};
        else if (!(beta == one<T>))
          e = led_product(e, beta);
      }
    entry("N", "N", &m, &n, &zero, x, nullptr, x, nullptr, &beta, c.data(), &ldc);
    EXPECT_TRUE(same_bits(c, expected)) << widen(beta);
  }
  guarded_array<T> c(ldc * n, sentinel<T>);
  for (const index empty : {index{0}, index{-1}}) {
    entry("N", "N", &empty, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.data(),
          &ldc);
    entry("N", "N", &m, &empty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.data(),
          &ldc);
  }
  EXPECT_TRUE(same_bits(c, guarded_array<T>(ldc * n, sentinel<T>)));
}

}  // namespace
}  // namespace qel::test
