// The 2-D box solver: it inverts the five-point stencil for every pair of boundary kinds, and its
// commit stages, layout, checks and frees behave as documented.
#include <cstring>
#include <memory>

#include "tests/pde/poisson_fixture.h"

namespace qel::test {
namespace {

// Exercises the cycle of init, commit, solve and release on a grid of nx by ny intervals. A
// problem with a known solution fills the solver, the commit sets up tables and prepares f in
// place, and the solve overwrites f with the answer. The slot ints[0] links the calls: it carries
// the requested stage in and the status out, so it is reset after a failure. Zero in ints[1]
// silences errors, and in ints[2] warnings.
template <class R>
class box_2d : public testing::Test {};
TYPED_TEST_SUITE(box_2d, real_types);

constexpr const char* pairs[] = {"DD", "DN", "ND", "NN", "PP"};

// With q = 0 and no Dirichlet side, adding a constant to a solution gives another one. The first
// letter is enough to spot P because the pairs used here are periodic on both sides or neither:
// NNPP is singular at q = 0, DNPP is not.
bool is_singular(const std::string& bc, long double q) {
  const auto free_side = [](char a, char b) { return (a == 'N' && b == 'N') || a == 'P'; };
  return q == 0 && free_side(bc[0], bc[1]) && free_side(bc[2], bc[3]);
}

template <class R>
void check_recovers(index nx, index ny, const std::string& bc, long double q) {
  SCOPED_TRACE(bc + " nx " + std::to_string(nx) + " ny " + std::to_string(ny) + " q " +
               std::to_string(double(q)));
  const problem_2d p(nx, ny, bc, 1.2L, 0.7L, q, 7 + nx + ny);
  solver_2d<R> s(nx, ny, bc, R(q));
  s.ints[1] = s.ints[2] = 0;
  p.load(s);
  ASSERT_EQ(s.commit(), 0);
  const bool singular = is_singular(bc, q);
  // A singular problem still gets an answer: the return value is 1 while ints[0] reads 0.
  ASSERT_EQ(s.solve(), singular ? 1 : 0);
  EXPECT_EQ(s.ints[0], 0);
  const long double bound = is_single<R> ? 2e-3L : 1e-10L;
  // A singular solution is fixed only up to a constant, so the known one is centred before the
  // comparison.
  EXPECT_TRUE(within(s.f, singular ? centred(p.u) : p.u, bound));
  EXPECT_EQ(s.release(), 0);
  EXPECT_EQ(s.handle, nullptr);
}

TYPED_TEST(box_2d, inverts_the_stencil_for_every_pair_of_sides) {
  for (const char* x : pairs)
    for (const char* y : pairs)
      for (long double q : {0.0L, 2.5L}) check_recovers<TypeParam>(8, 6, std::string(x) + y, q);
}

TYPED_TEST(box_2d, one_interval_along_y_keeps_the_dirichlet_value_of_a_mixed_pair) {
  // With ny = 1 each line along y has two nodes, one holding the Dirichlet value and the other the
  // only unknown.
  for (const char* x : {"DD", "NN", "PP"})
    for (const char* y : {"DN", "ND"}) check_recovers<TypeParam>(8, 1, std::string(x) + y, 1.5L);
  check_recovers<TypeParam>(16, 9, "DNPP", 0.0L);
  check_recovers<TypeParam>(12, 17, "NNDN", 0.0L);
}

TYPED_TEST(box_2d, init_reads_the_letters_and_leaves_the_defaults) {
  using R = TypeParam;
  // Letters are read in either case, and init does not judge pairs: stat is 0 here, although the
  // commit refuses N paired with P.
  solver_2d<R> s(8, 6, "DdNp", 0);
  EXPECT_EQ(s.stat, 0);
  EXPECT_EQ(s.ints[0], 0);
  EXPECT_TRUE(
      same_values(std::vector<index>(&s.ints[6], &s.ints[10]), std::vector<index>{0, 0, 1, 2}));
  EXPECT_EQ(s.ints[1], 1);
  EXPECT_EQ(s.ints[2], 1);
  EXPECT_EQ(s.ints[23], 1);
  EXPECT_GE(s.ints[24], 1);
  EXPECT_EQ(s.reals[4], is_single<R> ? R(1e-4) : R(1e-10));

  solver_2d<R> bad(8, 6, "DX1 ", 0);
  EXPECT_TRUE(same_values(std::vector<index>(&bad.ints[6], &bad.ints[10]),
                          std::vector<index>{0, -1, -1, -1}));
  bad.ints[1] = 0;
  EXPECT_EQ(bad.commit(), -100);
  EXPECT_EQ(bad.ints[0], -100);
}

TYPED_TEST(box_2d, commit_lays_out_the_real_array) {
  using R = TypeParam;
  // Slots come in twos, the first and last position of a range, both inclusive, and the ranges
  // adjoin. DDDD has 6 to 14, which is nx + 1 = 9 values, then 15 to 27; PPDD has 6 to 15, 16 to
  // 23, 24 to 30 and 31 to 37.
  struct layout {
    const char* bc;
    std::vector<index> slots;  // 15, 16, 19, 20, and for PP 17, 18, 25, 26
  } const cases[] = {
      {"DDDD", {6, 14, 15, 27}},
      {"DNDD", {6, 14, 15, 27}},
      {"PPDD", {6, 15, 24, 30, 16, 23, 31, 37}},
  };
  for (const auto& c : cases) {
    solver_2d<R> s(8, 6, c.bc, 0);
    ASSERT_EQ(s.commit(), 0) << c.bc;
    std::vector<index> got = {s.ints[15], s.ints[16], s.ints[19], s.ints[20]};
    if (c.slots.size() > 4) got.insert(got.end(), {s.ints[17], s.ints[18], s.ints[25], s.ints[26]});
    EXPECT_TRUE(same_values(got, c.slots)) << c.bc;
    EXPECT_EQ(s.reals[0], R(1.2) / R(8));
  }
}

TYPED_TEST(box_2d, commit_refuses_what_it_cannot_serve) {
  using R = TypeParam;
  // Stage 999 after init is refused too: it relies on a set-up, and init leaves none.
  struct refusal {
    const char* bc;
    // One interval along x, or two for a periodic pair, gives -1000, not the -100 of a zero count.
    // The last case shows that the stage is judged before the counts: both are 0, yet the answer
    // is -10000.
    index nx, ny, stage, status;
  } const cases[] = {
      {"DDDD", 8, 6, 5, -10000}, {"DDDD", 0, 6, 0, -100},     {"DDDD", 8, 0, 0, -100},
      {"PDDD", 8, 6, 0, -100},   {"DDNP", 8, 6, 0, -100},     {"DDDD", 1, 6, 0, -1000},
      {"PPDD", 2, 6, 0, -1000},  {"DDDD", 0, 0, 999, -10000},
  };
  for (const auto& c : cases) {
    solver_2d<R> s(c.nx, c.ny, c.bc, 0);
    s.ints[1] = 0;
    s.ints[0] = c.stage;
    EXPECT_EQ(s.commit(), c.status) << c.bc << " " << c.nx << " " << c.ny << " " << c.stage;
    EXPECT_EQ(s.ints[0], c.status);
  }
  // The y length of 0 is refused after the x length has become the step 1 / 8 = 0.125, so a failed
  // commit can leave the lengths partly converted.
  solver_2d<R> flat(8, 6, "DDDD", 0, R(1), R(0));
  flat.ints[1] = 0;
  EXPECT_EQ(flat.commit(), -100);
  EXPECT_EQ(flat.reals[0], R(0.125));  // the x step stands
  flat.ints[0] = 9;
  EXPECT_EQ(flat.commit(), -10000);  // the failed set-up left nothing to rescale with
  solver_2d<R> odd(8, 6, "DDDD", 0);
  odd.ints[1] = 0;
  odd.ints[5] = 16;
  ASSERT_EQ(odd.commit(), 0);
  odd.ints[0] = 9;
  EXPECT_EQ(odd.commit(), -100);
  odd.ints[5] = 0;
  odd.reals[1] = 0;
  odd.ints[0] = 9;
  EXPECT_EQ(odd.commit(), -100);  // no y step to scale with
}

TYPED_TEST(box_2d, a_negative_q_warns_and_still_solves) {
  using R = TypeParam;
  const problem_2d p(8, 6, "DNND", 1.2L, 0.7L, -3.0L, 3);
  solver_2d<R> s(8, 6, "DNND", R(-3));
  s.ints[2] = 0;
  p.load(s);
  EXPECT_EQ(s.commit(), 1);
  EXPECT_EQ(s.ints[0], 1);
  EXPECT_EQ(s.solve(), 0);
  EXPECT_EQ(s.ints[0], 0);
  EXPECT_TRUE(within(s.f, p.u, is_single<R> ? 2e-3L : 1e-10L));
}

TYPED_TEST(box_2d, stage_nine_equals_a_fresh_commit_of_a_new_right_hand_side) {
  using R = TypeParam;
  const problem_2d first(8, 6, "NDPP", 1.2L, 0.7L, 1.0L, 1),
      second(8, 6, "NDPP", 1.2L, 0.7L, 1.0L, 2);
  solver_2d<R> reused(8, 6, "NDPP", 1), fresh(8, 6, "NDPP", 1);
  first.load(reused);
  ASSERT_EQ(reused.commit(), 0);
  ASSERT_EQ(reused.solve(), 0);
  second.load(reused);
  second.load(fresh);
  // Stage 9 keeps the set-up and prepares only f, which had to be loaded again because the solve
  // left its answer there.
  reused.ints[0] = 9;
  ASSERT_EQ(reused.commit(), 0);
  ASSERT_EQ(fresh.commit(), 0);
  EXPECT_TRUE(same_bits(reused.f, fresh.f));
  ASSERT_EQ(reused.solve(), 0);
  ASSERT_EQ(fresh.solve(), 0);
  EXPECT_TRUE(same_bits(reused.f, fresh.f));
  EXPECT_TRUE(within(reused.f, second.u, is_single<R> ? 2e-3L : 1e-10L));

  // 99 only scales, 909 only folds, 999 does nothing.
  guarded_array<R> before = reused.f;
  reused.ints[0] = 999;
  EXPECT_EQ(reused.commit(), 0);
  EXPECT_TRUE(same_bits(reused.f, before));
  reused.ints[0] = 99;
  EXPECT_EQ(reused.commit(), 0);
  const R h = reused.reals[1];
  // The product h * h is formed first, since (before[k] * h) * h could round differently and break
  // the comparison of bits.
  for (index k = 0; k < before.size(); ++k) before[k] = before[k] * (h * h);
  EXPECT_TRUE(same_bits(reused.f, before));
}

TYPED_TEST(box_2d, solve_refuses_a_wrong_stage_and_pairs_changed_after_the_commit) {
  using R = TypeParam;
  solver_2d<R> s(8, 6, "DDDD", 0);
  s.ints[1] = 0;
  s.ints[0] = -100;
  EXPECT_EQ(s.solve(), -10000);
  EXPECT_EQ(s.ints[0], -10000);
  s.ints[0] = 0;
  ASSERT_EQ(s.commit(), 0);
  s.ints[6] = 2;  // the x pair becomes PD, which no stage serves
  EXPECT_EQ(s.solve(), -100);
  EXPECT_EQ(s.ints[0], -100);
  // A count lowered after the commit is an error of its own, shown on the screen.
  s.ints[0] = 0, s.ints[6] = 0, s.ints[1] = 1, s.ints[12] = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.solve(), -100);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find("The x interval count int_params[12] = 0 is too small."), std::string::npos)
      << screen;
}

