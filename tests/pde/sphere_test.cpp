// The sphere solvers: second-order convergence to smooth solutions, the singular problem through
// the poles, and the commit's layout, stages and checks.
#include <limits>
#include <memory>
#include <numbers>

#include "tests/pde/poisson_fixture.h"

namespace qel::test {
namespace {

constexpr long double pi = std::numbers::pi_v<long double>;

/// A smooth solution, its right-hand side (-Laplacian u + q u) and the largest error of a solve.
struct smooth {
  long double (*u)(long double phi, long double theta);
  long double (*f)(long double phi, long double theta, long double q);
};

long double cos_theta(long double, long double t) { return std::cos(t); }
long double cos_theta_rhs(long double, long double t, long double q) {
  return (2 + q) * std::cos(t);
}
long double tilted(long double p, long double t) { return std::sin(t) * std::cos(p); }
long double tilted_rhs(long double p, long double t, long double q) {
  return (2 + q) * std::sin(t) * std::cos(p);
}
// Zero on phi = 0, pi and theta = 0, pi/2.
long double cap(long double p, long double t) { return std::sin(p) * std::sin(2 * t); }
long double cap_rhs(long double p, long double t, long double q) {
  const long double s = std::sin(t);
  if (s == 0) return 0;
  const long double g = std::sin(2 * t), dg = 2 * std::cos(2 * t), ddg = -4 * g;
  return std::sin(p) * (-(std::cos(t) * dg + s * ddg) / s + g / (s * s) + q * g);
}

template <class R>
long double error_of(bool periodic, index ntheta, long double phi_end, long double theta_end,
                     long double q, smooth problem, index* status = nullptr) {
  const index nphi = 2 * ntheta;
  sphere<R> s(periodic, nphi, ntheta, R(phi_end), R(0), R(theta_end), R(q));
  s.ints[2] = 0;
  const long double hp = phi_end / nphi, ht = theta_end / ntheta;
  for (index j = 0; j <= ntheta; ++j)
    for (index i = 0; i <= nphi; ++i) s.f[i + (nphi + 1) * j] = R(problem.f(i * hp, j * ht, q));
  EXPECT_EQ(s.commit(), 0);
  const index solved = s.solve();
  if (status) *status = solved;
  long double worst = 0;
  for (index j = 0; j <= ntheta; ++j)
    for (index i = 0; i <= nphi; ++i)
      worst = std::max(worst, std::fabs(s.f[i + (nphi + 1) * j] - problem.u(i * hp, j * ht)));
  return worst;
}

template <class R>
class sphere_solver : public testing::Test {};
TYPED_TEST_SUITE(sphere_solver, real_types);

TYPED_TEST(sphere_solver, converges_at_second_order) {
  using R = TypeParam;
  struct case_ {
    bool periodic;
    long double phi_end, theta_end;
    smooth problem;
  } const cases[] = {
      {true, 2 * pi, pi, {cos_theta, cos_theta_rhs}},
      {true, 2 * pi, pi, {tilted, tilted_rhs}},
      {false, pi, pi / 2, {cap, cap_rhs}},
  };
  for (const auto& c : cases) {
    const long double coarse = error_of<R>(c.periodic, 16, c.phi_end, c.theta_end, 1, c.problem);
    const long double fine = error_of<R>(c.periodic, 32, c.phi_end, c.theta_end, 1, c.problem);
    EXPECT_LT(coarse, 0.05L);
    EXPECT_GT(coarse / fine, 3) << coarse << " " << fine;
  }
}

TYPED_TEST(sphere_solver, the_whole_sphere_without_q_is_singular) {
  using R = TypeParam;
  index status = 0;
  error_of<R>(true, 16, 2 * pi, pi, 0, {cos_theta, cos_theta_rhs}, &status);
  EXPECT_EQ(status, 1);
  // A cap of the sphere has its edges, so the same q is no longer singular.
  error_of<R>(true, 16, 2 * pi, pi / 2, 0, {cos_theta, cos_theta_rhs}, &status);
  EXPECT_EQ(status, 0);
}

TYPED_TEST(sphere_solver, commit_lays_out_and_checks) {
  using R = TypeParam;
  sphere<R> np(false, 4, 2, R(1), R(0.5), R(1.5), R(0));
  ASSERT_EQ(np.commit(), 0);
  EXPECT_TRUE(same_values(std::vector<index>(&np.ints[15], &np.ints[23]),
                          std::vector<index>{6, 11, 12, 15, 16, 22, 0, 0}));
  sphere<R> p(true, 8, 4, R(2 * pi), R(0), R(pi), R(-1));
  p.ints[2] = 0;
  EXPECT_EQ(p.ints[5], 0);
  EXPECT_EQ(p.commit(), 1);  // q < 0 warns silently
  EXPECT_TRUE(same_values(std::vector<index>{p.ints[19], p.ints[20], p.ints[25], p.ints[26]},
                          std::vector<index>{22, 28, 29, 35}));
  const R q_scaled = p.reals[3];
  EXPECT_EQ(q_scaled, p.reals[1] * p.reals[1] * R(-1));
  // 9 scales a new right-hand side only, 909 and 999 change nothing.
  for (index stage : {909, 999}) {
    p.ints[0] = stage;
    guarded_array<R> before = p.f;
    EXPECT_EQ(p.commit(), 0);
    EXPECT_EQ(p.reals[3], q_scaled);
    EXPECT_TRUE(same_bits(p.f, before));
  }
  p.ints[0] = 9;
  EXPECT_EQ(p.commit(), 0);
  EXPECT_EQ(p.reals[3], q_scaled);

  struct refusal {
    bool periodic;
    index nphi, ntheta, warnings, stage, status;
  } const cases[] = {
      {true, 5, 4, 1, 0, -100},  {false, 4, 0, 1, 0, -100},   {false, 0, 4, 1, 0, -100},
      {false, 4, 4, 2, 0, -100}, {false, 4, 4, 1, 5, -10000},
  };
  for (const auto& c : cases) {
    sphere<R> s(c.periodic, c.nphi, c.ntheta, R(1), R(0.5), R(1.5), R(0));
    s.ints[1] = 0;
    s.ints[2] = c.warnings;
    s.ints[0] = c.stage;
    EXPECT_EQ(s.commit(), c.status) << c.nphi << " " << c.ntheta << " " << c.stage;
  }
}

// A solve whose layout slots differ from the commit's warns, and runs on the blocks the commit laid
// out: the slots could name blocks past the end of reals, and the comparison must not overflow.
TYPED_TEST(sphere_solver, solve_warns_of_a_changed_layout_slot_and_runs_on_the_commits) {
  using R = TypeParam;
  constexpr index huge = std::numeric_limits<index>::max(),
                  least = std::numeric_limits<index>::min();
  struct change {
    int slot;
    index value;
  } const changes[] = {{15, 100},  {15, huge}, {15, least}, {16, huge}, {16, 3},
                       {17, 1000}, {17, -7},   {18, huge},  {19, 500},  {19, huge},
                       {20, huge}, {25, 400},  {25, least}, {26, huge}};
  for (const bool periodic : {false, true}) {
    const auto fresh = [&] {
      auto s = std::make_unique<sphere<R>>(periodic, 8, 6, R(periodic ? 2 * pi : 1), R(0.25),
                                           R(2.5), R(2));
      s->ints[1] = s->ints[2] = 0;
      for (index k = 0; k < index(s->f.size()); ++k) s->f[k] = R(k % 5) - 2;
      EXPECT_EQ(s->commit(), 0);
      return s;
    };
    const auto intact = fresh();
    ASSERT_EQ(intact->solve(), 0);
    for (const change& c : changes) {
      if (!periodic && c.slot >= 25) continue;  // np does not look at them
      const auto s = fresh();
      s->ints[c.slot] = c.value;
      EXPECT_EQ(s->solve(), 1) << periodic << " " << c.slot << " " << c.value;
      EXPECT_TRUE(same_bits(s->f, intact->f)) << periodic << " " << c.slot;
      EXPECT_EQ(s->ints[c.slot], c.value);  // the caller's slots are left as they were
      s->ints[c.slot] = intact->ints[c.slot];
      EXPECT_EQ(s->solve(), 0);
    }
  }
}

TYPED_TEST(sphere_solver, solve_refuses_a_bad_theta_road) {
  using R = TypeParam;
  sphere<R> s(true, 8, 4, R(2 * pi), R(0), R(pi), R(2));
  s.ints[1] = s.ints[2] = 0;
  ASSERT_EQ(s.commit(), 0);
  s.ints[5] = 2;
  EXPECT_EQ(s.solve(), -100);
  EXPECT_EQ(s.ints[0], -100);
  EXPECT_EQ(s.solve(), -10000);  // the failed solve leaves a stage that no solve starts from
}

// The node sines and the spectrum hold for the set-up's steps and theta_start, which the solve
// reads again: changed after the commit, they are refused, in either style of message, before f is
// touched; the scaled q may change, and a new one solves.
TYPED_TEST(sphere_solver, solve_refuses_a_step_or_theta_start_changed_after_the_commit) {
  using R = TypeParam;
  for (const int slot : {0, 1, 2}) {
    for (const index style : {1, 0}) {
      SCOPED_TRACE(testing::Message() << slot << ", " << style);
      sphere<R> s(false, 8, 4, R(2), R(0.25), R(2.5), R(1));
      s.ints[2] = 0;
      ASSERT_EQ(s.commit(), 0);
      s.ints[23] = style;
      const R kept = s.reals[slot];
      s.reals[slot] = kept * R(1.5);
      const auto before = s.f;
      testing::internal::CaptureStdout();
      EXPECT_EQ(s.solve(), -100);
      const std::string screen = testing::internal::GetCapturedStdout();
      EXPECT_TRUE(same_bits(s.f, before));
      const std::string text = style ? "A mesh step or q in real_params[0] to real_params[3]"
                                     : "A mesh step or q in real_params(1) to real_params(4)";
      EXPECT_NE(screen.find(text), std::string::npos) << screen;
      s.reals[slot] = kept;
      s.reals[3] = s.reals[3] * R(2);
      s.ints[0] = 0;
      EXPECT_EQ(s.solve(), 0);
    }
  }
}

TEST(sphere_run, a_refused_line_buffer_fails_the_solve_and_nothing_else) {
  for (const bool periodic : {false, true}) {
    // The answer without refusals, to compare the other runs with.
    const auto run = [&](sphere<double>& s) {
      for (index k = 0; k < index(s.f.size()); ++k) s.f[k] = double(k % 7) - 3;
      s.ints[1] = 0;
      return s.commit() == 0 ? s.solve() : -1;
    };
    sphere<double> plain(periodic, 8, 4, 2 * pi, 0.25, 2.5, 2);
    ASSERT_EQ(run(plain), 0);
    refuse_each_allocation([&] {
      sphere<double> s(periodic, 8, 4, 2 * pi, 0.25, 2.5, 2);
      const index status = run(s);
      if (status == -1) {  // the commit's memory was refused
        EXPECT_EQ(s.ints[0], -1000);
      } else if (refusal_met()) {
        EXPECT_TRUE(status == -100 || status == -1000) << status;
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(same_bits(s.f, plain.f));
      }
      EXPECT_EQ(s.release(), 0);  // whatever the commit left is released, or nothing is
    });
  }
}

}  // namespace
}  // namespace qel::test
