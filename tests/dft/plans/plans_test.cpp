// Tables of configurations, each with the plan that must take it. A row runs in both precisions and
// directions, with offsets and gaps, and in the placements that its plan serves.
#include <cmath>
#include <numbers>

#include "core/control.h"
#include "dft/plans/candidates.h"
#include "dft/plans/factors.h"
#include "dft/plans/twiddles.h"
#include "prim/kernels/tables.h"
#include "qel/core/dft.h"
#include "tests/dft/model.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

using enum storage;
using enum arrangement;
using dft::plans::candidates;

// One plan is a separate candidate in each precision; variants picks the one that matches the
// case.
struct plan_name {
  const dft_plan_candidate *in_single, *in_double;
};

#define COMPLEX_PLAN(name) (plan_name{&candidates<cfloat>::name, &candidates<cdouble>::name})
#define REAL_PLAN(name) (plan_name{&candidates<float>::name, &candidates<double>::name})

enum class placements { both, in_place, apart };

/// The case in both precisions and in these placements, with the plan as its owner.
std::vector<dft_case> variants(plan_name plan, dft_case c, placements where = placements::both) {
  std::vector<dft_case> all;
  for (const bool single : {true, false})
    for (const bool in_place : {true, false}) {
      // Skips the placement opposite to the one asked for; with both, neither comparison matches
      // and nothing is skipped.
      if (where == (in_place ? placements::apart : placements::in_place)) continue;
      c.single = single;
      c.in_place = in_place;
      c.owner = single ? plan.in_single : plan.in_double;
      all.push_back(c);
    }
  return all;
}

// Leaves the candidate list alone, so the plan must win the case in the ordinary choice among
// candidates, and not merely be able to compute it.
void expect_served(plan_name plan, const dft_case& c, placements where = placements::both) {
  for (const dft_case& variant : variants(plan, c, where)) EXPECT_TRUE(transforms_rightly(variant));
}

// Makes the plan the only candidate, so that no other can take the case and hide the refusal. The
// commit must fail and leave no plan behind. The forward direction alone is tried.
void expect_declined(plan_name plan, const dft_case& c, placements where = placements::both) {
  const core::scoped_settings team({.threads = c.threads});
  for (dft_case variant : variants(plan, c, where)) {
    variant.only = *variant.owner;
    const owned_descriptor d = describe(variant, direction::forward);
    EXPECT_NE(d->methods->commit(d.get()), dft_ok) << testing::PrintToString(c.lengths);
    EXPECT_EQ(d->plan, nullptr);
  }
}

// The two scales differ from each other and from 1, and both are exact in float, so a scale that
// is dropped, doubled or exchanged shows up in the values without adding any rounding of its own.
dft_case scaled(dft_case c) {
  c.forward_scale = -0.375;
  c.backward_scale = 3;
  return c;
}

dft_case in_place(dft_case c) {
  c.in_place = true;
  return c;
}

// The default style is padded, so a row that names no style already tests offsets and gaps.
dft_case shape(storage data, std::vector<index> lengths, int threads = 1, index count = 1,
               arrangement style = padded) {
  return {.data = data, .lengths = lengths, .count = count, .style = style, .threads = threads};
}

constexpr storage complex_data = storage::complex;

// Complex plans.

TEST(ComplexPlans, EngineTakesShortVectorsWithItsOwnScales) {
  const plan_name plan = COMPLEX_PLAN(prim_1d);
  for (const index n : {1, 16, 101, 360}) expect_served(plan, {.lengths = {n}});
  // These scales are 1 / n for 100 and 1 / sqrt(n) for 64. The scales of -0.375 and 3 below are
  // refused, as are the offsets that shape adds.
  expect_served(plan, {.lengths = {100}, .forward_scale = 0.01});
  expect_served(plan, {.lengths = {64}, .forward_scale = 0.125, .backward_scale = 0.125});
  expect_declined(plan, {.lengths = {4097}});
  expect_declined(plan, scaled({.lengths = {16}}));
  expect_declined(plan, shape(complex_data, {16}));
}

TEST(ComplexPlans, SmallFactoredHasKernelsForEveryLength) {
  int lengths = 0;
  for (index n = 1; n <= 8192; ++n) {
    // No factorization means that the plan does not serve the length. For the others, the first
    // factor needs a plain kernel and the later ones a twiddled kernel, where a factor of 1 stands
    // for no further stage.
    const auto* factors = dft::plans::find_factorization(n);
    if (!factors) continue;
    ++lengths;
    EXPECT_TRUE(find_row(prim::kernels::dft_plain_kernel_table<float>(), factors->first).length)
        << n;
    for (const index later : {factors->second, factors->third})
      EXPECT_TRUE(later == 1 ||
                  find_row(prim::kernels::dft_twiddled_kernel_table<float>(), later).length)
          << n;
  }
  // Pins the number of lengths served, so that a factorization lost or gained is noticed even if
  // its kernels exist.
  EXPECT_EQ(lengths, 139);
}

