// The 3-D box solver: it inverts the seven-point stencil for the pairs of boundary kinds, and its
// commit checks, layout and stages behave as documented.
#include <memory>

#include "tests/pde/poisson_fixture.h"

namespace qel::test {
namespace {

// Drives the box solver through its stages: a solver is made for given counts and boundary
// letters, a problem with a known grid function is loaded, commit sets up, solve overwrites f, and
// f is compared with that function. ints[0] carries the stage from one call to the next, so a test
// can write it to enter at a chosen stage. Other tests stop at commit and read the layout slots or
// the refusal status.
template <class R>
class box_3d : public testing::Test {};
TYPED_TEST_SUITE(box_3d, real_types);

constexpr const char* pairs[] = {"DD", "DN", "ND", "NN", "PP"};

template <class R>
void check_recovers(index nx, index ny, index nz, const std::string& bc, long double q) {
  SCOPED_TRACE(bc + " q " + std::to_string(double(q)) + " nz " + std::to_string(nz));
  const problem_3d p(nx, ny, nz, bc, q, 11 + nz);
  solver_3d<R> s(nx, ny, nz, bc, R(q));
  s.ints[1] = s.ints[2] = 0;
  p.load(s);
  ASSERT_EQ(s.commit(), 0);
  const auto free_pair = [&](int d) { return bc.substr(2 * d, 2) == "NN" || bc[2 * d] == 'P'; };
  // With q zero and no Dirichlet side, adding a constant to u leaves the right-hand side
  // unchanged, so the solution is fixed only up to that constant. NNPPNN is such a case, NNPPDN is
  // not. Solve then returns 1 while ints[0] still ends at 0, and f is compared with the centred u.
  const bool singular = q == 0 && free_pair(0) && free_pair(1) && free_pair(2);
  ASSERT_EQ(s.solve(), singular ? 1 : 0);
  EXPECT_EQ(s.ints[0], 0);
  EXPECT_TRUE(within(s.f, singular ? centred(p.u) : p.u, is_single<R> ? 4e-3L : 1e-10L));
  EXPECT_EQ(s.release(), 0);
}

TYPED_TEST(box_3d, inverts_the_stencil_for_the_pairs_of_each_direction) {
  // Every pair in each direction, with the others varied alongside.
  for (int shift = 0; shift < 5; ++shift)
    for (int a = 0; a < 5; ++a) {
      // Shift 1 with a = 3 gives NN, PP, DD. A nonzero shift makes three different pairs, so only
      // NNNNNN and PPPPPP, both from shift 0, are singular when q is 0.
      const std::string bc =
          std::string(pairs[a]) + pairs[(a + shift) % 5] + pairs[(a + 2 * shift) % 5];
      // The x and y counts stay even and at least 4 because a periodic pair there is transformed;
      // z is solved directly and may be odd.
      for (long double q : {0.0L, 1.5L}) check_recovers<TypeParam>(8, 4, 5, bc, q);
    }
}

TYPED_TEST(box_3d, one_interval_along_z_keeps_the_dirichlet_value_of_a_mixed_pair) {
  for (const char* z : {"DN", "ND"})
    check_recovers<TypeParam>(4, 6, 1, std::string("PPNN") + z, 0.5L);
}

TYPED_TEST(box_3d, a_negative_q_warns_and_still_solves) {
  using R = TypeParam;
  const problem_3d p(8, 4, 3, "DDNDDN", -3.0L, 3);
  solver_3d<R> s(8, 4, 3, "DDNDDN", R(-3));
  s.ints[2] = 0;
  p.load(s);
  EXPECT_EQ(s.commit(), 1);
  // A positive status is a warning: the set-up is complete, and solve accepts stage 1 and resets
  // it to 0.
  EXPECT_EQ(s.ints[0], 1);
  EXPECT_EQ(s.solve(), 0);
  EXPECT_EQ(s.ints[0], 0);
  EXPECT_TRUE(within(s.f, p.u, is_single<R> ? 4e-3L : 1e-10L));
}

TYPED_TEST(box_3d, commit_lays_out_the_real_array) {
  using R = TypeParam;
  solver_3d<R> plain(8, 6, 3, "DDNDNN", 0);
  ASSERT_EQ(plain.commit(), 0);
  // The slots hold first and last indices of blocks that abut: 6 to 14 has the nx + 1 = 9 entries
  // of x, 15 to 21 the ny + 1 = 7 of y, then 22 to 35 and 36 to 46 follow.
  EXPECT_TRUE(same_values(std::vector<index>(&plain.ints[15], &plain.ints[23]),
                          std::vector<index>{6, 14, 15, 21, 22, 35, 36, 46}));
  EXPECT_EQ(plain.ints[25], 35);
  EXPECT_EQ(plain.ints[26], 35);
  solver_3d<R> periodic(8, 8, 3, "PPPPDD", 0);
  ASSERT_EQ(periodic.commit(), 0);
  // Slots are listed in the order of the memory they describe, not by number. A periodic x and y
  // have two blocks each, here of seven entries: 24 to 30 and 31 to 37, then 38 to 44 and 45 to
  // 51.
  EXPECT_TRUE(
      same_values(std::vector<index>{periodic.ints[19], periodic.ints[20], periodic.ints[25],
                                     periodic.ints[26], periodic.ints[21], periodic.ints[22],
                                     periodic.ints[27], periodic.ints[28]},
                  std::vector<index>{24, 30, 31, 37, 38, 44, 45, 51}));
  EXPECT_EQ(periodic.ints[80], 4);  // the cosines of x keep the descriptor
  EXPECT_NE(periodic.handles[0], nullptr);
}

TYPED_TEST(box_3d, commit_refuses_what_it_cannot_serve) {
  using R = TypeParam;
  // Stage 999 after init is refused too: it relies on a set-up, and init leaves none.
  struct refusal {
    // The last row has bad counts as well as a bad stage and expects -10000, so the stage must be
    // checked first. A count of 0 is refused with -100, whereas one that is positive but too short
    // for its transform gives -1000.
    const char* bc;
    index nx, nz, stage, status;
  } const cases[] = {
      {"DDDDDD", 8, 3, 5, -10000}, {"DDDDDD", 0, 3, 0, -100},     {"DDDDDD", 8, 0, 0, -100},
      {"DDDDPD", 8, 3, 0, -100},   {"DDDDDQ", 8, 3, 0, -100},     {"DDDDDD", 1, 3, 0, -1000},
      {"PPDDDD", 2, 3, 0, -1000},  {"DDDDDD", 0, 0, 999, -10000},
  };
  for (const auto& c : cases) {
    solver_3d<R> s(c.nx, 4, c.nz, c.bc, 0);
    s.ints[1] = 0;
    s.ints[0] = c.stage;
    EXPECT_EQ(s.commit(), c.status) << c.bc << " " << c.nx << " " << c.nz << " " << c.stage;
  }
  solver_3d<R> wide(8, 4, 3, "DDDDDD", 0);
  wide.ints[1] = 0;
  wide.ints[5] = 64;
  EXPECT_EQ(wide.commit(), -100);
  solver_3d<R> loose(8, 4, 3, "DDDDDD", 0);
  loose.ints[1] = 0;
  ASSERT_EQ(loose.commit(), 0);
  loose.ints[0] = 909;
  loose.ints[11] = 3;
  EXPECT_EQ(loose.commit(), -100);
  // Without the set-up no pairing is checked, but the sides must be the set-up's: z DP would be
  // solved as ND.
  loose.ints[0] = 909;
  loose.ints[11] = 2;
  EXPECT_EQ(loose.commit(), -100);
  // A refusal leaves its status in ints[0], so the stage has to be written again before each
  // attempt. Slot 11 back at 0 matches the D side of the set-up.
  loose.ints[0] = 909;
  loose.ints[11] = 0;
  EXPECT_EQ(loose.commit(), 0);
}

TEST(box_3d_single, refuses_counts_lowered_for_the_unknowns_only) {
  index ints[128] = {};
  ints[4] = 1;
  float reals[64];
  const float zero = 0, one = 1;
  const index n = 10;
  index stat = -7;
  qel_pdepl_avx512_kor_s_init_helmholtz_3d(&zero, &one, &zero, &one, &zero, &one, &n, &n, &n,
                                           "DDNNPP", &zero, ints, reals, &stat);
  // Each count drops by the nodes that are not unknowns: DD loses both ends, 10 to 8, NN keeps 10,
  // and PP loses the repeated node, 10 to 9. Slot 122 keeps the count as passed.
  EXPECT_EQ(ints[12], 8);
  EXPECT_EQ(ints[13], 10);
  EXPECT_EQ(ints[14], 9);
  EXPECT_EQ(ints[122], 10);
  ints[1] = 0;
  std::vector<float> f(11 * 11 * 11), face(121);
  void* handles[2] = {};
  qel_pdepl_avx512_kor_s_commit_helmholtz_3d(f.data(), face.data(), face.data(), face.data(),
                                             face.data(), face.data(), face.data(), &handles[0],
                                             &handles[1], ints, reals, &stat);
  EXPECT_EQ(stat, -100);
  EXPECT_EQ(handles[0], nullptr);
}

TYPED_TEST(box_3d, a_failed_stage_and_a_missing_routine_end_the_solve) {
  using R = TypeParam;
  solver_3d<R> s(8, 4, 3, "DDDDNN", 0);
  s.ints[1] = 0;
  ASSERT_EQ(s.commit(), 0);
  s.ints[10] = 2;  // the z pair becomes PN
  EXPECT_EQ(s.solve(), -100);
  EXPECT_EQ(s.ints[0], -100);
  // The stage is now -100, from which no solve starts, so the answer concerns the stage and no
  // longer the PN pair.
  EXPECT_EQ(s.solve(), -10000);
  // A count lowered after the commit is an error of its own, shown on the screen.
  s.ints[0] = 0, s.ints[10] = 0, s.ints[1] = 1, s.ints[14] = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.solve(), -100);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find("The z interval count int_params[14] = 0 is too small."), std::string::npos)
      << screen;
}

