// The 3-D box solver whose x mesh has the caller's steps (single precision): transforms along z
// and y, and a tridiagonal solve along x by finite volumes, in the unscaled equation
//   -u_xx - u_yy - u_zz + q u = f.
// The boundary values fold in unscaled: a D value with 1/h^2 in y and z and 2/(h0 (h0 + h1)) in x,
// an N value with 2/h (the x steps at the end face mirrored). With the unknowns-only option the
// arrays hold no D points and no periodic images.
#include "pde/poisson/box.h"
#include "pde/poisson/fold_3d.h"

namespace qel::pde {
namespace {

/// The sides of a set-up, with the unknowns-only option that shifts its spectra and lines.
constexpr solver_sides nonuniform_sides{3, true};
/// The steps of y and z, which the spectra hold; q enters at the solve, and x has the caller's
/// steps.
constexpr solver_reals nonuniform_reals = 0b0110;

/// The directions the commit transforms, z and then y, on the counts as passed.
constexpr transformed_count transformed_nonuniform[] = {
    {10, counts_as_passed + 2, z_periodic_count_as_passed},
    {8, counts_as_passed + 1, y_periodic_count_as_passed}};

/// The anchor of the step reciprocals.
index reciprocals_at(index n1, index n2) { return 5 * (n1 + n2) / 2 + 13; }

/// (2 sin(angle_k) / h)^2, k = 0..n, for the angle of the pair, the index shifted by `offset`.
index nonuniform_spectrum(index pair_code, index n, float h, float* out, index offset) {
  if (n == 0) return zero_size;
  const float quarter = 1.5707964f / float(n);
  for (index k = 0; k <= n; ++k) {
    float angle;
    if (pair_code == pp)
      angle = float(k) * (quarter + quarter);
    else if (pair_code == dn || pair_code == nd)
      angle = float(2 * (k + offset) + 1) * (quarter * 0.5f);
    else
      angle = float(k + offset) * quarter;
    const float s = 2.0f * solver_sine(angle) / h;
    out[k] = s * s;
  }
  return done;
}

index set_up(void** z_handle, void** y_handle, index* ints, float* reals, bool& negative) {
  const index n0 = ints[122], n1 = ints[123], n2 = ints[124];
  if (const index s = check_box_3d<float>({n0, n1, n2}, codes_3d_of<float>.z_unpaired,
                                          transformed_nonuniform, ints, reals, negative))
    return s;
  const index py = pair_of(ints, 8), pz = pair_of(ints, 10);
  float* z_spectrum = reals + 5;
  float* y_spectrum = reals + n2 + 6;
  if (const index s = set_up_transformed_directions<float>(
          {pz, n2, z_handle, z_spectrum}, {py, n1, y_handle, y_spectrum}, ints, reals))
    return s;
  const index shifted = pz == dd && ints[unknowns_only] != 0 ? 1 : 0;
  if (const index s = nonuniform_spectrum(pz, n2, reals[2], z_spectrum, shifted))
    return fail<float>(spectrum_or_solve_failed, s, ints, reals);
  const index y_shifted = py == dd && ints[unknowns_only] != 0 ? 1 : 0;
  if (const index s = nonuniform_spectrum(py, n1, reals[1], y_spectrum, y_shifted))
    return fail<float>(spectrum_or_solve_failed, s, ints, reals);
  return done;
}

void fold(grid_3d<float> u, const float* const* faces, const index* ints, const float* reals,
          const float* x_steps) {
  const index n0 = ints[122];
  const float h0 = x_steps[0], h1 = n0 > 1 ? x_steps[1] : h0;
  const float hn = x_steps[n0 - 1], hm = n0 > 1 ? x_steps[n0 - 2] : hn;
  const float hy = reals[1], hz = reals[2];
  const face_weights<float> w{{2.0f / (h0 * (h0 + h1)), 2.0f / (hn * (hn + hm)), 1.0f / (hy * hy),
                               1.0f / (hy * hy), 1.0f / (hz * hz), 1.0f / (hz * hz)},
                              {1.0f / h0, 1.0f / hn, 1.0f / hy, 1.0f / hy, 1.0f / hz, 1.0f / hz}};
  fold_faces(u, faces, ints, w, ints[unknowns_only] != 0);
}

index commit(float* f, const float* const* faces, void** z_handle, void** y_handle, index* ints,
             float* reals, const float* x_steps, index* stat) {
  // The steps are those of the counts as passed, the grid that of the counts derived from them:
  // a set-up takes both as they agree, and a commit without one those of the set-up in place.
  if (const index failure = open_commit(counts_3d<float>, nonuniform_sides, ints, reals, stat))
    return failure;
  const index s = ints[solver_stage];
  if (parts_of(s).set_up)
    for (int d = 0; d < 3; ++d)
      if (ints[first_count + d] != derived_count(ints, d))
        return fail<float>(count_changed, invalid, ints, reals);
  bool negative = false;
  if (s != 999) {
    const index nx = ints[12], ny = ints[13], nz = ints[14];
    if (nx < 1) return fail<float>(nx_too_small, invalid, ints, reals);
    if (ny < 1) return fail<float>(ny_too_small, invalid, ints, reals);
    if (nz < 1) return fail<float>(nz_too_small, invalid, ints, reals);
    const grid_3d<float> u{f, nx, ny, nz};
    *stat = running;
    if (s == 9 || s == 909) {
      if (const index failure = check_reals(nonuniform_reals, ints, reals)) return failure;
      if (const index failure = recheck_box_3d(ints, reals)) return failure;
      fold(u, faces, ints, reals, x_steps);
    } else if (s != 99) {
      ints[set_up_in_place] = 0;
      if (const index failure = set_up(z_handle, y_handle, ints, reals, negative)) return failure;
      record_set_up(counts_3d<float>, nonuniform_sides, ints);
      record_reals(nonuniform_reals, ints, reals);
      ints[set_up_in_place] = 1;
      if (s == 0 || s == 900) fold(u, faces, ints, reals, x_steps);
    }
  }
  const index n0 = ints[122], at = reciprocals_at(ints[123], ints[124]);
  ints[120] = at;
  for (index i = 0; i < n0; ++i) reals[at + i] = 1.0f / x_steps[i];
  reals[at + n0] = reals[at + n0 - 1];
  return negative ? status::warned : done;
}

/// Forward y and z, direct x, inverse z and y.
index run_stages(float* f, void** z_handle, void** y_handle, index* ints, float* reals) {
  stage_record record;
  qel_pde_stage_context* c = record.get();
  if (!c) return record_refused;
  const index nx = ints[12], ny = ints[13], nz = ints[14];
  fill_common(c, f, reals, ints);
  float* first = reals + ints[first_spectrum_at] - 1;
  float* second = reals + ints[second_spectrum_at] - 1;
  c->first_spectrum_s = first, c->second_spectrum_s = second;
  c->unknowns_only = ints[unknowns_only] != 0;
  c->nx = nx, c->ny = ny, c->nz = nz;
  c->handles[0] = *z_handle, c->handles[1] = *y_handle;
  const index px = pair_of(ints, 6), py = pair_of(ints, 8), pz = pair_of(ints, 10);
  // The spectra carry no constant; q enters the test as well.
  c->singular = is_neumann_like(px) && is_neumann_like(py) && is_neumann_like(pz) &&
                std::fabs(first[0] + second[0] + reals[helmholtz]) <= reals[tolerance_slot];
  c->status = 0;
  const auto stage = [&](qel_pde_stage routine, index message) {
    run_stage<float>(c, routine, message, ints, reals);
  };
  const auto z_stage = [](bool forward, index pair_code) -> qel_pde_stage {
    constexpr qel_pde_stage forwards[7] = {qel_pdepl_s_ft_3d_z_dd,
                                           qel_pdepl_s_ft_3d_z_dn,
                                           qel_pdepl_s_ft_3d_z_nd,
                                           qel_pdepl_s_ft_3d_z_nn,
                                           nullptr,
                                           nullptr,
                                           qel_pdepl_s_ft_3d_z_pp};
    constexpr qel_pde_stage inverses[7] = {qel_pdepl_s_inv_ft_3d_z_dd,
                                           qel_pdepl_s_inv_ft_3d_z_dn,
                                           qel_pdepl_s_inv_ft_3d_z_nd,
                                           qel_pdepl_s_inv_ft_3d_z_nn,
                                           nullptr,
                                           nullptr,
                                           qel_pdepl_s_inv_ft_3d_z_pp};
    if (std::uint64_t(pair_code) > pp) return nullptr;
    return (forward ? forwards : inverses)[pair_code];
  };
  constexpr qel_pde_stage solves[7] = {qel_pdepl_s_lu_nonuniform_3d_dd,
                                       qel_pdepl_s_lu_nonuniform_3d_dn,
                                       qel_pdepl_s_lu_nonuniform_3d_nd,
                                       qel_pdepl_s_lu_nonuniform_3d_nn,
                                       nullptr,
                                       nullptr,
                                       qel_pdepl_s_lu_nonuniform_3d_pp};
  stage(stage_of<float>(stages::ft_3d_y, py), stages_failed_3d);
  stage(z_stage(true, pz), stages_failed_3d);
  stage(std::uint64_t(px) > pp ? nullptr : solves[px], spectrum_or_solve_failed);
  stage(z_stage(false, pz), stages_failed_3d);
  stage(stage_of<float>(stages::inv_ft_3d_y, py), stages_failed_3d);
  return finish(c, f, (nx + 1) * (ny + 1) * (nz + 1), ints, reals);
}

index solve(float* f, const float* const* faces, void** z_handle, void** y_handle, index* ints,
            float* reals, index* stat) {
  if (const index s = start_solve_3d(nonuniform_sides, nonuniform_reals, ints, reals, stat))
    return s;
  const index nx = ints[12], ny = ints[13], nz = ints[14];
  index result;
  {
    // The layout of the counts as passed, and the anchor of the step reciprocals.
    const committed_layout layout(
        ints, layout_3d(ints[124], ints[123], pair_of(ints, 10) == pp, pair_of(ints, 8) == pp));
    const index anchor = ints[120];
    ints[120] = reciprocals_at(ints[123], ints[124]);
    result = run_stages(f, z_handle, y_handle, ints, reals);
    ints[120] = anchor;
  }
  if (result != done && result != status::warned) return result;
  if (ints[unknowns_only] == 0) write_dirichlet_faces(grid_3d<float>{f, nx, ny, nz}, faces, ints);
  return result;
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

void qel_pdepl_avx512_kor_s_init_helmholtz_nonuniform_3d(const float* x_start, const float* x_end,
                                                         const float* y_start, const float* y_end,
                                                         const float* z_start, const float* z_end,
                                                         const int64_t* nx, const int64_t* ny,
                                                         const int64_t* nz, const char* bc_type,
                                                         const float* q, int64_t* ints,
                                                         float* reals, int64_t* stat) {
  qel_pdepl_avx512_kor_s_init_helmholtz_3d(x_start, x_end, y_start, y_end, z_start, z_end, nx, ny,
                                           nz, bc_type, q, ints, reals, stat);
}

void qel_pdepl_avx512_kor_s_commit_helmholtz_nonuniform_3d(
    float* f, const float* bxs, const float* bxe, const float* bys, const float* bye,
    const float* bzs, const float* bze, void** x_handle, void** y_handle, int64_t* ints,
    float* reals, const float* x_steps, int64_t* stat) {
  const float* faces[] = {bxs, bxe, bys, bye, bzs, bze};
  ints[pde::solver_stage] = *stat =
      pde::commit(f, faces, x_handle, y_handle, ints, reals, x_steps, stat);
}

void qel_pdepl_avx512_kor_s_helmholtz_nonuniform_3d(float* f, const float* bxs, const float* bxe,
                                                    const float* bys, const float* bye,
                                                    const float* bzs, const float* bze,
                                                    void** x_handle, void** y_handle, int64_t* ints,
                                                    float* reals, int64_t* stat) {
  const float* faces[] = {bxs, bxe, bys, bye, bzs, bze};
  *stat = pde::solve(f, faces, x_handle, y_handle, ints, reals, stat);
  ints[pde::solver_stage] = *stat == pde::status::warned ? 0 : *stat;
}