TEST(ComplexPlans, SmallFactoredTakesInterleavedBatches) {
  const plan_name plan = COMPLEX_PLAN(small_factored_1d);
  // Counts and threads for: partial bundles, the output as the work area, shares, and teams.
  const std::pair<index, int> batches[] = {{3, 2},  {4, 1}, {8, 1}, {43, 1},
                                           {43, 3}, {9, 4}, {17, 4}};
  for (const index n : {25, 54, 280})
    for (const auto& [count, threads] : batches) {
      const dft_case c = shape(complex_data, {n}, threads, count, interleaved);
      // Odd counts run with scales and even counts without, so both paths are met without doubling
      // the table.
      expect_served(plan, count % 2 ? scaled(c) : c);
    }
  // Points so far apart go in panels, of which the last is partial.
  const array_layout wide_rows{1, {1200}, 1};
  // Point k of transform t lies at 1 + 1200 * k + t. The 123 transforms fit side by side within a
  // stride of 1200, so they never overlap.
  expect_served(plan, {.lengths = {280}, .count = 123, .signal = wide_rows, .spectrum = wide_rows});
  expect_declined(plan, shape(complex_data, {24}, 1, 8, interleaved));
}

TEST(ComplexPlans, SmallFactoredSurvivesOneArrayAsBothAndNoTransforms) {
  dft_case c = shape(complex_data, {128}, 1, 4, interleaved);
  c.in_place = true;
  // The model sees an in-place case with a single array, while the descriptor is switched to
  // out-of-place and committed again, then given that array as both input and output.
  const auto as_both = [](dft_descriptor& d, direction way, std::array<void*, 4> arrays) {
    d.placement = dft_not_in_place;
    d.methods->commit(&d);
    return run_entry(d, way, {arrays[0], arrays[0]});
  };
  EXPECT_TRUE(transforms_rightly(c, direction::forward, as_both));

  c.threads = 2;
  const owned_descriptor d = describe(c, direction::forward);
  // With no transforms the commit must still succeed and drop to one thread. The compute is then
  // given null pointers, as there is nothing to read or write.
  d->methods->set_transform_count(d.get(), 0);
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  EXPECT_EQ(d->thread_count, 1);
  EXPECT_EQ(run_entry(*d, direction::forward, {}), dft_ok);
}

TEST(ComplexPlans, TwoFactorTakesLongVectors) {
  const plan_name plan = COMPLEX_PLAN(two_factor_1d);
  // 65 x 77, critical strides in both stages or in one, and a second factor far above the first.
  for (const index n : {5005, 4096, 64 * 67, 61 * 128, 9 * 521})
    expect_served(plan, scaled(shape(complex_data, {n}, n == 5005 ? 1 : 3)));
  // 4106 is 2 * 2053 with 2053 prime, so its only split leaves a factor of 2053 whole. Above, 9 *
  // 521 is still served.
  expect_declined(plan, {.lengths = {8192}});
  expect_declined(plan, {.lengths = {2 * 2053}});
}

/// The spectrum of an impulse at position 1 is exp(-2 pi i k / n), which needs no oracle.
TEST(ComplexPlans, TwoFactorTakesRowsOfWholePages) {
  // The impulse is at p = 10243, so bin k is 2 * exp(-2 pi i k p / n), the 2 being the forward
  // scale. This avoids a long double transform of eight million points.
  constexpr index n = 1 << 23, position = 2048 * 5 + 3;
  const dft_case c{.lengths = {n}, .single = true, .in_place = true, .forward_scale = 2};
  const owned_descriptor d = describe(c, direction::forward);
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  ASSERT_EQ(d->plan_candidate, &candidates<cfloat>::two_factor_1d);
  guarded_array<cfloat> x(n);
  x[position] = {1, 0};
  ASSERT_EQ(run_entry(*d, direction::forward, {x.data()}), dft_ok);
  // Samples about eight thousand bins. The step is odd and n a power of two, so the samples do not
  // settle on one column of a power-of-two grid. Taking k * position mod n keeps the angle within
  // one turn.
  for (index k = 0; k < n; k += 1021) {
    const wide expected =
        std::polar(2.0L, -2 * std::numbers::pi_v<long double> * (k * position % n) / n);
    ASSERT_TRUE(within(x[k], expected, 32 * epsilon<float>)) << k;
  }
}

TEST(ComplexPlans, SixStepTakesLongSquaresOnATeam) {
  const plan_name plan = COMPLEX_PLAN(large_inplace_1d);
  expect_served(plan, shape(complex_data, {264 * 264}, 3), placements::in_place);
  // Two refusals: 258, unlike 264, is no multiple of 8, and 256 squared is offered just one
  // thread.
  expect_declined(plan, shape(complex_data, {258 * 258}, 2));
  expect_declined(plan, shape(complex_data, {256 * 256}, 1));
}

TEST(ComplexPlans, BatchTakesTransformsThatFillTheCache) {
  const plan_name plan = COMPLEX_PLAN(batch_1d);
  // The descriptor is gone at the end of this statement, so the test relies on an environment that
  // outlives it and is shared with the descriptors made later. A fixed cache size makes the choice
  // of plan independent of the machine.
  dft_env& env = *describe({.lengths = {1}}, direction::forward)->env;
  const auto saved = std::exchange(env.cache_size, [] { return index{1600}; });
  expect_served(plan, shape(complex_data, {100}, 2, 3));
  expect_declined(plan, shape(complex_data, {100}, 1, 2));
  expect_declined(plan, shape(complex_data, {49}, 1, 3), placements::in_place);
  // Put back for the tests that follow. The expectations above do not return early, so this line
  // is reached even when one of them fails.
  env.cache_size = saved;
}

