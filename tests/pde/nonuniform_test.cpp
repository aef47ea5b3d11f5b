// The 3-D solver with a nonuniform x mesh: it inverts its finite-volume operator for the pairs of
// boundary kinds, also when the arrays hold only the unknowns, and its commit stores the steps.
#include <memory>

#include "tests/pde/nonuniform_fixture.h"

namespace qel::test {
namespace {

constexpr const char* pairs[] = {"DD", "DN", "ND", "NN", "PP"};

void check_recovers(const std::string& bc, long double q, bool only) {
  SCOPED_TRACE(bc + (only ? " unknowns only" : "") + " q " + std::to_string(double(q)));
  const nonuniform_problem p(7, 4, 6, bc, q);
  nonuniform_solver s(p, only);
  s.ints[1] = s.ints[2] = 0;
  p.load(s, only);
  ASSERT_EQ(s.commit(), 0);
  ASSERT_EQ(s.solve(), 0);
  std::vector<long double> expected(s.f.size());
  p.each_point(only, [&](index point, index full) { expected[point] = p.u[full]; });
  EXPECT_TRUE(within(s.f, expected, 2e-3L));
}

TEST(nonuniform, inverts_its_operator_for_the_pairs_of_each_direction) {
  for (int shift = 0; shift < 5; ++shift)
    for (int a = 0; a < 5; ++a) {
      const std::string bc =
          std::string(pairs[a]) + pairs[(a + shift) % 5] + pairs[(a + 2 * shift) % 5];
      check_recovers(bc, 1.5L, false);
      check_recovers(bc, 1.5L, true);
    }
}

TEST(nonuniform, commit_stores_the_reciprocals_of_the_steps) {
  const nonuniform_problem p(4, 10, 6, "NNDDNN", 0.5L);
  nonuniform_solver s(p, false);
  s.ints[1] = 0;
  ASSERT_EQ(s.commit(), 0);
  EXPECT_EQ(s.ints[120], 53);
  for (index i = 0; i < 4; ++i) EXPECT_EQ(s.reals[53 + i], 1.0f / s.steps[i]);
  EXPECT_EQ(s.reals[57], s.reals[56]);
  // 999 does nothing else, but stores them again.
  for (index i = 53; i <= 57; ++i) s.reals[i] = -7;
  s.steps[3] = 0.5f;
  s.ints[0] = 999;
  ASSERT_EQ(s.commit(), 0);
  EXPECT_EQ(s.reals[56], 2.0f);
  EXPECT_EQ(s.reals[57], 2.0f);
  s.ints[0] = 909;
  s.ints[11] = 3;
  EXPECT_EQ(s.commit(), -100);
  s.ints[0] = 5;  // no commit starts from this stage
  EXPECT_EQ(s.commit(), -10000);
}

TEST(nonuniform, the_mean_goes_only_when_the_problem_is_singular) {
  for (long double q : {0.0L, 2.0L}) {
    const nonuniform_problem p(6, 4, 4, "NNPPNN", q);
    nonuniform_solver s(p, false);
    s.ints[2] = 0;
    p.load(s, false);
    ASSERT_EQ(s.commit(), 0);
    EXPECT_EQ(s.solve(), q == 0 ? 1 : 0) << double(q);
  }
}

TEST(nonuniform, a_refused_line_buffer_fails_the_solve_and_nothing_else) {
  const nonuniform_problem p(4, 6, 4, "DDNNDD", 1.5L);
  nonuniform_solver plain(p, false);
  plain.ints[1] = 0;
  ASSERT_EQ(plain.commit(), 0);
  ASSERT_EQ(plain.solve(), 0);
  refuse_each_allocation([&] {
    nonuniform_solver s(p, false);
    s.ints[1] = 0;
    if (s.commit() != 0) return;  // the descriptors' memory was refused
    const index status = s.solve();
    if (refusal_met()) {
      EXPECT_TRUE(status == -100 || status == -1000) << status;
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(same_bits(s.f, plain.f));
    }
  });
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

TEST(nonuniform, solve_runs_on_the_layout_of_the_commit_whatever_the_slots_hold_since) {
  for (const std::string bc : {"DNNDPP", "NNPPDD"}) {
    SCOPED_TRACE(bc);
    const nonuniform_problem p(7, 4, 6, bc, 1.5L);
    solves_on_the_committed_layout(
        [&] {
          auto s = std::make_unique<nonuniform_solver>(p, false);
          s->ints[1] = s->ints[2] = 0;
          p.load(*s, false);
          EXPECT_EQ(s->commit(), 0);
          return s;
        },
        {15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 28, 120});
  }
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// The steps are those of the counts as passed to init, and the grid that of the counts derived
// from them: a commit with a set-up refuses a derived count changed alone, and a solve or a commit
// without one counts other than the set-up's. Each refusal says why, and leaves f as it was. The
// arrays are sized for the changed counts, so that a call that ran would stay inside them.
TEST(nonuniform, counts_changed_since_init_or_the_set_up_are_refused) {
  const struct {
    const char* name;
    int slot;
    bool after_commit;
    index stage;  // of the refused call: a commit, or a solve (-1)
  } cases[] = {
      {"x count raised before the commit", 12, false, 0},
      {"x count raised after the commit", 12, true, -1},
      {"z count raised after the commit", 14, true, -1},
      {"x count as passed raised after the commit", 122, true, -1},
      {"y count raised before a commit without a set-up", 13, true, 9},
      {"x count as passed raised before a commit that stores the steps", 122, true, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const nonuniform_problem p(8, 4, 6, "PPDDDN", 1.5L);
    nonuniform_solver s(p, false);
    s.ints[1] = s.ints[2] = 0;
    p.load(s, false);
    guarded_array<float> reals(5 * (4 + 6 + 8) / 2 + 14 + 8 + 8, -7.0f);
    std::copy(s.reals.begin(), s.reals.end(), reals.begin());
    s.reals = reals;
    s.steps = guarded_array<float>(std::vector<float>(8 + 4, 0.2f));
    const auto raise = [&] {
      s.ints[c.slot] += 4;
      for (int d = 0; d < 3; ++d) s.n[d] = s.ints[12 + d];
      s.f = guarded_array<float>((s.n[0] + 1) * (s.n[1] + 1) * (s.n[2] + 1), 1.0f);
      for (int d = 0; d < 3; ++d)
        s.faces[2 * d] = s.faces[2 * d + 1] = guarded_array<float>(s.area(d));
    };
    if (c.after_commit) {
      ASSERT_EQ(s.commit(), 0);
    }
    raise();
    s.ints[1] = 1;
    if (c.stage >= 0) s.ints[0] = c.stage;
    const auto before = s.f;
    testing::internal::CaptureStdout();
    const index status = c.stage >= 0 ? s.commit() : s.solve();
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -100);
    EXPECT_EQ(s.ints[0], -100);
    EXPECT_TRUE(same_bits(s.f, before));
    EXPECT_NE(screen.find("An interval count in int_params[12] onward is not one the arrays"),
              std::string::npos)
        << screen;
  }
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// The unknowns-only option shapes the set-up's spectra and the solve's lines: set or cleared after
// the commit, it is refused as changed sides are, before f is touched.
TEST(nonuniform, the_unknowns_only_option_changed_after_the_commit_is_refused) {
  for (const bool only : {false, true}) {
    SCOPED_TRACE(only);
    const nonuniform_problem p(6, 4, 4, "DDDDDD", 1.5L);
    nonuniform_solver s(p, only);
    s.ints[2] = 0;
    p.load(s, only);
    ASSERT_EQ(s.commit(), 0);
    s.ints[4] = !only;
    const auto before = s.f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.solve(), -100);
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same_bits(s.f, before));
    EXPECT_NE(screen.find("or the nonuniform solver's int_params[4], is not one"),
              std::string::npos)
        << screen;
  }
}

}  // namespace
}  // namespace qel::test