// A valid pair in place of the commit's is refused as well, in either style of message, before f
// is touched; the commit's sides solve again.
TYPED_TEST(box_2d, solve_refuses_another_valid_pair_than_the_commits) {
  using R = TypeParam;
  for (const index style : {1, 0}) {
    SCOPED_TRACE(style);
    solver_2d<R> s(8, 6, "DDNN", 0);
    s.ints[2] = 0;
    ASSERT_EQ(s.commit(), 0);
    // The solve reads the style when it is called, so it can change after the commit: 1 numbers
    // slots from 0 in square brackets, 0 numbers them from 1 in round ones.
    s.ints[23] = style;
    s.ints[6] = s.ints[7] = 1;  // NN, whose spectrum and transform are not the commit's
    const auto before = s.f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.solve(), -100);
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same_bits(s.f, before));
    const std::string text = style
                                 ? "A side code in int_params[6] onward, or the nonuniform "
                                   "solver's int_params[4], is not one the arrays were set up for"
                                 : "A side code in int_params(7) onward, or the nonuniform "
                                   "solver's int_params(5), is not one the arrays were set up for";
    EXPECT_NE(screen.find(text), std::string::npos) << screen;
    s.ints[0] = 0, s.ints[6] = s.ints[7] = 0;
    EXPECT_EQ(s.solve(), 0);
  }
}