TEST(ComplexPlans, SplitTakesAnyLayout) {
  const plan_name plan = COMPLEX_PLAN(split_1d);
  // Out of place, strided means a step of 2 for the signal and 3 for the spectrum; interleaved
  // puts the transforms one apart, and reversed steps by -1. The 37 transforms do not divide
  // evenly among 3 threads.
  for (const arrangement style : {padded, strided, interleaved, reversed}) {
    expect_served(plan, scaled(shape(split, {21}, 3, 37, style)));
    expect_served(plan, shape(split, {64}, 1, 2, style));
  }
  expect_served(plan, {.data = split, .lengths = {8}, .backward_scale = 0.125});
  // Forward only the output is strided, and backward only the input.
  expect_served(plan,
                {.data = split, .lengths = {12}, .count = 5, .spectrum = array_layout{1, {5}, 1}},
                placements::apart);
  for (const arrangement style : {dense, padded, transposed})
    expect_served(COMPLEX_PLAN(split_md), scaled(shape(split, {6, 5, 4}, 2, 2, style)));
}

TEST(ComplexPlans, LengthsBeyondTheEngineAreRefused) {
  const std::pair<storage, const dft_plan_candidate*> plans[] = {
      {split, &candidates<cfloat>::split_1d}, {complex_data, &candidates<cfloat>::bluestein_1d}};
  for (const auto& [data, plan] : plans) {
    // Cut to 32 bits, this length would read as 8, an ordinary one. The plan is the only
    // candidate, so the status is its own answer. No arrays are needed, since the commit must
    // already fail.
    const dft_case c{.data = data, .lengths = {(index{1} << 32) + 8}, .single = true, .only = plan};
    const owned_descriptor d = describe(c, direction::forward);
    EXPECT_EQ(d->methods->commit(d.get()), dft_length_too_large);
  }
}

TEST(ComplexPlans, SquaresInPlace) {
  const plan_name plan = COMPLEX_PLAN(square_inplace_2d);
  for (const auto& [n, threads] : {std::pair{8, 2}, {24, 1}, {40, 3}, {64, 2}})
    expect_served(plan, shape(complex_data, {n, n}, threads), placements::in_place);
  // Refused in both placements and precisions: a side of 6, and two sides that differ.
  expect_declined(plan, shape(complex_data, {6, 6}));
  expect_declined(plan, shape(complex_data, {8, 16}));
}

TEST(ComplexPlans, PlanesAndVolumesByPasses) {
  for (const auto& [threads, count] : {std::pair{1, 1}, {3, 1}, {1, 2}, {2, 3}})
    for (const index rows : {17, 36})
      expect_served(COMPLEX_PLAN(complex_2d_by_1d),
                    scaled(shape(complex_data, {18, rows}, threads, count)));
  expect_declined(COMPLEX_PLAN(complex_2d_by_1d), shape(complex_data, {15, 100}));

  const plan_name plan = COMPLEX_PLAN(volume_by_1d);
  expect_served(plan, shape(complex_data, {19, 9, 16}));
  expect_served(plan, shape(complex_data, {19, 16, 11}, 3, 1, dense));
  // Refused on one thread: a cube of side 16, and a volume whose middle length is 8. The volumes
  // served above have no length below 9.
  expect_declined(plan, shape(complex_data, {16, 16, 16}));
  expect_declined(plan, shape(complex_data, {20, 8, 20}));
}

// Plans for both domains.

// A row's twiddles come from two windows of the chirp table: x p conj(q), formed (x p) conj(q) on
// whole vectors, and x (p conj(q)) on the masked rest in double precision.
template <class R>
void expect_twiddle_order() {
  using C = qel::complex<R>;
  const owned_descriptor d = describe({.lengths = {1}}, direction::forward);
  // Two whole vectors and three more columns, so both the vector loop and the masked rest are run.
  constexpr index n = 4096, rows = 64, columns = 2 * simd::vec<C>::lanes + 3;
  dft::plans::matrix_twiddles<R> twiddles;
  ASSERT_EQ(twiddles.build(*d, n, rows, columns), dft_ok);
  std::vector<C> x(columns), out(columns), p_conj_q(columns), ones(columns, C{1, 0});
  random_source random(5);
  for (C& e : x) e = {random.uniform<R>(), random.uniform<R>()};
  const index row = 37;
  // Applying the row to ones exposes the combined twiddle by itself, which is checked before the
  // data enter.
  twiddles.apply(direction::forward, row, ones.data(), p_conj_q.data());
  twiddles.apply(direction::forward, row, x.data(), out.data());
  for (index k = 0; k < columns; ++k) {
    // With squared indices, (k + row)^2 - (k - row)^2 = 4 * k * row, which over 4n leaves k * row
    // / n. For k = 2 and row 37 this is 1521 - 1225 = 296 = 4 * 74. Below column 37, k - row is
    // negative.
    const C p = dft::plans::rounded<R>(dft::plans::chirp_root(k + row, 4 * n));
    const C q = conj(dft::plans::rounded<R>(dft::plans::chirp_root(k - row, 4 * n)));
    ASSERT_TRUE(same_bits(p_conj_q[k], led_product(led_product(C{1, 0}, p), q))) << k;
    // With four lanes there are 11 columns, of which 0 to 7 are whole vectors and 8 to 10 the
    // rest. The products differ only in grouping, so equal bits show which grouping was used.
    const bool rest = k >= columns / simd::vec<C>::lanes * simd::vec<C>::lanes;
    const C expected = rest && !is_single<R> ? led_product(x[k], led_product(p, q))
                                             : led_product(led_product(x[k], p), q);
    EXPECT_TRUE(same_bits(out[k], expected)) << k;
  }
}

