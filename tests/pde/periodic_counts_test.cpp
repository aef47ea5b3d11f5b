// The counts of periodic directions at commit. A periodic direction that a solver transforms runs
// on two transforms of half its count, and takes an even count of at least 4: a commit refuses an
// odd count from 5 on (the sphere: any odd count) with -100 and one report that names the direction
// and the rule, before it writes a layout, a step or a handle, and a count below 4 fails the
// commit of the transforms with -1000. A periodic direction solved directly takes any count, and
// is served.
#include <initializer_list>
#include <string>

#include "tests/pde/nonuniform_fixture.h"

namespace qel::test {
namespace {

enum class solver { box_2d, box_3d, nonuniform, nonuniform_unknowns, sphere_p };

struct count_row {
  solver kind;
  const char* bc;
  index n[3];
  /// The direction, slot and count that a refusal names; null for a count that is served, and for
  /// one that leaves the transforms too short.
  const char* names;
};

/// A count below 4 in a transformed periodic direction, which the transforms' commit refuses.
bool too_short(const count_row& r) {
  switch (r.kind) {
    case solver::box_2d: return r.bc[0] == 'P' && r.n[0] < 4;
    case solver::box_3d: return (r.bc[0] == 'P' && r.n[0] < 4) || (r.bc[2] == 'P' && r.n[1] < 4);
    case solver::nonuniform:
    case solver::nonuniform_unknowns:
      return (r.bc[2] == 'P' && r.n[1] < 4) || (r.bc[4] == 'P' && r.n[2] < 4);
    case solver::sphere_p: return r.n[0] == 2;
  }
  return false;
}

// The 3-D boxes transform x and y and solve along z; the nonuniform solver transforms z and y, on
// the counts as passed to init (ints[124], ints[123]), and solves along x; the periodic sphere
// transforms phi.
const count_row rows[] = {
    {solver::box_2d, "PPDD", {1, 6}, nullptr},
    {solver::box_2d, "PPDD", {2, 6}, nullptr},
    {solver::box_2d, "PPDD", {3, 6}, nullptr},
    {solver::box_2d, "PPDD", {5, 6}, "x interval count int_params[12] = 5"},
    {solver::box_2d, "PPDD", {7, 6}, "x interval count int_params[12] = 7"},
    {solver::box_2d, "PPNN", {9, 4}, "x interval count int_params[12] = 9"},
    {solver::box_2d, "PPDD", {4, 6}, nullptr},
    {solver::box_2d, "PPDD", {6, 6}, nullptr},
    {solver::box_2d, "PPDD", {8, 6}, nullptr},
    {solver::box_2d, "DDPP", {6, 1}, nullptr},
    {solver::box_2d, "DDPP", {6, 2}, nullptr},
    {solver::box_2d, "DDPP", {6, 3}, nullptr},
    {solver::box_2d, "NNPP", {6, 5}, nullptr},
    {solver::box_2d, "PPPP", {6, 5}, nullptr},
    {solver::box_2d, "PPPP", {5, 6}, "x interval count int_params[12] = 5"},

    {solver::box_3d, "PPDDDD", {1, 4, 3}, nullptr},
    {solver::box_3d, "PPDDDD", {3, 4, 3}, nullptr},
    {solver::box_3d, "PPDDDD", {5, 4, 3}, "x interval count int_params[12] = 5"},
    {solver::box_3d, "PPDDDD", {7, 4, 3}, "x interval count int_params[12] = 7"},
    {solver::box_3d, "PPDDDD", {4, 4, 3}, nullptr},
    {solver::box_3d, "PPDDDD", {6, 4, 3}, nullptr},
    {solver::box_3d, "DDPPDD", {4, 1, 3}, nullptr},
    {solver::box_3d, "DDPPDD", {4, 2, 3}, nullptr},
    {solver::box_3d, "DDPPDD", {4, 5, 3}, "y interval count int_params[13] = 5"},
    {solver::box_3d, "DDPPDD", {4, 6, 3}, nullptr},
    {solver::box_3d, "PPPPDD", {6, 3, 3}, nullptr},
    {solver::box_3d, "PPPPDD", {3, 6, 3}, nullptr},
    {solver::box_3d, "PPPPNN", {4, 6, 3}, nullptr},
    {solver::box_3d, "DDDDPP", {4, 4, 3}, nullptr},
    {solver::box_3d, "PPNNPP", {4, 4, 5}, nullptr},

    {solver::nonuniform, "DDDDPP", {4, 4, 1}, nullptr},
    {solver::nonuniform, "DDDDPP", {4, 4, 3}, nullptr},
    {solver::nonuniform, "DDDDPP", {4, 4, 5}, "z interval count int_params[124] = 5"},
    {solver::nonuniform, "DDDDPP", {4, 4, 4}, nullptr},
    {solver::nonuniform, "DDDDPP", {4, 4, 6}, nullptr},
    {solver::nonuniform, "NNPPDD", {4, 3, 4}, nullptr},
    {solver::nonuniform, "NNPPDD", {4, 7, 4}, "y interval count int_params[123] = 7"},
    {solver::nonuniform, "NNPPDD", {4, 6, 4}, nullptr},
    {solver::nonuniform, "PPDDNN", {3, 4, 4}, nullptr},
    {solver::nonuniform, "PPDDNN", {5, 4, 4}, nullptr},
    // Init lowers a periodic count by one for the unknowns; the rule is on the count as passed.
    {solver::nonuniform_unknowns, "NNPPDD", {4, 5, 4}, "y interval count int_params[123] = 5"},
    {solver::nonuniform_unknowns, "NNPPPP", {4, 6, 3}, nullptr},
    {solver::nonuniform_unknowns, "NNPPPP", {4, 6, 4}, nullptr},

    {solver::sphere_p, nullptr, {1, 4}, "phi interval count int_params[12] = 1"},
    {solver::sphere_p, nullptr, {2, 4}, nullptr},
    {solver::sphere_p, nullptr, {3, 4}, "phi interval count int_params[12] = 3"},
    {solver::sphere_p, nullptr, {5, 4}, "phi interval count int_params[12] = 5"},
    {solver::sphere_p, nullptr, {7, 4}, "phi interval count int_params[12] = 7"},
    {solver::sphere_p, nullptr, {4, 4}, nullptr},
    {solver::sphere_p, nullptr, {6, 3}, nullptr},
};

std::string name_of(const count_row& r) {
  constexpr const char* kinds[] = {"2-D", "3-D", "nonuniform", "nonuniform, unknowns only",
                                   "sphere p"};
  std::string name = std::string(kinds[int(r.kind)]) + " " + (r.bc ? r.bc : "") + " counts";
  const int dims = r.kind == solver::box_2d || r.kind == solver::sphere_p ? 2 : 3;
  for (int d = 0; d < dims; ++d) name += " " + std::to_string(r.n[d]);
  return name;
}

/// The number of error reports in a screen's text.
std::size_t reports_in(const std::string& screen) {
  std::size_t reports = 0;
  for (std::size_t at = screen.find("Error."); at != std::string::npos;
       at = screen.find("Error.", at + 1))
    ++reports;
  return reports;
}

/// Commits `s` with the errors on the screen: a refused count answers -100 with the one report
/// that `r` names, and leaves f, the layout slots, the steps and the handles as init left them; a
/// served one answers 0.
template <class Solver>
void check_commit(Solver& s, const count_row& r, std::initializer_list<void* const*> handles) {
  if (too_short(r)) {
    s.ints[1] = s.ints[2] = 0;
    EXPECT_EQ(s.commit(), -1000);
    EXPECT_EQ(s.ints[0], -1000);
    return;
  }
  s.ints[1] = 1, s.ints[2] = 0;
  const auto f = s.f;
  const auto reals = s.reals;
  auto ints = s.ints;
  testing::internal::CaptureStdout();
  const index status = s.commit();
  const std::string screen = testing::internal::GetCapturedStdout();
  if (!r.names) {
    EXPECT_EQ(status, 0) << screen;
    EXPECT_EQ(s.ints[0], 0);
    return;
  }
  EXPECT_EQ(status, -100);
  EXPECT_EQ(s.ints[0], -100);
  EXPECT_EQ(reports_in(screen), 1u) << screen;
  EXPECT_NE(screen.find(r.names), std::string::npos) << screen;
  EXPECT_NE(screen.find("needs an even count of at least 4"), std::string::npos) << screen;
  EXPECT_TRUE(same_bits(s.f, f));
  EXPECT_TRUE(same_bits(s.reals, reals));
  ints[0] = -100;
  EXPECT_TRUE(same_bits(s.ints, ints));
  for (void* const* h : handles) EXPECT_EQ(*h, nullptr);
}

template <class R>
void check_row(const count_row& r) {
  switch (r.kind) {
    case solver::box_2d: {
      const problem_2d p(r.n[0], r.n[1], r.bc, 1.2L, 0.7L, 1.5L, 3);
      solver_2d<R> s(r.n[0], r.n[1], r.bc, R(1.5));
      p.load(s);
      check_commit(s, r, {&s.handle});
      if (r.names || too_short(r)) return;
      EXPECT_EQ(s.solve(), 0);
      EXPECT_TRUE(within(s.f, p.u, is_single<R> ? 2e-3L : 1e-10L));
      return;
    }
    case solver::box_3d: {
      const problem_3d p(r.n[0], r.n[1], r.n[2], r.bc, 1.5L, 5);
      solver_3d<R> s(r.n[0], r.n[1], r.n[2], r.bc, R(1.5));
      p.load(s);
      check_commit(s, r, {&s.handles[0], &s.handles[1]});
      if (r.names || too_short(r)) return;
      EXPECT_EQ(s.solve(), 0);
      EXPECT_TRUE(within(s.f, p.u, is_single<R> ? 4e-3L : 1e-10L));
      return;
    }
    case solver::nonuniform:
    case solver::nonuniform_unknowns: {
      if constexpr (is_single<R>) {
        const bool only = r.kind == solver::nonuniform_unknowns;
        const nonuniform_problem p(r.n[0], r.n[1], r.n[2], r.bc, 1.5L);
        nonuniform_solver s(p, only);
        p.load(s, only);
        check_commit(s, r, {&s.handles[0], &s.handles[1]});
        if (r.names || too_short(r)) return;
        EXPECT_EQ(s.solve(), 0);
        std::vector<long double> expected(s.f.size());
        p.each_point(only, [&](index point, index full) { expected[point] = p.u[full]; });
        EXPECT_TRUE(within(s.f, expected, 2e-3L));
      }
      return;
    }
    case solver::sphere_p: {
      sphere<R> s(true, r.n[0], r.n[1], R(6), R(0.25), R(2.5), R(2));
      for (R& x : s.f) x = R(1);
      check_commit(s, r, {&s.handle, &s.handle2});
      if (r.names || too_short(r)) return;
      EXPECT_EQ(s.solve(), 0);
      return;
    }
  }
}

template <class R>
class periodic_counts : public testing::Test {};
TYPED_TEST_SUITE(periodic_counts, real_types);

TYPED_TEST(periodic_counts, a_commit_refuses_what_a_transformed_periodic_direction_cannot_take) {
  const index live = core::live_blocks();
  for (const count_row& r : rows) {
    SCOPED_TRACE(name_of(r));
    check_row<TypeParam>(r);
  }
  EXPECT_EQ(core::live_blocks(), live);
}

}  // namespace
}  // namespace qel::test