TEST(box_2d_run, near_singular_is_told_apart_by_the_tolerance) {
  const long double hy = 0.7L / 6;
  for (long double scaled : {1e-12L, 1e-9L}) {
    // The default tolerance of 1e-10 lies between the two values of q * hy * hy. With hy about
    // 0.117, 1e-12 gives a q near 7.3e-11, which is not zero and still reported as singular; 1e-9
    // is above the tolerance and gives 0.
    const long double q = scaled / (hy * hy);
    solver_2d<double> s(8, 6, "PPNN", double(q));
    s.ints[2] = 0;
    problem_2d(8, 6, "PPNN", 1.2L, 0.7L, q, 5).load(s);
    ASSERT_EQ(s.commit(), 0);
    EXPECT_EQ(s.solve(), scaled < 1e-10L ? 1 : 0) << double(scaled);
  }
}

TEST(box_2d_run, a_refused_context_fails_the_solve) {
  // A periodic x sets up two transforms in turn; a refusal in either leaves nothing to free.
  for (const std::string bc : {"DDDD", "PPNN"}) {
    SCOPED_TRACE(bc);
    const problem_2d p(8, 6, bc, 1.2L, 0.7L, 1.0L, 4);
    solver_2d<double> plain(8, 6, bc, 1);
    plain.ints[1] = 0;
    p.load(plain);
    ASSERT_EQ(plain.commit(), 0);
    ASSERT_EQ(plain.solve(), 0);
    // The reference solution is finished before this point, so refusals strike only the solver
    // built inside. A run that meets none must match the reference bit for bit.
    const int refusals = refuse_each_allocation([&] {
      solver_2d<double> s(8, 6, bc, 1);
      s.ints[1] = 0;
      p.load(s);
      if (s.commit() != 0) {  // the descriptor's memory was refused
        EXPECT_EQ(s.ints[0], -1000);
        EXPECT_EQ(s.release(), 0);
        return;
      }
      const index status = s.solve();
      if (refusal_met()) {
        EXPECT_EQ(status, -100);
        EXPECT_EQ(s.ints[0], -100);
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(same_bits(s.f, plain.f));
      }
      EXPECT_EQ(s.release(), 0);
    });
    // The floor keeps the test from passing without a refusal ever happening; it is one higher for
    // the periodic pair, which sets up a second transform.
    EXPECT_GE(refusals, bc[0] == 'P' ? 3 : 2);
  }
}

