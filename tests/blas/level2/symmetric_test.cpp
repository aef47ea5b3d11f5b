#include "tests/blas/level2/matrix.h"

namespace qel::test {
namespace {

template <class T>
class Hermitian : public testing::Test {};
TYPED_TEST_SUITE(Hermitian, element_types);

template <class T>
class Symmetric : public testing::Test {};
TYPED_TEST_SUITE(Symmetric, real_types);

template <class T>
void check_product(const test_matrix& a, index incx, T beta, index incy) {
  random_source random;
  const T alpha = make<T>(2, -1);
  const wide_vector u = integers(random, a.n, is_complex<T>);
  const wide_vector v =
      beta == T{} ? wide_vector(a.n, widen(poison<T>)) : integers(random, a.n, is_complex<T>);
  auto entries = stored<T>(a.storage), x = stored<T>(u, incx), y = stored<T>(v, incy);
  if (a.form == scheme::full)
    run(ONE_OF(xssymv, xdsymv, chemv, zhemv), a.uplo, a.n, alpha, entries, a.lda(), x, incx, beta,
        y, incy);
  else if (a.form == scheme::packed)
    run(ONE_OF(sspmv, dspmv, chpmv, zhpmv), a.uplo, a.n, alpha, entries, x, incx, beta, y, incy);
  else
    run(ONE_OF(ssbmv, dsbmv, chbmv, zhbmv), a.uplo, a.n, a.k(), alpha, entries, a.lda(), x, incx,
        beta, y, incy);
  EXPECT_TRUE(same_values(y, stored<T>(a.product('N', widen(alpha), u, widen(beta), v), incy)))
      << a << ", incx " << incx;
}

TYPED_TEST(Hermitian, Products) {
  using T = TypeParam;
  for (const test_matrix& a : triangles(structure::hermitian, is_complex<T>))
    for (const auto& [incx, incy] : increment_pairs)
      check_product(a, incx, incx == -1 ? T{} : make<T>(-1, 2), incy);
}

TYPED_TEST(Hermitian, Updates) {
  using T = TypeParam;
  random_source random;
  for (const test_matrix& before : triangles(structure::hermitian, is_complex<T>))
    for (const auto& [incx, incy] : increment_pairs) {
      if (before.form == scheme::band) continue;
      test_matrix a = before;
      const T alpha = make<T>(2, -1);
      wide_vector u = integers(random, a.n, is_complex<T>),
                  v = integers(random, a.n, is_complex<T>);
      for (index i = 2; i < a.n; i += 5) u[i] = v[i] = 0;
      auto once = stored<T>(a.storage), twice = once, x = stored<T>(u, incx),
           y = stored<T>(v, incy);
      if (a.form == scheme::full) {
        run(ONE_OF(xssyr, xdsyr, cher, zher), a.uplo, a.n, 3, x, incx, once, a.lda());
        run(ONE_OF(xssyr2, xdsyr2, cher2, zher2), a.uplo, a.n, alpha, x, incx, y, incy, twice,
            a.lda());
      } else {
        run(ONE_OF(sspr, dspr, chpr, zhpr), a.uplo, a.n, 3, x, incx, once);
        run(ONE_OF(sspr2, dspr2, chpr2, zhpr2), a.uplo, a.n, alpha, x, incx, y, incy, twice);
      }
      a.add_outer(3, u, u);
      EXPECT_TRUE(same_values(once, stored<T>(a.storage))) << a << ", incx " << incx;
      a = before;
      a.add_outer(widen(alpha), u, v), a.add_outer(std::conj(widen(alpha)), v, u);
      EXPECT_TRUE(same_values(twice, stored<T>(a.storage))) << a << ", incx " << incx;
    }
}

test_matrix symmetric(random_source& random, char uplo, index n) {
  return test_matrix::triangle(scheme::full, structure::hermitian, uplo, n).fill(random, false);
}

TYPED_TEST(Symmetric, ProductNeedsNoMemory) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'})
    for (const T beta : {0, 2}) {
      const test_matrix a = symmetric(random, uplo, 41);
      EXPECT_EQ(refuse_each_allocation([&] { check_product(a, 2, beta, -1); }), 2);
    }