TEST(Plans, RowTwiddlesRoundInTheirOrder) {
  expect_twiddle_order<float>();
  expect_twiddle_order<double>();
}

TEST(Plans, ChirpTakesAnyOtherLength) {
  const std::pair<plan_name, storage> forms[] = {{COMPLEX_PLAN(bluestein_1d), complex_data},
                                                 {REAL_PLAN(bluestein_1d), cce},
                                                 {REAL_PLAN(bluestein_1d), ccs}};
  for (const auto& [plan, data] : forms) {
    for (const index n : {3, 6, 101, 250})
      for (dft_case c : variants(plan, shape(data, {n}, n > 100 ? 3 : 1))) {
        // Other plans may also take such a case, so the chirp is made the only candidate here, and
        // it must own the plan as well.
        c.only = *c.owner;
        EXPECT_TRUE(transforms_rightly(c));
      }
    expect_declined(plan, shape(data, {64}));
  }
  // Of the packed forms, only CCS is served by this plan; the other two are refused even at a
  // length that it takes.
  for (const storage data : {pack, perm})
    expect_declined(REAL_PLAN(bluestein_1d), shape(data, {6}));
}

/// Real data go through the chirp as complex values with no imaginary part, or backward as the
/// whole spectrum, and come out as the complex plan's values or their real parts.
template <class R>
void expect_real_chirp_bits(index n) {
  using C = qel::complex<R>;
  // Commits with the given plan alone and returns the raw output of `outs` real numbers, so
  // results can be compared bit by bit rather than within a bound.
  const auto computed = [&](const dft_plan_candidate* plan, storage data, direction way,
                            std::vector<R> in, index outs) {
    const owned_descriptor d =
        describe({.data = data, .lengths = {n}, .single = is_single<R>, .only = plan}, way);
    EXPECT_EQ(d->methods->commit(d.get()), dft_ok);
    std::vector<R> out(outs);
    EXPECT_EQ(run_entry(*d, way, {in.data(), out.data()}), dft_ok);
    return out;
  };
  const dft_plan_candidate* real = &candidates<R>::bluestein_1d;
  const dft_plan_candidate* complex = &candidates<C>::bluestein_1d;
  const index bins = n / 2 + 1;
  const auto x = random_source(n).uniforms<R>(n);
  // The imaginary parts keep the zeros the vector starts with, which is the form the real plan has
  // to imitate.
  std::vector<R> widened(2 * n);
  for (index k = 0; k < n; ++k) widened[2 * k] = x[k];
  auto spectrum = computed(complex, complex_data, direction::forward, widened, 2 * n);
  const auto half = computed(real, cce, direction::forward, {x.begin(), x.end()}, 2 * bins);
  EXPECT_TRUE(same_bits(half, std::vector<R>(spectrum.begin(), spectrum.begin() + 2 * bins)));

  // Rebuilds the upper half as the exact mirror of the lower one, as rounding need not have left
  // it so. For n = 101 there are 51 bins, and bin 51 becomes the conjugate of bin 50.
  for (index k = bins; k < n; ++k) spectrum[2 * k] = spectrum[2 * (n - k)];
  for (index k = bins; k < n; ++k) spectrum[2 * k + 1] = -spectrum[2 * (n - k) + 1];
  const auto signal = computed(complex, complex_data, direction::backward, spectrum, 2 * n);
  std::vector<R> real_parts(n);
  for (index k = 0; k < n; ++k) real_parts[k] = signal[2 * k];
  const std::vector<R> given(spectrum.begin(), spectrum.begin() + 2 * bins);
  EXPECT_TRUE(same_bits(computed(real, cce, direction::backward, given, n), real_parts));
}

TEST(Plans, RealChirpsGiveTheBitsOfComplexOnes) {
  for (const index n : {101, 250}) {
    expect_real_chirp_bits<float>(n);
    expect_real_chirp_bits<double>(n);
  }
}

/// The product of the element-wise steps, the data leading: their imaginary part's products are
/// rounded first.
template <class R>
qel::complex<R> data_times(qel::complex<R> x, qel::complex<R> f) {
  // The order of the arguments matters for the last bit: each part rounds one product of x.im, and
  // the product of x.re enters through the fused step unrounded.
  return {std::fma(x.re, f.re, -(x.im * f.im)), std::fma(x.re, f.im, x.im * f.re)};
}

