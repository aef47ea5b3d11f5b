// The twiddled stages of complex transforms, one group of one block, against scalar models of
// their fixed orders of arithmetic: the same roundings, fused steps and groupings, bit for bit.
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <vector>

#include "prim/mixed/radix.h"
#include "tests/prim/engine.h"
#include "tests/support/complex_model.h"
#include "tests/support/data.h"

namespace qel::test {
namespace {

using prim::lanes, prim::scheme;

template <class R>
using value = complex<R>;

// Indexed by row of the block, then by lane. There is room for radix 16, and rows past the radix
// in use stay zero.
template <class R>
using rows = std::array<std::array<value<R>, lanes<R>>, 16>;

/// Runs the stage's leaf of radix `Radix` on one group: row k of the block is x[k], multiplied
/// (for k >= 1) by the twiddles w[k], as the stage's table holds them.
template <int Radix, direction Way, class R>
rows<R> run_leaf(const rows<R>& x, const rows<R>& w) {
  constexpr auto layout = prim::twiddle_layout::of(Radix, prim::stage_use::natural);
  // One set of twiddles for each lane. Row 0 has none, so the loop below starts at k = 1, and
  // `place` alone decides where lane j's k-th twiddle lies.
  std::vector<value<R>> table(lanes<R> * layout.per_position);
  for (index j = 0; j < lanes<R>; ++j)
    for (int k = 1; k < Radix; ++k) table[layout.place<R>(j, k)] = w[k][j];
  using leaf = prim::fixed_radix<Radix, Way, prim::scheme_of(Radix, scheme::chain)>;
  const auto times = prim::twiddles_at<prim::stage_use::natural>(leaf{}, table.data(), 0);
  // The leaf is given a loader and a storer instead of pointers. Twiddles are applied as a row is
  // loaded, so the butterfly sees products, just as `model_leaf` feeds its own.
  rows<R> y{};
  leaf{}([&](int k) { return times(k, prim::load_values(x[k].data())); },
         [&](int k, interleaved<R> v) { prim::store_values(y[k].data(), v); });
  return y;
}

// The scalar model. Every operation rounds once, as written.

template <class R>
value<R> times(R c, value<R> a) {
  return {c * a.re, c * a.im};
}
/// c a + b, one fused step in each part.
template <class R>
value<R> fused(R c, value<R> a, value<R> b) {
  // A separate product and sum would round twice and could differ from the leaf in the last bit.
  return {std::fma(c, a.re, b.re), std::fma(c, a.im, b.im)};
}
/// i h: exact.
template <class R>
value<R> turned(value<R> h) {
  // Swaps the parts and flips one sign, so (1, 2) becomes (-2, 1) with nothing to round.
  return {-h.im, h.re};
}

/// The twiddle product w x (backward conj(w) x), the twiddle leading.
template <direction Way, class R>
value<R> twiddle_model(value<R> w, value<R> x) {
  return led_product(Way == direction::forward ? w : conj(w), x);
}

template <class R>
R cos_of(int turns, int n) {
  // The angle and cosine are worked out in long double and rounded to R once, at the end.
  return R(std::cos(2 * std::numbers::pi_v<long double> * turns / n));
}
template <class R>
R minus_sin_of(int turns, int n) {
  // The sign is that of the forward root: a third of a turn gives about -0.866.
  return R(-std::sin(2 * std::numbers::pi_v<long double> * turns / n));
}

/// Outputs a + b and a - b forward; a - b and a + b backward.
template <direction Way, class R>
void store_pair(value<R>* y, int near, int far, value<R> a, value<R> b) {
  // The direction does nothing but exchange the two outputs. Both are formed from the same a and
  // b, so no constant changes sign between forward and backward.
  y[near] = Way == direction::forward ? a + b : a - b;
  y[far] = Way == direction::forward ? a - b : a + b;
}

template <int Radix, direction Way, class R>
void butterfly_model(const value<R>* t, value<R>* y) {
  if constexpr (Radix == 2) {
    y[0] = t[0] + t[1], y[1] = t[0] - t[1];
  } else if constexpr (Radix == 3) {
    // Outputs 1 and 2 share one cosine, since cos(1/3 turn) = cos(2/3 turn), and their sines
    // differ only in sign.
    const R c3 = cos_of<R>(1, 3), s3 = minus_sin_of<R>(1, 3);
    const auto s = t[1] + t[2], d = t[1] - t[2];
    y[0] = t[0] + s;
    store_pair<Way>(y, 1, 2, fused(c3, s, t[0]), turned(times(s3, d)));
  } else if constexpr (Radix == 4) {
    const auto s13 = t[1] + t[3], d13 = t[1] - t[3], s02 = t[0] + t[2], d02 = t[0] - t[2];
    const auto e = turned(d13);
    y[0] = s13 + s02, y[2] = s02 - s13;
    // Row 3 is the near one here: forward, output 1 is d02 - i d13 and output 3 is d02 + i d13.
    store_pair<Way>(y, 3, 1, d02, e);
  } else {
    static_assert(Radix == 5);
    const R c1 = cos_of<R>(1, 5), c2 = cos_of<R>(2, 5);
    const R s1 = minus_sin_of<R>(1, 5), s2 = minus_sin_of<R>(2, 5);
    const auto s14 = t[1] + t[4], d14 = t[1] - t[4], s23 = t[2] + t[3], d23 = t[2] - t[3];
    y[0] = t[0] + (s14 + s23);
    // The inner step is rounded before the outer one, so swapping c1 and c2 between them would be
    // equal in algebra but not in bits.
    const auto a1 = fused(c1, s14, fused(c2, s23, t[0]));
    const auto a2 = fused(c1, s23, fused(c2, s14, t[0]));
    const auto b1 = turned(fused(s2, d23, times(s1, d14)));
    // Output 2 meets inputs 2 and 3 at four fifths of a turn, whose sine is the negative of that
    // at one fifth; hence -s1.
    const auto b2 = turned(fused(s2, d14, times(-s1, d23)));
    store_pair<Way>(y, 1, 4, a1, b1);
    store_pair<Way>(y, 2, 3, a2, b2);
  }
}

template <int Radix, direction Way, class R>
rows<R> model_leaf(const rows<R>& x, const rows<R>& w) {
  rows<R> y{};
  // Lanes do not mix: each is a butterfly of its own, with its own twiddles.
  for (index j = 0; j < lanes<R>; ++j) {
    value<R> t[Radix], out[Radix];
    t[0] = x[0][j];
    for (int k = 1; k < Radix; ++k) t[k] = twiddle_model<Way>(w[k][j], x[k][j]);
    butterfly_model<Radix, Way>(t, out);
    for (int k = 0; k < Radix; ++k) y[k][j] = out[k];
  }
  return y;
}

template <class R>
bool same_bits(value<R> a, value<R> b) {
  // Comparing with == would take -0 for +0 and would fail on equal NaNs; the bytes settle both.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <int Radix, class R>
void expect_rows(const rows<R>& got, const rows<R>& want, const char* way,
                 const std::vector<int>& outputs) {
  for (const int k : outputs)
    for (index j = 0; j < lanes<R>; ++j)
      EXPECT_TRUE(same_bits(got[k][j], want[k][j]))
          << way << " radix " << Radix << ", row " << k << ", lane " << j << ": got ("
          << got[k][j].re << ", " << got[k][j].im << "), model (" << want[k][j].re << ", "
          << want[k][j].im << ")";
}

template <class R>
class LeafOrder : public testing::Test {};
TYPED_TEST_SUITE(LeafOrder, real_types);

TYPED_TEST(LeafOrder, RadixThreeOfAUnitInput) {
  using R = TypeParam;
  rows<R> x{}, w{};
  for (int k = 0; k < 3; ++k) w[k].fill({1, 0});
  // A one in row 1 with unit twiddles makes the outputs the powers of the root itself: 1, then
  // -1/2 + i s3, then its conjugate.
  x[1].fill({1, 0});
  const R s3 = minus_sin_of<R>(1, 3);
  const auto forward = run_leaf<3, direction::forward>(x, w);
  const auto backward = run_leaf<3, direction::backward>(x, w);
  const value<R> want[] = {{1, 0}, {-0.5, s3}, {-0.5, -s3}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(same_bits(forward[k][0], want[k])) << "forward row " << k;
    // Row 0 is left as it is, because negating its zero imaginary part would give -0, which
    // differs in bits.
    const value<R> conjugate = k == 0 ? want[k] : value<R>{want[k].re, -want[k].im};
    EXPECT_TRUE(same_bits(backward[k][0], conjugate)) << "backward row " << k;
  }
  if constexpr (std::is_same_v<R, float>) {
    // The expected rows use the same computed s3, so this literal ties the constant to a fixed
    // value.
    EXPECT_EQ(s3, -0.866025388f);
  }
}

/// Compares the `outputs` named, or all.
template <int Radix, class R>
void check_radix(std::uint64_t seed, std::vector<int> outputs = {}) {
  if (outputs.empty()) {
    outputs.resize(Radix);
    std::iota(outputs.begin(), outputs.end(), 0);
  }
  random_source random(seed);
  for (int trial = 0; trial < 8; ++trial) {
    rows<R> x{}, w{};
    for (int k = 0; k < Radix; ++k)
      for (index j = 0; j < lanes<R>; ++j) {
        x[k][j] = random.uniform<value<R>>();
        // Twiddles are arbitrary thousandths of a turn. They need not suit the radix, since leaf
        // and model multiply by the same ones.
        const long double angle =
            2 * std::numbers::pi_v<long double> * random.between(0, 999) / 1000;
        w[k][j] = {R(std::cos(angle)), R(std::sin(angle))};
      }
    expect_rows<Radix>(run_leaf<Radix, direction::forward>(x, w),
                       model_leaf<Radix, direction::forward>(x, w), "forward", outputs);
    expect_rows<Radix>(run_leaf<Radix, direction::backward>(x, w),
                       model_leaf<Radix, direction::backward>(x, w), "backward", outputs);
  }
}

TYPED_TEST(LeafOrder, MatchTheirScalarModels) {
  check_radix<2, TypeParam>(2);
  check_radix<3, TypeParam>(3);
  check_radix<4, TypeParam>(4);
  // For radix 5 the comparison covers rows 2 and 3, the pair made from a2 and b2, in float.
  if constexpr (std::is_same_v<TypeParam, float>) check_radix<5, TypeParam>(5, {2, 3});
}

}  // namespace
}  // namespace qel::test
