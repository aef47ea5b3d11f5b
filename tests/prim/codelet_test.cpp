// The single-transform codelets.
#include <cstring>

#include "prim/kernels/tables.h"
#include "support/range.h"
#include "tests/support/dft_oracle.h"

namespace qel::test {
namespace {

/// Stands for the unscaled form where a scale is expected.
constexpr double no_scale = -1;
// The value -1 also suits the oracle, which is given `abs(scale)` and so checks the unscaled form
// with a factor of 1. The 0.3125 is 5/16, exact in both precisions.
constexpr double scales[] = {no_scale, 0.3125, 1};

template <class Codelet, class... Arrays>
void run(const Codelet& codelet, double scale, Arrays... arrays) {
  if (scale == no_scale)
    codelet.unscaled(arrays...);
  else
    codelet.scaled(arrays..., scale);
}

bool has_codelet(index n, index longest) {
  // Past 16 only powers of two remain: 32 has a codelet, 24 has none. Lengths -1 and 0 are turned
  // away before the power test.
  return n >= 1 && n <= longest && (n <= 16 || is_power_of_two(n));
}

template <class R>
guarded_array<complex<R>> transformed(const guarded_array<complex<R>>& x, direction way,
                                      double scale) {
  guarded_array<complex<R>> y(x.size());
  run(prim::kernels::find_complex_codelet<R>(x.size(), way), scale, x.data(), y.data());
  return y;
}

template <class R>
guarded_array<complex<R>> conjugated(guarded_array<complex<R>> x) {
  for (auto& z : x) z = conj(z);
  return x;
}

template <class R>
guarded_array<R> parts_of(const guarded_array<complex<R>>& x, R complex<R>::*part) {
  guarded_array<R> parts(x.size());
  for (index j = 0; j < x.size(); ++j) parts[j] = x[j].*part;
  return parts;
}

template <class R>
void check_complex(index n, direction way, double scale) {
  const auto x = random_source(n).uniforms<complex<R>>(n), y = transformed(x, way, scale);
  EXPECT_TRUE(near_in_norm(widen_all(y), direct_dft(widen_all(x), way, abs(scale)), epsilon<R>));

  guarded_array<complex<R>> in_place(x, guard::before);
  run(prim::kernels::find_complex_codelet<R>(n, way), scale, in_place.data(), in_place.data());
  EXPECT_TRUE(same_bits(in_place, y));

  // Crosswise: each part of the result replaces the other part of the source.
  auto re = parts_of(x, &complex<R>::re), im = parts_of(x, &complex<R>::im);
  // The arrays swap roles: afterwards `im` holds the real parts and `re` the imaginary ones. No
  // store may reach an input that is still to be read.
  run(prim::kernels::find_split_codelet<R>(n, way), scale, re.data(), im.data(), im.data(),
      re.data());
  EXPECT_TRUE(same_bits(im, parts_of(y, &complex<R>::re)));
  EXPECT_TRUE(same_bits(re, parts_of(y, &complex<R>::im)));

  if (scale == 1) {
    EXPECT_TRUE(same_bits(y, transformed(x, way, no_scale)));
  }
  if (way == direction::forward || n == 9) return;
  // Both identities hold in exact arithmetic, but the rounded values must follow conjugation for
  // powers of two and the exchange of outputs k and n - k for the other lengths. Length 9 is left
  // out above because its directions use different twiddles on equal partial sums.
  if (is_power_of_two(n))
    EXPECT_TRUE(same_values(y, conjugated(transformed(conjugated(x), direction::forward, scale))));
  else
    EXPECT_TRUE(same_values(y, mirrored(widen_all(transformed(x, direction::forward, scale)))));
}

/// The whole spectrum that an array in Perm order stands for.
std::vector<wide> unpacked(const std::vector<wide>& perm) {
  const std::size_t n = perm.size();
  std::vector<wide> bins(n);
  auto next = perm.begin();
  bins[0] = *next++;
  if (n % 2 == 0) bins[n / 2] = *next++;
  // For n = 6 the array is X0, X3, Re X1, Im X1, Re X2, Im X2, and the loop fills bins 1 and 2 and
  // their conjugates 5 and 4. For odd n there is no middle bin, and the pairs start at element 1.
  for (std::size_t k = 1; 2 * k < n; ++k, next += 2) {
    bins[k] = {next[0].real(), next[1].real()};
    bins[n - k] = std::conj(bins[k]);
  }
  return bins;
}

template <class R>
void check_real(index n, direction way, double scale) {
  const auto codelet = prim::kernels::find_real_codelet<R>(n, way);
  const auto x = random_source(n).uniforms<R>(n);
  guarded_array<R> y(n);
  run(codelet, scale, x.data(), y.data());
  auto in = widen_all(x), out = widen_all(y);
  // The packed side is the output going forward and the input going backward. Any n reals form a
  // valid packed spectrum, so random input serves both ways.
  auto& spectrum = way == direction::forward ? out : in;
  spectrum = unpacked(spectrum);
  EXPECT_TRUE(near_in_norm(out, direct_dft(in, way, abs(scale)), epsilon<R>));

  for (const index shift : {-1, 0, 1}) {
    guarded_array<R> shared(n + 2, sentinel<R>);
    std::ranges::copy(x, &shared[1]);
    auto expected = shared;
    // `expected` already contains the source, so elements the result does not cover must keep it.
    // With n = 3 and shift 1 the result fills elements 2 to 4, element 1 still holds x[0], and
    // element 0 is a sentinel.
    std::ranges::copy(y, &expected[1 + shift]);
    run(codelet, scale, &shared[1], &shared[1 + shift]);
    EXPECT_TRUE(same_bits(shared, expected)) << "shifted by " << shift;
  }
}

void check_each_form(index n, void check(index, direction, double)) {
  for (const direction way : directions)
    for (const double scale : scales) {
      SCOPED_TRACE(case_name(n, way) + ", scale " + std::to_string(scale));
      check(n, way, scale);
    }
}

template <class R>
class DftCodelets : public testing::Test {};
TYPED_TEST_SUITE(DftCodelets, real_types);

TYPED_TEST(DftCodelets, InterleavedAndSplit) {
  using R = TypeParam;
  for (index n = -1; n <= 256; ++n) {
    const bool exists = has_codelet(n, is_single<R> ? 128 : 64);
    ASSERT_EQ(prim::kernels::find_complex_codelet<R>(n, direction::forward).unscaled != nullptr,
              exists);
    ASSERT_EQ(prim::kernels::find_split_codelet<R>(n, direction::backward).scaled != nullptr,
              exists);
    if (exists) check_each_form(n, check_complex<R>);
  }
}

TYPED_TEST(DftCodelets, Real) {
  using R = TypeParam;
  for (index n = -1; n <= 64; ++n) {
    const bool exists = has_codelet(n, 32);
    ASSERT_EQ(prim::kernels::find_real_codelet<R>(n, direction::forward).unscaled != nullptr,
              exists);
    if (exists) check_each_form(n, check_real<R>);
  }
}

TYPED_TEST(DftCodelets, UnscaledLengthOneCopiesRawBits) {
  using R = TypeParam;
  // Arithmetic would quiet the signaling NaN, and a NaN never equals itself, so the copies are
  // compared as bytes.
  const complex<R> x{std::numeric_limits<R>::signaling_NaN(), -0.0};
  complex<R> y[3]{};
  prim::kernels::find_complex_codelet<R>(1, direction::forward).unscaled(&x, &y[0]);
  prim::kernels::find_split_codelet<R>(1, direction::forward)
      .unscaled(&x.re, &x.im, &y[1].re, &y[1].im);
  prim::kernels::find_real_codelet<R>(1, direction::forward).unscaled(&x.re, &y[2].re);
  prim::kernels::find_real_codelet<R>(1, direction::backward).unscaled(&x.im, &y[2].im);
  for (const auto& copy : y) EXPECT_EQ(std::memcmp(&copy, &x, sizeof x), 0);
}

TEST(DftHalfLength, QuarterBinKeepsItsTinyTwiddle) {
  for (const index n : {16, 32}) {
    std::vector<float> x(n), y(n);
    x[1] = 1;
    prim::kernels::find_real_codelet<float>(n, direction::forward).unscaled(x.data(), y.data());
    // In Perm order with even n, bin k starts at element 2k, so these two are bin n / 4, for n =
    // 16 elements 8 and 9. An impulse at point 1 gives exactly -i there; the tiny real part comes
    // from the twiddle.
    EXPECT_TRUE(same_bits(cfloat{y[n / 2], y[n / 2 + 1]}, cfloat{-1e-16f, -1}));
  }
}

}  // namespace
}  // namespace qel::test