/// A transform by the chirp convolution, step by step: b[k] = exp(+i pi t / n), t = k^2 mod 2n
/// carried from one k to the next, from the core's sine and cosine of (pi t) / n in double
/// precision, and of float(q pi) with q = t / n in floats in single precision; the kernel's
/// spectrum F is b mirrored round m, transformed forward and divided by m, and the chirp
/// g = conj(b). Backward uses conj(g) and conj(F). The transforms of length m are those of a
/// descriptor of their own.
template <class R>
std::vector<R> chirp_model(index n, direction way, const std::vector<R>& signal) {
  using C = qel::complex<R>;
  // The least power of two that holds the convolution without overlap: n = 3 gives 8 and n = 5
  // gives 16.
  index m = 1;
  while (m < 2 * n - 1) m *= 2;
  std::vector<C> g(n), f(m);
  f[0] = {1, 0};
  g[0] = conj(f[0]);
  for (index k = 1, t = 1; k < n; ++k) {
    C b;
    if constexpr (is_single<R>) {
      // The quotient is rounded to float first; its product with pi is formed in double and
      // rounded once more. Any other order can change the bits.
      const float q = float(t) / float(n);
      qel_serv_libm_sincosf(float(q * 3.141592653589793), &b.im, &b.re);
    } else {
      qel_serv_libm_sincos(3.141592653589793 * double(t) / double(n), &b.im, &b.re);
    }
    // The mirrored half serves the negative differences of the convolution. For n = 5 and m = 16
    // it fills 12 to 15, clear of 1 to 4, and the positions between stay zero.
    f[k] = f[m - k] = b;
    g[k] = conj(b);
    // Follows from (k + 1)^2 = k^2 + 2k + 1. For n = 5, t runs 1, 4, 9, 6, the last being 16 mod
    // 10, so the angle stays below one turn.
    t = (t + 2 * k + 1) % (2 * n);
  }
  const auto transform = [&](direction pass, std::vector<C>& x) {
    const owned_descriptor d =
        describe({.lengths = {m}, .single = is_single<R>, .in_place = true}, pass);
    d->methods->set_thread_limit(d.get(), 0);  // The default configuration.
    EXPECT_EQ(d->methods->commit(d.get()), dft_ok);
    EXPECT_EQ(run_entry(*d, pass, {x.data(), x.data()}), dft_ok);
  };
  transform(direction::forward, f);
  // Division by a power of two only shifts the exponent, so it adds no rounding short of
  // underflow. It belongs here because the backward transform below has scale 1.
  for (C& z : f) z = {z.re / R(m), z.im / R(m)};
  const auto factor = [&](C z) { return way == direction::forward ? z : conj(z); };
  std::vector<C> work(m);
  // Only the first n values are filled; the zeros behind them are the padding that keeps the
  // cyclic convolution from wrapping into the results.
  for (index k = 0; k < n; ++k)
    work[k] = data_times(C{signal[2 * k], signal[2 * k + 1]}, factor(g[k]));
  transform(direction::forward, work);
  for (index j = 0; j < m; ++j) work[j] = data_times(work[j], factor(f[j]));
  transform(direction::backward, work);
  std::vector<R> out(2 * n);
  // The chirp is applied a second time, and only the first n of the m values belong to the result.
  for (index k = 0; k < n; ++k) {
    const C y = data_times(work[k], factor(g[k]));
    out[2 * k] = y.re;
    out[2 * k + 1] = y.im;
  }
  return out;
}

/// The chirp comes from the sine and cosine of its whole angle, not from one reduced to an octant:
/// for n = 3 the real part of b[1] is cos(pi / 3) = 0.5000000000000001, not 0.49999999999999994.
template <class R>
void expect_chirp_steps(index n, direction way) {
  const auto x = random_source(n).uniforms<R>(2 * n);
  const std::vector<R> in(x.begin(), x.end());
  const owned_descriptor d = describe(
      {.lengths = {n}, .single = is_single<R>, .only = &candidates<qel::complex<R>>::bluestein_1d},
      way);
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  std::vector<R> out(2 * n);
  // The cast only satisfies the entry's type. The same input feeds chirp_model afterwards, so the
  // compute must leave it unchanged.
  ASSERT_EQ(run_entry(*d, way, {const_cast<R*>(in.data()), out.data()}), dft_ok);
  EXPECT_TRUE(same_bits(out, chirp_model(n, way, in)))
      << n << (is_single<R> ? " single " : " double ")
      << (way == direction::forward ? "forward" : "backward");
}

TEST(Plans, ChirpsFollowTheirSteps) {
  for (const index n : {3, 5, 6, 7, 12, 100, 1000, 1025})
    for (const direction way : {direction::forward, direction::backward}) {
      expect_chirp_steps<float>(n, way);
      expect_chirp_steps<double>(n, way);
    }
}

/// Each compute takes one work array of m values, on a 4096-byte boundary.
TEST(Plans, ChirpWorkIsPageAligned) {
  const auto expect_work = [](const dft_plan_candidate* plan, bool single, index bytes) {
    const owned_descriptor d =
        describe({.lengths = {5}, .single = single, .only = plan}, direction::forward);
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    std::vector<double> in(16), out(16);
    // The log opens after the commit, so the first event it holds belongs to the compute. The 16
    // doubles on either side are ample for 5 complex values.
    core::memory_log log;
    ASSERT_EQ(run_entry(*d, direction::forward, {in.data(), out.data()}), dft_ok);
    const std::vector<core::memory_event> events = log.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].bytes, std::size_t(bytes));
    EXPECT_EQ(events[0].alignment, 4096);
  };
  // Length 5 gives m = 16, so the work takes 256 bytes in double and 128 in single precision. The
  // real plans need as much, since they compute with complex values.
  expect_work(&candidates<cdouble>::bluestein_1d, false, 16 * 16);
  expect_work(&candidates<double>::bluestein_1d, false, 16 * 16);
  expect_work(&candidates<cfloat>::bluestein_1d, true, 8 * 16);
  expect_work(&candidates<float>::bluestein_1d, true, 8 * 16);
}