TEST(box_2d_run, free_of_a_missing_descriptor_fails) {
  index ints[128] = {};
  ints[1] = 0;
  void* none = nullptr;
  index stat = 0;
  // Here ints is all zero and records no failed commit, so the null handle is an error; the
  // release after a refused commit in the test above answers 0.
  qel_pdepl_avx512_kor_free_helmholtz_2d(&none, ints, &stat);
  EXPECT_EQ(stat, -1000);
  EXPECT_EQ(ints[0], -1000);
  void* nothing[2] = {};
  qel_pdepl_avx512_kor_free_helmholtz_3d(&nothing[0], &nothing[1], ints, &stat);
  EXPECT_EQ(stat, -1000);
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

TYPED_TEST(box_2d, solve_runs_on_the_layout_of_the_commit_whatever_the_slots_hold_since) {
  using R = TypeParam;
  for (const std::string bc : {"DNDN", "PPNN"}) {
    SCOPED_TRACE(bc);
    const problem_2d p(8, 5, bc, 1.2L, 0.7L, 1.5L, 3);
    // Each call of the lambda builds and commits a new solver, so slots changed in one cannot
    // carry over to the next. The listed slots are those in which the commit publishes its ranges
    // of the real array.
    solves_on_the_committed_layout(
        [&] {
          auto s = std::make_unique<solver_2d<R>>(8, 5, bc, R(1.5));
          s->ints[1] = s->ints[2] = 0;
          p.load(*s);
          EXPECT_EQ(s->commit(), 0);
          return s;
        },
        {15, 16, 17, 18, 19, 20, 25, 26});
  }
}

}  // namespace
}  // namespace qel::test
