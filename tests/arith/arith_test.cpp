/*
 * Checks the arithmetic forms and the summing trees at the level of bits. Complex and real forms
 * are run on plain scalars and on vectors that repeat the same operands, and one lane of the
 * vector result must match the scalar result; a reference computed another way then bounds the
 * error or fixes the expected value. The fold tests write a sum's association out by hand or
 * through `fold_values` and compare exactly, since another order of additions may round
 * differently.
 */
#include "arith/fold.h"
#include "arith/quotient.h"
#include "support/fold_rows.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

using simd::vec;

template <class R>
class Forms : public testing::Test {};
TYPED_TEST_SUITE(Forms, real_types);

template <class R>
constexpr R inf = std::numeric_limits<R>::infinity();

// The split layout: one vector repeats the real part and another the imaginary part, whereas
// `simd::broadcast` of a complex number keeps both parts interleaved in one register.
template <class R>
complex<vec<R>> spread(complex<R> z) {
  return {vec<R>(z.re), vec<R>(z.im)};
}
template <class R>
complex<R> last_lane(complex<vec<R>> z) {
  return {z.re[vec<R>::lanes - 1], z.im[vec<R>::lanes - 1]};
}

TYPED_TEST(Forms, ProductsHaveTheSameBitsInEveryLayout) {
  using C = complex<TypeParam>;
  random_source random;
  // Each form runs on interleaved vectors, split vectors and scalars with the same operands. The
  // widened reference is needed too, because layouts that agree with each other could still share
  // a wrong result.
  const auto check = [&](auto form) {
    const C u = random.uniform<C>(), v = random.uniform<C>(), c = random.uniform<C>();
    EXPECT_TRUE(same_bits(form(simd::broadcast(u), simd::broadcast(v), simd::broadcast(c))[1],
                          form(u, v, c)));
    EXPECT_TRUE(same_bits(last_lane(form(spread(u), spread(v), spread(c))), form(u, v, c)));
    EXPECT_TRUE(within(form(u, v, c), widen(u) * widen(v) + widen(c), 4 * epsilon<C>));
  };
  for (int round = 0; round < 50; ++round) {
    check([](auto u, auto v, auto c) { return add_product(u, v, c); });
    check([](auto u, auto v, auto c) { return mul_add(u, v, c); });
    check([](auto u, auto v, auto c) { return mul_unfused(u, v) + c; });
    // Since (iu)(iv) = -uv, subtracting this product from c gives uv + c, so the common reference
    // still applies. The next form returns to uv by conjugating both factors and the product.
    check([](auto u, auto v, auto c) { return sub_product(times_i(u), times_i(v), c); });
    check([](auto u, auto v, auto c) { return conj(mul(conj(u), conj(v))) + c; });
  }
}

TEST(Forms, TheLeadingFactorsRealPartIsTheFusedOne) {
  const double x = 1 + 0x1p-30;  // Its square has a last term of 2^-60, which rounding drops.
  // The imaginary part is x * x + (-x) * x. The product with the leading factor's real part enters
  // unrounded, as 1 + 2^-29 + 2^-60, the other is rounded to 1 + 2^-29, and 2^-60 is left. With
  // the roles fused the other way the sign would flip.
  EXPECT_EQ(mul(cdouble{x, -x}, cdouble{x, x}).im, 0x1p-60);
  EXPECT_EQ(mul(cdouble{x, x}, cdouble{x, -x}).im, -0x1p-60);
}

