/*
 * Compares the general, band and rank-one routines with the plain arithmetic of test_matrix.
 * check_product is the shared driver: it draws x and y, calls the routine through a lambda that
 * puts in the matrix arguments, and holds the result against test_matrix::product. Operands there
 * are small integers, so results are exact and the order of operations cannot show. The last two
 * tests do the opposite: their operands round, and they compare bits to pin that order.
 */
#include "tests/blas/level2/matrix.h"

namespace qel::test {
namespace {

template <class T>
class General : public testing::Test {};
TYPED_TEST_SUITE(General, element_types);

// The widths m and n exceed every i - j and j - i, so offset refuses no element. lda is m + 1,
// which leaves a NaN between columns.
test_matrix dense(random_source& random, index m, index n, bool complex) {
  return test_matrix::general(scheme::full, m, n, m, n).fill(random, complex);
}

/// Checks `product(trans, alpha, x, incx, beta, y, incy)` for every operation and road.
template <class T, class Product>
void check_product(const test_matrix& a, Product product) {
  random_source random;
  for (const char trans : {'N', 'T', 'C'})
    for (const auto& [incx, incy] : increment_pairs) {
      // beta is 0 only together with incx = -1. The old y is then poisoned, so a routine that
      // multiplies by beta instead of overwriting y gives NaN.
      const T alpha = make<T>(2, -1), beta = incx == -1 ? T{} : make<T>(-1, 2);
      // op(A) is n x m when transposed, so x then has m elements and y has n.
      const wide_vector x = integers(random, trans == 'N' ? a.n : a.m, is_complex<T>);
      wide_vector old = integers(random, trans == 'N' ? a.m : a.n, is_complex<T>);
      if (beta == T{}) std::ranges::fill(old, widen(poison<T>));
      auto y = stored<T>(old, incy);
      product(trans, alpha, stored<T>(x, incx), incx, beta, y, incy);
      EXPECT_TRUE(
          same_values(y, stored<T>(a.product(trans, widen(alpha), x, widen(beta), old), incy)))
          << a << ", " << trans << ", incx " << incx;
    }
}

TYPED_TEST(General, Gemv) {
  using T = TypeParam;
  random_source random;
  for (const auto& [m, n] : {std::pair{1, 1}, {37, 15}, {3, 128}, {5, 129}, {1000, 2}, {1001, 9}}) {
    const test_matrix a = dense(random, m, n, is_complex<T>);
    // The lambda names only trans and alpha, because the matrix arguments go between alpha and the
    // rest, which is x, incx, beta, y and incy.
    check_product<T>(a, [&](char trans, T alpha, auto&&... rest) {
      run(TYPED(x, gemv), trans, a.m, a.n, alpha, stored<T>(a.storage), a.lda(), rest...);
    });
  }
}

TYPED_TEST(General, Gbmv) {
  using T = TypeParam;
  random_source random;
  // Each row is m, n, kl, ku. In {6, 9, 20, 20} the band is wider than the matrix, so the storage
  // has rows that hold no element.
  const index shapes[][4] = {{1, 1, 0, 0},   {19, 19, 0, 0}, {40, 37, 4, 4},  {9, 30, 2, 5},
                             {50, 11, 3, 0}, {6, 9, 20, 20}, {99, 90, 40, 37}};
  for (const auto& [m, n, kl, ku] : shapes)
    for (const guard where : {guard::after, guard::before}) {
      const auto a = test_matrix::general(scheme::band, m, n, kl, ku).fill(random, is_complex<T>);
      check_product<T>(a, [&](char trans, T alpha, auto&&... rest) {
        run(TYPED(, gbmv), trans, a.m, a.n, a.below, a.above, alpha, stored<T>(a.storage, 1, where),
            a.lda(), rest...);
      });
    }
}

TYPED_TEST(General, QuickReturns) {
  using T = TypeParam;
  T y = one<T>;
  // With n = 0 the routine must return before it applies beta = 0, so y stays 1. A and x are
  // poisoned to show any read.
  run(TYPED(x, gemv), 'N', 1, 0, one<T>, poison<T>, 1, poison<T>, 1, T{}, &y, 1);
  EXPECT_TRUE(same_values(y, 1.0)) << "an empty matrix does not scale";
  // alpha = 0 leaves only the scaling. With incy = 0 the three rows share one element, which takes
  // beta three times: 1 * 2 * 2 * 2 = 8.
  run(TYPED(x, gemv), 'n', 3, 1, T{}, poison<T>, 3, poison<T>, 1, make<T>(2), &y, 0);
  EXPECT_TRUE(same_values(y, 8.0)) << "incy = 0 gives beta^m";
}

TYPED_TEST(General, Gem2v) {
  using T = TypeParam;
  random_source random;
  for (const auto& [m, n] : {std::pair{1, 1}, {37, 7}, {9, 199}, {9, 200}})
    for (const auto& [inc1, inc2] : increment_pairs) {
      const test_matrix a = dense(random, m, n, is_complex<T>);
      const T alpha = make<T>(2, -1), beta = make<T>(-1, 2);
      const wide_vector u = integers(random, n, is_complex<T>),
                        v = integers(random, m, is_complex<T>);
      // y1 starts as v and y2 as u, in storage of their own, so the expected results are alpha A u
      // + beta v and alpha A^H v + beta u.
      auto y1 = stored<T>(v, inc2), y2 = stored<T>(u, inc1);
      run(ONE_OF(sgem2vu, dgem2vu, cgem2vc, zgem2vc), m, n, alpha, stored<T>(a.storage), a.lda(),
          stored<T>(u, inc1), inc1, stored<T>(v, inc2), inc2, beta, y1, inc2, y2, inc1);
      EXPECT_TRUE(same_values(y1, stored<T>(a.product('N', widen(alpha), u, widen(beta), v), inc2)))
          << a;
      EXPECT_TRUE(same_values(y2, stored<T>(a.product('C', widen(alpha), v, widen(beta), u), inc1)))
          << a;
    }
}

template <class T>
void check_mixed_gemv(const char* name) {
  random_source random;
  for (const auto& [m, n] : {std::pair{1, 1}, {3, 22}, {22, 3}, {4, 4}, {21, 14}}) {
    const test_matrix a = dense(random, m, n, false);
    for (const int refused : {1, 2, 3})
      check_product<T>(a, [&](char trans, T alpha, auto&&... rest) {
        core::report_log log;
        core::refuse_allocations(refused);
        run(by_type<T>(0, 0, KERNEL(scgemv), KERNEL(dzgemv)), trans, a.m, a.n, alpha,
            stored<real_t<T>>(a.storage), a.lda(), rest...);
        // The condition serves as the vector's count, giving one warning or none. One is expected
        // only if both dimensions reach 4 and the first or second allocation is refused.
        const std::vector<core::report> warnings(a.m >= 4 && a.n >= 4 && refused <= 2,
                                                 {core::report::out_of_memory, name});
        core::allow_allocations();
        EXPECT_EQ(log.take(), warnings);
        // Whichever request was refused, the blocks already obtained must have been given back.
        EXPECT_EQ(core::live_blocks(), 0);
      });
  }
}

TEST(General, RealMatrixAndComplexVectorsWithAndWithoutMemory) {
  check_mixed_gemv<cfloat>("SCGEMV");
  check_mixed_gemv<cdouble>("DZGEMV");
}

TYPED_TEST(General, Ger) {
  using T = TypeParam;
  random_source random;
  for (const auto& [m, n] : {std::pair{1, 1}, {37, 7}, {512, 2}, {513, 5}})
    for (const auto& [incx, incy] : increment_pairs) {
      test_matrix a = dense(random, m, n, is_complex<T>);
      const T alpha = make<T>(2, -1);
      wide_vector x = integers(random, m, is_complex<T>), y = integers(random, n, is_complex<T>);
      auto result = stored<T>(a.storage);
      // Both kernels add to the same result, which ends as A + alpha x y^H + alpha x y^T.
      for (const auto kernel :
           {ONE_OF(xsger, xdger, xcgerc, xzgerc), ONE_OF(xsger, xdger, xcgeru, xzgeru)})
        run(kernel, m, n, alpha, stored<T>(x, incx), incx, stored<T>(y, incy), incy, result,
            a.lda());
      // The two updates together equal one with y + conj(y), so a single add_outer models both: 2
      // + 3i becomes 4. For real types this doubles y, which matches running the same kernel
      // twice.
      for (wide& v : y) v += std::conj(v);
      a.add_outer(widen(alpha), x, y);
      EXPECT_TRUE(same_values(result, stored<T>(a.storage))) << a;
    }

  // y is 0 and x is poisoned. The double kernel is expected to multiply all the same and leave
  // NaN, the others to skip the column and leave 1.
  T entry = one<T>;
  run(ONE_OF(xsger, xdger, xcgeru, xzgeru), 1, 1, one<T>, poison<T>, 1, T{}, 1, &entry, 1);
  EXPECT_TRUE(same_values(entry, std::is_same_v<T, double> ? poison<T> : one<T>)) << "zero column";
}

TEST(General, DgemvKeepsItsOrderOfArithmetic) {
  random_source random;
  const index m = 29, n = 9;
  const double alpha = 0.7;
  const auto a = random.uniforms<double>(m * n), x = random.uniforms<double>(m);
  auto plain = x, plain_model = x, transposed = x, transposed_model = x;
  for (index j = 0; j < n; ++j) {
    // Row i goes to lane i mod 8, so the 29 rows end with lanes 0 to 4 taking one term more than
    // the others.
    double lanes[8] = {};
    for (index i = 0; i < m; ++i) {
      plain_model[i] = std::fma(a[i + j * m], alpha * x[j], plain_model[i]);
      lanes[i % 8] = std::fma(a[i + j * m], x[i], lanes[i % 8]);
    }
    double& y = transposed_model[j];
    const auto h = [&](int l) { return lanes[l] + lanes[l + 4]; };
    // In the first eight columns each lane is fused into y by itself. The ninth is left over: its
    // lanes are summed first and reach y in one fused step.
    if (j < 8)
      for (const double lane : lanes) y = std::fma(lane, alpha, y);
    else
      y = std::fma((h(2) + h(1)) + (h(3) + h(0)), alpha, y);
  }
  run(KERNEL(xdgemv), 'N', m, n, alpha, a, m, x, 1, 1, plain, 1);
  run(KERNEL(xdgemv), 'T', m, n, alpha, a, m, x, 1, 1, transposed, 1);
  EXPECT_TRUE(same_bits(plain, plain_model));
  EXPECT_TRUE(same_bits(transposed, transposed_model));
}

TEST(General, PlainDgbmvGivesTheSameBitsOnBothRoads) {
  random_source random;
  for (const index k : {2, 21}) {
    const auto a =
        test_matrix::general(scheme::band, 61, 59, k, k + 1).fill(random, false).roughen(random);
    const auto x = random.uniforms<double>(a.n);
    guarded_array<double> forward(a.m), backward(a.m);
    for (const index incy : {1, -1})
      run(KERNEL(dgbmv), 'N', a.m, a.n, k, k + 1, 0.7, stored<double>(a.storage), a.lda(), x, 1, 1,
          incy > 0 ? forward : backward, incy);
    // With incy = -1 element 0 of y is stored last, so reversing puts both results in the same
    // order before their bits are compared.
    std::ranges::reverse(backward);
    EXPECT_TRUE(same_bits(forward, backward));
  }
}

}  // namespace
}  // namespace qel::test