  core::report_log log;
  core::refuse_allocations(1);
  check_product<T>(symmetric(random, 'U', 3), 1, 0, 2);
  core::allow_allocations();
  const core::report warning{core::report::out_of_memory, is_single<T> ? "SSYMV" : "DSYMV"};
  EXPECT_EQ(log.take(), std::vector{warning});
}

constexpr std::pair<index, index> slices[] = {{0, 3}, {3, 4}, {4, 22}, {22, 45}};

TYPED_TEST(Symmetric, SlicesOfTheProduct) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'}) {
    test_matrix a = symmetric(random, uplo, 45);
    const wide_vector x = integers(random, a.n, false);
    guarded_array<T> added(a.n), summed(a.n);
    for (const auto& [begin, end] : slices) {
      guarded_array<T> own(a.n, sentinel<T>);
      for (const index store : {0, 1})
        run(REAL(x, symv_kernel), uplo, a.n, begin + 1, end, 2, stored<T>(a.storage), a.lda(),
            stored<T>(x), store, store ? own : added);
      for (index i = 0; i < a.n; ++i)
        summed[i] += (uplo == 'U' ? i < end : i >= begin) ? own[i] : own[i] - sentinel<T>;
    }
    EXPECT_TRUE(same_values(added, a.product('N', 2, x)));
    EXPECT_TRUE(same_values(summed, added));

    const auto rough = stored<T>(a.roughen(random).storage), v = random.uniforms<T>(a.n);
    run(REAL(x, symv_kernel), uplo, a.n, 1, a.n, 0.7f, rough, a.lda(), v, 1, added);
    run(REAL(x, symv), uplo, a.n, 0.7f, rough, a.lda(), v, 1, 0, summed, 1);
    EXPECT_TRUE(same_bits(added, summed));
  }
}

TYPED_TEST(Symmetric, SlicesOfTheUpdates) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'})
    for (const index inc : {1, -2}) {
      const test_matrix a = symmetric(random, uplo, 45);
      const auto rough = stored<T>(fractions<T>(random, a.n), inc);
      const auto x = stored<T>(integers(random, a.n, false), inc),
                 y = stored<T>(integers(random, a.n, false), inc);
      auto whole1 = stored<T>(a.storage), sliced1 = whole1, whole2 = whole1, sliced2 = whole1;
      run(REAL(x, syr), uplo, a.n, 0.7f, rough, inc, whole1, a.lda());
      run(REAL(x, syr2), uplo, a.n, 2, x, inc, y, inc, whole2, a.lda());
      for (const auto& [begin, end] : slices) {
        const index top = uplo == 'U' ? 0 : begin, bottom = uplo == 'U' ? end : a.n;
        const index corner = a.offset(top, begin), n = end - begin, extra = bottom - top - n;
        const index start = inc > 0 ? top * inc : (bottom - a.n) * inc;
        run(REAL(x, syr_in_thread), uplo, n, 0.7f, &rough[start], inc, &sliced1[corner], a.lda(),
            extra);
        run(REAL(x, syr2_in_thread), uplo, n, 2, &x[start], inc, &y[start], inc, &sliced2[corner],
            a.lda(), extra);
      }
      EXPECT_TRUE(same_bits(sliced1, whole1));
      EXPECT_TRUE(same_values(sliced2, whole2));
    }
}

TYPED_TEST(Symmetric, OnlyTheUpperContiguousSliceUpdatesZeroColumns) {
  using T = TypeParam;
  const std::vector<T> x{INFINITY, 0};
  std::vector<T> a(4);
  run(REAL(x, syr), 'U', 2, 1, x, 1, a, 2);
  run(REAL(x, syr2), 'U', 2, 1, x, 1, x, 1, a, 2);
  EXPECT_EQ(a[2], 0);
  run(REAL(x, syr_in_thread), 'U', 2, 1, x, 1, a, 2, 0);
  EXPECT_TRUE(std::isnan(a[2]));
}

TEST(Symmetric, Dsyr2OrdersItsTermsByRoadAndPlace) {
  random_source random;
  const index n = 21;
  const auto x = random.uniforms<double>(n), y = random.uniforms<double>(n);
  for (const index incy : {1, 2}) {
    auto a = random.uniforms<double>(n * n), model = a;
    for (index j = 0; j < n; ++j)
      for (index i = 0; i <= j; ++i) {
        const bool x_first = incy == 1 && (j == n - 1 || (j % 2 == 1 && i == j));
        double& e = model[i + j * n];
        e = x_first ? std::fma(y[i], 0.7 * x[j], std::fma(x[i], 0.7 * y[j], e))
                    : std::fma(x[i], 0.7 * y[j], std::fma(y[i], 0.7 * x[j], e));
      }
    run(KERNEL(xdsyr2), 'U', n, 0.7, x, 1, stored<double>(widen_all(y), incy), incy, a, n);
    EXPECT_TRUE(same_bits(a, model));
  }
}

}  // namespace
}  // namespace qel::test