TYPED_TEST(Forms, RealQuotientsFollowTrueDivision) {
  using R = TypeParam;
  using limits = std::numeric_limits<R>;
  const R values[] = {0,      R(-0.0),  1, -3, R(0.7), limits::denorm_min(), limits::max(),
                      inf<R>, poison<R>};
  for (const R x : values)
    for (const R y : values) {
      // The extra `denorm_min` allows for quotients in the subnormal range, where a relative bound
      // shrinks below the spacing of the numbers. An infinite or NaN quotient gets no tolerance.
      const R exact = x / y, bound = std::isfinite(exact)
                                         ? 2 * epsilon<R> * std::abs(exact) + limits::denorm_min()
                                         : 0;
      const R q = scaled_mantissa_divide(x, y);
      // A zero quotient is compared by bits because 0 == -0 would hide a lost sign, as in 0 / -3.
      EXPECT_TRUE(exact == 0 ? same_bits(q, exact) : within(q, exact, bound)) << x << " / " << y;
      EXPECT_TRUE(same_bits(scaled_mantissa_divide(vec<R>(x), vec<R>(y))[2], q));
      EXPECT_TRUE(within(x / reciprocal_divisor(y), exact, bound)) << x << " / " << y;
      EXPECT_TRUE(
          same_bits((vec<R>(x) / reciprocal_divisor(vec<R>(y)))[2], x / reciprocal_divisor(y)));
    }
}

TEST(Forms, RefinedSquareRoot) {
  // 0x1p-148f is subnormal, the least normal float being 2^-126. Lane 11 exists because a float
  // vector has 16 lanes; a double vector would have only 8.
  for (const float x : {0.0f, -0.0f, 1.0f, 0.25f, 2.0f, 0x1p-148f, 3e38f, inf<float>, -1.0f}) {
    EXPECT_TRUE(same_bits(refined_sqrt(x), std::sqrt(x))) << x;
    EXPECT_TRUE(same_bits(refined_sqrt(vec<float>(x))[11], std::sqrt(x))) << x;
  }
}

TEST(Forms, WidenedDivisionOverflowsOnlyWithItsQuotient) {
  // The squared magnitude of u is about 1.8e77, far beyond a float but well within a double, while
  // the quotient is just (1 - i) / 2. In the last case 1e20 / 1e-20 = 1e40 is itself too large for
  // a float, so infinity is right.
  const cfloat v{3e38f, 0}, u{3e38f, 3e38f};
  EXPECT_EQ(widened_divide(v, u), (cfloat{0.5f, -0.5f}));
  EXPECT_EQ(last_lane(widened_divide(spread(v), spread(u))), (cfloat{0.5f, -0.5f}));
  EXPECT_EQ(widened_divide(cfloat{1e20f, 0}, cfloat{1e-20f, 0}), (cfloat{inf<float>, 0}));
}

TYPED_TEST(Forms, ScaledComplexDivision) {
  using R = TypeParam;
  using C = complex<R>;
  // Squaring `huge` overflows, so a division that forms the divisor's squared magnitude unscaled
  // would miss 0.5 - 0.5i.
  const R huge = std::ldexp(R(1), std::numeric_limits<R>::max_exponent - 3), oo = inf<R>;
  const struct {
    // Over a zero divisor, each part of b is multiplied by an infinity with the sign of d's real
    // part, so a zero part gives NaN. For (oo, oo) / (1, 2) the signs follow 1 + 2 > 0 and 1 - 2 <
    // 0.
    C b, d, quotient;
  } cases[] = {{{-5, 10}, {1, 2}, {3, 4}},        {{huge, 0}, {huge, huge}, {0.5, -0.5}},
               {{2, 3}, {0, 0}, {oo, oo}},        {{2, 3}, {R(-0.0), 0}, {-oo, -oo}},
               {{2, 0}, {0, 0}, {oo, poison<R>}}, {{2, 3}, {oo, 0}, {0, 0}},
               {{oo, oo}, {1, 2}, {oo, -oo}}};
  for (const auto& [b, d, quotient] : cases) {
    EXPECT_TRUE(same_bits(scaled_complex_divide(b, d), quotient));
    EXPECT_TRUE(same_bits(last_lane(scaled_complex_divide(spread(b), spread(d))), quotient));
  }
}

