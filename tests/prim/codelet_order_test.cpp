// The codelets of length 9 against a scalar model of their fixed order of arithmetic, bit for bit:
// three-point kernels, then twiddles, then three-point kernels across.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "prim/kernels/tables.h"
#include "tests/support/check.h"
#include "tests/support/complex_model.h"
#include "tests/support/dft_oracle.h"

namespace qel::test {
namespace {

/// Which products of a twiddle the model rounds going forward, for a + i b: those of b, in
/// a cos - (b sin) and a sin + (b cos), or those with the sine, in a cos - (b sin) and
/// b cos + (a sin).
enum class rounded { imaginary_part, sine };

/// The stored constants, correctly rounded: cos(2 pi / 3) and -sin(2 pi / 3), and cos(2 pi e / 9)
/// and -sin(2 pi e / 9) at e = 0 to 4.
template <class R>
struct constants {
  R cos3, minus_sin3, cos9[5], minus_sin9[5];

  constants() {
    constexpr long double pi = std::numbers::pi_v<long double>;
    cos3 = R(std::cos(2 * pi / 3)), minus_sin3 = R(-std::sin(2 * pi / 3));
    for (int e = 0; e <= 4; ++e)
      cos9[e] = R(std::cos(2 * pi * e / 9)), minus_sin9[e] = R(-std::sin(2 * pi * e / 9));
  }
};

template <class R>
complex<R> times(R c, complex<R> z) {
  return {c * z.re, c * z.im};
}

/// The three-point kernel on z0, z1, z2; the scaled form scales z0 and the pair sum and difference.
template <class R>
std::array<complex<R>, 3> three_points(direction way, complex<R> z0, complex<R> z1, complex<R> z2,
                                       const R* scale = nullptr) {
  const constants<R> k;
  complex<R> s = z1 + z2, d = z1 - z2, lone = z0, total;
  if (scale) {
    s = times(*scale, s), d = times(*scale, d), lone = times(*scale, z0);
    total = {std::fma(z0.re, *scale, s.re), std::fma(z0.im, *scale, s.im)};
  } else {
    total = z0 + s;
  }
  const complex<R> a{std::fma(k.cos3, s.re, lone.re), std::fma(k.cos3, s.im, lone.im)};
  const complex<R> u = times(k.minus_sin3, d);
  const complex<R> plus{a.re - u.im, a.im + u.re}, minus{a.re + u.im, a.im - u.re};
  if (way == direction::forward) return {total, plus, minus};
  return {total, minus, plus};
}

/// a + i b by the stored pair (cos, -sin) of 2 pi e / 9: forward a cos - (b sin) and
/// a sin + (b cos), backward a cos + (b sin) and b cos - (a sin), the bracketed product rounded.
template <class R>
complex<R> twiddled(direction way, complex<R> z, int e, rounded forward_rounding) {
  if (e == 0) return z;
  const constants<R> k;
  const R c = k.cos9[e], s = k.minus_sin9[e], a = z.re, b = z.im;
  // Backward the root c - i s leads, forward the point.
  if (way == direction::backward) return led_product(complex<R>{c, -s}, z);
  if (forward_rounding == rounded::imaginary_part) return led_product(z, complex<R>{c, s});
  return {std::fma(a, c, -(b * s)), std::fma(b, c, a * s)};
}

template <class R>
std::vector<complex<R>> model(const std::vector<complex<R>>& x, direction way, const R* scale,
                              rounded forward_rounding = rounded::imaginary_part) {
  std::array<std::array<complex<R>, 3>, 3> first;
  for (int group = 0; group < 3; ++group) {
    first[group] = three_points(way, x[group], x[group + 3], x[group + 6], scale);
    for (int k = 1; k < 3; ++k)
      first[group][k] = twiddled(way, first[group][k], group * k, forward_rounding);
  }
  std::vector<complex<R>> y(9);
  for (int k = 0; k < 3; ++k) {
    const auto column = three_points(way, first[0][k], first[1][k], first[2][k]);
    for (int j = 0; j < 3; ++j) y[k + 3 * j] = column[j];
  }
  return y;
}

template <class R>
std::vector<complex<R>> interleaved_run(const std::vector<complex<R>>& x, direction way,
                                        const R* scale) {
  const auto codelet = prim::kernels::find_complex_codelet<R>(9, way);
  std::vector<complex<R>> y(9);
  if (scale)
    codelet.scaled(x.data(), y.data(), *scale);
  else
    codelet.unscaled(x.data(), y.data());
  return y;
}

template <class R>
std::vector<complex<R>> split_run(const std::vector<complex<R>>& x, direction way, const R* scale) {
  const auto codelet = prim::kernels::find_split_codelet<R>(9, way);
  std::vector<R> re(9), im(9), y_re(9), y_im(9);
  for (int j = 0; j < 9; ++j) re[j] = x[j].re, im[j] = x[j].im;
  if (scale)
    codelet.scaled(re.data(), im.data(), y_re.data(), y_im.data(), *scale);
  else
    codelet.unscaled(re.data(), im.data(), y_re.data(), y_im.data());
  std::vector<complex<R>> y(9);
  for (int j = 0; j < 9; ++j) y[j] = {y_re[j], y_im[j]};
  return y;
}

/// The line in every lane of a bundle, whose lanes must then agree.
template <class R>
std::vector<complex<R>> bundle_run(prim::kernels::bundle_codelet<R> codelet,
                                   const std::vector<complex<R>>& x) {
  constexpr index lanes = prim::kernels::bundle_size<R>;
  std::vector<complex<R>> in(9 * lanes), out(9 * lanes), y(9);
  for (int j = 0; j < 9; ++j) std::fill_n(&in[j * lanes], lanes, x[j]);
  codelet(in.data(), lanes, out.data(), lanes, lanes);
  for (int j = 0; j < 9; ++j) {
    y[j] = out[j * lanes];
    for (index t = 1; t < lanes; ++t) EXPECT_TRUE(same_bits(out[j * lanes + t], y[j])) << t;
  }
  return y;
}

struct order_case {
  direction way;
  bool scaled;
};

constexpr order_case cases[] = {
    {direction::forward, false},
    {direction::forward, true},
    {direction::backward, false},
    {direction::backward, true},
};

/// Impulses at 4 and 5, on which forward output 1 tells the rounded products apart in double and
/// in single precision, and random lines.
template <class R>
std::vector<std::vector<complex<R>>> inputs() {
  std::vector<std::vector<complex<R>>> all;
  for (const int j : {4, 5}) {
    all.emplace_back(9);
    all.back()[j] = {1, 0};
  }
  random_source random(9);
  for (int line = 0; line < 16; ++line) {
    all.emplace_back(9);
    for (auto& z : all.back()) z = random.uniform<complex<R>>();
  }
  return all;
}

template <class R>
class CodeletOrder : public testing::Test {};
TYPED_TEST_SUITE(CodeletOrder, real_types);

TYPED_TEST(CodeletOrder, LengthNineMatchesItsModel) {
  using R = TypeParam;
  const R scale = R(0.3125);
  for (const auto& row : cases) {
    const R* s = row.scaled ? &scale : nullptr;
    bool forms_differ = false;
    int line = 0;
    for (const auto& x : inputs<R>()) {
      SCOPED_TRACE(case_name(9, row.way) + (row.scaled ? ", scaled" : "") + ", line " +
                   std::to_string(line++));
      const auto want = model(x, row.way, s);
      EXPECT_TRUE(same_bits(interleaved_run(x, row.way, s), want)) << "interleaved";
      EXPECT_TRUE(same_bits(split_run(x, row.way, s), want)) << "split";
      if (!row.scaled) {
        using prim::kernels::bundle_row, prim::kernels::single_order_bundle_row;
        // The general plan's vectors side by side have the single transforms' bits; the
        // planes and solids keep the root's lead.
        EXPECT_TRUE(same_bits(bundle_run(single_order_bundle_row<R>(row.way)[8], x), want))
            << "bundle of the same order";
        EXPECT_TRUE(same_bits(bundle_run(bundle_row<R>(row.way)[8], x),
                              model(x, row.way, s, rounded::sine)))
            << "bundle";
      }
      forms_differ |= !same_bits(model(x, row.way, s, rounded::sine), want);
    }
    // Else the rows could not tell which product the forward twiddle rounds.
    if (row.way == direction::forward) {
      EXPECT_TRUE(forms_differ);
    }
  }
}

}  // namespace
}  // namespace qel::test
