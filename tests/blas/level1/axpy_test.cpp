/*
 * Compares the axpy kernels of the four element types, bit for bit, with a scalar formula. axpy()
 * picks the kernel by type and axpy_model() fixes the order of the fused steps, so any path
 * through a kernel has to round as the formula does.
 */
#include "qel/blas.h"
#include "support/view.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

template <class T>
void axpy(index n, T alpha, const T* x, index incx, T* y, index incy) {
  by_type<T>(qel_blas_avx512_kor_xsaxpy, qel_blas_avx512_kor_xdaxpy, qel_blas_avx512_kor_xcaxpy,
             qel_blas_avx512_kor_xzaxpy)(&n, &alpha, x, &incx, y, &incy);
}

template <class T>
T axpy_model(T alpha, T x, T y) {
  // The product with alpha.re is fused into y first and the one with alpha.im second. Swapping
  // them would change the last bits.
  if constexpr (is_complex<T>)
    return {std::fma(-alpha.im, x.im, std::fma(alpha.re, x.re, y.re)),
            std::fma(alpha.im, x.re, std::fma(alpha.re, x.im, y.im))};
  else
    return std::fma(alpha, x, y);
}

template <class T>
class Axpy : public testing::Test {};
TYPED_TEST_SUITE(Axpy, element_types);

TYPED_TEST(Axpy, EveryPathGivesTheBitsOfTheFormula) {
  using T = TypeParam;
  random_source random;
  for (const index n : {0, 1, 3, 8, 17, 70, 133, 100'001})
    for (const auto& [incx, incy] : {std::pair{1, 1}, {2, -3}, {-1, 1}, {1, 0}})
      for (const guard where : {guard::after, guard::before}) {
        const T alpha = random.uniform<T>();
        const auto x = random.uniforms<T>(span_of(n, incx));
        // A y that ends at a page has a masked head; one that starts at a page, a masked tail.
        auto y = random.uniforms<T>(span_of(n, incy), where);
        auto expected = y;
        const strided sums = blas_vector(expected.data(), n, incy);
        // The model goes through y one element at a time because an increment of 0 sends all n
        // updates to the same element, each building on the last.
        for (index i = 0; i < n; ++i)
          sums[i] = axpy_model(alpha, blas_vector(x.data(), n, incx)[i], sums[i]);

        axpy(n, alpha, x.data(), incx, y.data(), incy);
        EXPECT_TRUE(same_bits(y, expected)) << "n " << n << ", increments " << incx << " " << incy;
      }
}

TYPED_TEST(Axpy, OnlyDoubleMultipliesByZero) {
  using T = TypeParam;
  T y = one<T>;
  // x is NaN, so y stays 1 if a zero alpha skips the product and becomes NaN if it does not.
  axpy(1, T{}, &poison<T>, 1, &y, 1);
  EXPECT_TRUE(same_bits(y, std::is_same_v<T, double> ? poison<T> : one<T>));
}

TEST(Axpy, NegativeIncrementStartsAtTheFarEnd) {
  const std::vector<float> x{1, 2, 3};
  std::vector<float> y(3);
  axpy(3, 1.0f, x.data(), -1, y.data(), 1);
  EXPECT_EQ(y, (std::vector<float>{3, 2, 1}));
}

}  // namespace
}  // namespace qel::test
