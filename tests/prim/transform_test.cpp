/*
 * Compares transforms with a direct sum over the definition, in higher precision, and then
 * requires the backward transform to restore the input. `check_length` is the centre: it builds an
 * engine, runs it both ways out of place, checks bins and round trip, and repeats both runs in
 * place, where the bits must agree. The helpers before it translate each data form and output
 * order into plain complex bins. Most tests below only choose lengths that lead to different
 * algorithms; the rest compare two routes to the same result bit for bit.
 */
#include <numeric>

#include "prim/chirp.h"
#include "support/range.h"
#include "tests/prim/engine.h"

namespace qel::test {
namespace {

constexpr scale_flag all_flags[] = {scale_flag::none, scale_flag::forward, scale_flag::backward,
                                    scale_flag::both};

// For n = 4, `both` gives 1/2 each way, while `forward` gives 1/4 forward and 1 backward.
long double factor_of(scale_flag flag, direction way, index n) {
  if (flag == scale_flag::both) return 1 / std::sqrt(static_cast<long double>(n));
  const auto dividing = way == direction::forward ? scale_flag::forward : scale_flag::backward;
  return flag == dividing ? 1.0L / n : 1;
}

/// Bin k of the forward transform, by its definition. The roots come from two short tables.
wide oracle_bin(const std::vector<wide>& x, index k) {
  // Splits the sum into blocks of about sqrt(n) terms: root(first + j) = root(first) * near[j], so
  // few roots are computed. For n = 10 the run is 4 and the blocks start at 0, 4 and 8, the last
  // having two terms.
  const index n = std::ssize(x), run = index(std::sqrt(n)) + 1;
  // Reducing j * k modulo n first keeps the angle within one turn and so keeps its accuracy.
  const auto root = [=](index j) { return root_of_unity(j * k % n, n); };
  std::vector<wide> near(run);
  for (index j = 0; j < run; ++j) near[j] = root(j);
  wide total;
  for (index first = 0; first < n; first += run) {
    wide sum;
    for (index j = 0; j < run && first + j < n; ++j) sum += x[first + j] * near[j];
    total += sum * root(first);
  }
  return total;
}

/// The frequency at a position of a scrambled spectrum, or the position itself in a natural one.
index frequency_at(index position, index n, index scrambled_from) {
  // Powers of two keep natural order even above the threshold.
  if (n < scrambled_from || std::has_single_bit(unsigned(n))) return position;
  std::vector<index> radices;
  index rest = n;
  // The order of the radices fixes the permutation: a single 2 first, then the fours, then odd
  // primes rising. 5000 gives 2, 4, 5, 5, 5, 5.
  for (; rest % 4 == 0; rest /= 4) radices.push_back(4);
  if (rest % 2 == 0) radices.insert(radices.begin(), 2), rest /= 2;
  // Odd composites are tried too but cannot divide, their primes being gone already. What is left
  // above 1 has a prime factor over 75, and such a length stays in natural order.
  for (index prime = 3; prime < 76; prime += 2)
    for (; rest % prime == 0; rest /= prime) radices.push_back(prime);
  if (rest > 1) return position;
  index frequency = 0;
  // Reverses the mixed-radix digits: the lowest digit of the position gets the largest weight.
  // With radices 2 and 3, positions 0 to 5 would hold frequencies 0, 3, 1, 4, 2, 5.
  for (const index radix : radices) frequency += position % radix * (n /= radix), position /= radix;
  return frequency;
}

template <class R>
wide complex_at(form data, const guarded_array<R>& x, index i) {
  if (data == form::real) return x[i];
  return data == form::split ? wide(x[i], x[x.size() / 2 + i]) : wide(x[2 * i], x[2 * i + 1]);
}

template <class R>
wide perm_bin(const guarded_array<R>& x, index k) {
  const index n = x.size();
  // Bins 0 and n/2 are real. They take the first two places, or just the first when n is odd,
  // which moves later pairs down by one: bin 3 of 8 is at 6 and 7, bin 2 of 5 at 3 and 4. Bins
  // above the middle are conjugates of stored ones.
  if (2 * k % n == 0) return x[k == 0 ? 0 : 1];
  return 2 * k < n ? wide(x[2 * k - n % 2], x[2 * k + 1 - n % 2]) : std::conj(perm_bin(x, n - k));
}

template <class R>
bool identical(const R* a, const guarded_array<R>& b) {
  return std::memcmp(a, b.data(), b.size() * sizeof(R)) == 0;
}

/// In place and off every boundary, with a work buffer that loses 63 bytes of exactly its size.
template <class R>
void expect_same_in_place(const engine<R>& e, direction way, const guarded_array<R>& x,
                          const guarded_array<R>& expected, index shift) {
  guarded_array<R> data(shift + x.size(), sentinel<R>, guard::before);
  std::ranges::copy(x, data.begin() + shift);
  const index used = 1 + e.work_bytes();
  // Leaves at least one byte after the part in use, for the check below. A size of 2112 gives used
  // = 2113 and a buffer of 2176, whose last 63 bytes must stay 'w'.
  guarded_array<char> work(round_up(used + 1, 64), 'w');
  // Counted after the arrays exist: given a work buffer, the run itself may not allocate.
  const auto requests = core::allocation_requests();
  ASSERT_EQ(e.run(e.kind.data, way, &data[shift], &data[shift], &work[1]), status::ok);
  EXPECT_EQ(core::allocation_requests(), requests);
  EXPECT_TRUE(identical(&data[shift], expected));
  EXPECT_EQ(std::count(work.begin() + used, work.end(), 'w'), work.size() - used);
  EXPECT_EQ(std::count(&data[0], &data[shift], sentinel<R>), shift);
}

/// Forward against the definition, at all bins or at a sample. Backward must then give every value
/// back.
template <class R>
void check_length(record_kind kind, index n, scale_flag flag) {
  SCOPED_TRACE(testing::Message() << kind << ", n " << n << ", flag " << int(flag));
  const engine<R> e(kind, n, flag);
  ASSERT_EQ(e.built, status::ok);
  random_source random(n);
  const auto x = random.uniforms<R>(e.reals());
  const auto y = e.transformed(direction::forward, x), back = e.transformed(direction::backward, y);

  const long double forward = factor_of(flag, direction::forward, n);
  // The factor of a whole round trip, by which `back` is divided: n without scaling, 1 when either
  // or both directions scale.
  const long double both = n * forward * factor_of(flag, direction::backward, n);
  const long double tolerance = epsilon<R> * (4 + std::log2(n));
  std::vector<wide> signal(n);
  for (index j = 0; j < n; ++j) signal[j] = complex_at(kind.data, x, j);
  // n + 1 puts the threshold out of reach for the other forms, so their positions are read as
  // frequencies.
  const index scrambled_from = kind.data != form::scrambled ? n + 1 : is_single<R> ? 2000 : 5000;
  // Each bin costs a sum over the whole signal, so longer lengths are checked at a few random
  // positions.
  const index samples = n <= 32 ? n : n < 100'000 ? 12 : 2;
  for (index i = 0; i < samples; ++i) {
    const index at = samples == n ? i : random.between(0, n - 1);
    const wide bin = kind.data == form::real ? perm_bin(y, at) : complex_at(kind.data, y, at);
    const wide expected = forward * oracle_bin(signal, frequency_at(at, n, scrambled_from));
    // The error is measured against sqrt(n), the usual size of a bin of random data, times the
    // forward scale.
    ASSERT_TRUE(within(bin, expected, tolerance * forward * std::sqrt(n))) << "position " << at;
  }
  index wrong = 0;
  // Written as a negated <= so that a NaN counts as wrong; a plain > would let it pass.
  for (index i = 0; i < x.size(); ++i) wrong += !(std::abs(back[i] / both - x[i]) <= 2 * tolerance);
  EXPECT_EQ(wrong, 0);

  expect_same_in_place(e, direction::forward, x, y, 0);
  // Starts one real into the array, so the backward run also meets data off the vector boundary.
  expect_same_in_place(e, direction::backward, y, back, 1);
}

/// The flags take turns.
template <class R>
void check_lengths(family home, const std::vector<index>& lengths) {
  int turn = 0;
  for (const index n : lengths) {
    for (const record_kind kind : all_kinds)
      if (kind.home == home) check_length<R>(kind, n, all_flags[turn++ % 4]);
    // Four kinds against four flags would pair each kind with the same flag at every length; the
    // extra step shifts them. The other family has three kinds and drifts by itself.
    turn += home == family::any_length;
  }
}

template <class R>
class Transforms : public testing::Test {};
TYPED_TEST_SUITE(Transforms, real_types);

TYPED_TEST(Transforms, EveryShortLength) {
  std::vector<index> lengths(130);
  std::iota(lengths.begin(), lengths.end(), 1);
  check_lengths<TypeParam>(family::any_length, lengths);
}

TYPED_TEST(Transforms, EveryCodeletScaledAndNot) {
  for (const record_kind kind : all_kinds)
    for (index n = 1; n <= 128; n += n < 16 && kind.home == family::any_length ? 1 : n)
      for (const scale_flag flag : {scale_flag::none, scale_flag::both})
        check_length<TypeParam>(kind, n, flag);
}

TYPED_TEST(Transforms, PreferredFactorizations) {
  for (const index n :
       {138, 140, 144, 160, 162, 168, 174,  176,  180,  192,  208,  210,  216,  224,  240,
        250, 252, 255, 288, 320, 336, 360,  384,  400,  432,  440,  448,  456,  480,  500,
        504, 640, 656, 720, 864, 960, 1000, 1248, 1280, 1458, 1728, 1920, 1960, 2916, 4116})
    check_length<TypeParam>(complex_dft, n, scale_flag::none);
}

TYPED_TEST(Transforms, EveryRadixInEveryPlace) {
  check_lengths<TypeParam>(family::any_length,
                           {143, 169, 187, 219, 221, 323, 867, 1995, 2001, 2016, 2100, 2187, 2491,
                            7 * 7 * 7 * 7, 11 * 13 * 17, 13 * 13 * 13, 2 * 17 * 17 * 19, 45045});
}

TYPED_TEST(Transforms, Chirps) {
  // 4093 and 4099 lie on either side of 4096, where the padded length goes from 8192 to 16384.
  check_lengths<TypeParam>(family::any_length, {158, 237, 257, 314, 4093, 4099});
}

// The engine's chirp forms its backward transform by reversing the forward one, so the two agree to
// the bit, interleaved and split.
TYPED_TEST(Transforms, ChirpsBackwardAreTheForwardReversed) {
  for (const record_kind kind : {complex_dft, split_dft})
    for (const index n : {79, 4099}) {
      const engine<TypeParam> e(kind, n);
      const auto x = random_source(n).uniforms<TypeParam>(2 * n);
      const auto forward = e.transformed(direction::forward, x);
      const auto backward = e.transformed(direction::backward, x);
      // `step` leads to the next value and `parts` from a real part to its imaginary part: 1 and n
      // when split, 2 and 1 when interleaved.
      const index parts = kind == split_dft ? n : 1, step = kind == split_dft ? 1 : 2;
      // Starts as a copy because bin 0 is its own mirror and the loop skips it.
      auto reversed = forward;
      for (index j = 1; j < n; ++j)
        for (index part = 0; part < 2; ++part)
          reversed[j * step + part * parts] = forward[(n - j) * step + part * parts];
      EXPECT_TRUE(same_bits(backward, reversed)) << kind << ", n = " << n;
    }
}

TEST(Transforms, ChirpConvolutionLengths) {
  using enum prim::convolution_length;
  // Each m is at least 2n - 1: 79 needs 157 and gets 160, and 1025 needs 2049 and so, as a power
  // of two, 4096.
  const std::tuple<prim::convolution_length, index, index> rows[] = {
      {smooth, 2, 128},          {smooth, 76, 160},     {smooth, 79, 160},
      {smooth, 100, 200},        {smooth, 4093, 8192},  {smooth, 4099, 16'384},
      {power_of_two, 3, 8},      {power_of_two, 5, 16}, {power_of_two, 1000, 2048},
      {power_of_two, 1025, 4096}};
  for (const auto& [rule, n, m] : rows) EXPECT_EQ(prim::padded_length(n, rule), m) << n;
}

TYPED_TEST(Transforms, ScrambledOrderFromItsThresholdOn) {
  // The list straddles both thresholds, 2000 in float and 5000 in double. 8192 and 5008 = 16 * 313
  // must stay in natural order above them.
  for (const index n : {1998, 2000, 2112, 2916, 4998, 5000, 5008, 5183, 8192, 9216, 10000, 26026})
    check_length<TypeParam>(scrambled_dft, n, scale_flag::forward);
}

TYPED_TEST(Transforms, IterativeOrders) {
  for (int order = 7; order <= 16; ++order)
    check_lengths<TypeParam>(family::power_of_two, {1 << order});
}

TYPED_TEST(Transforms, LargeOrders) {
  check_lengths<TypeParam>(family::power_of_two, {1 << 17, 1 << 18});
  check_length<TypeParam>(real_fft, 1 << 20, scale_flag::both);
}

TYPED_TEST(Transforms, BackwardIsForwardOnTheConjugates) {
  const auto conjugated = [](guarded_array<TypeParam> x) {
    // Odd places are the imaginary parts of interleaved data. Negation is exact, so the results
    // can be compared bit for bit.
    for (index i = 1; i < x.size(); i += 2) x[i] = -x[i];
    return x;
  };
  for (const index n : {60, 672, 1000, 1458, 2048, 8192}) {
    const engine<TypeParam> e(complex_dft, n);
    const auto x = random_source(n).uniforms<TypeParam>(2 * n);
    const auto mirrored = conjugated(e.transformed(direction::forward, conjugated(x)));
    EXPECT_TRUE(same_bits(e.transformed(direction::backward, x), mirrored)) << n;
  }
}

// The only order with two levels.
TEST(Transforms, TwoLevels) {
  // Only the variable's presence counts, whatever its value.
  if (!std::getenv("QEL_HUGE_TESTS")) GTEST_SKIP() << "needs 7 GB: set QEL_HUGE_TESTS=1";
  check_length<double>(complex_fft, 1 << 26, scale_flag::both);
}

TYPED_TEST(Transforms, PackAndCcsAreThePermValuesMoved) {
  using R = TypeParam;
  for (const index n : {1, 2, 3, 4, 15, 16, 17, 18, 32, 34, 45, 48, 64, 101, 158, 512}) {
    SCOPED_TRACE(n);
    const engine<R> e(real_dft, n, scale_flag::both);
    const auto x = random_source(n).uniforms<R>(n);
    const auto perm = e.transformed(direction::forward, x);
    std::vector<R> ccs, pack;
    for (index k = 0; 2 * k <= n; ++k) {
      const auto bin = narrow<complex<R>>(perm_bin(perm, k));
      ccs.insert(ccs.end(), {bin.re, bin.im});
      // Pack is Ccs without the imaginary parts of bins 0 and n/2, which are zero. For n = 4 the
      // bins give 1 + 2 + 1 values, against 6 in Ccs.
      pack.insert(pack.end(), ccs.end() - 2, ccs.end() - (2 * k % n == 0));
    }
    guarded_array<R> y(n, poison<R>), z(std::ssize(ccs), poison<R>);
    ASSERT_EQ(dft_fwd_pack(x.data(), y.data(), e.dft, nullptr), status::ok);
    EXPECT_TRUE(same_bits(y, pack));
    ASSERT_EQ(dft_fwd_ccs(x.data(), z.data(), e.dft, nullptr), status::ok);
    EXPECT_TRUE(same_bits(z, ccs));

    // Backward must ignore the imaginary parts of bins 0 and n/2; if it read them, the result
    // would differ from `back`.
    z[1] = poison<R>;
    if (n % 2 == 0) z[n + 1] = poison<R>;
    const auto back = e.transformed(direction::backward, perm);
    if (std::has_single_bit(unsigned(n))) {
      const engine<R> fft(real_fft, n, scale_flag::both);
      // Must come before the in-place call below, which overwrites the spectrum in z.
      ASSERT_EQ(fft_bwd_ccs(z.data(), y.data(), fft.fft, nullptr), status::ok);
      EXPECT_TRUE(same_bits(y, back));
    }
    ASSERT_EQ(dft_bwd_ccs(z.data(), z.data(), e.dft, nullptr), status::ok);
    EXPECT_TRUE(identical(z.data(), back));
  }
}

}  // namespace
}  // namespace qel::test
