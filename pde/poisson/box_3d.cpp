// The 3-D box solver: -u_xx - u_yy - u_zz + q u = f with the seven-point stencil, by transforms
// along x and y and tridiagonal solves along z.
//
// The commit multiplies the equation by hz^2, so that the x and y modes k, l give the diagonal
//   (2 (hz/hx) sin theta_k)^2 + hz^2 q + 1  +  (2 (hz/hy) sin theta_l)^2 + 1
// of the z system, the two spectra each carrying half of the 2. Boundary values fold in as in 2-D:
// faces x, then y, then z, start before end, and every point of a Neumann face halved per face.
#include "pde/poisson/box.h"
#include "pde/poisson/fold_3d.h"

namespace qel::pde {
namespace {

// The printers' table goes from 32 to 34, so a lookup of this code finds nothing and prints under
// the warning title, although the commit returns a failure.
constexpr index step_check_message = 33;  // has no entry of its own: the default one prints

/// The steps and q, which the spectra hold.
constexpr solver_reals uniform_reals_3d = 0b1111;
/// The directions the commit transforms, x and then y.
constexpr transformed_count transformed_3d[] = {{6, first_count, x_periodic_count},
                                                {8, first_count + 1, y_periodic_count}};

// Checks the box, prepares the x and y transforms and then fills both spectra. z needs neither a
// handle nor a spectrum, as it is solved directly. Any nonzero return ends the commit.
template <class R>
index set_up(void** x_handle, void** y_handle, index* ints, R* reals, bool& negative) {
  const index nx = ints[12], ny = ints[13], nz = ints[14];
  if (const index s = check_box_3d<R>({nx, ny, nz}, codes_3d_of<R>.z_unpaired, transformed_3d, ints,
                                      reals, negative))
    return s;
  const index px = pair_of(ints, 6), py = pair_of(ints, 8);
  // The x spectrum takes nx + 1 entries and the y spectrum follows at once: with nx = 8 they are
  // reals[5] to reals[13], and from reals[14] on. Changing one offset means changing the other,
  // and the layout that the solve reads.
  R* x_spectrum = reals + 5;
  R* y_spectrum = reals + nx + 6;
  if (const index s = set_up_transformed_directions<R>({px, nx, x_handle, x_spectrum},
                                                       {py, ny, y_handle, y_spectrum}, ints, reals))
    return s;
  const R hz = reals[2];
  // q goes into the x spectrum only and the y call passes 0, because the z system adds the two
  // entries and would otherwise count q twice. With equal steps and q = 0, theta = 0 in both gives
  // 1 + 1 = 2, and theta = pi/2 in both gives 5 + 5 = 10.
  if (const index s = uniform_spectrum(spectrum_of_pair(px), nx, reals[0], hz, reals[helmholtz],
                                       x_spectrum, R(0.5)))
    return fail<R>(spectrum_or_solve_failed, s, ints, reals);
  if (const index s =
          uniform_spectrum(spectrum_of_pair(py), ny, reals[1], hz, R(0), y_spectrum, R(0.5)))
    return fail<R>(spectrum_or_solve_failed, s, ints, reals);
  return done;
}

// Expects f already multiplied by hz^2, which is why the z faces have the plain weights 1 and hz.
// The weights are listed in the order of the faces array, one per face, so the two orders must
// change together.
template <class R>
void fold(grid_3d<R> u, const R* const* faces, const index* ints, const R* reals) {
  const R hx = reals[0], hy = reals[1], hz = reals[2];
  const R rx = hz / hx, ry = hz / hy;
  // ax and ay are the weights of a neighbour across a Dirichlet face, bx and by those of a Neumann
  // derivative. With hx = 0.2 and hz = 0.1, ax = 0.25 and bx = 0.01 / 0.2 = 0.05.
  const R ax = rx * rx, bx = hz * hz / hx, ay = ry * ry, by = hz * hz / hy;
  const face_weights<R> w{{ax, ax, ay, ay, R(1), R(1)}, {bx, bx, by, by, hz, hz}};
  fold_faces(u, faces, ints, w, false);
}

// Follows the 2-D commit: counts first, then set-up, scaling and folding as the stage code asks.
// faces holds six pointers in the order of the side codes in slots 6 to 11.
template <class R>
index commit(R* f, const R* const* faces, void** x_handle, void** y_handle, index* ints, R* reals,
             index* stat) {
  if (const index failure = open_commit(counts_3d<R>, uniform_sides_3d, ints, reals, stat))
    return failure;
  const index s = ints[solver_stage];
  if (s == 999) return done;
  const commit_parts parts = parts_of(s);
  const index nx = ints[12], ny = ints[13], nz = ints[14];
  if (nx < 1) return fail<R>(nx_too_small, invalid, ints, reals);
  if (ny < 1) return fail<R>(ny_too_small, invalid, ints, reals);
  if (nz < 1) return fail<R>(nz_too_small, invalid, ints, reals);
  // The single init lowers the counts for the unknowns-only option, which only the nonuniform
  // solver serves: a uniform grid of lowered counts would be solved wrongly.
  if (is_single<R> && ints[unknowns_only] != 0) {
    // The position in this list is the direction, so the first count that differs picks its own
    // message. If 16 was passed for ny and the slot now holds 15, the commit fails with
    // ny_too_small.
    constexpr index messages[] = {nx_too_small, ny_too_small, nz_too_small};
    for (int d = 0; d < 3; ++d)
      if (ints[first_count + d] != ints[counts_as_passed + d])
        return fail<R>(messages[d], invalid, ints, reals);
  }
  bool negative = false;
  *stat = running;
  if (parts.set_up) {
    // The mark stays 0 until the set-up and both records are complete, so an early return leaves
    // no set-up that looks usable.
    ints[set_up_in_place] = 0;
    if (const index failure = set_up(x_handle, y_handle, ints, reals, negative)) return failure;
    record_set_up(counts_3d<R>, uniform_sides_3d, ints);
    record_reals(uniform_reals_3d, ints, reals);
    ints[set_up_in_place] = 1;
  } else {
    // A kept set-up must already hold a step in reals[2]; the negated test refuses NaN too. Stage
    // 909 skips this test but still goes through check_reals.
    if (s != 909 && !(reals[2] > 0)) return fail<R>(step_check_message, invalid, ints, reals);
    if (const index failure = check_reals(uniform_reals_3d, ints, reals)) return failure;
  }
  const grid_3d<R> u{f, nx, ny, nz};
  // Scaling comes before folding, since the folded boundary terms carry their factors of hz
  // already and must not be scaled again.
  if (parts.scale) scale_rhs(u.points(), reals[2], f);
  if (parts.fold) {
    if (!parts.set_up)
      if (const index failure = recheck_box_3d(ints, reals)) return failure;
    fold(u, faces, ints, reals);
  }
  // Only set_up can raise the flag, so a commit that keeps an earlier set-up does not repeat the
  // warning about q.
  return negative ? status::warned : done;
}

/// Forward x and y, direct z, inverse y and x; the status of the solve.
template <class R>
index run_stages(R* f, void** x_handle, void** y_handle, index* ints, R* reals) {
  stage_record record;
  qel_pde_stage_context* c = record.get();
  if (!c) return record_refused;
  const index nx = ints[12], ny = ints[13], nz = ints[14];
  fill_common(c, f, reals, ints);
  // Both slots count from 1, hence the - 1. They are read from ints at each run, so the layout has
  // to be in place before this function is called.
  R* first = reals + ints[first_spectrum_at] - 1;
  R* second = reals + ints[second_spectrum_at] - 1;
  if constexpr (is_single<R>) {
    c->first_spectrum_s = first, c->second_spectrum_s = second;
    c->unknowns_only = ints[unknowns_only] != 0;
  } else {
    c->first_spectrum_d = first, c->second_spectrum_d = second;
  }
  c->nx = nx, c->ny = ny, c->nz = nz;
  c->handles[0] = *x_handle, c->handles[1] = *y_handle;
  const index px = pair_of(ints, 6), py = pair_of(ints, 8), pz = pair_of(ints, 10);
  // The two first entries add up to 2 + hz^2 q, so this is what q contributes: 0.01 for hz = 0.1
  // and q = 1. Single precision adds in float before widening, and just above 2 floats lie about
  // 2.4e-7 apart, so a smaller contribution can vanish. Double subtracts 2 first.
  double zero_mode;
  if constexpr (is_single<R>)
    zero_mode = double(first[0] + second[0]) - 2.0;
  else
    zero_mode = (first[0] - 2.0) + second[0];
  // All three directions must leave the constant free; one Dirichlet face anywhere already fixes
  // it.
  c->singular = is_neumann_like(px) && is_neumann_like(py) && is_neumann_like(pz) &&
                std::fabs(zero_mode) <= double(reals[tolerance_slot]);
  c->status = 0;
  // The inverse transforms run in the opposite order to the forward ones, y before x, around the
  // direct solve in z. Each direction uses the same pair of side codes both ways, so forward and
  // inverse match.
  run_stage<R>(c, stage_of<R>(stages::ft_3d_x, px), stages_failed_3d, ints, reals);
  run_stage<R>(c, stage_of<R>(stages::ft_3d_y, py), stages_failed_3d, ints, reals);
  run_stage<R>(c, stage_of<R>(stages::lu_3d, pz), spectrum_or_solve_failed, ints, reals);
  run_stage<R>(c, stage_of<R>(stages::inv_ft_3d_y, py), stages_failed_3d, ints, reals);
  run_stage<R>(c, stage_of<R>(stages::inv_ft_3d_x, px), stages_failed_3d, ints, reals);
  return finish(c, f, (nx + 1) * (ny + 1) * (nz + 1), ints, reals);
}

// f enters as the right-hand side prepared by the commit and leaves as the solution on all nodes.
// The faces are needed again here, because their Dirichlet values are written only after the
// stages.
template <class R>
index solve(R* f, const R* const* faces, void** x_handle, void** y_handle, index* ints, R* reals,
            index* stat) {
  if (const index s = start_solve_3d(uniform_sides_3d, uniform_reals_3d, ints, reals, stat))
    return s;
  const index nx = ints[12], ny = ints[13], nz = ints[14];
  index result;
  {
    const committed_layout layout(
        ints, layout_3d(nx, ny, pair_of(ints, 6) == pp, pair_of(ints, 8) == pp));
    result = run_stages(f, x_handle, y_handle, ints, reals);
  }
  // A warning still comes with a solution, so it goes on to the faces; any other status returns at
  // once and leaves them unwritten.
  if (result != done && result != status::warned) return result;
  const grid_3d<R> u{f, nx, ny, nz};
  write_dirichlet_faces(u, faces, ints);
  return result;
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

// The faces arrays in the commit and solve wrappers must list x, y, z with start before end,
// matching the side codes and the weights in fold. After a warning the solve stores 0 as the stage
// but hands the warning to the caller.
#define QEL_HELMHOLTZ_3D(p, R, single_counts)                                                   \
  void qel_pdepl_avx512_kor_##p##_init_helmholtz_3d(                                            \
      const R* x_start, const R* x_end, const R* y_start, const R* y_end, const R* z_start,     \
      const R* z_end, const int64_t* nx, const int64_t* ny, const int64_t* nz,                  \
      const char* bc_type, const R* q, int64_t* ints, R* reals, int64_t* stat) {                \
    const R lengths[] = {*x_end - *x_start, *y_end - *y_start, *z_end - *z_start};              \
    const int64_t counts[] = {*nx, *ny, *nz};                                                   \
    pde::init_box<R>(3, lengths, counts, bc_type, *q, pde::solver_tolerance<R>(false), ints,    \
                     reals, stat, single_counts);                                               \
  }                                                                                             \
  void qel_pdepl_avx512_kor_##p##_commit_helmholtz_3d(                                          \
      R* f, const R* bxs, const R* bxe, const R* bys, const R* bye, const R* bzs, const R* bze, \
      void** x_handle, void** y_handle, int64_t* ints, R* reals, int64_t* stat) {               \
    const R* faces[] = {bxs, bxe, bys, bye, bzs, bze};                                          \
    ints[pde::solver_stage] = *stat =                                                           \
        pde::commit<R>(f, faces, x_handle, y_handle, ints, reals, stat);                        \
  }                                                                                             \
  void qel_pdepl_avx512_kor_##p##_helmholtz_3d(                                                 \
      R* f, const R* bxs, const R* bxe, const R* bys, const R* bye, const R* bzs, const R* bze, \
      void** x_handle, void** y_handle, int64_t* ints, R* reals, int64_t* stat) {               \
    const R* faces[] = {bxs, bxe, bys, bye, bzs, bze};                                          \
    *stat = pde::solve<R>(f, faces, x_handle, y_handle, ints, reals, stat);                     \
    ints[pde::solver_stage] = *stat == pde::status::warned ? 0 : *stat;                         \
  }
// Only the single version passes true for single_counts, which matches the test of lowered counts
// that commit makes in single precision alone.
QEL_HELMHOLTZ_3D(d, double, false)
QEL_HELMHOLTZ_3D(s, float, true)
