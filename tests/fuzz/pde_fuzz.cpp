// Trigonometric transforms and the Poisson and Helmholtz solvers (2-D and 3-D boxes, the 3-D box
// with its own x steps, both sphere solvers), driven through their parameter arrays: the sizes,
// types, sides and stages of the input, with entries of `ints` and `reals` overwritten, and stage
// sequences in any order; a solver's layout slots changed between commit and solve. Every call
// answers with a documented status, a refused call leaves f as it was, free returns every block,
// the arrays end where the layout does, and a solve that succeeds after a full commit matches, bit
// for bit, a fresh solver given the same arrays (a changed layout slot changes nothing, but adds a
// sphere's warning).
#include <algorithm>
#include <numbers>
#include <type_traits>
#include <vector>

#include "core/control.h"
#include "qel/pde.h"
#include "tests/fuzz/input.h"
#include "tests/fuzz/pde_solvers.h"

namespace qel::fuzz {
namespace {

bool trig_status(std::int64_t s) {
  return among<std::int64_t>(s, {0, 1, 10, 11, -100, -200, -1000, -10000, -99999});
}

/// The tables that a type needs: m + 2, 2m + 2, n + m + 2 or 2n + m + 2 elements.
std::int64_t trig_reals(std::int64_t n, std::int64_t kind) {
  const std::int64_t m = n / 2;
  switch (kind) {
    case 0: return m + 2;
    case 1: return 2 * m + 2;
    case 2:
    case 3: return n + m + 2;
    default: return 2 * n + m + 2;
  }
}

void trig(input& in) {
  std::int64_t n = in.between(-2, 40), kind = in.between(-1, 6), stat = 7;
  std::vector<std::int64_t> ints(11);
  std::vector<double> reals(5 * 40 / 2 + 2);
  qel_pdett_avx512_kor_d_init_trig_transform(&n, &kind, ints.data(), reals.data(), &stat);
  ints[1] = ints[2] = 0;  // No messages on the screen or in a log.
  // Mutations of the set-up: the size, the type, the mode of commit, the counting, raw data.
  for (int k = int(in.between(0, 3)); k > 0; --k) {
    const int at = in.one_of({0, 5, 6, 7, 8, 9, 10});
    ints[at] = in.size_or_odd(-3, 8);
  }
  if (ints[0] > 40 || ints[0] < -40) ints[0] = n;  // Within the arrays below.
  // f holds n + 1 values, and reals the tables of the type, with no room to spare.
  const std::int64_t size = std::max({n, ints[0], std::int64_t(2)});
  reals.resize(std::max(trig_reals(size, ints[5]), std::int64_t(1)));
  std::vector<double> f(size + 1);
  for (double& v : f) v = in.real();
  if (in.flag()) reals[0] = in.real();
  void* handle = nullptr;
  const std::int64_t live = core::live_blocks();
  const int steps = int(in.between(1, 6));
  for (int s = 0; s < steps; ++s) {
    const std::vector<double> before = f;
    switch (in.between(0, 3)) {
      case 0: {
        // A commit makes a new descriptor and leaves the old one to the caller, who frees it.
        void* old = handle;
        qel_pdett_avx512_kor_d_commit_trig_transform(f.data(), &handle, ints.data(), reals.data(),
                                                     &stat);
        if (old && old != handle) {
          std::vector<std::int64_t> spare = ints;
          std::int64_t freed;
          qel_pdett_avx512_kor_free_trig_transform(&old, spare.data(), &freed);
        }
        break;
      }
      case 1:
        qel_pdett_avx512_kor_d_forward_trig_transform(f.data(), &handle, ints.data(), reals.data(),
                                                      &stat);
        break;
      case 2:
        qel_pdett_avx512_kor_d_backward_trig_transform(f.data(), &handle, ints.data(), reals.data(),
                                                       &stat);
        break;
      default: ints[6] = in.size_or_odd(-2, 2); continue;
    }
    check(trig_status(stat), "a trigonometric transform answers a documented status", stat);
    if (stat < 0)
      check(std::memcmp(before.data(), f.data(), f.size() * sizeof(double)) == 0,
            "a refused transform leaves f as it was", stat);
  }
  qel_pdett_avx512_kor_free_trig_transform(&handle, ints.data(), &stat);
  check(core::live_blocks() <= live, "free releases the descriptor", core::live_blocks() - live);
}

void helmholtz_2d(input& in) {
  const std::int64_t nx = in.between(1, 12), ny = in.between(1, 12);
  char bc[5] = {};
  for (int k = 0; k < 4; ++k) bc[k] = in.one_of({'D', 'N', 'P', 'd', 'x'});
  const double start = 0, x_end = 1 + in.between(0, 3), y_end = in.flag() ? 1 : 0, q = in.real();
  std::vector<std::int64_t> ints(128);
  std::vector<double> reals(nx + ny + 10 + 2 * (3 * nx / 4) + 1 + 3 * nx / 2 + 8);
  std::vector<double> f((nx + 1) * (ny + 1)), bxs(ny + 1), bxe(ny + 1), bys(nx + 1), bye(nx + 1);
  for (double& v : f) v = in.real();
  std::int64_t stat = 7;
  qel_pdepl_avx512_kor_d_init_helmholtz_2d(&start, &x_end, &start, &y_end, &nx, &ny, bc, &q,
                                           ints.data(), reals.data(), &stat);
  ints[1] = ints[2] = 0;
  for (int k = in.between(0, 2); k > 0; --k) {
    const int at = in.one_of({0, 5, 6, 7, 8, 9, 12, 13, 23, 24});
    ints[at] = at == 12 || at == 13 ? in.between(-2, at == 12 ? nx : ny) : in.size_or_odd(-3, 1000);
  }
  void* handle = nullptr;
  const std::int64_t live = core::live_blocks();
  const int steps = int(in.between(1, 5));
  for (int s = 0; s < steps; ++s) {
    switch (in.between(0, 2)) {
      case 0: {
        qel_pdepl_avx512_kor_d_commit_helmholtz_2d(f.data(), bxs.data(), bxe.data(), bys.data(),
                                                   bye.data(), &handle, ints.data(), reals.data(),
                                                   &stat);
        break;
      }
      case 1:
        qel_pdepl_avx512_kor_d_helmholtz_2d(f.data(), bxs.data(), bxe.data(), bys.data(),
                                            bye.data(), &handle, ints.data(), reals.data(), &stat);
        break;
      default:
        ints[0] = in.one_of<std::int64_t>({0, 1, 9, 90, 99, 900, 909, 990, 999, -1, 5});
        continue;
    }
    check(among<std::int64_t>(stat, {0, 1, -2, -100, -1000, -10000}),
          "a Helmholtz call answers a documented status", stat);
  }
  qel_pdepl_avx512_kor_free_helmholtz_2d(&handle, ints.data(), &stat);
  check(core::live_blocks() <= live, "free releases the descriptors", core::live_blocks() - live);
}

/// An entry of `ints` overwritten: a side, a count no larger than before, the range value, the
/// style, the threads. `before_sizing` also allows larger counts, which the arrays then follow;
/// later a side only changes where the reals hold the layout of its new pair, as a caller's would.
template <class R>
void mutate_int(input& in, solver<R>& s, bool before_sizing) {
  const int at = in.one_of({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 23, 24});
  if (at >= 6 && at <= 11) {
    const std::int64_t old = s.ints[at];
    s.ints[at] = in.between(-1, 3);
    if (!before_sizing && s.reals_length() > std::int64_t(s.reals.size())) s.ints[at] = old;
  } else if (at >= 12)
    s.ints[at] = at == 23 || at == 24 ? in.size_or_odd(-3, 8)
                 : before_sizing      ? in.between(-2, 9)
                                      : in.between(-2, s.ints[at]);
  else
    s.ints[at] = in.size_or_odd(-3, 70);
}

/// The layout slots of a solver: positions in reals that its commit writes (or leaves alone).
constexpr int layout_slots[] = {15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 28, 120};

/// A layout slot overwritten between commit and solve: near its value, or with one that breaks
/// offsets. The solve runs on the blocks its commit laid out; a sphere's warns of it.
template <class R>
void mutate_layout(input& in, solver<R>& s) {
  const int at = s.on_sphere() ? in.one_of({15, 16, 17, 18, 19, 20, 21, 22, 25, 26})
                 : s.k == kind::nonuniform
                     ? in.one_of({15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 28, 120})
                     : in.one_of({15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 28});
  s.ints[at] = in.flag()
                   ? std::int64_t(std::uint64_t(s.ints[at]) + std::uint64_t(in.between(-3, 3)))
                   : in.size_or_odd(-3, 200);
}

/// Whether the layout slots that a sphere solve checks hold what its commit wrote.
template <class R>
bool layout_as_committed(const solver<R>& s, const std::vector<std::int64_t>& committed) {
  for (const int k : {15, 16, 17, 18, 19, 20, 25, 26})
    if ((k <= 20 || s.k == kind::periodic_sphere) && s.ints[k] != committed[k]) return false;
  return true;
}

template <class R>
void solver_run(input& in, kind k) {
  solver<R> s(k);
  init(in, s);
  for (int m = int(in.between(0, 3)); m > 0; --m) mutate_int(in, s, true);
  s.size_arrays();
  for (R& v : s.f) v = R(in.real());
  for (auto& face : s.faces)
    for (R& v : face) v = R(in.real());
  for (R& v : s.steps) v = in.flag() ? R(in.real()) : R(0.05 + 0.1 * (1 + in.unit()));
  for (int m = int(in.between(0, 2)); m > 0; --m) s.reals[in.between(0, 4)] = R(in.real());

  const std::int64_t live = core::live_blocks();
  // What a full commit that answered 0 or 1 started from, for a fresh solver to repeat.
  std::vector<std::int64_t> ints_before;
  std::vector<R> reals_before, f_before, faces_before[6];
  std::vector<std::int64_t> committed;  // ints as the last full commit left them
  bool after_full_commit = false, holds = false;
  const int ops = int(in.between(1, 8));
  for (int op = 0; op < ops; ++op) {
    const bool full_commit_just_ran = after_full_commit;
    after_full_commit = false;
    switch (in.between(0, 6)) {
      case 0: {
        const std::int64_t stage = s.ints[0];
        const std::vector<std::int64_t> ints = s.ints;
        const std::vector<R> reals = s.reals, f = s.f;
        s.commit();
        check(solver_status(s.stat), "a commit answers a documented status", s.stat);
        check(s.ints[0] == s.stat, "a commit leaves its status in ints[0]", s.ints[0]);
        if (s.stat == -10000)
          check(same_bits(f, s.f) && same_bits(reals, s.reals),
                "a commit out of order leaves f and reals as they were", stage);
        if (s.stat >= 0 && stage % 10 != 9) holds = true;
        if (s.stat >= 0 && stage == 0) {
          after_full_commit = true;
          ints_before = ints, reals_before = reals, f_before = f, committed = s.ints;
          for (int d = 0; d < 6; ++d) faces_before[d] = s.faces[d];
        }
        break;
      }
      case 1: {
        const std::vector<R> f = s.f;
        const std::vector<std::int64_t> ints = s.ints;
        const bool moved =
            full_commit_just_ran && s.on_sphere() && !layout_as_committed(s, committed);
        s.solve();
        check(solver_status(s.stat), "a solve answers a documented status", s.stat);
        // A box solve that warns of a singular problem leaves 0 in ints[0], a sphere solve 1.
        check(s.ints[0] == (s.stat == 1 && !s.on_sphere() ? 0 : s.stat),
              "a solve leaves its status in ints[0]", s.ints[0]);
        if (s.stat == -10000) check(same_bits(f, s.f), "a solve out of order leaves f", s.stat);
        for (int k : layout_slots)
          check(s.ints[k] == ints[k], "a solve leaves the layout slots as they were", k);
        if (s.stat < 0 || !full_commit_just_ran) break;
        if (moved) check(s.stat == 1, "a solve on a changed layout warns", s.stat);
        // A fresh solver given the arrays that the full commit started from gives the same bits,
        // also where the first's layout slots were changed after its commit.
        solver<R> fresh(k);
        fresh.ints = ints_before, fresh.reals = reals_before, fresh.f = f_before;
        for (int d = 0; d < 6; ++d) fresh.faces[d] = faces_before[d];
        fresh.steps = s.steps;
        const std::int64_t fresh_commit = fresh.commit();
        check(fresh_commit >= 0, "a fresh solver commits as the first did", fresh_commit);
        fresh.solve();
        check(fresh.stat == s.stat || (moved && fresh.stat == 0),
              "a fresh solver solves as the first did", fresh.stat);
        check(same_bits(fresh.f, s.f), "a solver after any history solves as a fresh one", op);
        check(fresh.release() == 0, "a fresh solver is freed", fresh.stat);
        break;
      }
      case 2:
        s.release();
        check(among<std::int64_t>(s.stat, {0, -1000}), "a free answers 0 or -1000", s.stat);
        if (holds) check(s.stat == 0, "the free of a set-up solver answers 0", s.stat);
        holds = false;
        break;
      case 3:
        s.ints[0] = in.one_of<std::int64_t>({0, 1, 9, 90, 99, 900, 909, 990, 999, -1, 5});
        break;
      case 4: mutate_int(in, s, false); break;
      case 5: s.reals[in.between(0, 4)] = R(in.real()); break;
      default:
        mutate_layout(in, s);
        after_full_commit = full_commit_just_ran;  // still between that commit and a solve
        break;
    }
  }
  s.release();
  if (holds) check(s.stat == 0, "the free of a set-up solver answers 0", s.stat);
  check(core::live_blocks() <= live, "free releases the descriptors", core::live_blocks() - live);
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel::fuzz::kind;
  qel::fuzz::input in(data, size);
  const std::uint64_t pick = in.bits(1);
  if (pick & 1) {
    qel::fuzz::trig(in);
    return 0;
  }
  switch (pick >> 1 & 7) {
    case 1: qel::fuzz::solver_run<double>(in, kind::box_3d); break;
    case 2: qel::fuzz::solver_run<float>(in, kind::box_3d); break;
    case 3: qel::fuzz::solver_run<float>(in, kind::nonuniform); break;
    case 4: qel::fuzz::solver_run<double>(in, kind::sphere); break;
    case 5: qel::fuzz::solver_run<float>(in, kind::sphere); break;
    case 6: qel::fuzz::solver_run<double>(in, kind::periodic_sphere); break;
    case 7: qel::fuzz::solver_run<float>(in, kind::periodic_sphere); break;
    default:
      // The older 2-D sequences keep their inputs; the others run the 2-D solver as the rest.
      if (~pick >> 4 & 1)
        qel::fuzz::helmholtz_2d(in);
      else if (pick >> 5 & 1)
        qel::fuzz::solver_run<float>(in, kind::box_2d);
      else
        qel::fuzz::solver_run<double>(in, kind::box_2d);
      break;
  }
  return 0;
}
