// Commits of the trigonometric transforms and the Poisson solvers with mutated parameters: each
// answers with one of its statuses, and a committed descriptor is freed without a block left
// behind. Calls out of order, for every solver kind and transform type: refused without touching
// f, and no descriptor lost.
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "tests/pde/nonuniform_fixture.h"
#include "tests/pde/trig_fixture.h"

namespace qel::test {
namespace {

const std::set<index> answers = {0, 1, 10, 11, -100, -200, -1000, -10000};

template <class R>
class bad_input : public testing::Test {};
TYPED_TEST_SUITE(bad_input, real_types);

TYPED_TEST(bad_input, mutated_trig_commits_answer_with_a_status) {
  using R = TypeParam;
  random_source random(27);
  const index live = core::live_blocks();
  for (int trial = 0; trial < 1500; ++trial) {
    const index n = random.between(2, 40), kind = random.between(0, 5);
    // Tables long enough for any type, so that a mutated type stays inside the caller's arrays.
    trig<R> t(n, kind);
    guarded_array<R> reals(table_length(n, 4), R(-7));
    std::copy(t.reals.begin(), t.reals.end(), reals.begin());
    std::swap(t.reals, reals);
    guarded_array<R> f(n + 1, R(0));
    for (R& x : f) x = random.uniform<R>();

    const auto sometimes = [&](index& value, index low, index high) {
      if (random.between(0, 3) == 0) value = random.between(low, high);
    };
    sometimes(t.ints[0], -2, n);
    sometimes(t.ints[5], -2, 7);
    sometimes(t.ints[6], -2, 12);
    sometimes(t.ints[7], 0, 1);
    sometimes(t.ints[8], 0, 1);
    sometimes(t.ints[9], -3, 4);
    sometimes(t.ints[10], 0, 1);
    t.ints[1] = t.ints[2] = 0;  // silent
    static const R tolerances[] = {0, -1, std::numeric_limits<R>::quiet_NaN(),
                                   std::numeric_limits<R>::infinity(), R(1e-3)};
    if (random.between(0, 3) == 0) t.reals[0] = tolerances[random.between(0, 4)];
    if (random.between(0, 5) == 0) f[0] = f[n] = std::numeric_limits<R>::quiet_NaN();

    SCOPED_TRACE(testing::Message() << "trial " << trial << ", n " << n << ", type " << kind);
    const index status = t.commit(f);
    EXPECT_TRUE(answers.contains(status)) << "status " << status;
    EXPECT_EQ(t.ints[6], status);
    if (status >= 0 && t.ints[7] != 0 && t.handle) {
      EXPECT_EQ(t.release(), 0);
    }
    t.handle = nullptr;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TYPED_TEST(bad_input, mutated_poisson_commits_answer_with_a_status) {
  using R = TypeParam;
  static const std::set<index> poisson_answers = {0, 1, -2, -100, -1000, -10000};
  random_source random(27);
  const index live = core::live_blocks();
  for (int trial = 0; trial < 600; ++trial) {
    const index nx = random.between(2, 12), ny = random.between(2, 12);
    std::string bc;
    for (int k = 0; k < 4; ++k) bc += "DNPdnpX"[random.between(0, 6)];
    solver_2d<R> s(nx, ny, bc, R(random.between(-2, 2)));
    // Tables long enough for the periodic pair, so that mutated sides stay inside the arrays.
    guarded_array<R> reals(reals_2d(nx, ny, "PPDD"), R(-7));
    std::copy(s.reals.begin(), s.reals.end(), reals.begin());
    std::swap(s.reals, reals);

    const auto sometimes = [&](index& value, index low, index high) {
      if (random.between(0, 3) == 0) value = random.between(low, high);
    };
    static const index stages[] = {0, 9, 90, 99, 900, 909, 990, 999, 5, -1, 1};
    if (random.between(0, 3) == 0) s.ints[0] = stages[random.between(0, std::size(stages) - 1)];
    sometimes(s.ints[5], -1, 16);
    for (int k = 6; k < 10; ++k) sometimes(s.ints[k], -1, 3);
    sometimes(s.ints[12], -1, nx);
    sometimes(s.ints[13], -1, ny);
    sometimes(s.ints[24], -2, 4);
    s.ints[1] = s.ints[2] = 0;  // silent
    static const R odd[] = {0, -1, std::numeric_limits<R>::quiet_NaN(),
                            std::numeric_limits<R>::infinity()};
    for (int k = 0; k < 4; ++k)
      if (random.between(0, 5) == 0) s.reals[k] = odd[random.between(0, 3)];

    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ", " << nx << " by " << ny << ", " << bc);
    const index status = s.commit();
    EXPECT_TRUE(poisson_answers.contains(status)) << "status " << status;
    if (s.handle) {
      EXPECT_EQ(s.release(), 0);
    }
    s.handle = nullptr;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TYPED_TEST(bad_input, mutated_poisson_3d_commits_answer_with_a_status) {
  using R = TypeParam;
  static const std::set<index> poisson_answers = {0, 1, -2, -100, -1000, -10000};
  random_source random(27);
  const index live = core::live_blocks();
  int planned = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const index nx = random.between(2, 8), ny = random.between(2, 8), nz = random.between(2, 8);
    std::string bc;
    // Mostly sound pairs, so that many commits get past the sides.
    static const char* pairs[] = {"DD", "DN", "ND", "NN", "PP", "Dp", "nd", "PD", "XN"};
    for (int d = 0; d < 3; ++d) bc += pairs[random.between(0, random.between(0, 5) ? 4 : 8)];
    solver_3d<R> s(nx, ny, nz, bc, R(random.between(-2, 2)));
    // Tables long enough for any sides, so that mutated sides stay inside the arrays.
    guarded_array<R> reals(std::max(reals_3d(nx, ny, "DDDDDD"), reals_3d(nx, ny, "PPPPPP")), R(-7));
    std::copy(s.reals.begin(), s.reals.end(), reals.begin());
    std::swap(s.reals, reals);

    const auto sometimes = [&](index& value, index low, index high) {
      if (random.between(0, 7) == 0) value = random.between(low, high);
    };
    static const index stages[] = {0, 9, 90, 99, 900, 909, 990, 999, 5, -1, 1};
    if (random.between(0, 7) == 0) s.ints[0] = stages[random.between(0, std::size(stages) - 1)];
    sometimes(s.ints[4], 0, 1);
    sometimes(s.ints[5], -1, 70);
    for (int k = 6; k < 12; ++k) sometimes(s.ints[k], -1, 3);
    sometimes(s.ints[12], -1, nx);
    sometimes(s.ints[13], -1, ny);
    sometimes(s.ints[14], -1, nz);
    sometimes(s.ints[24], -2, 4);
    s.ints[1] = s.ints[2] = 0;  // silent
    static const R odd[] = {0, -1, std::numeric_limits<R>::quiet_NaN(),
                            std::numeric_limits<R>::infinity()};
    for (int k = 0; k < 5; ++k)
      if (random.between(0, 9) == 0) s.reals[k] = odd[random.between(0, 3)];

    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ", " << nx << " by " << ny << " by " << nz << ", " << bc);
    const index status = s.commit();
    EXPECT_TRUE(poisson_answers.contains(status)) << "status " << status;
    planned += status == 0 || status == 1;
    if (s.handles[0] || s.handles[1]) {
      // A set-up that fails between the two transforms leaves one handle, which the free releases
      // while it reports the other.
      const bool both = s.handles[0] && s.handles[1];
      const index released = s.release();
      EXPECT_TRUE(released == 0 || (!both && released == -1000)) << "free " << released;
    }
    s.handles[0] = s.handles[1] = nullptr;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
  EXPECT_GT(planned, 150) << "the mutations should leave many solvers fit to commit";
}

/// The handle variables of each solver kind.
template <class R>
std::vector<void*> handles_of(const solver_2d<R>& s) {
  return {s.handle};
}
template <class R>
std::vector<void*> handles_of(const solver_3d<R>& s) {
  return {s.handles[0], s.handles[1]};
}
template <class R>
std::vector<void*> handles_of(const sphere<R>& s) {
  return {s.handle, s.handle2};
}

/// An array of `length` that starts with the values of `from`, the rest `fill`.
template <class T>
guarded_array<T> grown(const guarded_array<T>& from, index length, T fill) {
  guarded_array<T> to(std::max(length, from.size()), fill);
  std::copy(from.begin(), from.end(), to.begin());
  return to;
}

// Counts raised by 2 after the commit, in every direction or in the one solved directly, with the
// arrays grown to hold the problem they now describe, as a caller who means a larger one would.
template <class R>
void grow(solver_2d<R>& s, bool all) {
  if (all) s.nx += 2;
  s.ny += 2;
  s.ints[12] = s.nx, s.ints[13] = s.ny;
  s.reals = grown(s.reals, reals_2d(s.nx, s.ny, s.bc), R(-7));
  s.f = grown(s.f, (s.nx + 1) * (s.ny + 1), R(1));
  s.bxs = s.bxe = guarded_array<R>(s.ny + 1, R(0));
  s.bys = s.bye = guarded_array<R>(s.nx + 1, R(0));
}
template <class R>
void grow_3d(solver_3d<R>& s, bool all, int direct, index reals) {
  for (int d = 0; d < 3; ++d)
    if (all || d == direct) s.ints[12 + d] = s.n[d] += 2;
  s.reals = grown(s.reals, reals, R(-7));
  s.f = grown(s.f, (s.n[0] + 1) * (s.n[1] + 1) * (s.n[2] + 1), R(1));
  for (int d = 0; d < 3; ++d) s.faces[2 * d] = s.faces[2 * d + 1] = guarded_array<R>(s.area(d));
}
template <class R>
void grow(solver_3d<R>& s, bool all) {
  const index nx = s.n[0] + (all ? 2 : 0), ny = s.n[1] + (all ? 2 : 0);
  grow_3d(s, all, 2, reals_3d(nx, ny, s.bc));
}
// The nonuniform solver solves along x, and takes its counts and steps as passed to init.
void grow(nonuniform_solver& s, bool all) {
  grow_3d(s, all, 0, 5 * (s.n[1] + s.n[2] + 4) / 2 + 14 + s.n[0] + 2);
  for (int d = 0; d < 3; ++d) s.ints[122 + d] = s.full[d] = s.n[d];
  s.steps = grown(s.steps, s.n[0], 0.2f);
}
template <class R>
void grow(sphere<R>& s, bool all) {
  if (all) s.nphi += 2;
  s.ntheta += 2;
  s.ints[12] = s.nphi, s.ints[13] = s.ntheta;
  s.reals =
      grown(s.reals, s.nphi + s.ntheta + 10 + 2 * (3 * s.nphi / 4) + 1 + 3 * s.nphi / 2, R(0));
  s.f = grown(s.f, (s.nphi + 1) * (s.ntheta + 1), R(1));
}

/// The pair of the first direction transformed, x (in the nonuniform solver z), changed to another
/// valid one: DD to NN, else to DD.
template <class Solver>
void change_transformed_pair(Solver& s) {
  const int side = std::is_same_v<Solver, nonuniform_solver> ? 10 : 6;
  const index code = s.ints[side] == 0 ? 1 : 0;
  s.ints[side] = s.ints[side + 1] = code;
}
/// The lengths in place of the steps that the commit left, for a second set-up.
template <class Solver>
void relength(Solver& s) {
  for (std::size_t d = 0; d < s.bc.size() / 2; ++d)
    s.reals[d] = s.reals[d] * decltype(+s.reals[d])(s.ints[12 + d]);
}
/// The second side of the direction solved directly, D to N or back: the nonuniform solver solves
/// along x, the others along their last direction.
template <class Solver>
void change_direct_side(Solver& s) {
  const int side = std::is_same_v<Solver, nonuniform_solver> ? 7 : 2 * int(s.bc.size() / 2) + 5;
  s.ints[side] = s.ints[side] == 0 ? 1 : 0;
}
/// The sides as init set them from bc_type.
template <class Solver>
void restore_sides(Solver& s) {
  for (std::size_t k = 0; k < s.bc.size(); ++k)
    s.ints[6 + k] = s.bc[k] == 'D' ? 0 : s.bc[k] == 'N' ? 1 : 2;
}

enum class call {
  commit,
  solve,
  release,
  init,
  spoil,
  shrink,
  grow,
  grow_direct,
  change_pair,
  change_direct,
  restore,
  relength,
  double_step,
  halve_step,
  double_q,
  halve_q
};
/// A step that leaves ints[0] as the call before left it.
constexpr index as_left = std::numeric_limits<index>::min();
struct step {
  call what;
  index stage, status;
};
struct lifecycle {
  const char* name;
  std::vector<step> steps;
  /// The solvers a life cycle concerns: all; those with sides (not the spheres); those whose
  /// spectra hold q (not the spheres, nor the nonuniform solver, which take it at the solve).
  enum class kinds { all, boxes, spectral_q } only = kinds::all;
};

// Every solve of these problems ends with 0; a spoilt set-up (a zero first length) with -100, and
// so does a solve, or a commit without a set-up, whose counts changed after the commit. A set-up
// after a second init releases the first's descriptors: no block is left at the end.
const lifecycle lifecycles[] = {
    {"a solve straight after init", {{call::solve, as_left, -10000}}},
    {"stage 9 straight after init", {{call::commit, 9, -10000}, {call::solve, 0, -10000}}},
    {"stage 99 straight after init", {{call::commit, 99, -10000}}},
    {"stage 909 straight after init", {{call::commit, 909, -10000}}},
    {"stage 999 straight after init", {{call::commit, 999, -10000}, {call::solve, 0, -10000}}},
    {"after a set-up that failed",
     {{call::commit, as_left, 0},
      {call::spoil, as_left, 0},
      {call::commit, 0, -100},
      {call::commit, 999, -10000},
      {call::commit, 9, -10000},
      {call::solve, 0, -10000},
      {call::release, as_left, 0}}},
    {"after free",
     {{call::commit, as_left, 0},
      {call::release, as_left, 0},
      {call::solve, as_left, -10000},
      {call::commit, 999, -10000},
      {call::commit, 0, 0},
      {call::solve, as_left, 0}}},
    // The transforms keep the counts of the commit, on lines that now have fewer nodes.
    {"counts lowered after the commit",
     {{call::commit, as_left, 0},
      {call::shrink, as_left, 0},
      {call::solve, as_left, -100},
      {call::release, as_left, 0}}},
    // The spectra, tables and steps were made for the counts of the commit alone.
    {"counts raised after the commit",
     {{call::commit, as_left, 0},
      {call::grow, as_left, 0},
      {call::commit, 9, -100},
      {call::commit, 999, -100},
      {call::commit, 0, 0},
      {call::solve, as_left, 0},
      {call::release, as_left, 0}}},
    {"the count solved directly raised after the commit",
     {{call::commit, as_left, 0},
      {call::grow_direct, as_left, 0},
      {call::solve, as_left, -100},
      {call::commit, 99, -100},
      {call::release, as_left, 0}}},
    // The transforms and spectra were made for the pairs of the commit, and its checks of the
    // codes hold for them alone.
    {"a transformed direction's pair changed after the commit",
     {{call::commit, as_left, 0},
      {call::change_pair, as_left, 0},
      {call::solve, as_left, -100},
      {call::commit, 9, -100},
      {call::commit, 999, -100},
      {call::restore, as_left, 0},
      {call::solve, 0, 0},
      {call::release, as_left, 0}},
     lifecycle::kinds::boxes},
    {"a side solved directly changed after the commit",
     {{call::commit, as_left, 0},
      {call::change_direct, as_left, 0},
      {call::commit, 909, -100},
      {call::solve, 0, -100},
      {call::restore, as_left, 0},
      {call::commit, 909, 0},
      {call::solve, as_left, 0},
      {call::release, as_left, 0}},
     lifecycle::kinds::boxes},
    // Sides change before a commit with a set-up, which needs the lengths again.
    {"sides changed, and a set-up for them",
     {{call::commit, as_left, 0},
      {call::change_pair, as_left, 0},
      {call::change_direct, as_left, 0},
      {call::relength, as_left, 0},
      {call::commit, 0, 0},
      {call::solve, as_left, 0},
      {call::restore, as_left, 0},
      {call::solve, as_left, -100},
      {call::release, as_left, 0}},
     lifecycle::kinds::boxes},
    // The spectra and scalings of the set-up hold for its steps (and on a sphere its theta_start,
    // in the node sines), the box spectra for its q: a commit that reads none of them (999), and
    // a set-up, take others.
    {"a step changed after the commit",
     {{call::commit, as_left, 0},
      {call::double_step, as_left, 0},
      {call::solve, as_left, -100},
      {call::commit, 9, -100},
      {call::commit, 999, 0},
      {call::halve_step, as_left, 0},
      {call::solve, as_left, 0},
      {call::release, as_left, 0}}},
    {"q changed after the commit",
     {{call::commit, as_left, 0},
      {call::double_q, as_left, 0},
      {call::solve, as_left, -100},
      {call::commit, 909, -100},
      {call::halve_q, as_left, 0},
      {call::solve, 0, 0},
      {call::double_q, as_left, 0},
      {call::relength, as_left, 0},
      {call::commit, 0, 0},
      {call::solve, as_left, 0},
      {call::release, as_left, 0}},
     lifecycle::kinds::spectral_q},
    {"init again, and a second set-up",
     {{call::commit, as_left, 0},
      {call::init, as_left, 0},
      {call::solve, as_left, -10000},
      {call::init, as_left, 0},
      {call::commit, as_left, 0},
      {call::solve, as_left, 0},
      {call::init, as_left, 0},
      {call::commit, as_left, 0},
      {call::release, as_left, 0}}},
    {"a second set-up",
     {{call::commit, as_left, 0},
      {call::solve, as_left, 0},
      {call::commit, 0, 0},
      {call::solve, as_left, 0},
      {call::release, as_left, 0}}},
};

/// Runs every lifecycle on a new solver from `make`: the statuses in turn, ints[0] after each, f
/// and the handles untouched by a refused call, and no block left once the solver is gone.
template <class Make>
void check_lifecycles(const char* kind, Make make) {
  using solver = typename decltype(make())::element_type;
  constexpr bool has_sides = requires(solver & s) { s.bc; };
  constexpr bool spectral_q = has_sides && !std::is_same_v<solver, nonuniform_solver>;
  for (const lifecycle& l : lifecycles) {
    if (l.only == lifecycle::kinds::boxes && !has_sides) continue;
    if (l.only == lifecycle::kinds::spectral_q && !spectral_q) continue;
    SCOPED_TRACE(testing::Message() << kind << ", " << l.name);
    const index live = core::live_blocks();
    {
      auto s = make();
      s->ints[1] = s->ints[2] = 0;  // silent
      int at = 0;
      for (const step& st : l.steps) {
        SCOPED_TRACE(testing::Message() << "step " << at++);
        if (st.stage != as_left) s->ints[0] = st.stage;
        const auto f = s->f;
        const std::vector<void*> handles = handles_of(*s);
        index status = 0;
        switch (st.what) {
          case call::commit: status = s->commit(); break;
          case call::solve: status = s->solve(); break;
          case call::release: status = s->release(); break;
          case call::init:
            status = s->init();
            s->ints[1] = s->ints[2] = 0;
            break;
          case call::spoil: s->reals[0] = 0; continue;
          case call::shrink:
            for (int d = 12; d < 15; ++d) s->ints[d] -= 2;
            continue;
          case call::grow: grow(*s, true); continue;
          case call::grow_direct: grow(*s, false); continue;
          case call::double_step: s->reals[1] = s->reals[1] * 2; continue;
          case call::halve_step: s->reals[1] = s->reals[1] / 2; continue;
          case call::double_q: s->reals[3] = s->reals[3] * 2; continue;
          case call::halve_q: s->reals[3] = s->reals[3] / 2; continue;
          case call::change_pair:
          case call::change_direct:
          case call::restore:
          case call::relength:
            if constexpr (has_sides) {
              if (st.what == call::change_pair) change_transformed_pair(*s);
              if (st.what == call::change_direct) change_direct_side(*s);
              if (st.what == call::restore) restore_sides(*s);
              if (st.what == call::relength) relength(*s);
            }
            continue;
        }
        EXPECT_EQ(status, st.status);
        EXPECT_EQ(s->ints[0], st.status);
        if (st.status == -10000) {
          EXPECT_TRUE(same_bits(s->f, f));
          EXPECT_TRUE(handles_of(*s) == handles);
        }
      }
    }
    EXPECT_EQ(core::live_blocks(), live);
    if (testing::Test::HasFailure()) return;
  }
}

TYPED_TEST(bad_input, every_solver_keeps_its_stages_in_order) {
  using R = TypeParam;
  check_lifecycles("2-D", [] { return std::make_unique<solver_2d<R>>(8, 6, "DDDD", R(1)); });
  check_lifecycles("2-D periodic",
                   [] { return std::make_unique<solver_2d<R>>(8, 6, "PPDD", R(1)); });
  check_lifecycles("3-D", [] { return std::make_unique<solver_3d<R>>(4, 4, 4, "DDDDDD", R(1)); });
  check_lifecycles("3-D periodic",
                   [] { return std::make_unique<solver_3d<R>>(4, 4, 4, "PPPPDD", R(1)); });
  for (const bool periodic : {false, true})
    check_lifecycles(periodic ? "sphere p" : "sphere np", [=] {
      return std::make_unique<sphere<R>>(periodic, 8, 4, R(6), R(0.25), R(2.5), R(2));
    });
  if constexpr (is_single<R>) {
    const nonuniform_problem p(4, 4, 4, "DDDDDD", 1);
    check_lifecycles("nonuniform", [&] { return std::make_unique<nonuniform_solver>(p, false); });
  }
}

/// A solve whose first stage fails, its transform's count changed in the block of `slot` after the
/// commit: it ends with -100 and one report, the later stages left alone.
template <class Solver>
void stops_at_the_failed_stage(const char* kind, Solver& s, int slot) {
  SCOPED_TRACE(kind);
  s.ints[2] = 0;
  ASSERT_EQ(s.commit(), 0);
  s.ints[slot] += 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.solve(), -100);
  const std::string screen = testing::internal::GetCapturedStdout();
  std::size_t reports = 0;
  for (std::size_t at = screen.find("Error."); at != std::string::npos;
       at = screen.find("Error.", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << screen;
}

TYPED_TEST(bad_input, a_solve_stops_at_the_first_stage_that_fails) {
  using R = TypeParam;
  solver_2d<R> box(8, 6, "DDNN", R(1));
  stops_at_the_failed_stage("2-D", box, 40);
  solver_3d<R> cube(4, 6, 4, "PPDDNN", R(1));
  stops_at_the_failed_stage("3-D", cube, 40);
  for (const bool periodic : {false, true}) {
    sphere<R> s(periodic, 8, 4, R(6), R(0.25), R(2.5), R(2));
    stops_at_the_failed_stage(periodic ? "sphere p" : "sphere np", s, periodic ? 80 : 40);
  }
  if constexpr (is_single<R>) {
    const nonuniform_problem p(4, 4, 4, "DDNNDD", 1);
    nonuniform_solver s(p, false);
    stops_at_the_failed_stage("nonuniform", s, 60);  // its first stage transforms y
  }
}

TEST(bad_input_run, a_second_set_up_releases_only_what_the_handle_still_holds) {
  const index live = core::live_blocks();
  {
    solver_2d<double> s(8, 6, "PPDD", 1);
    s.ints[1] = 0;
    ASSERT_EQ(s.commit(), 0);
    void* kept = std::exchange(s.handle, nullptr);
    ASSERT_EQ(s.commit(), 0);
    EXPECT_NE(s.handle, nullptr);
    index ints[11] = {}, stat = -7;
    qel_pdett_avx512_kor_free_trig_transform(&kept, ints, &stat);
    EXPECT_EQ(stat, 0);  // the descriptor the caller took away was left to the caller
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TYPED_TEST(bad_input, trig_transforms_that_cannot_run_leave_f_alone) {
  using R = TypeParam;
  const index n = 8;
  const struct {
    const char* name;
    std::function<void(trig<R>&)> prepare;
    index status;
  } cases[] = {
      {"no commit", [](trig<R>&) {}, -1000},
      {"after free",
       [](trig<R>& t) {
         guarded_array<R> zeros(n + 1, R(0));
         t.commit(zeros);
         t.release();
       },
       -1000},
      {"after a commit that the Fourier transform refused",
       [](trig<R>& t) {
         guarded_array<R> zeros(n + 1, R(0));
         t.ints[9] = index(1) << 62;  // threads that no descriptor takes
         EXPECT_EQ(t.commit(zeros), -1000);
         t.ints[6] = 0;  // a caller who clears the stage reaches the transform
       },
       -1000},
      {"after a commit that the Fourier transform refused, and its free",
       [](trig<R>& t) {
         guarded_array<R> zeros(n + 1, R(0));
         t.ints[9] = index(1) << 62;
         EXPECT_EQ(t.commit(zeros), -1000);
         EXPECT_EQ(t.handle, nullptr);
         EXPECT_EQ(t.release(), 0);  // the commit released its descriptor: nothing left to fail
         EXPECT_EQ(t.ints[6], 0);
       },
       -1000},
      {"a size changed to 1", [](trig<R>& t) { t.ints[0] = 1; }, -10000},
      {"a size changed to 0", [](trig<R>& t) { t.ints[0] = 0; }, -10000},
      {"a size changed to -2", [](trig<R>& t) { t.ints[0] = -2; }, -10000},
      {"a type changed to 7", [](trig<R>& t) { t.ints[5] = 7; }, -100},
  };
  const index live = core::live_blocks();
  for (index kind = 0; kind < 6; ++kind)
    for (const auto& c : cases)
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(testing::Message() << "type " << kind << ", " << c.name << ", "
                                        << (forward ? "forward" : "backward"));
        trig<R> t(n, kind);
        t.ints[1] = t.ints[2] = 0;
        if (c.status == -10000 || c.status == -100) {
          guarded_array<R> zeros(n + 1, R(0));
          ASSERT_EQ(t.commit(zeros), 0);
        }
        c.prepare(t);
        guarded_array<R> f(n + 1);
        for (index j = 0; j <= n; ++j) f[j] = R(j + 1);
        const auto before = f;
        EXPECT_EQ(forward ? t.forward(f) : t.backward(f), c.status);
        EXPECT_EQ(t.ints[6], c.status);
        EXPECT_TRUE(same_bits(f, before));
      }
  EXPECT_EQ(core::live_blocks(), live);
}

}  // namespace
}  // namespace qel::test