TEST(Folds, FollowTheirTrees) {
  random_source random;
  for (int round = 0; round < 50; ++round) {
    const auto p = random.uniforms<double>(8);
    const vec<double> v = simd::load(p.data());
    EXPECT_EQ(fold_halves(v), ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7])));
    EXPECT_EQ((fold<1, 2, 4>(v)),
              ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7])));
    EXPECT_EQ(fold_halves(simd::as<cdouble>(v)).im, (p[1] + p[5]) + (p[3] + p[7]));

    // Single precision, whose sums take the register's halves, and complex parts apart.
    const auto f = random.uniforms<float>(16);
    const vec<float> w = simd::load(f.data());
    std::array<float, 8> imaginary;
    // Complex lanes alternate real and imaginary parts, so the imaginary ones are the odd floats.
    for (int l = 0; l < 8; ++l) imaginary[l] = f[2 * l + 1];
    EXPECT_EQ(fold_halves(w), (fold_values<16, 8, 4, 2, 1>(f.data())));
    EXPECT_EQ((fold<1, 2, 4, 8>(w)), (fold_values<16, 1, 2, 4, 8>(f.data())));
    EXPECT_EQ((fold<2, 8, 1, 4>(w)), (fold_values<16, 2, 8, 1, 4>(f.data())));
    EXPECT_EQ(fold_halves(simd::as<cfloat>(w)).im, (fold_values<8, 8, 4, 2, 1>(imaginary.data())));
    EXPECT_EQ(fold_row(simd::as<cfloat>(w)).im, (fold_values<8, 8, 4, 2, 1>(imaginary.data())));
  }
}

// Values held apart, scalars or vectors, take the tree of a vector's lanes.
TEST(Folds, OverValuesHeldApartFollowTheSameTrees) {
  random_source random;
  for (int round = 0; round < 50; ++round) {
    const auto p = random.uniforms<double>(16);
    const auto f = random.uniforms<float>(16);
    const vec<double> v = simd::load(p.data());
    const vec<float> w = simd::load(f.data());
    EXPECT_EQ(fold_row<8>(p.data()), fold_row(v));
    EXPECT_EQ(fold_row<16>(f.data()), fold_row(w));
    EXPECT_EQ((fold_values<8, 4, 1, 2>(p.data())), (fold<4, 1, 2>(v)));
    EXPECT_EQ((fold_values<8, 1, 2, 4>(p.data())), (fold<1, 2, 4>(v)));
    // The first step, 8, adds p[k] and p[k + 8], which is the vector sum on the other side;
    // `fold_crosswise` must then take the remaining steps in the same order.
    EXPECT_EQ((fold_values<16, 8, 4, 3, 1>(p.data())),
              fold_crosswise(simd::load(p.data()) + simd::load(p.data() + 8)));
    vec<double> columns[16];
    // All lanes of a column hold the same value, so the scalars taken from lane 0 also predict
    // lane 3 of the folded vector.
    for (int l = 0; l < 16; ++l) columns[l] = vec<double>(p[l]) + vec<double>(p[l] * l);
    const vec<double> folded = fold_values<16, 8, 6, 2, 1>(columns);
    std::array<double, 16> first;
    for (int l = 0; l < 16; ++l) first[l] = columns[l][0];
    EXPECT_EQ(folded[3], (fold_values<16, 8, 6, 2, 1>(first.data())));
  }
}

// Rows folded side by side, a row to a lane, give each lane the bits of its row folded alone; the
// terms span many binades, so that another association would round otherwise.
TYPED_TEST(Forms, RowsFoldedSideBySideTakeEachRowsTree) {
  using R = TypeParam;
  constexpr int lanes = vec<R>::lanes;
  random_source random;
  for (int round = 0; round < 20; ++round) {
    auto terms = random.uniforms<R>(lanes * lanes);
    // The exponents run from -11 to 11: i = 0, 1, 2, 3 give -11, -4, 3, 10. As 7 and 23 share no
    // factor, any 23 consecutive terms have different shifts.
    for (int i = 0; i < lanes * lanes; ++i) terms[i] = std::ldexp(terms[i], (i * 7) % 23 - 11);
    std::array<vec<R>, lanes> rows;
    for (int r = 0; r < lanes; ++r) rows[r] = simd::load(terms.data() + r * lanes);
    const vec<R> folded = fold_rows(rows);
    for (int r = 0; r < lanes; ++r) EXPECT_EQ(folded[r], fold_row(rows[r])) << "row " << r;
  }
}

}  // namespace
}  // namespace qel::test
