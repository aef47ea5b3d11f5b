// The sphere solvers: -Laplacian u + q u = f on a region phi x theta of the unit sphere, u = 0 on
// the region's edges (the non-periodic solver) or periodic in phi (the periodic one, through the
// poles when theta spans [0, pi]).
//
// Row j of the equation is multiplied by h_theta^2 sin(theta_j), so that along theta
//   -a_j u[j-1] + (a_j + c_j + (h_theta/h_phi)^2 lambda_k / s_j + q h_theta^2 s_j) u[j]
//   - c_j u[j+1] = h_theta^2 s_j f[j],
// with a_j, c_j the sines half a step before and after theta_j; the commit scales f this way and
// q by h_theta^2 once, in every set-up.
#include <array>
#include <cstdint>
#include <numbers>

#include "pde/poisson/box.h"

namespace qel::pde {
namespace {

enum sphere_code : index {
  phi_too_small = 10000,
  theta_too_small_commit = 1,
  theta_too_small = 10001,
  phi_range_invalid = 10003,
  theta_range_invalid = 10004,
  warning_switch_invalid = 10009,
  sphere_wrong_stage = 10012,
  theta_step_invalid = 10015,
  rows_not_scaled = 10016,
  spectrum_failed = 10026,
  phi_odd = 10202,
  layout_changed = 903,
  sphere_negative_q = 10904
};

constexpr solver_counts sphere_counts{2, false};
/// The steps, in the spectrum and the scaling, and theta_start, in the node sines. q, scaled by
/// the set-up, enters at the solve.
constexpr solver_reals sphere_reals = 0b0111;

template <class R>
void init_sphere(bool periodic_phi, R phi_start, R phi_end, R theta_start, R theta_end, index nphi,
                 index ntheta, R q, index* ints, R* reals, index* stat) {
  ints[solver_stage] = *stat = running;
  ints[solver_errors] = ints[solver_warnings] = 1;
  ints[12] = nphi, ints[13] = ntheta;
  const R tolerance = solver_tolerance<R>(true);
  const bool both_poles = std::fabs(theta_start) <= tolerance &&
                          std::fabs(std::numbers::pi_v<R> - theta_end) <= tolerance;
  ints[range_value] = periodic_phi && both_poles ? 0 : 1;
  ints[style] = 1;
  leave_no_set_up(ints);
  reals[0] = phi_end - phi_start;
  reals[1] = theta_end - theta_start;
  reals[2] = theta_start;
  reals[helmholtz] = q;
  reals[tolerance_slot] = tolerance;
  qel_pdepl_pl_get_max_thread(ints + solver_threads, stat);
  ints[solver_stage] = *stat = done;
}

/// out[k] = sin(k step + start), k = 0..n, with step = (end - start)/n, one fused form.
template <class R>
void node_sines(index n, R start, R end, R* out) {
  const R step = (end - start) / R(n);
  for (index k = 0; k <= n; ++k) out[k] = solver_sine(std::fma(R(k), step, start));
}

/// out[k] = ((2a/h) sin(k pi/(2n)))^2, or with k pi/n when periodic.
template <class R>
index sphere_spectrum(bool periodic_phi, index n, R h, R a, R* out) {
  if (n == 0 || h == 0) return zero_size;
  const R quarter = R(1.5707963267948966) / R(n);
  const R step = periodic_phi ? quarter + quarter : quarter;
  const R j = R(2) * a / h;
  for (index k = 0; k <= n; ++k) {
    const R s = j * solver_sine(R(k) * step);
    out[k] = s * s;
  }
  return done;
}

/// Row i of the n_phi + 1 by n_theta + 1 values times h^2 weights[i]; zero_size if test is 0.
template <class R>
index scale_rows(index n, index m, R test, R h, const R* weights, R* f) {
  if (test == 0) return zero_size;
  const R h2 = h * h;
  for (index i = 0; i <= m; ++i) {
    const R w = h2 * weights[i];
    for (index k = 0; k <= n; ++k) f[i * (n + 1) + k] = f[i * (n + 1) + k] * w;
  }
  return done;
}

/// The layout slots of a commit: [15]/[16] the spectrum, [17]/[18] the node sines, [19]/[20] the
/// first transform's tables, then np [21]/[22] zero, p [25]/[26] the second transform's tables.
constexpr int layout_slots[] = {15, 16, 17, 18, 19, 20, 21, 22, 25, 26};

/// The layout a commit writes for these sizes, by slot. Reckoned in wrapping arithmetic, so that
/// no size read back from ints overflows.
std::array<index, 27> commit_layout(index nphi, index ntheta, bool periodic_phi) {
  const std::uint64_t n = std::uint64_t(nphi), m = std::uint64_t(ntheta);
  // 3n/d, truncated, for the n > 0 that reach here.
  const auto tables = [n](std::uint64_t d) { return n / d * 3 + n % d * 3 / d; };
  std::array<std::uint64_t, 27> at{};
  at[15] = 6, at[16] = n + 7, at[17] = n + 8, at[18] = n + m + 9, at[19] = n + m + 10;
  if (!periodic_phi) {
    at[20] = at[19] + tables(2);
  } else {
    at[20] = at[19] + tables(4);
    at[25] = at[20] + 1;
    at[26] = at[25] + tables(4);
  }
  std::array<index, 27> slots;
  for (std::size_t k = 0; k < slots.size(); ++k) slots[k] = index(at[k]);
  return slots;
}

void lay_out(index* ints, index nphi, index ntheta, bool periodic_phi) {
  const std::array<index, 27> at = commit_layout(nphi, ntheta, periodic_phi);
  for (const int k : layout_slots)
    if (!periodic_phi ? k <= 22 : k <= 20 || k >= 25) ints[k] = at[k];
}

/// Whether the slots the solve checks hold the commit's layout: 15 to 20, and for p 25 and 26.
bool layout_intact(const index* ints, index nphi, index ntheta, bool periodic_phi) {
  const std::array<index, 27> at = commit_layout(nphi, ntheta, periodic_phi);
  bool intact = true;
  for (const int k : layout_slots)
    if (k <= 20 || (periodic_phi && k >= 25)) intact &= ints[k] == at[k];
  return intact;
}

/// The transforms of phi: np one sine transform of length n_phi on `handle`; p a sine and a
/// cosine transform of length n_phi/2, each keeping its own descriptor.
template <class R>
index make_phi_transforms(bool periodic_phi, index nphi, void** handle, void** handle2, index* ints,
                          R* reals) {
  const index n = periodic_phi ? nphi / 2 : nphi;
  index stat = running;
  detail::init_transform<R>(n, 0, ints + block_40, reals + ints[19] - 1, &stat);
  if (stat != 0) return fail<R>(periodic_init_failed, transform_failed, ints, reals);
  if (periodic_phi) {
    detail::init_transform<R>(n, 1, ints + block_80, reals + ints[25] - 1, &stat);
    if (stat != 0) return fail<R>(second_periodic_init_failed, transform_failed, ints, reals);
  }
  detail::copy_settings(ints, ints + block_40);
  if (periodic_phi) detail::copy_settings(ints, ints + block_80);
  detail::commit_transform<R>(reals + 5, handle, ints + block_40, reals + ints[19] - 1, &stat);
  if (stat != 0) return fail<R>(periodic_commit_failed, transform_failed, ints, reals);
  if (periodic_phi) {
    detail::commit_transform<R>(reals + 5, handle2, ints + block_80, reals + ints[25] - 1, &stat);
    if (stat != 0) return fail<R>(second_periodic_commit_failed, transform_failed, ints, reals);
  }
  return done;
}

/// The transforms of phi in place of those of an earlier set-up.
template <class R>
index set_up_phi(bool periodic_phi, index nphi, void** handle, void** handle2, index* ints,
                 R* reals) {
  release_earlier(handle, ints, first_descriptor, block_40);
  if (periodic_phi) release_earlier(handle2, ints, second_descriptor, block_80);
  const void* before = *handle;
  const void* before2 = periodic_phi ? *handle2 : nullptr;
  const index status = make_phi_transforms(periodic_phi, nphi, handle, handle2, ints, reals);
  record_descriptor(handle, before, status == done, ints, first_descriptor);
  if (periodic_phi) record_descriptor(handle2, before2, status == done, ints, second_descriptor);
  if (status != done) {
    mark_if_empty(handle, ints, block_40);
    if (periodic_phi) mark_if_empty(handle2, ints, block_80);
  }
  return status;
}

template <class R>
index commit(bool periodic_phi, R* f, void** handle, void** handle2, index* ints, R* reals,
             index* stat) {
  const index s = ints[solver_stage];
  if (!commit_may_start(s, ints)) return fail<R>(sphere_wrong_stage, wrong_stage, ints, reals);
  if (s % 10 == 9)
    if (const index failure = check_counts(sphere_counts, ints, reals)) return failure;
  if (s == 999) return done;
  const index nphi = ints[12], ntheta = ints[13];
  if (nphi <= 0) return fail<R>(phi_too_small, invalid, ints, reals);
  if (ntheta <= 0) return fail<R>(theta_too_small_commit, invalid, ints, reals);
  if (periodic_phi && nphi % 2 != 0) return fail<R>(phi_odd, invalid, ints, reals);
  if (s == 909) return done;
  R* sines = reals + nphi + 7;
  bool negative = false;
  if (s % 10 != 9) {
    ints[set_up_in_place] = 0;
    if (ints[solver_warnings] != 0 && ints[solver_warnings] != 1)
      return fail<R>(warning_switch_invalid, invalid, ints, reals);
    *stat = running;
    lay_out(ints, nphi, ntheta, periodic_phi);
    const index n = periodic_phi ? nphi / 2 : nphi;
    reals[5] = reals[5 + n] = reals[6 + n] = 0;
    if (reals[helmholtz] < 0) {
      solver_report<R>(sphere_negative_q, ints, reals);
      negative = true;
    }
    if (const index failure = set_up_phi(periodic_phi, nphi, handle, handle2, ints, reals))
      return failure;
    node_sines(ntheta, reals[2], reals[2] + reals[1], sines);
    if (!(reals[0] > 0)) return fail<R>(phi_range_invalid, invalid, ints, reals);
    reals[0] = reals[0] / R(nphi);
    if (!(reals[1] > 0)) return fail<R>(theta_range_invalid, invalid, ints, reals);
    reals[1] = reals[1] / R(ntheta);
    if (const index failure = sphere_spectrum(periodic_phi, nphi, reals[0], reals[1], reals + 5))
      return fail<R>(spectrum_failed, failure, ints, reals);
    reals[helmholtz] = reals[1] * reals[1] * reals[helmholtz];
    record_counts(sphere_counts, ints);
    record_reals(sphere_reals, ints, reals);
    ints[set_up_in_place] = 1;
  } else {
    if (!(reals[1] > 0)) return fail<R>(theta_step_invalid, invalid, ints, reals);
    if (const index failure = check_reals(sphere_reals, ints, reals)) return failure;
  }
  if (s / 100 != 9) {
    if (const index failure = scale_rows(nphi, ntheta, reals[0], reals[1], sines, f))
      return fail<R>(rows_not_scaled, failure, ints, reals);
  }
  return negative ? status::warned : done;
}

template <class R>
index run_stages(bool periodic_phi, R* f, void** handle, index* ints, R* reals) {
  stage_record record;
  qel_pde_stage_context* c = record.get();
  if (!c) return record_refused;
  const index nphi = ints[12], ntheta = ints[13];
  fill_common(c, f, reals, ints);
  R* spectrum = reals + ints[first_spectrum_at] - 1;
  R* sines = reals + ints[second_spectrum_at] - 1;
  if constexpr (is_single<R>)
    c->spectrum_s = spectrum, c->sines_s = sines, c->q_s = reals[helmholtz];
  else
    c->spectrum_d = spectrum, c->sines_d = sines, c->q_d = reals[helmholtz];
  c->nx = nphi, c->ny = ntheta;
  c->handle = *handle;
  // Only the solve through both poles has the constants in its null space.
  c->singular =
      periodic_phi && ints[range_value] == 0 && reals[tolerance_slot] > std::fabs(reals[helmholtz]);
  c->status = 0;
  const index phi = periodic_phi ? pp : dd;
  run_stage<R>(c, stage_of<R>(stages::ft_2d, phi), transform_stage_failed, ints, reals);
  qel_pde_stage theta = nullptr;
  if (!periodic_phi || ints[range_value] == 1)
    theta = is_single<R> ? qel_pdepl_s_lu_sph_2d_dd : qel_pdepl_d_lu_sph_2d_dd;
  else if (ints[range_value] == 0)
    theta = is_single<R> ? qel_pdepl_s_lu_sph_2d_pp : qel_pdepl_d_lu_sph_2d_pp;
  run_stage<R>(c, theta, spectrum_or_solve_failed, ints, reals);
  run_stage<R>(c, stage_of<R>(stages::inv_ft_2d, phi), transform_stage_failed, ints, reals);
  if (c->status < 0) return c->status;
  return finish(c, f, (nphi + 1) * (ntheta + 1), ints, reals);
}

template <class R>
index solve(bool periodic_phi, R* f, void** handle, index* ints, R* reals, index* stat) {
  if (!solve_may_start(ints)) return fail<R>(sphere_wrong_stage, wrong_stage, ints, reals);
  const index nphi = ints[12], ntheta = ints[13];
  if (nphi <= 0) return fail<R>(phi_too_small, invalid, ints, reals);
  if (ntheta <= 0) return fail<R>(theta_too_small, invalid, ints, reals);
  *stat = ints[solver_stage] = running;
  if (const index failure = check_counts(sphere_counts, ints, reals)) return failure;
  if (const index failure = check_reals(sphere_reals, ints, reals)) return failure;
  const bool intact = layout_intact(ints, nphi, ntheta, periodic_phi);
  if (intact) return run_stages(periodic_phi, f, handle, ints, reals);
  // The slots name the blocks, but nothing tells whether blocks moved elsewhere lie inside reals:
  // the stages run on the blocks the commit laid out, and the caller's slots are put back.
  solver_report<R>(layout_changed, ints, reals);
  index kept[std::size(layout_slots)];
  for (std::size_t k = 0; k < std::size(layout_slots); ++k) kept[k] = ints[layout_slots[k]];
  lay_out(ints, nphi, ntheta, periodic_phi);
  const index result = run_stages(periodic_phi, f, handle, ints, reals);
  for (std::size_t k = 0; k < std::size(layout_slots); ++k) ints[layout_slots[k]] = kept[k];
  return result == done ? status::warned : result;
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

#define QEL_SPHERE(p, R)                                                                           \
  void qel_pdepl_avx512_kor_##p##_init_sph_np(                                                     \
      const R* phi_start, const R* phi_end, const R* theta_start, const R* theta_end,              \
      const int64_t* n_phi, const int64_t* n_theta, const R* q, int64_t* ints, R* reals,           \
      int64_t* stat) {                                                                             \
    pde::init_sphere<R>(false, *phi_start, *phi_end, *theta_start, *theta_end, *n_phi, *n_theta,   \
                        *q, ints, reals, stat);                                                    \
  }                                                                                                \
  void qel_pdepl_avx512_kor_##p##_init_sph_p(const R* phi_start, const R* phi_end,                 \
                                             const R* theta_start, const R* theta_end,             \
                                             const int64_t* n_phi, const int64_t* n_theta,         \
                                             const R* q, int64_t* ints, R* reals, int64_t* stat) { \
    pde::init_sphere<R>(true, *phi_start, *phi_end, *theta_start, *theta_end, *n_phi, *n_theta,    \
                        *q, ints, reals, stat);                                                    \
  }                                                                                                \
  void qel_pdepl_avx512_kor_##p##_commit_sph_np(R* f, void** handle, int64_t* ints, R* reals,      \
                                                int64_t* stat) {                                   \
    ints[pde::solver_stage] = *stat =                                                              \
        pde::commit<R>(false, f, handle, nullptr, ints, reals, stat);                              \
  }                                                                                                \
  void qel_pdepl_avx512_kor_##p##_commit_sph_p(R* f, void** handle, void** handle2, int64_t* ints, \
                                               R* reals, int64_t* stat) {                          \
    ints[pde::solver_stage] = *stat = pde::commit<R>(true, f, handle, handle2, ints, reals, stat); \
  }                                                                                                \
  void qel_pdepl_avx512_kor_##p##_sph_np(R* f, void** handle, int64_t* ints, R* reals,             \
                                         int64_t* stat) {                                          \
    ints[pde::solver_stage] = *stat = pde::solve<R>(false, f, handle, ints, reals, stat);          \
  }                                                                                                \
  void qel_pdepl_avx512_kor_##p##_sph_p(R* f, void** handle, void** handle2, int64_t* ints,        \
                                        R* reals, int64_t* stat) {                                 \
    (void)handle;                                                                                  \
    ints[pde::solver_stage] = *stat = pde::solve<R>(true, f, handle2, ints, reals, stat);          \
  }
QEL_SPHERE(d, double)
QEL_SPHERE(s, float)