/// The commit keeps the chirp and the spectrum in one block of 2m values on a 4096-byte boundary.
TEST(Plans, ChirpTablesShareOnePageAlignedBlock) {
  const auto expect_block = [](const dft_plan_candidate* plan, bool single, index value_bytes) {
    const owned_descriptor d =
        describe({.lengths = {5}, .single = single, .only = plan}, direction::forward);
    // Opened before the commit, to catch its requests. Other requests of the commit are passed
    // over by their alignment, and exactly one must remain.
    core::memory_log log;
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    index pages = 0;
    for (const core::memory_event& e : log.take()) {
      if (e.kind != core::memory_event::request || e.alignment != 4096) continue;
      ++pages;
      // For length 5 and m = 16 these are 512 bytes in double and 256 in single precision.
      EXPECT_EQ(e.bytes, std::size_t(2 * 16 * value_bytes));
    }
    EXPECT_EQ(pages, 1);
  };
  expect_block(&candidates<cdouble>::bluestein_1d, false, 16);
  expect_block(&candidates<double>::bluestein_1d, false, 16);
  expect_block(&candidates<cfloat>::bluestein_1d, true, 8);
  expect_block(&candidates<float>::bluestein_1d, true, 8);
}

/// Double precision sets no bound of its own on the length; single precision serves lengths below
/// 2^31. Past the descriptor's own requests and the plan's record, every allocation is refused: a
/// length the plan takes then fails for want of memory, and one it refuses for its size.
TEST(Plans, ChirpLengthsAreBoundOnlyInSinglePrecision) {
  const auto commit_without_memory = [](index n, bool single) {
    const plan_name plan = COMPLEX_PLAN(bluestein_1d);
    dft_case c{.lengths = {n}, .single = single, .only = single ? plan.in_single : plan.in_double};
    c.forward_scale = 0.5;  // Declined before the plan asks for anything.
    const owned_descriptor declined = describe(c, direction::forward);
    // A commit that the plan declines counts what the descriptor requests for itself, so the
    // number need not be written into the test.
    const std::int64_t before = core::allocation_requests();
    declined->methods->commit(declined.get());
    const std::int64_t own = core::allocation_requests() - before;
    c.forward_scale = 1;
    const owned_descriptor d = describe(c, direction::forward);
    // Lets through the descriptor's own requests and one more, the record of the plan. The tables
    // for such lengths are therefore never really allocated.
    core::refuse_allocations(own + 2, std::int64_t{1} << 40);
    const dft_status status = d->methods->commit(d.get());
    // Must come before anything else that allocates, including the report of a failed expectation.
    core::allow_allocations();
    return status;
  };
  // Running out of memory shows that the length was accepted: 2^29 + 1 in double and 2^31 - 1 in
  // single precision. At 2^31 + 1, single precision must answer for the size instead.
  EXPECT_EQ(commit_without_memory((index{1} << 29) + 1, false), dft_out_of_memory);
  EXPECT_EQ(commit_without_memory((index{1} << 31) - 1, true), dft_out_of_memory);
  EXPECT_EQ(commit_without_memory((index{1} << 31) + 1, true), dft_length_too_large);
}

TEST(Plans, SmallSquaresAndCubes) {
  for (const index n : {2, 3, 5, 6, 8, 11, 15}) {
    expect_served(COMPLEX_PLAN(small_2d), shape(complex_data, {n, n}, 2, 3));
    expect_served(REAL_PLAN(small_2d), shape(cce, {n, n}, 2, 3));
    expect_served(COMPLEX_PLAN(small_3d), shape(complex_data, {n, n, n}));
    expect_served(REAL_PLAN(small_3d), shape(cce, {n, n, n}));
  }
  expect_served(REAL_PLAN(small_2d), shape(cce, {1, 1}));
  expect_served(REAL_PLAN(small_2d), shape(cce, {32, 32}));
  expect_served(REAL_PLAN(small_3d), shape(cce, {32, 32, 32}), placements::apart);
  // A single 9 x 9 transform on two threads is refused, although batches of three on two threads
  // are served above. The sides of 15 and 32 are taken, but 17 is not.
  expect_declined(REAL_PLAN(small_2d), shape(cce, {9, 9}, 2));
  expect_declined(REAL_PLAN(small_3d), shape(cce, {16, 16, 16}, 4));
  expect_declined(REAL_PLAN(small_2d), shape(cce, {17, 17}));
}

/// Twice as many threads as planes, or as rows, form crews.
TEST(Plans, VolumesOnMoreThreadsThanPlanes) {
  // First 19 threads for 9 planes of 9 rows, then 18 threads for 18 planes of 9 rows, so both the
  // last and the middle length are exceeded twofold.
  expect_served(COMPLEX_PLAN(volume_by_1d), shape(complex_data, {33, 9, 9}, 19), placements::apart);
  expect_served(REAL_PLAN(volume_by_1d), shape(cce, {35, 9, 18}, 18), placements::in_place);
}

// Real plans.

