/*
 * Checks the vector kernels, dense and sparse, against plain models in long double complex
 * arithmetic. Most tests draw small integers, for which the model is exact, lay them out with
 * stored() for a given increment, run a kernel, and compare the whole stored array. Others use
 * fractions or chosen values to fix what integers cannot show: the order of additions, treatment
 * of NaN, scaling near the ends of the range, and very large strides.
 */
#include <sys/mman.h>

#include "qel/core/blas.h"
#include "tests/blas/operands.h"

namespace qel::test {
namespace {

template <class T>
class Vectors : public testing::Test {};
TYPED_TEST_SUITE(Vectors, element_types);

/// Calls `check(x, incx, y, incy)` with integer data of the lengths at which the roads change.
void for_each_pair(bool complex,
                   const std::function<void(wide_vector, index, wide_vector, index)>& check) {
  random_source random;
  for (const index n : {0, 1, 3, 7, 8, 23, 62, 157, 3800})
    for (const auto& [incx, incy] : {std::pair{1, 1}, {-1, -1}, {1, 2}, {2, -3}}) {
      SCOPED_TRACE(testing::Message() << "n " << n << ", increments " << incx << " " << incy);
      check(integers(random, n, complex), incx, integers(random, n, complex), incy);
    }
}

// x comes in by value and serves as the result, so a caller may pass the same vector twice.
wide_vector combination(wide a, wide_vector x, wide b, const wide_vector& y) {
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = a * x[i] + b * y[i];
  return x;
}

// The size used for sums and extremes is |re| + |im|, not the modulus: 3 - 4i counts as 7, not 5.
long double magnitude(wide z) { return std::abs(z.real()) + std::abs(z.imag()); }

TYPED_TEST(Vectors, Updates) {
  using T = TypeParam;
  for_each_pair(is_complex<T>, [](wide_vector u, index incx, wide_vector v, index incy) {
    const index n = u.size();
    const T alpha = make<T>(2, -1), beta = make<T>(-3, 2);
    auto x = stored<T>(u, incx), y = stored<T>(v, incy);
    // The steps build on each other. After the swap x holds v and y holds u; axpby makes y = alpha
    // * v + beta * u; copy makes y = v; the two scalings leave x = 3 * alpha * v. A failure early
    // on therefore shows in later checks too.
    run(TYPED(x, swap), n, x, incx, y, incy);
    EXPECT_TRUE(same_values(x, stored<T>(v, incx)) && same_values(y, stored<T>(u, incy)));
    run(TYPED(x, axpby), n, alpha, x, incx, beta, y, incy);
    EXPECT_TRUE(same_values(y, stored<T>(combination(widen(alpha), v, widen(beta), u), incy)));
    run(TYPED(x, copy), n, x, incx, y, incy);
    EXPECT_TRUE(same_values(y, stored<T>(v, incy)));
    run(TYPED(x, scal), n, alpha, x, incx);
    run(ONE_OF(xsscal, xdscal, xcsscal, xzdscal), n, 3, x, incx);
    EXPECT_TRUE(same_values(x, stored<T>(combination(3.0L * widen(alpha), v, 0, v), incx)));
  });
}

TYPED_TEST(Vectors, UpdatesGiveTheSameBitsOnEveryPath) {
  using T = TypeParam;
  random_source random;
  const index n = 77;
  const wide_vector u = fractions<T>(random, n), v = fractions<T>(random, n);
  const T alpha = random.uniform<T>(), beta = random.uniform<T>();
  // Scaling x first and then using it in axpby and rot carries the rounding of every step into y,
  // the one array compared. A negative increment stores the first element at the far end, so y is
  // turned round before its bits are compared.
  const auto outcome = [&](index increment, guard where) {
    auto x = stored<T>(u, increment), y = stored<T>(v, increment, where);
    run(TYPED(x, scal), n, beta, x, increment);
    run(TYPED(x, axpby), n, alpha, x, increment, beta, y, increment);
    if constexpr (is_complex<T>) run(COMPLEX(x, rot), n, x, increment, y, increment, 0.6f, alpha);
    if (increment < 0) std::ranges::reverse(y);
    return y;
  };
  EXPECT_TRUE(same_bits(outcome(1, guard::after), outcome(1, guard::before)));
  EXPECT_TRUE(same_bits(outcome(1, guard::after), outcome(-1, guard::after)));
}

TYPED_TEST(Vectors, ScalarsOfZeroAndOne) {
  using T = TypeParam;
  // With beta 0 the NaN in y must not be read, and y becomes 1. With alpha 0 and beta 1 the NaN in
  // x must not be read either, and y stays 1.
  T y = poison<T>;
  run(TYPED(x, axpby), 1, one<T>, one<T>, 1, T{}, &y, 1);
  run(TYPED(x, axpby), 1, T{}, poison<T>, 1, one<T>, &y, 1);
  run(TYPED(, axpyi), 1, T{}, poison<T>, 1, &y);
  EXPECT_TRUE(same_values(y, one<T>));
  // With alpha 0 and beta 2 the product with x is formed, and 0 * NaN turns y into NaN. Scaling by
  // 0 then has to keep that NaN and not store a zero.
  run(TYPED(x, axpby), 1, T{}, poison<T>, 1, make<T>(2), &y, 1);
  run(TYPED(x, scal), 1, T{}, &y, 1);
  EXPECT_TRUE(same_values(y, poison<T>));
}

TYPED_TEST(Vectors, Reductions) {
  using T = TypeParam;
  for_each_pair(is_complex<T>, [](wide_vector u, index incx, wide_vector v, index incy) {
    const index n = u.size();
    const auto x = stored<T>(u, incx), y = stored<T>(v, incy);
    wide plain, conjugated;
    long double sum = 0, squares = 0;
    for (index i = 0; i < n; ++i) {
      plain += u[i] * v[i], conjugated += std::conj(u[i]) * v[i];
      sum += magnitude(u[i]), squares += std::norm(u[i]);
    }
    EXPECT_EQ(run(ONE_OF(xsasum, xdasum, xscasum, xdzasum), n, x, incx), sum);
    // The sum of squares is exact for these integers, so the norm is rounded twice at most: in the
    // long double root and in the conversion to the real type.
    EXPECT_EQ(run(ONE_OF(xsnrm2, xdnrm2, xscnrm2, xdznrm2), n, x, incx),
              real_t<T>(std::sqrt(squares)));
    if constexpr (is_complex<T>) {
      // Complex dot products come back through a pointer, real ones as the return value. Starting
      // from NaN shows a result that was not written.
      T dotu = poison<T>, dotc = poison<T>;
      run(COMPLEX(x, dotu), &dotu, n, x, incx, y, incy);
      run(COMPLEX(x, dotc), &dotc, n, x, incx, y, incy);
      EXPECT_TRUE(same_values(dotu, plain) && same_values(dotc, conjugated));
    } else {
      EXPECT_EQ(run(REAL(x, dot), n, x, incx, y, incy), plain.real());
    }
    if constexpr (std::is_same_v<T, float>) {
      EXPECT_EQ(run(KERNEL(xsdsdot), n, 5, x, incx, y, incy), plain.real() + 5);
    }
  });
}

TYPED_TEST(Vectors, NormsNeitherOverflowNorUnderflow) {
  using T = TypeParam;
  for (const int power : {is_single<T> ? 120 : 1000, is_single<T> ? -140 : -1060})
    for (const index increment : {1, 2}) {
      // A 3-4-5 triangle at the ends of the range. In float, the squares near 2^240 overflow and
      // those near 2^-280 vanish, while the norm 5 * 2^120 or 5 * 2^-140 is still exact.
      const long double unit = std::ldexp(1.0L, power);
      const auto x = stored<T>({3 * unit, 4 * unit}, increment);
      EXPECT_EQ(run(ONE_OF(xsnrm2, xdnrm2, xscnrm2, xdznrm2), 2, x, increment), 5 * unit);
    }
}

#ifdef __x86_64__
/// Runs `compute()` with the x87 unit rounding significands to 53 bits, as Windows programs set it.
template <class Compute>
auto with_double_precision(Compute compute) {
  std::uint16_t saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  // Bits 8 and 9 of the control word hold the precision: both set means 64 bits, bit 9 alone 53.
  // The usual 0x37F becomes 0x27F.
  const std::uint16_t lowered = (saved & ~0x300) | 0x200;
  // The memory clobber keeps the compiler from moving loads and stores across the change of
  // precision.
  asm volatile("fldcw %0" : : "m"(lowered) : "memory");
  const auto result = compute();
  asm volatile("fldcw %0" : : "m"(saved) : "memory");
  return result;
}

/// The model of the norm of three parts, called out of line so that it runs where it is called.
[[gnu::noinline]] double norm(const double* x) {
  // The factor 1.0L makes each product a long double, and the brackets fix which two squares are
  // added first. Another grouping could round differently and spoil the comparison.
  const long double s = (1.0L * x[0] * x[0] + 1.0L * x[1] * x[1]) + 1.0L * x[2] * x[2];
  return double(std::sqrt(s));
}

TEST(Vectors, DoubleNormsKeepTheirDigitsWhereTheCallerLowersTheX87Precision) {
  // Three parts whose sum of squares rounds otherwise at 53 bits than at 64: the norm, summed
  // as (x0^2 + x1^2) + x2^2, must be the 64-bit one.
  random_source random;
  int found = 0;
  for (int attempt = 0; attempt < 100'000 && found < 8; ++attempt) {
    const double x[3] = {random.uniform<double>(), random.uniform<double>(),
                         random.uniform<double>()};
    const double full = norm(x);
    // Triples whose norm is the same at both precisions prove nothing and are skipped.
    if (with_double_precision([&] { return norm(x); }) == full) continue;
    ++found;
    // The real parts are x0 and x1, the imaginary ones x2 and 0. Adding up each kind first gives
    // the same grouping as the real case.
    const cdouble z[2] = {{x[0], x[2]}, {x[1], 0}};
    EXPECT_EQ(with_double_precision([&] { return run(KERNEL(xdnrm2), 3, x, 1); }), full);
    EXPECT_EQ(with_double_precision([&] { return run(KERNEL(xdznrm2), 2, z, 1); }), full);
  }
  // Without this the test would pass even if no telling triple had turned up.
  EXPECT_EQ(found, 8);
}
#endif

TYPED_TEST(Vectors, TheFirstOfEqualExtremesWins) {
  using T = TypeParam;
  for (const index n : {1, 2, 9, 17, 45, 70})
    for (const index increment : {1, 3})
      for (index at = 0; at < n; ++at)
        for (const bool largest : {true, false}) {
          // For complex types the background has size 2 + 2 = 4, the maxima 3 + 2 = 5 and the
          // minima 1 + 2 = 3. The extreme recurs every 5 places from `at` on, in other vector
          // lanes and blocks, and the answer has to be the first place, counted from 1.
          wide_vector values(n, widen(make<T>(2, -2)));
          for (index i = at; i < n; i += 5)
            values[i] = widen(largest ? make<T>(-3, 2) : make<T>(-1, 2));
          const auto search = largest ? TYPED(xi, amax) : TYPED(xi, amin);
          ASSERT_EQ(run(search, n, stored<T>(values, increment), increment), at + 1) << n;
        }
  // An empty vector and a negative increment both give 0, which is no valid position.
  EXPECT_EQ(run(TYPED(xi, amax), 0, one<T>, 1), 0);
  EXPECT_EQ(run(TYPED(xi, amin), 2, one<T>, -1), 0);
}

// The results depend on where the NaN stands. Leading, it wins the search for the maximum; later,
// it displaces the number before it but yields to one after it, even a smaller one: 9, NaN, 2
// gives 3.
TEST(Vectors, ExtremesAmongNaN) {
  const double nan = poison<double>;
  EXPECT_EQ(run(KERNEL(xisamax), 3, stored<float>({nan, 1, 2}), 1), 1);
  EXPECT_EQ(run(KERNEL(xisamax), 2, stored<float>({1, nan}), 1), 2);
  EXPECT_EQ(run(KERNEL(xisamax), 3, stored<float>({1, nan, 5}), 1), 3);
  EXPECT_EQ(run(KERNEL(xisamin), 2, stored<float>({1, nan}), 1), 1);
  EXPECT_EQ(run(KERNEL(xizamax), 5, stored<cdouble>({9, nan, 2, 0, 0}), 1), 3);
}

TEST(Vectors, DotProductsKeepTheirOrderAtAnyAddress) {
  random_source random;
  const index n = 32 + 32 + 16 + 8 + 5;
  const auto x = random.uniforms<double>(n), y = random.uniforms<double>(n);
  double sums[32] = {};
  for (index i = 0; i < n; ++i) {
    // The first 80 elements go round 32 running sums, the last 13 round the first 8 of them.
    // Element 79 goes to sum 15, element 80 to sum 0.
    double& sum = sums[i < 80 ? i % 32 : i % 8];
    sum = std::fma(x[i], y[i], sum);
  }
  // The 32 sums fold as four vectors of 8, in pairs, and then within the vector: lanes 0, 4, 2, 6
  // for one half and 1, 5, 3, 7 for the other. Rounding makes this order part of the result.
  const auto lane = [&](int l) { return (sums[l] + sums[l + 8]) + (sums[l + 16] + sums[l + 24]); };
  const auto half = [&](int l) { return (lane(l) + lane(l + 4)) + (lane(l + 2) + lane(l + 6)); };
  for (const guard where : {guard::after, guard::before})
    EXPECT_EQ(run(KERNEL(xddot), n, guarded_array<double>(x, where), 1, y, 1), half(0) + half(1));

  const std::vector<float> cancelling{0x1p24, 1, -0x1p24}, ones(3, 1);
  // 2^24 + 1 does not fit a float, so a sum kept in single precision would end at 0. A double one
  // gives 1.
  EXPECT_EQ(run(KERNEL(xdsdot), 3, cancelling, 1, ones, 1), 1);
}

TEST(Vectors, IncrementsBeyond32BitByteOffsets) {
  // A step of 2^30 floats is 2^32 bytes, which becomes 0 if an offset is cut to 32 bits. The span
  // is about 64 GiB of address space, but only the pages that are touched take memory.
  const index n = 17, increment = index{1} << 30, bytes = span_of(n, increment) * sizeof(float);
  void* const sparse = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (sparse == MAP_FAILED) GTEST_SKIP() << "no address space";
  auto* const x = static_cast<float*>(sparse);
  for (index i = 0; i < n; ++i) x[i * increment] = float(i);
  // 0 + 1 + ... + 16 = 136, and the largest element is the last.
  EXPECT_EQ(run(KERNEL(xsasum), n, x, increment), 136);
  EXPECT_EQ(run(KERNEL(xisamax), n, x, increment), n);
  std::vector<float> packed(n * (n + 1) / 2);
  run(KERNEL(sspr), 'U', n, 1, x, increment, packed);
  // The upper triangle is packed by columns, so the last entry is (16, 16) and the one before it
  // (15, 16), which holds 15 * 16.
  EXPECT_EQ(packed[packed.size() - 2], 15 * 16);
  munmap(sparse, bytes);
}

TYPED_TEST(Vectors, ForwardersReachTheKernelsThroughTheCore) {
  using T = TypeParam;
// The macro uses the T of the function it is expanded in, so it works only where such a type is in
// scope.
#define LP64(s, d, c, z) \
  by_type<T>(qel_blas_lp64_##s, qel_blas_lp64_##d, qel_blas_lp64_##c, qel_blas_lp64_##z)
  const auto x = stored<T>({1, 2, 3}, -2);
  guarded_array<T> y(3);
  // By hand: the copy gives 1, 2, 3, the scaling 2, 4, 6, the axpy 5, 10, 15, and the dot product
  // with 1, 2, 3 is 5 + 20 + 45 = 70.
  run(LP64(scopy, dcopy, ccopy, zcopy), 3, x, -2, y, 1);
  run(LP64(sscal, dscal, cscal, zscal), 3, make<T>(2), y, 1);
  run(LP64(saxpy, daxpy, caxpy, zaxpy), 3, make<T>(3), x, -2, y, 1);
  T dot{};
  if constexpr (is_complex<T>)
    run(LP64(sdot, ddot, cdotu, zdotu), &dot, 3, x, -2, y, 1);
  else
    dot = run(LP64(sdot, ddot, cdotu, zdotu), 3, x, -2, y, 1);
  EXPECT_TRUE(same_values(dot, 70.0));
}

TYPED_TEST(Vectors, Rotations) {
  using T = TypeParam;
  for_each_pair(is_complex<T>, [](wide_vector u, index incx, wide_vector v, index incy) {
    // h is the 2 x 2 matrix by rows: x becomes h[0] * u + h[1] * v and y becomes h[2] * u + h[3] *
    // v. The parameters need not form a true rotation; whole numbers keep the results exact.
    const auto check = [&](auto kernel, std::array<wide, 4> h, auto... parameters) {
      auto x = stored<T>(u, incx), y = stored<T>(v, incy);
      run(kernel, index(u.size()), x, incx, y, incy, parameters...);
      EXPECT_TRUE(same_values(x, stored<T>(combination(h[0], u, h[1], v), incx)));
      EXPECT_TRUE(same_values(y, stored<T>(combination(h[2], u, h[3], v), incy)));
    };
    check(ONE_OF(xsrot, xdrot, xcsrot, xzdrot), {2, 3, -3, 2}, 2, 3);
    if constexpr (is_complex<T>) {
      // The lower left entry is -conj(s): for s = 3 + 4i that is -3 + 4i.
      check(COMPLEX(x, rot), {2, wide(3, 4), wide(-3, 4), 2}, 2, T{3, 4});
    } else {
      const T nan = poison<T>;
      // The first parameter is the flag, followed by h11, h21, h12 and h22, by columns. Entries
      // that a flag implies are NaN here, so reading one would spoil the result. The last row
      // shows that a NaN flag acts like 1, with 1 and -1 off the diagonal.
      check(REAL(x, rotm), {1, 0, 0, 1}, std::vector<T>{-2, nan, nan, nan, nan});
      check(REAL(x, rotm), {2, 4, 3, 5}, std::vector<T>{-1, 2, 3, 4, 5});
      check(REAL(x, rotm), {1, 4, 3, 1}, std::vector<T>{0, nan, 3, 4, nan});
      check(REAL(x, rotm), {2, 1, -1, 5}, std::vector<T>{nan, 2, nan, nan, 5});
    }
  });
}

TYPED_TEST(Vectors, RotgAnnihilatesAtAnyScale) {
  using T = TypeParam;
  // At the outer scales the squares of the entries leave the range of the type: 1e20 squared is
  // past the largest float, 1e-25 squared below the smallest. The bound grows with the scale, so
  // it remains a relative one.
  for (const long double scale :
       {1.0L, is_single<T> ? 1e-25L : 1e-170L, is_single<T> ? 1e20L : 1e160L}) {
    const T a = make<T>(3 * scale, scale), b = make<T>(-4 * scale, 2 * scale);
    T r = a, s;
    real_t<T> c;
    run(TYPED(, rotg), &r, b, &c, &s);
    const long double bound = 20 * epsilon<T> * scale;
    // The first check is the upper row of the rotation, c * a + s * b = r. The second says that
    // the lower row, c * b - conj(s) * a, is zero.
    EXPECT_TRUE(within(widen(c) * widen(a) + widen(s) * widen(b), r, bound)) << scale;
    EXPECT_TRUE(within(widen(c) * widen(b), std::conj(widen(s)) * widen(a), bound)) << scale;
  }
  // A zero first entry: the rotation is the exchange, and r takes b.
  const T b = make<T>(-4, 2);
  T r{}, s;
  real_t<T> c;
  run(TYPED(, rotg), &r, b, &c, &s);
  EXPECT_TRUE(c == 0 && same_values(s, 1.0L) && same_values(r, widen(b)));
  // 1.5 + 2 and 1 + 2 add up to 6.5.
  EXPECT_EQ(run(KERNEL(scabs1), cfloat{-1.5, 2}) + run(KERNEL(dcabs1), cdouble{1, -2}), 6.5);
}

TEST(Vectors, Rotmg) {
  // `kept` marks the entries that the flag implies and the routine must leave alone. For 1, 1, 2,
  // 1 the flag is 0 and only h21 = -1/2 and h12 = 1/2 are written.
  const double kept = sentinel<double>, inf = INFINITY;
  const struct {
    double d1, d2, x1, y1;
    std::vector<double> param;
  } cases[] = {{1, 1, 2, 0, {-2, kept, kept, kept, kept}},
               {1, 1, 2, 1, {0, kept, -0.5, 0.5, kept}},
               {1, 1, 1, 2, {1, 0.5, kept, kept, 0.5}},
               {0x1p30, 1, 1, 1, {-1, 4096, -1, 0x1p-18, 1}},
               {1, 0x1p30, 0x1p20, 1, {-1, 1, -0x1p-8, 0x1p10, 4096}},
               {-1, 1, 1, 1, {-1, 0, 0, 0, 0}},
               {1, -24.999999999999996, 5, 1, {-1, 0, 0, 0, 0}}};  // u rounds to below 0.
  for (const auto& c : cases) {
    std::vector<double> param(5, kept);
    run(KERNEL(drotmg), c.d1, c.d2, c.x1, c.y1, param);
    EXPECT_EQ(param, c.param) << c.d1 << " " << c.d2;
  }

  // The rescaling of weights that have overflowed must end.
  double d1 = 1e308, param[5];
  // Here u is about 0.1, and 1e308 / 0.1 overflows to infinity. Dividing infinity by the rescaling
  // factor never brings it into range, so a loop that waits for that would not finish.
  run(KERNEL(drotmg), &d1, -0.9e308, 1, 1, param);
  EXPECT_EQ(d1, inf);
  float d2 = -2.9e38f, single_param[5];
  run(KERNEL(srotmg), 3e38f, &d2, 1, 1, single_param);
  EXPECT_EQ(d2, -inf);
}

TYPED_TEST(Vectors, SparseVectorsWithRepeatedIndices) {
  using T = TypeParam;
  random_source random;
  for (const index nz : {0, 3, 8, 29, 75}) {
    const wide_vector values = integers(random, nz, is_complex<T>),
                      full = integers(random, 12, is_complex<T>);
    guarded_array<index> indx(nz);
    // With 12 places for up to 75 values, indices have to repeat, so the model below works
    // strictly in order: the last value scattered to a place stays there, and a place gathered
    // with zeroing gives 0 the second time.
    for (index& place : indx) place = random.between(1, 12);
    const T alpha = make<T>(2, -1);
    wide plain, conjugated;
    wide_vector added = full, scattered = full, emptied = full, gathered(nz), taken(nz);
    wide_vector turned_x = values, turned_y = full;
    for (index i = 0; i < nz; ++i) {
      const index at = indx[i] - 1;
      plain += values[i] * full[at], conjugated += std::conj(values[i]) * full[at];
      added[at] += widen(alpha) * values[i], scattered[at] = values[i];
      gathered[i] = full[at], taken[i] = std::exchange(emptied[at], 0);
      // This is the rotation with c = 1 and s = -1: x becomes x - y, and y becomes y + x with the
      // old x. A repeated index sees the y left by the earlier step.
      turned_x[i] = values[i] - turned_y[at], turned_y[at] += values[i];
    }

    guarded_array<T> x, y;
    // Both vectors are laid out afresh before each action and both are compared after it, so a
    // kernel that disturbs its input operand fails as well.
    const auto gives = [&](auto action, const wide_vector& new_x, const wide_vector& new_y) {
      x = stored<T>(values), y = stored<T>(full);
      action();
      return same_values(x, new_x) && same_values(y, new_y);
    };
    EXPECT_TRUE(gives([&] { run(TYPED(, axpyi), nz, alpha, x, indx, y); }, values, added));
    EXPECT_TRUE(gives([&] { run(TYPED(, sctr), nz, x, indx, y); }, values, scattered));
    EXPECT_TRUE(gives([&] { run(TYPED(, gthr), nz, y, x, indx); }, gathered, full));
    EXPECT_TRUE(gives([&] { run(TYPED(, gthrz), nz, y, x, indx); }, taken, emptied));
    if constexpr (is_complex<T>) {
      T dotu = poison<T>, dotc = poison<T>;
      run(COMPLEX(, dotui), &dotu, nz, stored<T>(values), indx, stored<T>(full));
      run(COMPLEX(, dotci), &dotc, nz, stored<T>(values), indx, stored<T>(full));
      EXPECT_TRUE(same_values(dotu, plain) && same_values(dotc, conjugated));
    } else {
      EXPECT_EQ(run(REAL(, doti), nz, stored<T>(values), indx, stored<T>(full)), plain.real());
      EXPECT_TRUE(gives([&] { run(REAL(, roti), nz, x, indx, y, 1, -1); }, turned_x, turned_y));
    }
  }
}

}  // namespace
}  // namespace qel::test