TYPED_TEST(box_3d, a_refused_allocation_fails_the_commit_or_the_solve_and_nothing_else) {
  using R = TypeParam;
  for (const std::string bc : {"DDDDDD", "PPNNDN", "NNPPDD", "NNNNPP"}) {
    SCOPED_TRACE(bc);
    const problem_3d p(8, 4, 5, bc, 1.5L, 3);
    const auto run = [&](solver_3d<R>& s) {
      s.ints[1] = s.ints[2] = 0;
      p.load(s);
      const index committed = s.commit();
      return committed != 0 ? committed : s.solve();
    };
    solver_3d<R> plain(8, 4, 5, bc, R(1.5));
    ASSERT_EQ(run(plain), 0);
    const int refusals = refuse_each_allocation([&] {
      solver_3d<R> s(8, 4, 5, bc, R(1.5));
      const index status = run(s);
      // A run may end in failure only if a refusal was met; a run that succeeds must match the
      // undisturbed result bit for bit.
      if (status != 0) {
        EXPECT_TRUE(refusal_met());
        EXPECT_TRUE(status == -100 || status == -1000) << status;
        EXPECT_EQ(s.ints[0], status);
      } else {
        EXPECT_TRUE(same_bits(s.f, plain.f));
      }
      EXPECT_EQ(s.release(), 0);  // whatever the refused commit left is released, or nothing is
    });
    EXPECT_GE(refusals, 1);
  }
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

TYPED_TEST(box_3d, solve_runs_on_the_layout_of_the_commit_whatever_the_slots_hold_since) {
  using R = TypeParam;
  for (const std::string bc : {"DNPPNN", "PPDDND"}) {
    SCOPED_TRACE(bc);
    const problem_3d p(8, 4, 5, bc, 1.5L, 9);
    // The maker returns a freshly committed solver at each call, and the list names the layout
    // slots that commit_lays_out_the_real_array reads.
    solves_on_the_committed_layout(
        [&] {
          auto s = std::make_unique<solver_3d<R>>(8, 4, 5, bc, R(1.5));
          s->ints[1] = s->ints[2] = 0;
          p.load(*s);
          EXPECT_EQ(s->commit(), 0);
          return s;
        },
        {15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 28});
  }
}

}  // namespace
}  // namespace qel::test