TEST(RealPlans, HalfLengthTakesLongEvenVectors) {
  const plan_name plan = REAL_PLAN(half_complex_1d);
  expect_served(plan, shape(cce, {8200}));
  expect_served(plan, shape(ccs, {2 * 5005}, 3));
  expect_declined(plan, shape(cce, {4096}));
  expect_declined(plan, shape(perm, {8200}));

  const owned_descriptor d =
      describe(in_place(shape(cce, {8200}, 1, 1, dense)), direction::backward);
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  // Holds 4101 complex values, which is 8200 / 2 + 1, in the space where the 8200 real results
  // will lie.
  guarded_array<double> x(8202, 1);
  // Four bytes past the start, the pointer is not aligned for double. The compute must answer 1,
  // and the same descriptor must then still work with the proper pointer.
  EXPECT_EQ(run_entry(*d, direction::backward, {reinterpret_cast<char*>(x.data()) + 4}), 1);
  EXPECT_EQ(run_entry(*d, direction::backward, {x.data()}), dft_ok);
  // The two numbers behind the real output belong to the input spectrum, so the model lets them
  // change freely. Their exact values are pinned here: the first is cleared and the second keeps
  // its 1.
  EXPECT_TRUE(same_bits(std::array{x[8200], x[8201]}, std::array{0.0, 1.0}));
}

