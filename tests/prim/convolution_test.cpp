/*
 * Checks `prim::conv`, `prim::scale` and `prim::mul_perm` in both outcome and status. Direct
 * convolutions and Perm products must match a scalar model bit for bit, as the order of the fused
 * operations is part of what is tested. The larger convolutions are held to a tolerance against
 * long double sums, while allocations are refused to provoke `out_of_memory`.
 */
#include "prim/vectors.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

using prim::status;

template <class R>
class Convolution : public testing::Test {};
TYPED_TEST_SUITE(Convolution, real_types);

TYPED_TEST(Convolution, DirectSumsAreFusedChainsBlockByBlock) {
  using R = TypeParam;
  random_source random;
  for (const auto& [size, taps] : {std::pair{1, 1}, {7, 7}, {130, 3}, {200, 150}, {4097, 299}}) {
    const auto signal = random.uniforms<R>(size, taps % 2 ? guard::before : guard::after);
    auto kernel = random.uniforms<R>(taps);
    // With 130 samples it belongs in outputs 1 to 130 of 0 to 131. Multiplied by zero padding it
    // would give NaN.
    if (taps == 3) kernel[1] = std::numeric_limits<R>::infinity();  // Must not reach the ends.
    std::vector<R> expected(size + taps - 1);
    // The block order decides the rounding: for 4097 samples, output 4096 collects taps 1 to 298
    // from the first block and only then adds tap 0.
    for (int start = 0; start < size; start += 4096)
      for (int k = 0; k < taps; ++k)
        for (int i = start; i < min(size, start + 4096); ++i)
          expected[i + k] = std::fma(signal[i], kernel[k], expected[i + k]);
    guarded_array<R> z(size + taps - 1, poison<R>);
    ASSERT_EQ(prim::conv(signal.data(), size, kernel.data(), taps, z.data()), status::ok);
    EXPECT_TRUE(same_bits(z, expected)) << size << " by " << taps;
  }
}

TYPED_TEST(Convolution, ThroughTransformsAndShortOfMemory) {
  using R = TypeParam;
  random_source random;
  for (const auto& [m, n] :
       {std::pair{300, 300}, {513, 512}, {899, 300}, {900, 300}, {300, 5000}}) {
    const auto x = random.uniforms<R>(m), y = random.uniforms<R>(n);
    std::vector<long double> expected(m + n - 1);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) expected[i + j] += static_cast<long double>(x[i]) * y[j];
    const int refusals = refuse_each_allocation([&, m = m, n = n] {
      guarded_array<R> z(m + n - 1, poison<R>);
      const status result = prim::conv(x.data(), m, y.data(), n, z.data());
      ASSERT_EQ(result, refusal_met() ? status::out_of_memory : status::ok);
      EXPECT_TRUE(refusal_met() || within(z, expected, 100 * epsilon<R>)) << m << " by " << n;
    });
    // With no refusals the failure path would have gone untested.
    EXPECT_GT(refusals, 0);
  }
}

TYPED_TEST(Convolution, RefusesBadArgumentsAndOversizeTransforms) {
  TypeParam x = 0;
  EXPECT_EQ(prim::conv<TypeParam>(&x, 0, nullptr, 1, &x), status::null_pointer);
  EXPECT_EQ(prim::conv(&x, 1, &x, 0, &x), status::bad_length);
  // The output length passes the 32-bit range and `x` is a single value, so the refusal must
  // precede any access.
  for (const int taps : {1 << 26, 700'000'000, INT32_MAX})
    EXPECT_EQ(prim::conv(&x, INT32_MAX, &x, taps, &x), status::bad_order) << taps;
}

template <class R>
class Vectors : public testing::Test {};
TYPED_TEST_SUITE(Vectors, real_types);

TYPED_TEST(Vectors, ScalingByZeroWritesPlusZero) {
  using R = TypeParam;
  std::vector<R> x{-5, poison<R>, std::numeric_limits<R>::infinity()};
  EXPECT_EQ(prim::scale<R>(2, nullptr, 0), status::null_pointer);
  EXPECT_EQ(prim::scale(1, x.data(), 0), status::bad_length);
  // Multiplying would turn the infinity into NaN, so zero has to be stored.
  EXPECT_EQ(prim::scale(-0.0, x.data(), 3), status::ok);
  EXPECT_TRUE(same_bits(x, std::vector<R>(3)));
}

TYPED_TEST(Vectors, PermProductHasTheBitsOfItsFormula) {
  using R = TypeParam;
  random_source random;
  for (const index n : {1, 2, 3, 70, 71}) {
    const auto a = random.uniforms<R>(n), b = random.uniforms<R>(n);
    auto expected = b, product = b;
    index i = 0;
    for (; i < 2 - n % 2; ++i) expected[i] *= a[i];
    for (; i < n; i += 2) {
      // Reads `b`, since `expected[i]` is overwritten before the second formula needs the old
      // value.
      expected[i] = std::fma(b[i], a[i], -(a[i + 1] * b[i + 1]));
      expected[i + 1] = std::fma(b[i + 1], a[i], a[i + 1] * b[i]);
    }
    EXPECT_EQ(prim::mul_perm(a.data(), product.data(), n), status::ok);
    EXPECT_TRUE(same_bits(product, expected)) << n;
  }
}

}  // namespace
}  // namespace qel::test
