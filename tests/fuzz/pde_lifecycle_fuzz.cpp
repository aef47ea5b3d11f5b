// The Poisson and Helmholtz solvers of every kind through whole life cycles: inits repeated on the
// same arrays and handle variables, set-ups repeated, and counts, sides and steps changed between
// init, commit and solve, with the arrays following them as a caller's would. Every call answers
// with a documented status; a solve, or a commit that keeps the set-up, on counts or box sides (and
// the nonuniform solver's unknowns-only option) other than those of the set-up in place, or one
// that reads them on steps or a spectral q other than the set-up's, is refused and leaves f and
// reals as they were; a solve that succeeds on the counts and sides of its set-up, with finite data
// and q >= 0, on a right-hand side that a commit scaled and no solve has taken since, leaves finite
// values; and once the last free has run no block is left, however many set-ups there were.
#include <cmath>

#include "core/control.h"
#include "tests/fuzz/pde_solvers.h"

namespace qel::fuzz {
namespace {

/// What the solver's last set-up took, and whether it is still in place.
struct set_up_record {
  bool in_place = false;
  std::int64_t counts[6] = {};
  std::int64_t sides[6] = {};
  bool unknowns_only = false;
  double reals[4] = {};  // real_params[0..3] as the set-up left them
};

/// Those of real_params[0..3] that a set-up bakes in, one bit each: the steps, and q where the
/// spectra hold it (not on a sphere, nor in the nonuniform solver, which take it at the solve;
/// the nonuniform x steps are the caller's).
template <class R>
unsigned baked_reals(const solver<R>& s) {
  if (s.on_sphere()) return 0b0111;
  if (s.k == kind::nonuniform) return 0b0110;
  return s.k == kind::box_2d ? 0b1011 : 0b1111;
}

/// Whether a call reads the values that the set-up baked in: a solve, and a commit that skips the
/// set-up, but not 999, nor those that do no more than it (909 on a sphere, 99 in the nonuniform
/// solver, which has no scaling).
template <class R>
bool reads_baked_reals(const solver<R>& s, bool solve, std::int64_t stage) {
  if (solve) return true;
  if (stage % 10 != 9 || stage == 999) return false;
  return !(s.on_sphere() && stage == 909) && !(s.k == kind::nonuniform && stage == 99);
}

/// The side codes a solver reads: four in 2-D, six in 3-D, none on a sphere.
template <class R>
int side_count(const solver<R>& s) {
  return s.on_sphere() ? 0 : s.k == kind::box_2d ? 4 : 6;
}

/// The slots of the counts: ints[12] onward, one for each direction, and the counts as passed of
/// the single 3-D solvers.
template <class R>
int count_slots(const solver<R>& s, int* slots) {
  if (s.on_sphere() || s.k == kind::box_2d) return slots[0] = 12, slots[1] = 13, 2;
  for (int d = 0; d < 3; ++d) slots[d] = 12 + d, slots[3 + d] = 122 + d;
  return std::is_same_v<R, float> ? 6 : 3;
}

template <class R>
bool counts_as_set_up(const solver<R>& s, const set_up_record& r) {
  int slots[6];
  const int count = count_slots(s, slots);
  for (int k = 0; k < count; ++k)
    if (s.ints[slots[k]] != r.counts[k]) return false;
  return true;
}

template <class R>
void note_set_up(const solver<R>& s, set_up_record& r) {
  r.in_place = true;
  int slots[6];
  const int count = count_slots(s, slots);
  for (int k = 0; k < count; ++k) r.counts[k] = s.ints[slots[k]];
  for (int k = 0; k < 6; ++k) r.sides[k] = s.ints[6 + k];
  r.unknowns_only = s.ints[4] != 0;
  for (int k = 0; k < 4; ++k) r.reals[k] = double(s.reals[k]);
}

template <class R>
bool reals_as_set_up(const solver<R>& s, const set_up_record& r) {
  for (int k = 0; k < 4; ++k)
    if ((baked_reals(s) >> k) & 1u)
      if (!same_bits(std::vector<double>{double(s.reals[k])}, std::vector<double>{r.reals[k]}))
        return false;
  return true;
}

template <class R>
bool sides_as_set_up(const solver<R>& s, const set_up_record& r) {
  for (int k = 0; k < side_count(s); ++k)
    if (s.ints[6 + k] != r.sides[k]) return false;
  return s.k != kind::nonuniform || (s.ints[4] != 0) == r.unknowns_only;
}

/// `v` resized to `n`, its first values kept and the new ones from the input.
template <class R>
void follow(input& in, std::vector<R>& v, std::int64_t n, bool positive = false) {
  const std::size_t kept = v.size();
  v.resize(std::size_t(std::max<std::int64_t>(n, 0)));
  for (std::size_t i = kept; i < v.size(); ++i)
    v[i] = positive ? R(0.05 + 0.1 * (1 + in.unit())) : R(in.unit());
}

/// The arrays resized to the counts and sides in ints, keeping what they hold, as a caller who
/// changed the problem would.
template <class R>
void fit_arrays(input& in, solver<R>& s) {
  const bool flat = s.on_sphere() || s.k == kind::box_2d;
  const std::int64_t n0 = std::max<std::int64_t>(s.ints[12], 0),
                     n1 = std::max<std::int64_t>(s.ints[13], 0),
                     n2 = flat ? 0 : std::max<std::int64_t>(s.ints[14], 0);
  follow(in, s.reals, std::max<std::int64_t>(s.reals_length(), 5));
  follow(in, s.f, (n0 + 1) * (n1 + 1) * (n2 + 1));
  if (s.on_sphere()) return;
  if (s.k == kind::box_2d) {
    follow(in, s.faces[0], n1 + 1), follow(in, s.faces[1], n1 + 1);
    follow(in, s.faces[2], n0 + 1), follow(in, s.faces[3], n0 + 1);
    return;
  }
  const std::int64_t n[3] = {n0, n1, n2};
  for (int d = 0; d < 3; ++d) {
    std::int64_t points = 1;
    for (int e = 0; e < 3; ++e)
      if (e != d) points *= n[e] + 1;
    follow(in, s.faces[2 * d], points), follow(in, s.faces[2 * d + 1], points);
  }
  if (s.k == kind::nonuniform) follow(in, s.steps, std::max<std::int64_t>(s.ints[122], 0), true);
}

template <class R>
bool all_finite(const std::vector<R>& v) {
  for (const R x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

template <class R>
void life_cycle(input& in, kind k) {
  const std::int64_t live = core::live_blocks();
  {
    solver<R> s(k);
    init(in, s);
    R q = s.reals[3];
    fit_arrays(in, s);
    set_up_record r;
    // Whether f is a right-hand side that a commit scaled: a solve takes what it finds as one, and
    // a solution solved again grows by up to 1/(q h^2) a time, past the range of float.
    bool scaled = false;
    const int ops = int(in.between(1, 12));
    for (int op = 0; op < ops; ++op) {
      switch (in.between(0, 7)) {
        case 0:
        case 1: {
          const bool solve = in.flag();
          const std::int64_t stage = s.ints[0];
          const std::vector<R> f = s.f, reals = s.reals;
          const bool keeps = solve || stage % 10 == 9;
          const bool stale = keeps && r.in_place &&
                             (!counts_as_set_up(s, r) || !sides_as_set_up(s, r) ||
                              (reads_baked_reals(s, solve, stage) && !reals_as_set_up(s, r)));
          // q as init left it, which a solve that reads it again may not find: the sphere's and
          // the nonuniform solver's can change after the set-up.
          const bool sound = solve && r.in_place && !stale && scaled && std::isfinite(q) &&
                             q >= 0 && double(s.reals[3]) == r.reals[3] && all_finite(s.f);
          if (solve)
            s.solve();
          else
            s.commit();
          check(solver_status(s.stat), "a call answers a documented status", s.stat);
          if (stale) {
            // Unless its stage refuses it first.
            const bool accepted = !solve || stage == 0 || stage == 1;
            check(s.stat == (accepted ? -100 : -10000),
                  "a call on counts, sides or steps that changed since the set-up is refused",
                  s.stat);
            check(same_bits(f, s.f) && same_bits(reals, s.reals),
                  "a call refused for its counts, sides or steps leaves f and reals", op);
          }
          if (sound && s.stat >= 0)
            check(all_finite(s.f), "a solve on its set-up's problem leaves finite values", op);
          if (!solve && !keeps) {
            r.in_place = false;
            if (s.stat >= 0) note_set_up(s, r);
          }
          if (solve || s.stat < 0)
            scaled = false;
          else if (stage / 100 != 9)
            scaled = true;
          break;
        }
        case 2:
          s.release();
          check(among<std::int64_t>(s.stat, {0, -1000}), "a free answers 0 or -1000", s.stat);
          r.in_place = false;
          break;
        case 3:
          s.ints[0] = in.one_of<std::int64_t>({0, 0, 9, 90, 99, 900, 909, 990, 999, 1});
          break;
        case 4: {
          // A new init on the same arrays and handle variables, for another problem.
          init(in, s);
          q = s.reals[3];
          fit_arrays(in, s);
          r.in_place = false;
          scaled = false;
          break;
        }
        case 5: {
          // A count raised or lowered, with the arrays following it.
          int slots[6];
          const int slot = slots[in.between(0, count_slots(s, slots) - 1)];
          s.ints[slot] = std::clamp<std::int64_t>(s.ints[slot] + in.between(-3, 3), -1, 14);
          fit_arrays(in, s);
          break;
        }
        case 6: {
          // One side to any code, a direction to another valid pair, the unknowns-only option
          // toggled, or one of real_params[0..3] doubled or halved; the arrays follow.
          const int last = s.k == kind::box_2d || s.on_sphere() ? 9 : 11;
          switch (in.between(0, 3)) {
            case 0: s.ints[in.between(6, last)] = in.between(-1, 3); break;
            case 1: {
              const int first = 6 + 2 * int(in.between(0, (last - 5) / 2 - 1));
              const std::int64_t pair = in.one_of<std::int64_t>({0, 1, 2, 3, 6});
              s.ints[first] = pair == 6 ? 2 : pair / 2;
              s.ints[first + 1] = pair == 6 ? 2 : pair % 2;
              break;
            }
            case 2: s.ints[4] = s.ints[4] == 0; break;
            default: {
              R& v = s.reals[std::size_t(in.between(0, 3))];
              v = in.flag() ? v * R(2) : v / R(2);
              break;
            }
          }
          fit_arrays(in, s);
          break;
        }
        default:
          for (R& v : s.f) v = R(in.unit());
          scaled = false;
          break;
      }
    }
    s.release();
  }
  check(core::live_blocks() <= live, "no block is left after the last free",
        core::live_blocks() - live);
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel::fuzz::kind;
  qel::fuzz::input in(data, size);
  switch (in.bits(1) % 10) {
    case 0: qel::fuzz::life_cycle<double>(in, kind::box_2d); break;
    case 1: qel::fuzz::life_cycle<float>(in, kind::box_2d); break;
    case 2: qel::fuzz::life_cycle<double>(in, kind::box_3d); break;
    case 3: qel::fuzz::life_cycle<float>(in, kind::box_3d); break;
    case 4: qel::fuzz::life_cycle<float>(in, kind::nonuniform); break;
    case 5: qel::fuzz::life_cycle<double>(in, kind::sphere); break;
    case 6: qel::fuzz::life_cycle<float>(in, kind::sphere); break;
    case 7: qel::fuzz::life_cycle<double>(in, kind::periodic_sphere); break;
    case 8: qel::fuzz::life_cycle<float>(in, kind::periodic_sphere); break;
    default: qel::fuzz::life_cycle<double>(in, kind::box_3d); break;
  }
  return 0;
}