TEST(RealPlans, LargeTakesLongVectorsOnATeam) {
  const plan_name plan = REAL_PLAN(large_1d);
  // As 128 x 256, which is square in complex values; 45 x 390, with odd counts; and 4 x 4106.
  expect_served(plan, scaled(shape(cce, {32'768}, 3)));
  expect_served(plan, shape(perm, {17'550}, 2));
  expect_served(plan, scaled(shape(ccs, {18'000}, 2)));
  // Two refusals near the limit: two points short of 16384 on two threads, and 16384 itself on one
  // thread.
  expect_declined(plan, shape(perm, {16'382}, 2));
  expect_declined(plan, shape(perm, {16'384}, 1));

  // The storage decides the layout, and the scale reaches all of it.
  dft_case c = scaled(shape(cce, {18'000}, 2));
  // Runs after describe has made its settings, so the packed format contradicts the storage when
  // the commit reads it. The expected layout still follows the storage.
  c.configure = [](dft_descriptor& d) { d.packed_format = dft_perm_format; };
  expect_served(plan, c, placements::apart);
  c = scaled(shape(ccs, {18'000}, 2));
  c.configure = [](dft_descriptor& d) { d.packed_format = dft_cce_format; };
  expect_served(plan, c, placements::apart);
}

TEST(RealPlans, SmallTakesInterleavedBatches) {
  const plan_name plan = REAL_PLAN(small_1d);
  // The lengths are twice a product of two factors, the second capped at 9: factor 3 gives 18,
  // factor 9 gives 162 and factor 16 gives 288.
  for (index factor = 1; factor <= 16; ++factor)
    expect_served(plan,
                  scaled(shape(cce, {2 * factor * min<index>(factor, 9)}, 1, 16, interleaved)),
                  placements::apart);
  for (const index n : {2, 4, 26, 512})
    expect_served(plan, shape(cce, {n}, 2, 48, interleaved), placements::apart);
  // The half length 17 is refused here, while the plane test below serves 34 as a first dimension.
  // A batch of 12 is refused, where 16 and 48 are served.
  expect_declined(plan, shape(cce, {34}, 1, 16, interleaved));
  expect_declined(plan, shape(cce, {32}, 1, 12, interleaved));

  for (const index n : {12, 34})
    expect_served(REAL_PLAN(interleaved_batch_2d), scaled(shape(cce, {n, 8}, 2, 48, interleaved)),
                  placements::apart);
}

// Gives both sides explicit layouts, with different offsets and a distance that leaves no gap
// between transforms. Real strides {1, 20, 182} with last length 10 give 1820. The layouts are not
// derived from each other, so callers keep the arrays apart.
dft_case with_pitches(dft_case c, std::vector<index> real, std::vector<index> complex) {
  c.signal = array_layout{1, real, real.back() * c.lengths.back()};
  c.spectrum = array_layout{2, complex, complex.back() * c.lengths.back()};
  return c;
}

TEST(RealPlans, PlanesByPasses) {
  const plan_name plan = REAL_PLAN(real_2d_by_1d);
  for (const auto& [threads, count] : {std::pair{1, 1}, {3, 1}, {3, 2}, {2, 3}})
    for (const index n : {16, 22, 30})
      expect_served(plan, scaled(shape(cce, {n, n == 22 ? 17 : 25}, threads, count)));
  expect_declined(plan, shape(cce, {17, 20}));
  // Backward, real rows at an odd pitch cannot be taken as complex columns.
  const dft_case odd = with_pitches(shape(cce, {16, 17}), {1, 17}, {1, 17});
  expect_declined(plan, odd, placements::apart);
  // No owner is set, so any plan may take the case, but the values must be right.
  EXPECT_TRUE(transforms_rightly(odd));
}

TEST(RealPlans, VolumesByPasses) {
  const plan_name plan = REAL_PLAN(volume_by_1d);
  expect_served(plan, scaled(shape(cce, {34, 17, 16}, 1, 1, dense)));
  expect_served(plan, scaled(shape(cce, {37, 16, 9}, 3, 1, dense)));
  // Real rows of 18 lie 20 apart, an even pitch equal to 10 complex values. Planes lie 182 apart,
  // which is 9 * 20 + 2; the complex ones lie 101 apart, which is 9 * 11 + 2.
  expect_served(plan, with_pitches(shape(cce, {18, 9, 10}, 2), {1, 20, 182}, {1, 11, 101}),
                placements::apart);
  // The default strides serve both directions.
  expect_served(plan, with_pitches(shape(cce, {9, 9, 17}), {1, 9, 81}, {1, 9, 81}),
                placements::apart);
  // Rows 19 reals apart do not begin on whole complex values, so this plan must refuse, and some
  // other one must still give the right result.
  const dft_case odd = with_pitches(shape(cce, {18, 9, 9}), {1, 19, 171}, {1, 19, 171});
  expect_declined(plan, odd, placements::apart);
  EXPECT_TRUE(transforms_rightly(odd));
}

// What all plans promise.

std::vector<dft_case> one_case_of_each_plan() {
  // A comma expression: sets the candidate on the copy, then returns it. Double precision is the
  // default of a case, so the double candidate fits.
  const auto by_chirp = [](dft_case c) { return c.only = &candidates<cdouble>::bluestein_1d, c; };
  return {{.lengths = {360}},
          shape(complex_data, {280}, 4, 9, interleaved),
          in_place(shape(complex_data, {4096}, 2)),
          in_place(shape(complex_data, {16'384}, 2)),
          by_chirp(shape(complex_data, {50}, 2)),
          shape(split, {3, 4, 5}, 2, 2),
          in_place(shape(complex_data, {24, 24}, 2)),
          shape(complex_data, {16, 17}, 2, 2),
          shape(complex_data, {9, 9, 9}, 2),
          shape(cce, {4100}, 2),
          shape(perm, {16'384}, 2),
          shape(cce, {12, 3}, 2, 16, interleaved),
          shape(cce, {16, 17}, 2),
          shape(cce, {9, 9, 10}, 2)};
}

TEST(Plans, ARefusedAllocationGivesAFailureOrARightResult) {
  for (const dft_case& c : one_case_of_each_plan()) expect_survives_refusals(c);
}

TEST(Plans, ASecondCommitReplacesThePlan) {
  for (const dft_case& c : one_case_of_each_plan()) {
    const core::scoped_settings team({.threads = c.threads});
    // Counted once the thread settings are in force and before the descriptor exists, so the final
    // comparison covers just what the descriptor and its plans allocated.
    const index before = core::live_blocks();
    owned_descriptor d = describe(c, direction::forward);
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    const auto* owner = d->plan_candidate;
    const index committed = core::live_blocks();
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    // Guards the table itself: a row that fell back to the general plan would no longer test a
    // plan of its own.
    EXPECT_NE(owner, general_candidate(c)) << testing::PrintToString(c.lengths);
    EXPECT_EQ(d->plan_candidate, owner);
    // An equal count after the second commit means that the first plan was released, not left
    // beside the new one.
    EXPECT_EQ(core::live_blocks(), committed);
    d.reset();
    EXPECT_EQ(core::live_blocks(), before);
  }
}

TEST(Plans, KeepOnlyTheThreadsThatHaveWork) {
  // The last number is the thread count the plan must keep. Several equal the work in fours,
  // rounded up: 12 transforms keep 3, 17 rows keep 5, and 128 rows keep 32 out of 40.
  const std::pair<dft_case, int> rows[] = {{shape(complex_data, {256}, 8, 4, interleaved), 8},
                                           {shape(complex_data, {256}, 4, 12, interleaved), 3},
                                           {shape(complex_data, {256}, 4, 3, interleaved), 1},
                                           {shape(complex_data, {9 * 521}, 8), 3},
                                           {in_place(shape(complex_data, {128 * 128}, 40)), 32},
                                           {in_place(shape(complex_data, {128 * 128}, 3)), 3},
                                           {shape(complex_data, {18, 17}, 7), 5},
                                           {shape(cce, {16, 17}, 64), 5}};
  for (const auto& [c, kept] : rows) {
    const core::scoped_settings team({.threads = c.threads});
    const owned_descriptor d = describe(c, direction::forward);
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    EXPECT_EQ(d->thread_count, kept) << testing::PrintToString(c.lengths);
  }
}

TEST(Plans, TheThreadCountChangesNoBit) {
  const core::scoped_settings team({.threads = 4});
  const std::tuple<storage, index, const dft_plan_candidate*> rows[] = {
      {complex_data, 301, &candidates<cdouble>::bluestein_1d},
      {perm, 32'768, &candidates<double>::large_1d}};
  for (const auto& [data, n, plan] : rows)
    for (const direction way : directions) {
      const auto result = [&, data = data, n = n, plan = plan](int threads) {
        // Both runs must draw the same numbers, so the source is created afresh with its default
        // seed. The array has room for complex data; for perm the second half is compared too and
        // must come out alike.
        auto x = random_source().uniforms<double>(2 * n);
        const owned_descriptor d = describe(
            {.data = data, .lengths = {n}, .in_place = true, .threads = threads, .only = plan},
            way);
        EXPECT_EQ(d->methods->commit(d.get()), dft_ok);
        EXPECT_EQ(run_entry(*d, way, {x.data()}), dft_ok);
        return x;
      };
      // Shares of the work differ between 2 and 3 threads, so equal bits show that no result
      // depends on where a share begins. The team of 4 leaves room for both counts.
      EXPECT_TRUE(same_bits(result(2), result(3)));
    }
}

}  // namespace
}  // namespace qel::test
