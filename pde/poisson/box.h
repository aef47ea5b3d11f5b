// What the box solvers share: init, the stage routines of each pair, and the frame of a solve.
#pragma once

#include "pde/poisson/fold_3d.h"
#include "pde/poisson/layout.h"
#include "pde/poisson/setup.h"
#include "qel/core/pde.h"

namespace qel::pde {

/// The code of a side's letter: D or d 0, N or n 1, P or p 2, anything else -1.
inline index side_of_letter(char c) {
  if (c == 'd' || c == 'D') return dirichlet;
  if (c == 'n' || c == 'N') return neumann;
  if (c == 'p' || c == 'P') return periodic;
  return unknown_side;
}

/// The count of direction d that the single 3-D init derives from the count as passed: with the
/// unknowns-only option 1 less unless the direction's first side is N, and 1 less again if its
/// second is D. Wrapping, for any count a caller leaves.
inline index derived_count(const index* ints, int d) {
  std::uint64_t n = std::uint64_t(ints[counts_as_passed + d]);
  if (ints[unknowns_only] != 0) {
    if (ints[first_side + 2 * d] != neumann) --n;
    if (ints[first_side + 2 * d + 1] == dirichlet) --n;
  }
  return index(n);
}

/// Init of a box solver of `dims` directions; the single 3-D solvers keep the counts as passed and
/// derive theirs from them.
template <class R>
void init_box(int dims, const R* lengths, const index* counts, const char* bc_type, R q,
              R tolerance, index* ints, R* reals, index* stat, bool keeps_counts = false) {
  ints[solver_stage] = *stat = running;
  ints[solver_errors] = ints[solver_warnings] = 1;
  for (int d = 0; d < dims; ++d) ints[first_count + d] = counts[d];
  for (int s = 0; s < 2 * dims; ++s) ints[first_side + s] = side_of_letter(bc_type[s]);
  ints[style] = 1;
  leave_no_set_up(ints);
  for (int d = 0; d < dims; ++d) reals[d] = lengths[d];
  reals[helmholtz] = q;
  reals[tolerance_slot] = tolerance;
  if (keeps_counts) {
    for (int d = 0; d < dims; ++d) ints[counts_as_passed + d] = counts[d];
    for (int d = 0; d < dims; ++d) ints[first_count + d] = derived_count(ints, d);
  }
  qel_pdepl_pl_get_max_thread(ints + solver_threads, stat);
  ints[solver_stage] = *stat = done;
}

enum class stages { ft_2d, inv_ft_2d, lu_2d, ft_3d_x, inv_ft_3d_x, ft_3d_y, inv_ft_3d_y, lu_3d };

/// The messages of the six sides of a 3-D box, in the order of their codes.
inline constexpr auto side_messages_3d = {index(6), index(7),  index(8),
                                          index(9), index(20), index(21)};

/// The checks that a 3-D solve repeats: the range value and the six side codes.
template <class R>
index recheck_box_3d(const index* ints, const R* reals) {
  if (std::uint64_t(ints[range_value]) > 63)
    return fail<R>(range_too_large_3d, invalid, ints, reals);
  return check_sides<R>(ints, side_messages_3d, reals);
}

/// The checks that open a 3-D set-up, in their order: those of `recheck_box_3d`, the three periodic
/// pairs, the counts of the `transformed` directions, then each length, which becomes the step of
/// its n[d] intervals. A negative q is reported, and noted in `negative`. The status that ends the
/// commit, or done.
template <class R>
index check_box_3d(const index (&n)[3], index z_unpaired,
                   std::span<const transformed_count> transformed, index* ints, R* reals,
                   bool& negative) {
  if (const index s = recheck_box_3d(ints, reals)) return s;
  if (unpaired(ints, 6)) return fail<R>(x_unpaired, invalid, ints, reals);
  if (unpaired(ints, 8)) return fail<R>(y_unpaired, invalid, ints, reals);
  if (unpaired(ints, 10)) return fail<R>(z_unpaired, invalid, ints, reals);
  if (const index s = check_periodic_counts(transformed, ints, reals)) return s;
  constexpr index length_invalid[3] = {x_length_invalid, y_length_invalid, z_length_invalid};
  for (int d = 0; d < 3; ++d) {
    if (!(reals[d] > 0)) return fail<R>(length_invalid[d], invalid, ints, reals);
    reals[d] = reals[d] / R(n[d]);
  }
  if (reals[helmholtz] < 0) {
    solver_report<R>(negative_q, ints, reals);
    negative = true;
  }
  return done;
}

/// The messages of a 3-D commit that differ between the precisions: the third direction's
/// unpaired sides, the periodic commits of the two transformed directions and the second commit of
/// the second one.
struct codes_3d {
  index z_unpaired, first_periodic_commit, second_periodic_commit, second_second_commit;
};
template <class R>
constexpr codes_3d codes_3d_of =
    is_single<R> ? codes_3d{22, 23, 24, 30}
                 : codes_3d{z_unpaired, periodic_commit_failed, periodic_commit_failed,
                            second_periodic_commit_failed};

/// One of the two directions of a 3-D box that the commit transforms, with its spectrum area.
template <class R>
struct transformed_direction {
  index pair, n;
  void** handle;
  R* spectrum;
};

/// The tables and transforms of a 3-D commit's two transformed directions: the tables laid out
/// after the spectra, the first direction's at ints[19] (its sine tables shared when it is not a
/// periodic pair), the second's at ints[21]; then the spectra's ends cleared, and the transforms
/// of the first direction (block 40) and of the second (block 60) set up. The spectra are at
/// reals + 5 and reals + first.n + 6. The status that ends the commit, or done.
template <class R>
index set_up_transformed_directions(const transformed_direction<R>& first,
                                    const transformed_direction<R>& second, index* ints, R* reals) {
  layout_3d(first.n, second.n, first.pair == pp, second.pair == pp).write(ints);
  clear_ends(first.spectrum, first.n, first.pair == pp);
  clear_ends(second.spectrum, second.n, second.pair == pp);
  constexpr codes_3d codes = codes_3d_of<R>;
  const direction_setup<R> a{
      first.pair,
      first.n,
      block_40,
      19,
      first_descriptor,
      first.handle,
      first.spectrum,
      {transform_init_failed, transform_commit_failed, periodic_init_failed,
       codes.first_periodic_commit, second_periodic_init_failed, second_periodic_commit_failed}};
  if (const index s = set_up_transforms(a, ints, reals)) {
    mark_if_empty(second.handle, ints, block_60);  // the second direction's, never set up
    return s;
  }
  const direction_setup<R> b{
      second.pair,
      second.n,
      block_60,
      21,
      second_descriptor,
      second.handle,
      second.spectrum,
      {transform_init_failed, transform_commit_failed, periodic_init_failed,
       codes.second_periodic_commit, second_periodic_init_failed, codes.second_second_commit}};
  return set_up_transforms(b, ints, reals);
}

/// The counts of the 3-D solvers' set-ups.
template <class R>
constexpr solver_counts counts_3d{3, is_single<R>};

/// The sides of the uniform 3-D solvers' set-ups: their lines do not depend on the unknowns-only
/// option, whose lowered counts their commits refuse.
inline constexpr solver_sides uniform_sides_3d{3, false};

/// The checks that open a 3-D solve: its stage, the three counts, then that the counts, `sides`
/// and the values of real_params that `which` names are those of the set-up in place. The solver
/// is marked running before the last. The status that ends the solve, or done.
template <class R>
index start_solve_3d(solver_sides sides, solver_reals which, index* ints, const R* reals,
                     index* stat) {
  if (!solve_may_start(ints)) return fail<R>(solver_wrong_stage, wrong_stage, ints, reals);
  const index nx = ints[12], ny = ints[13], nz = ints[14];
  if (nx < 1 || ny < 1 || nz < 1) {
    if (ints[solver_errors]) *stat = ints[solver_stage] = running;
    return fail<R>(nx < 1   ? nx_too_small
                   : ny < 1 ? ny_too_small
                            : nz_too_small,
                   invalid, ints, reals);
  }
  *stat = ints[solver_stage] = running;
  if (const index failure = check_set_up(counts_3d<R>, sides, ints, reals)) return failure;
  return check_reals(which, ints, reals);
}

/// The stage routine of a kind, precision and pair; null for a pair that has none.
template <class R>
qel_pde_stage stage_of(stages kind, index pair_code) {
#define QEL_STAGE_ROW(p, stem)                                                             \
  {                                                                                        \
    qel_pdepl_##p##_##stem##_dd, qel_pdepl_##p##_##stem##_dn, qel_pdepl_##p##_##stem##_nd, \
        qel_pdepl_##p##_##stem##_nn, nullptr, nullptr, qel_pdepl_##p##_##stem##_pp         \
  }
#define QEL_STAGE_TABLE(p)                                                                   \
  {                                                                                          \
    QEL_STAGE_ROW(p, ft_2d), QEL_STAGE_ROW(p, inv_ft_2d), QEL_STAGE_ROW(p, lu_2d),           \
        QEL_STAGE_ROW(p, ft_3d_x), QEL_STAGE_ROW(p, inv_ft_3d_x), QEL_STAGE_ROW(p, ft_3d_y), \
        QEL_STAGE_ROW(p, inv_ft_3d_y), QEL_STAGE_ROW(p, lu_3d)                               \
  }
  static constexpr qel_pde_stage single[8][7] = QEL_STAGE_TABLE(s);
  static constexpr qel_pde_stage twice[8][7] = QEL_STAGE_TABLE(d);
#undef QEL_STAGE_TABLE
#undef QEL_STAGE_ROW
  if (std::uint64_t(pair_code) > pp) return nullptr;
  return (is_single<R> ? single : twice)[int(kind)][pair_code];
}

inline bool is_neumann_like(index pair_code) { return pair_code == nn || pair_code == pp; }

/// A stage status that stands for a pair without a routine.
inline constexpr index no_routine = 7;

/// The fields every solve writes.
template <class R>
void fill_common(qel_pde_stage_context* c, R* f, R* reals, index* ints) {
  if constexpr (is_single<R>)
    c->f_s = f, c->reals_s = reals;
  else
    c->f_d = f, c->reals_d = reals;
  c->ints = ints;
  for (int64_t& w : c->work) w = 0;
}

/// Runs one stage, or marks its missing routine; a failure is reported with `message`. Once a
/// stage has failed, or had no routine, the later ones do not run: they would work on lines that
/// the failed stage left half done.
template <class R>
void run_stage(qel_pde_stage_context* c, qel_pde_stage routine, index message, const index* ints,
               const R* reals) {
  if (c->status != 0) return;
  if (!routine) {
    c->status = no_routine;
    return;
  }
  routine(c);
  if (c->status < 0) c->status = fail<R>(message, invalid, ints, reals);
}

/// The end of a solve: the mean of a singular problem removed, or a missing routine reported.
template <class R>
index finish(qel_pde_stage_context* c, R* f, index count, const index* ints, const R* reals) {
  if (c->singular == 1 && c->status == 0) {
    solver_report<R>(singular_solution, ints, reals);
    remove_mean(count, f);
    return status::warned;
  }
  if (c->status == no_routine) return fail<R>(no_stage_routine, invalid, ints, reals);
  return c->status;
}

}  // namespace qel::pde
