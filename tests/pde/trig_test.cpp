// The trigonometric transforms against their closed sums, and their checks, statuses and
// diagnostics.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qel/core/pde.h"
#include "tests/pde/trig_fixture.h"

namespace qel::test {
namespace {

// Runs the six transform types through init, commit, forward and backward, and compares the data
// and statuses with values worked out independently. The transforms overwrite f, so a test
// computes or copies what it expects before the call. With ints[10] = 1 the unscaled kernels are
// measured against closed sums; with the default setting the scaling and the round trip are. The
// stage in ints[6] links the calls: a commit that succeeds leaves 0 there, and another value stops
// the calls that follow, so the order of the calls matters in the tests of errors. The last tests
// cover the second set of names and the memory.
template <class R>
class trig_transform : public testing::Test {};
TYPED_TEST_SUITE(trig_transform, real_types);

/// Data for type `kind` whose end values are those the type takes as zero.
template <class R>
guarded_array<R> data_for(index n, index kind, std::uint64_t seed) {
  // The seed fixes the data, so a failure can be repeated.
  random_source source(seed);
  guarded_array<R> f = source.uniforms<R>(n + 1);
  // Type 3 keeps a random f[0]: its raw kernel uses that element, and the round trip sets it to
  // zero itself.
  if (kind == 0) f[0] = f[n] = 0;
  if (kind == 2) f[n] = 0;
  return f;
}

/// The bound on a result whose terms are at most 1. The tables' angles are running sums, whose
/// drift of a few n eps reaches every result; the forward unfolds of types 2 to 5 divide by sines
/// near pi/(2n), and the running sums of types 4 and 5 add up n such results.
template <class R>
long double bound_of(index kind, way w, index n) {
  // For n = 64 the bound in units of 4 eps is 64 for types 0 and 1, 4096 forward and 512 backward
  // for types 2 and 3, and 262144 for types 4 and 5.
  const long double e = 4 * epsilon<R> * n;
  if (kind <= 1) return e;
  if (kind <= 3) return w == way::forward ? e * n : e * std::sqrt(n);
  return e * n * n;
}

/// Sizes past which single precision keeps too few digits of types 4 and 5 for a useful test.
constexpr index largest_single_quarter_steps = 64;

// The small sizes take in odd and even n from 2 up, where sums have few or no inner terms; 64 and
// 1000 show how errors grow.
TYPED_TEST(trig_transform, raw_kernels_match_the_closed_sums) {
  using R = TypeParam;
  for (index kind = 0; kind < 6; ++kind)
    for (index n : {2, 3, 4, 5, 6, 7, 8, 9, 64, 1000})
      for (way w : {way::forward, way::backward}) {
        // Drops n = 1000 in single precision for types 4 and 5, but keeps 64.
        if (is_single<R> && kind >= 4 && n > largest_single_quarter_steps) continue;
        SCOPED_TRACE(testing::Message() << "type " << kind << ", n " << n << ", "
                                        << (w == way::forward ? "forward" : "backward"));
        trig<R> t(n, kind);
        guarded_array<R> f = data_for<R>(n, kind, 7 * n + kind);
        // Raw mode: no scaling and no check of the end values, so random ends commit with status
        // 0.
        t.ints[10] = 1;
        ASSERT_EQ(t.commit(f), 0);
        // Must come before the transform, which replaces its input in f.
        const auto expected = closed_sums(kind, w, f);
        ASSERT_EQ(w == way::forward ? t.forward(f) : t.backward(f), 0);
        EXPECT_TRUE(within(f, expected, bound_of<R>(kind, w, n)));
        // A successful transform leaves the stage at 0, so another may follow without a new
        // commit.
        EXPECT_EQ(t.ints[6], 0);
      }
}

// A raw forward and backward pair multiplies by 2n, which the scaling by 1/n and then 1/2 takes
// back. Type 0 with n = 2 shows it: 1 becomes 2, then 4, and 4 / 4 = 1.
TYPED_TEST(trig_transform, forward_and_backward_are_inverse_and_scale_as_told) {
  using R = TypeParam;
  for (index kind = 0; kind < 6; ++kind)
    for (index n : {2, 3, 8, 9, 1000}) {
      if (is_single<R> && kind >= 4 && n > largest_single_quarter_steps) continue;
      SCOPED_TRACE(testing::Message() << "type " << kind << ", n " << n);
      trig<R> t(n, kind);
      guarded_array<R> f = data_for<R>(n, kind, n + 100 * kind);
      if (kind == 3) f[0] = 0;  // the staggered sine transform works on f[1..n]
      ASSERT_EQ(t.commit(f), 0);
      const guarded_array<R> original = f;
      ASSERT_EQ(t.forward(f), 0);
      ASSERT_EQ(t.backward(f), 0);
      guarded_array<R> expected = original;
      // Elements that no kernel transforms are only scaled, 1/n and then 1/2.
      const R both = R(1) / R(n) * R(0.5);
      if (kind == 0) expected[0] = 0;
      if (kind == 3) expected[0] = original[0] * both;
      // Doubled for the two transforms, then reduced by sqrt(n): for n = 9 that is two thirds of
      // the raw forward bound.
      EXPECT_TRUE(within(f, expected, 2 * bound_of<R>(kind, way::forward, n) / std::sqrt(n)));
    }
}

// Follows the end elements, which shows how far the scaling loops reach in each direction.
TYPED_TEST(trig_transform, scaling_covers_the_stated_elements) {
  using R = TypeParam;
  const index n = 4;
  struct expectation {
    index kind;
    way w;
    // -1 marks an end that is not checked.
    R first, last;  // f[0] and f[n] after the call, from 8 and 8
  };
  // With n = 4 the forward scaling turns 8 into 2 and the backward one turns it into 4. An 8 that
  // remains shows that the element was not scaled, as f[n] is for type 4 backward and type 5
  // forward.
  const expectation cases[] = {{0, way::backward, 0, 8},     {0, way::forward, 0, 2},
                               {3, way::backward, 4, R(-1)}, {3, way::forward, 2, R(-1)},
                               {4, way::backward, R(-1), 8}, {5, way::forward, R(-1), 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.kind);
    trig<R> t(n, c.kind);
    guarded_array<R> f(n + 1, R(0));
    f[0] = f[n] = 8;
    t.ints[10] = 1;  // no warnings about the end values
    ASSERT_EQ(t.commit(f), 0);
    // Raw mode was for the commit alone; the transform has to see 0 here, or it would not scale.
    t.ints[10] = 0;
    ASSERT_EQ(c.w == way::forward ? t.forward(f) : t.backward(f), 0);
    if (c.first >= 0) {
      EXPECT_EQ(f[0], c.first);
    }
    if (c.last >= 0) {
      EXPECT_EQ(f[n], c.last);
    }
  }
}

TYPED_TEST(trig_transform, small_cases_have_the_known_values) {
  using R = TypeParam;
  struct known {
    index kind;
    way w;
    std::vector<double> in, out;  // raw kernels
  };
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  // Worked by hand for type 2 backward with {1, 0, 0, 4}: n = 3, so element k is 2 cos(pi k / 6),
  // which gives 2, sqrt(3) and 1, and f[3] = 4 stays.
  const known cases[] = {
      {0, way::forward, {5, 1, 7}, {0, 2, 7}},
      {0, way::forward, {9, 1, 0, 0, 7}, {0, r2, 2, r2, 7}},
      {1, way::backward, {1, 2, 3}, {8, -2, 0}},
      {1, way::forward, {0, 0, 0, 1}, {1, -1, 1, -1}},
      {2, way::forward, {1, 1, 5}, {1 + r2, 1 - r2, 5}},
      {2, way::backward, {1, 0, 0, 4}, {2, r3, 1, 4}},
      {3, way::backward, {1, 2, 3, 4, 5, 9}, {19.416, -8.507, 7.416, -5.257, 6, 9}},
      {3, way::forward, {1, 2, 3, 4, 5, 9}, {20.432, -2.426, 1, -0.630, 0.513, 9}},
      {4, way::forward, {1, 1, 1, 1, 3}, {5.126, -1.800, 1.203, -1.020, 3}},
      {5, way::backward, {1, 0, 0, 6}, {0.517638, 1.414214, 1.931852, 6}}};
  for (const auto& c : cases) {
    const index n = index(c.in.size()) - 1;
    SCOPED_TRACE(testing::Message() << "type " << c.kind << ", n " << n);
    trig<R> t(n, c.kind);
    guarded_array<R> f(c.in);
    t.ints[10] = 1;
    ASSERT_EQ(t.commit(f), 0);
    ASSERT_EQ(c.w == way::forward ? t.forward(f) : t.backward(f), 0);
    // The expected values carry as few as three decimals, an error of up to 5e-4, so the tolerance
    // lies just above that.
    EXPECT_TRUE(within(f, c.out, 6e-4));
  }
}

TYPED_TEST(trig_transform, commit_corrects_warns_and_refuses) {
  using R = TypeParam;
  const index n = 6;
  // Ones with zero ends raise no warning about the ends, so a status in the first block comes from
  // the tolerance alone.
  guarded_array<R> zero_ends(n + 1, R(1));
  zero_ends[0] = zero_ends[n] = 0;
  {  // A negative tolerance is replaced for types 0, 2 and 3 only.
    for (index kind : {0, 1, 2, 3, 4, 5}) {
      trig<R> t(n, kind);
      // Warnings are silent but still counted in the status.
      t.ints[2] = 0;
      t.reals[0] = -1;
      const bool replaced = kind == 0 || kind == 2 || kind == 3;
      EXPECT_EQ(t.commit(zero_ends), replaced ? 10 : 0);
      // For n = 6 the replacement is 6e-5 in single and 6e-12 in double precision; the other types
      // keep the -1.
      EXPECT_EQ(t.reals[0], replaced ? R(n) * R(is_single<R> ? 1e-5 : 1e-12) : R(-1));
    }
  }
  {  // Ends beyond the tolerance warn; one at the tolerance does not.
    struct ends {
      index kind;
      R first, last;
      index status;
    };
    // Must be computed exactly as the commit computes its default, because the first case below
    // sits on the limit itself.
    const R at = R(n) * R(is_single<R> ? 1e-5 : 1e-12);
    // The end of -1 shows that the size of the value is compared, not its sign. Type 1 accepts any
    // ends, so its two ones give 0.
    for (const ends& c : {ends{0, at, 0, 0}, ends{0, 1, 0, 1}, ends{0, 0, -1, 1}, ends{2, 1, 0, 0},
                          ends{2, 0, 1, 1}, ends{3, 1, 0, 1}, ends{1, 1, 1, 0}}) {
      trig<R> t(n, c.kind);
      t.ints[2] = 0;
      guarded_array<R> f(n + 1, R(0));
      f[0] = c.first, f[n] = c.last;
      EXPECT_EQ(t.commit(f), c.status) << "type " << c.kind;
    }
    trig<R> raw(n, 3);
    guarded_array<R> f(n + 1, R(5));
    // Type 3 would warn about f[0] = 5, but raw data is not checked.
    raw.ints[10] = 1;
    EXPECT_EQ(raw.commit(f), 0);
  }
  {  // A negative thread count and a warning give 11, and a second commit is refused.
    trig<R> t(n, 0);
    t.ints[1] = t.ints[2] = 0;
    t.ints[9] = -3;
    guarded_array<R> f(n + 1, R(1));
    // 1 for the ends plus 10 for the thread count, which the commit replaces with 1.
    EXPECT_EQ(t.commit(f), 11);
    EXPECT_EQ(t.ints[9], 1);
    EXPECT_EQ(t.commit(f), -10000);
    // The refusal is stored as the new stage, so the forward call below is refused as well.
    EXPECT_EQ(t.ints[6], -10000);
    EXPECT_EQ(t.forward(f), -10000);
    EXPECT_EQ(f[1], R(1));
  }
  for (index bad_size : {0, 1}) {  // Nothing changes but the status.
    trig<R> t(bad_size, 1);
    t.ints[1] = 0;
    guarded_array<R> f(2, R(3));
    // Taken after init, so the comparison covers what the commit alone might write.
    const auto before = std::vector<R>(t.reals.begin(), t.reals.end());
    EXPECT_EQ(t.commit(f), -100);
    EXPECT_TRUE(same_bits(t.reals, before));
    EXPECT_EQ(t.handle, nullptr);
  }
  for (index bad_type : {-1, 6}) {
    trig<R> t(n, bad_type);
    t.ints[1] = 0;
    // The table is replaced by one of type 5's length, the longest of all, since table_length has
    // no meaning for an unknown type. This also discards what init wrote there.
    t.reals = guarded_array<R>(table_length(n, 5), R(0));
    EXPECT_EQ(t.commit(zero_ends), -100);
  }
}

TYPED_TEST(trig_transform, without_set_up_the_commit_only_checks) {
  using R = TypeParam;
  const index n = 8;
  trig<R> t(n, 4);
  guarded_array<R> f(n + 1, R(1));
  // Turns off the set-up: the commit builds neither tables nor a descriptor, yet reports 0.
  t.ints[7] = 0;
  const std::vector<R> before(t.reals.begin(), t.reals.end());
  EXPECT_EQ(t.commit(f), 0);
  EXPECT_TRUE(same_bits(t.reals, before));
  EXPECT_EQ(t.handle, nullptr);

  // No descriptor: the transform fails before it folds the data.
  t.ints[1] = 0;
  EXPECT_EQ(t.backward(f), -1000);
  EXPECT_EQ(t.ints[6], -1000);
  // The data is as before the call, so a caller can still use it after this failure.
  EXPECT_TRUE(same_values(f, std::vector<R>(n + 1, R(1))));
}

TYPED_TEST(trig_transform, a_zero_divisor_stops_only_the_forward_transforms) {
  using R = TypeParam;
  const index n = 6;
  for (index kind = 2; kind < 6; ++kind) {
    SCOPED_TRACE(testing::Message() << "type " << kind);
    trig<R> t(n, kind);
    guarded_array<R> f(n + 1, R(0));
    ASSERT_EQ(t.commit(f), 0);
    // The index is 9 for types 2 and 3 and 15 for types 4 and 5, both inside the table. Negative
    // zero compares equal to zero, so it has to be caught too.
    t.reals[2 + (kind <= 3 ? n : 2 * n) + 1] = R(-0.0);
    t.ints[1] = 0;
    // Backward runs first because it does not divide by this sine; after the forward failure the
    // stage would be -200 and would stop it.
    EXPECT_EQ(t.backward(f), 0);
    EXPECT_EQ(t.forward(f), -200);
    EXPECT_EQ(t.ints[6], -200);
  }
}

TYPED_TEST(trig_transform, a_changed_size_stops_the_forward_scaling) {
  using R = TypeParam;
  trig<R> t(4, 1);
  guarded_array<R> f(5, R(1));
  ASSERT_EQ(t.commit(f), 0);
  // Changed behind the commit's back; the forward call has to notice it before it divides by the
  // size.
  t.ints[0] = 0;
  t.ints[1] = 0;
  EXPECT_EQ(t.forward(f), -10000);
  // Clears the stored refusal, so the backward call gets past the stage check and answers -100
  // instead of -10000.
  t.ints[6] = 0;
  t.ints[5] = 7;
  EXPECT_EQ(t.backward(f), -100);
  EXPECT_TRUE(same_values(f, std::vector<R>(5, R(1))));
}

// Calls the routines directly, in pairs that differ by one underscore, with separate arrays and
// handles for each name. Both sides make the same calls in the same order, so the results are
// compared for equality without a tolerance.
TEST(trig_transform_names, the_second_names_behave_the_same) {
  const index n = 9, kind = 4;
  std::vector<index> a(11), b(11);
  std::vector<double> ra(table_length(n, kind)), rb(ra.size());
  index stat = -1;
  qel_pdett_avx512_kor_d_init_trig_transform(&n, &kind, a.data(), ra.data(), &stat);
  qel_pdett_avx512_kor__d_init_trig_transform(&n, &kind, b.data(), rb.data(), &stat);
  EXPECT_EQ(a, b);
  std::vector<double> f(n + 1, 1.0), g = f;
  void *ha = nullptr, *hb = nullptr;
  qel_pdett_avx512_kor_d_commit_trig_transform(f.data(), &ha, a.data(), ra.data(), &stat);
  qel_pdett_avx512_kor__d_commit_trig_transform(g.data(), &hb, b.data(), rb.data(), &stat);
  EXPECT_EQ(ra, rb);
  qel_pdett_avx512_kor_d_backward_trig_transform(f.data(), &ha, a.data(), ra.data(), &stat);
  qel_pdett_avx512_kor__d_backward_trig_transform(g.data(), &hb, b.data(), rb.data(), &stat);
  qel_pdett_avx512_kor_d_forward_trig_transform(f.data(), &ha, a.data(), ra.data(), &stat);
  qel_pdett_avx512_kor__d_forward_trig_transform(g.data(), &hb, b.data(), rb.data(), &stat);
  EXPECT_EQ(f, g);
  qel_pdett_avx512_kor_free_trig_transform(&ha, a.data(), &stat);
  qel_pdett_avx512_kor__free_trig_transform(&hb, b.data(), &stat);
  EXPECT_EQ(stat, 0);
  EXPECT_EQ(hb, nullptr);

  // The single precision pass reuses the freed handles and the integer arrays, which init fills
  // again.
  std::vector<float> sf(n + 1, 1.0f), sg = sf, sra(ra.size()), srb(ra.size());
  qel_pdett_avx512_kor_s_init_trig_transform(&n, &kind, a.data(), sra.data(), &stat);
  qel_pdett_avx512_kor__s_init_trig_transform(&n, &kind, b.data(), srb.data(), &stat);
  qel_pdett_avx512_kor_s_commit_trig_transform(sf.data(), &ha, a.data(), sra.data(), &stat);
  qel_pdett_avx512_kor__s_commit_trig_transform(sg.data(), &hb, b.data(), srb.data(), &stat);
  qel_pdett_avx512_kor_s_forward_trig_transform(sf.data(), &ha, a.data(), sra.data(), &stat);
  qel_pdett_avx512_kor__s_forward_trig_transform(sg.data(), &hb, b.data(), srb.data(), &stat);
  qel_pdett_avx512_kor_s_backward_trig_transform(sf.data(), &ha, a.data(), sra.data(), &stat);
  qel_pdett_avx512_kor__s_backward_trig_transform(sg.data(), &hb, b.data(), srb.data(), &stat);
  EXPECT_EQ(sf, sg);
  qel_pdett_avx512_kor_free_trig_transform(&ha, a.data(), &stat);
  qel_pdett_avx512_kor__free_trig_transform(&hb, b.data(), &stat);
}

// Counts the core's live blocks before and after, with allocations refused in between, so a block
// that leaks on a failure path shows up as a difference.
TEST(trig_transform_memory, free_releases_everything_and_a_refusal_fails_the_commit) {
  const index live = core::live_blocks();
  const int refusals = refuse_each_allocation([] {
    // Local to the lambda, so its destructor frees the descriptor before the blocks are counted
    // again.
    trig<double> t(64, 2);
    t.ints[1] = 0;
    guarded_array<double> f(65, 0.0);
    const index status = t.commit(f);
    // A refused allocation must surface as -1000, and a run that meets no refusal must succeed.
    EXPECT_EQ(status, refusal_met() ? -1000 : 0);
    if (status == 0) {
      EXPECT_EQ(t.forward(f), 0);
    } else {
      EXPECT_EQ(t.release(), 0);  // what a refused commit made, it released
    }
  });
  // Guards against a test that passes because nothing was ever refused.
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(core::live_blocks(), live);

  trig<float> t(8, 0);
  t.ints[1] = 0;
  EXPECT_EQ(t.release(), -1000);  // no descriptor: harmless
  EXPECT_EQ(t.ints[6], -1000);
}

}  // namespace
}  // namespace qel::test
