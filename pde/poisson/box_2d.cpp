// The 2-D box solver: -u_xx - u_yy + q u = f with the five-point stencil, by transforms along x
// and tridiagonal solves along y.
//
// The commit divides the equation by 1/hy^2: at a node (i, j)
//   (hy/hx)^2 (2u - u(i-1) - u(i+1)) + (2u - u(j-1) - u(j+1)) + hy^2 q u = hy^2 f,
// so the x mode k gives the diagonal (2 (hy/hx) sin theta_k)^2 + hy^2 q + 2 of the y system.
// Boundary values fold into the right-hand side; Neumann values are outward derivatives, through
// a mirrored node, and the rows of a Neumann side are halved, which the stages expect.
#include "pde/poisson/box.h"

namespace qel::pde {
namespace {

// open_commit, record_set_up and check_set_up are called with the same two descriptions, so a
// change here reaches both the commit and the later solve.
constexpr solver_counts counts_2d{2, false};
constexpr solver_sides sides_2d{2, false};
/// The steps and q, which the spectrum holds.
constexpr solver_reals reals_2d = 0b1011;
/// The direction the commit transforms.
constexpr transformed_count transformed_2d[] = {{6, first_count, x_periodic_count}};

/// Node (i, j) of the grid, x fastest.
template <class R>
struct grid_2d {
  R* f;
  index nx, ny;
  // Each row holds nx + 1 nodes, both edges included, so with nx = 4 node (1, 2) is f[1 + 5 * 2] =
  // f[11]. Nothing checks the range: callers keep 0 <= i <= nx and 0 <= j <= ny.
  R& operator()(index i, index j) const { return f[i + (nx + 1) * j]; }
};

// Turns the lengths in reals[0] and reals[1] into steps and builds the x spectrum from them. The
// commit has already refused counts below 1, so the divisions have no zero divisor. Any nonzero
// return ends the commit; a negative q only sets the flag and lets the set-up go on.
template <class R>
index set_up(R* f_unused, void** handle, index* ints, R* reals, bool& negative) {
  (void)f_unused;
  const index nx = ints[first_count], ny = ints[first_count + 1];
  // The side codes are checked first because unpaired and pair_of read them further down.
  if (const index s = check_sides<R>(ints, {6, 7, 8, 9}, reals)) return s;
  if (unpaired(ints, 6)) return fail<R>(x_unpaired, invalid, ints, reals);
  // Single precision reports code 9 here, whose entry in the printers' table shows slot 9 alone,
  // the code of the end side in y.
  if (unpaired(ints, 8))
    return fail<R>(is_single<R> ? index(9) : index(y_unpaired), invalid, ints, reals);
  if (const index s = check_periodic_counts(transformed_2d, ints, reals)) return s;
  // The negated comparison refuses a NaN length as well as zero and negative ones.
  if (!(reals[0] > 0)) return fail<R>(x_length_invalid, invalid, ints, reals);
  // From here on reals[0] is a step: a length of 2 with nx = 8 becomes 0.25. Running the set-up
  // again therefore needs the lengths put back first.
  reals[0] = reals[0] / R(nx);
  if (!(reals[1] > 0)) return fail<R>(y_length_invalid, invalid, ints, reals);
  reals[1] = reals[1] / R(ny);

  const index px = pair_of(ints, 6);
  layout_2d(nx, ny, px == pp).write(ints);
  // The area from reals[5] on goes to the transform set-up and then receives the spectrum. With nx
  // = 8 this clears reals[5] and reals[13], or for a periodic x reals[5], reals[9] and reals[10].
  if (px != pp) {
    reals[5] = reals[nx + 5] = 0;
  } else {
    const index p = nx / 2;
    reals[5] = reals[5 + p] = reals[6 + p] = 0;
  }
  // A negative q is reported but not refused. It can pull the diagonal below 2, the sum of the two
  // off-diagonal weights: q = -1 with hy = 0.5 gives 1.75 for a mode with theta = 0, so diagonal
  // dominance is lost.
  if (reals[helmholtz] < 0) {
    solver_report<R>(negative_q, ints, reals);
    negative = true;
  }
  // Only x is described, since y is solved directly and needs no transform. The six codes name the
  // init and commit failures separately, so the diagnostic tells which step went wrong.
  const direction_setup<R> x{
      px,
      nx,
      block_40,
      19,
      first_descriptor,
      handle,
      reals + 5,
      {transform_init_failed, transform_commit_failed, periodic_init_failed, periodic_commit_failed,
       second_periodic_init_failed, second_periodic_commit_failed}};
  if (const index s = set_up_transforms(x, ints, reals)) return s;
  // Both steps must be in place by now. The last argument is the share of the constant 2 this
  // spectrum carries, all of it as there is just one. With hx = hy and q = 0, theta = 0 gives 2
  // and theta = pi/2 gives 4 + 2 = 6.
  if (const index s = uniform_spectrum(spectrum_of_pair(px), nx, reals[0], reals[1],
                                       reals[helmholtz], reals + 5, R(1)))
    return fail<R>(spectrum_or_solve_failed, s, ints, reals);
  return done;
}

/// The checks of a commit that keeps an earlier set-up.
template <class R>
index recheck(const index* ints, const R* reals) {
  // The unsigned cast makes one comparison cover both ends: 0 to 15 pass, and -1 turns into a huge
  // number and fails.
  if (std::uint64_t(ints[range_value]) > 15) return fail<R>(range_too_large, invalid, ints, reals);
  return check_sides<R>(ints, {6, 7, 8, 9}, reals);
}

/// The side j = 0 (or j = ny) of boundary values g into its row `row`, or its inner neighbour.
template <class R>
void fold_y_side(grid_2d<R> u, index code, const R* g, index row, index inner, bool doubled, R hy) {
  const index nx = u.nx;
  for (index i = 0; i <= nx; ++i) {
    if (code == dirichlet) {
      // The stencil at the inner row holds -u of the known side, so moving it across adds g with
      // weight 1. Doubled, the later halving of that row brings 2g back to g.
      u(i, inner) += doubled ? g[i] + g[i] : g[i];
    } else if (code == neumann) {
      // A mirrored node adds 2 hy g, and a corner takes the mean of its two nearest values
      // instead: with hy = 0.5, g[0] = 2 and g[1] = 4 it gets 0.5 * 6 = 3. Reading g[1] relies on
      // nx >= 1.
      if (i == 0)
        u(0, row) += hy * (g[0] + g[1]);
      else if (i == nx)
        u(nx, row) += hy * (g[nx] + g[nx - 1]);
      else
        u(i, row) += R(2) * hy * g[i];
    }
  }
}

// Expects f already multiplied by hy^2, because the weights added here belong to the scaled
// equation. The halving has to come last: a term added to a Neumann row after it would count
// twice.
template <class R>
void fold(grid_2d<R> u, const R* bxs, const R* bxe, const R* bys, const R* bye, const index* ints,
          const R* reals) {
  const index nx = u.nx, ny = u.ny;
  const index cxs = ints[6], cxe = ints[7], cys = ints[8], cye = ints[9];
  const R hx = reals[0], hy = reals[1];
  // a is the weight of an x neighbour, and 2b that of a Neumann value in x, from a * 2 hx. With hx
  // = 0.5 and hy = 0.25, a = 0.25 and b = 0.0625 / 0.5 = 0.125.
  const R ratio = hy / hx, a = ratio * ratio, b = hy * hy / hx;
  for (index j = 0; j <= ny; ++j) {
    if (cxs == dirichlet) u(0, j) = 0;
    if (cxe == dirichlet) u(nx, j) = 0;
  }
  for (index i = 0; i <= nx; ++i) {
    if (cys == dirichlet) u(i, 0) = 0;
    if (cye == dirichlet) u(i, ny) = 0;
  }
  // With one interval, the inner neighbour of a D side is the opposite N side, which is halved.
  fold_y_side(u, cys, bys, 0, 1, ny == 1 && cye == neumann, hy);
  fold_y_side(u, cye, bye, ny, ny - 1, ny == 1 && cys == neumann, hy);
  const auto x_side = [&](index code, const R* g, index column, index inner) {
    for (index j = 0; j <= ny; ++j) {
      if (code == dirichlet) {
        // Cleared again because the y sides may have added to the corners of this column since the
        // first clearing.
        u(column, j) = 0;
        u(inner, j) += a * g[j];
      } else if (code == neumann) {
        if (j == 0)
          u(column, 0) += b * (g[0] + g[1]);
        else if (j == ny)
          u(column, ny) += b * (g[ny] + g[ny - 1]);
        else
          u(column, j) += R(2) * b * g[j];
      }
    }
  };
  x_side(cxs, bxs, 0, 1);
  x_side(cxe, bxe, nx, nx - 1);
  // Halving undoes the double weight that the mirrored node gives the inner neighbour, which makes
  // the matrix symmetric. A corner of two Neumann sides is halved twice and keeps a quarter.
  if (cxs == neumann)
    for (index j = 0; j <= ny; ++j) u(0, j) *= R(0.5);
  if (cxe == neumann)
    for (index j = 0; j <= ny; ++j) u(nx, j) *= R(0.5);
  if (cys == neumann)
    for (index i = 0; i <= nx; ++i) u(i, 0) *= R(0.5);
  if (cye == neumann)
    for (index i = 0; i <= nx; ++i) u(i, ny) *= R(0.5);
}

// Runs the parts that the stage code asks for, in the order set-up, scaling, folding. The exported
// wrapper stores the returned status in the stage slot, where the solve looks for it.
template <class R>
index commit(R* f, const R* bxs, const R* bxe, const R* bys, const R* bye, void** handle,
             index* ints, R* reals, index* stat) {
  if (const index failure = open_commit(counts_2d, sides_2d, ints, reals, stat)) return failure;
  const index s = ints[solver_stage];
  if (s == 999) return done;
  const commit_parts parts = parts_of(s);
  const index nx = ints[first_count], ny = ints[first_count + 1];
  if (nx < 1) return fail<R>(nx_too_small, invalid, ints, reals);
  if (ny < 1) return fail<R>(ny_too_small, invalid, ints, reals);
  bool negative = false;
  *stat = running;
  if (parts.set_up) {
    // Cleared before the work and set only after both records are written, so a set-up that fails
    // halfway does not pass for a finished one.
    ints[set_up_in_place] = 0;
    if (const index failure = set_up(f, handle, ints, reals, negative)) return failure;
    record_set_up(counts_2d, sides_2d, ints);
    // Recorded after set_up, when the slots hold steps and no longer lengths; later calls compare
    // against these values.
    record_reals(reals_2d, ints, reals);
    ints[set_up_in_place] = 1;
  } else {
    if (s != 909 && !(reals[1] > 0)) return fail<R>(step_invalid, invalid, ints, reals);
    if (const index failure = check_reals(reals_2d, ints, reals)) return failure;
  }
  const grid_2d<R> u{f, nx, ny};
  if (parts.scale) scale_rhs((nx + 1) * (ny + 1), reals[1], f);
  if (parts.fold) {
    // A fresh set-up has just checked the side codes, so only a kept one is checked again before
    // the fold relies on them.
    if (!parts.set_up)
      if (const index failure = recheck(ints, reals)) return failure;
    fold(u, bxs, bxe, bys, bye, ints, reals);
  }
  return negative ? status::warned : done;
}

/// Forward x, direct y, inverse x; the status of the solve.
template <class R>
index run_stages(R* f, void** handle, index* ints, R* reals) {
  stage_record record;
  qel_pde_stage_context* c = record.get();
  if (!c) return record_refused;
  const index nx = ints[first_count], ny = ints[first_count + 1];
  fill_common(c, f, reals, ints);
  // The slot counts from 1, so a stored 6 points at reals[5].
  if constexpr (is_single<R>)
    c->spectrum_s = reals + ints[first_spectrum_at] - 1;
  else
    c->spectrum_d = reals + ints[first_spectrum_at] - 1;
  c->nx = nx, c->ny = ny;
  c->handle = *handle;
  const index px = pair_of(ints, 6), py = pair_of(ints, 8);
  const double s0 = double(reals[ints[first_spectrum_at] - 1]);
  // Without a Dirichlet side and with q near 0, a constant can be added to any solution. The first
  // entry is 2 + hy^2 q: for hy = 0.1 and q = 1 it is 2.01, which counts as singular only if the
  // tolerance is at least 0.01.
  c->singular = is_neumann_like(px) && is_neumann_like(py) &&
                std::fabs(2 - s0) <= double(reals[tolerance_slot]);
  c->status = 0;
  run_stage<R>(c, stage_of<R>(stages::ft_2d, px), transform_stage_failed, ints, reals);
  run_stage<R>(c, stage_of<R>(stages::lu_2d, py), spectrum_or_solve_failed, ints, reals);
  // If this pair has no inverse, the function returns here and f holds what the first two stages
  // left, not a solution.
  const qel_pde_stage inverse = stage_of<R>(stages::inv_ft_2d, px);
  if (!inverse) return fail<R>(no_stage_routine, invalid, ints, reals);
  run_stage<R>(c, inverse, transform_stage_failed, ints, reals);
  return finish(c, f, (nx + 1) * (ny + 1), ints, reals);
}

template <class R>
index solve(R* f, const R* bxs, const R* bxe, const R* bys, const R* bye, void** handle,
            index* ints, R* reals, index* stat) {
  if (!solve_may_start(ints)) return fail<R>(solver_wrong_stage, wrong_stage, ints, reals);
  const index nx = ints[first_count], ny = ints[first_count + 1];
  if (nx < 1 || ny < 1) {
    if (ints[solver_errors]) *stat = ints[solver_stage] = running;
    return fail<R>(nx < 1 ? nx_too_small : ny_too_small, invalid, ints, reals);
  }
  *stat = ints[solver_stage] = running;
  if (const index failure = check_set_up(counts_2d, sides_2d, ints, reals)) return failure;
  if (const index failure = check_reals(reals_2d, ints, reals)) return failure;
  index result;
  {
    // The inner block ends this object as soon as the stages return, on failure too, and before
    // the boundary values are written.
    const committed_layout layout(ints, layout_2d(nx, ny, pair_of(ints, 6) == pp));
    result = run_stages(f, handle, ints, reals);
  }
  if (result != done && result != status::warned) return result;
  const grid_2d<R> u{f, nx, ny};
  // The known values go back onto the Dirichlet nodes, which the fold used as working space. The y
  // sides are written last, so a corner shared by two Dirichlet sides takes its value from bys or
  // bye.
  if (ints[6] == dirichlet)
    for (index j = 0; j <= ny; ++j) u(0, j) = bxs[j];
  if (ints[7] == dirichlet)
    for (index j = 0; j <= ny; ++j) u(nx, j) = bxe[j];
  if (ints[8] == dirichlet)
    for (index i = 0; i <= nx; ++i) u(i, 0) = bys[i];
  if (ints[9] == dirichlet)
    for (index i = 0; i <= nx; ++i) u(i, ny) = bye[i];
  return result;
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

// The solve wrapper stores 0 in the stage slot when the status is a warning, while the caller
// still sees the warning in stat. The commit wrapper stores its status unchanged in both.
#define QEL_HELMHOLTZ_2D(p, R)                                                                     \
  void qel_pdepl_avx512_kor_##p##_init_helmholtz_2d(                                               \
      const R* x_start, const R* x_end, const R* y_start, const R* y_end, const int64_t* nx,       \
      const int64_t* ny, const char* bc_type, const R* q, int64_t* ints, R* reals,                 \
      int64_t* stat) {                                                                             \
    const R lengths[] = {*x_end - *x_start, *y_end - *y_start};                                    \
    const int64_t counts[] = {*nx, *ny};                                                           \
    pde::init_box<R>(2, lengths, counts, bc_type, *q, pde::solver_tolerance<R>(true), ints, reals, \
                     stat);                                                                        \
  }                                                                                                \
  void qel_pdepl_avx512_kor_##p##_commit_helmholtz_2d(R* f, const R* bxs, const R* bxe,            \
                                                      const R* bys, const R* bye, void** handle,   \
                                                      int64_t* ints, R* reals, int64_t* stat) {    \
    ints[pde::solver_stage] = *stat =                                                              \
        pde::commit<R>(f, bxs, bxe, bys, bye, handle, ints, reals, stat);                          \
  }                                                                                                \
  void qel_pdepl_avx512_kor_##p##_helmholtz_2d(R* f, const R* bxs, const R* bxe, const R* bys,     \
                                               const R* bye, void** handle, int64_t* ints,         \
                                               R* reals, int64_t* stat) {                          \
    *stat = pde::solve<R>(f, bxs, bxe, bys, bye, handle, ints, reals, stat);                       \
    ints[pde::solver_stage] = *stat == pde::status::warned ? 0 : *stat;                            \
  }
QEL_HELMHOLTZ_2D(d, double)
QEL_HELMHOLTZ_2D(s, float)
