// The stages of a box solve, as the solvers call them: the transforms of the lines of a direction
// (core/pde/lines.h), and one tridiagonal solve per mode along the direction solved directly
// (core/pde/tridiagonal.h).
#include <cmath>

#include "core/pde/tridiagonal.h"
#include "core/threads/team.h"
static_assert(sizeof(qel_pde_stage_context) == 312, "the context holds 39 fields of 64 bits");

namespace qel::core::pde {
namespace {

index pair_of(const index* ints, int side) { return 2 * ints[side] + ints[side + 1]; }

// The 2-D solver transforms x (blocks 40 and 80) and solves along y.
template <class R, index Pair>
void ft_2d(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx;
  transform_lines<R>(c, direction_of<R>(c, Pair, nx, 40, 19, c->handle), forward, c->ny + 1, 1,
                     [=](index j) { return j * (nx + 1); });
}

template <class R>
const R* spectrum_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->spectrum_s;
  else
    return c->spectrum_d;
}

template <class R, index Pair>
void lu_2d(qel_pde_stage_context* c) {
  const index nx = c->nx, px = pair_of(c->ints, 6);
  const R* spectrum = spectrum_of<R>(c);
  const mode_range live = modes_of(px, nx);
  solve_columns<R>(
      c, Pair, c->ny, nx + 1, nx + 1, [=](index i) { return spectrum[i]; },
      [=](index i) { return i >= live.first && i <= live.last; }, [](index i) { return i == 0; });
}

// The 3-D solver transforms x (blocks 40 and 80), then y (blocks 60 and 100), and solves along z.
template <class R>
const R* first_spectrum_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->first_spectrum_s;
  else
    return c->first_spectrum_d;
}
template <class R>
const R* second_spectrum_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->second_spectrum_s;
  else
    return c->second_spectrum_d;
}

/// The nodes of direction d: the count as passed when the single solvers' lines hold only the
/// unknowns.
template <class R>
index full_count(qel_pde_stage_context* c, int d) {
  const index counts[] = {c->nx, c->ny, c->nz};
  if constexpr (sizeof(R) == 4)
    if (c->unknowns_only) return c->ints[122 + d];
  return counts[d];
}

template <class R, index Pair>
void ft_3d_x(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx;
  transform_lines<R>(c, direction_of<R>(c, Pair, nx, 40, 19, c->handles[0]), forward,
                     (c->ny + 1) * (c->nz + 1), 1, [=](index l) { return l * (nx + 1); });
}

template <class R, index Pair>
void ft_3d_y(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx, ny = c->ny, plane = (nx + 1) * (ny + 1);
  transform_lines<R>(
      c, direction_of<R>(c, Pair, full_count<R>(c, 1), 60, 21, c->handles[1]), forward,
      (nx + 1) * (c->nz + 1), nx + 1, [=](index l) { return l % (nx + 1) + l / (nx + 1) * plane; },
      ny);
}

template <class R, index Pair>
void lu_3d(qel_pde_stage_context* c) {
  const index nx = c->nx, ny = c->ny, plane = (nx + 1) * (ny + 1);
  const R* first = first_spectrum_of<R>(c);
  const R* second = second_spectrum_of<R>(c);
  const mode_range x = modes_of(pair_of(c->ints, 6), nx), y = modes_of(pair_of(c->ints, 8), ny);
  solve_columns<R>(
      c, Pair, c->nz, plane, plane,
      [=](index l) { return first[l % (nx + 1)] + second[l / (nx + 1)]; },
      [=](index l) {
        const index i = l % (nx + 1), j = l / (nx + 1);
        return i >= x.first && i <= x.last && j >= y.first && j <= y.last;
      },
      [](index l) { return l == 0; });
}

// The sphere solves along theta, mode by mode, with s_j = sin(theta_j), a_j and c_j the sines half
// a step before and after, and q already scaled by the step squared:
//   -a_j u[j-1] + (a_j + c_j + spectrum[k]/s_j + q s_j) u[j] - c_j u[j+1] = F[j].
// DD: zero at both ends. PP (the poles): the zero mode has u[0] = u[1] and u[n] = u[n-1]; the
// others vanish there.
template <class R>
R sphere_q(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->q_s;
  else
    return c->q_d;
}
template <class R>
const R* sines_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->sines_s;
  else
    return c->sines_d;
}

template <class R, index Pair>
void lu_sph_2d(qel_pde_stage_context* c) {
  const index nphi = c->nx, n = c->ny;
  const R* spectrum = spectrum_of<R>(c);
  const R* s = sines_of<R>(c);
  const R q = sphere_q<R>(c);
  R* f = data_of<R>(c);
  scratch<R> buffer(4 * (n + 1));
  if (!buffer.get()) {
    c->status = failed;
    return;
  }
  R* line = buffer.get();
  R* g = line + n + 1;
  R* before = g + n + 1;      // a_j
  R* after = before + n + 1;  // c_j
  // sin(theta_j -/+ h/2), from theta_start in reals[2] and the step h in reals[1].
  const R* reals = reals_of<R>(c);
  const double h = double(reals[1]), start = double(reals[2]);
  for (index j = 0; j <= n; ++j) {
    before[j] = R(std::sin(start + (double(j) - 0.5) * h));
    after[j] = R(std::sin(start + (double(j) + 0.5) * h));
  }
  const index stride = nphi + 1;
  for (index k = 0; k <= nphi; ++k) {
    for (index j = 0; j <= n; ++j) line[j] = f[k + j * stride];
    const bool zero_mode = Pair == pp && k == 0;
    // Unknowns first..last; the poles of the zero mode fold into the rows beside them.
    index first = 1;
    const index last = n - 1;
    const bool pin = zero_mode && c->singular == 1;
    if (pin) line[first++] = 0;
    const auto diag = [&](index j) {
      R d = before[j] + after[j] + spectrum[k] / s[j] + q * s[j];
      if (zero_mode && j == 1) d = d - before[j];
      if (zero_mode && j == n - 1) d = d - after[j];
      return d;
    };
    if (!solve_general(line, g, first, last, diag, before, after)) {
      c->status = failed;
      return;
    }
    line[0] = zero_mode ? line[1] : R(0);
    line[n] = zero_mode ? line[n - 1] : R(0);
    for (index j = 0; j <= n; ++j) f[k + j * stride] = line[j];
  }
}

// The nonuniform solver transforms y (blocks 60 and 100) and z (blocks 40 and 80) and solves
// along x, whose step reciprocals r[i] = 1/h[i] lie at reals[ints[120] + i]. With m the sum of the
// two spectra and q, and w = (h[i-1] + h[i])/2, a mode solves
//   -r[i-1] u[i-1] + (r[i-1] + r[i] + w m) u[i] - r[i] u[i+1] = w F[i],
// and r[0](u[0] - u[1]) + (h[0]/2) m u[0] = h[0] F[0] at a Neumann start (mirrored at the end).
template <class R, index Pair>
void ft_3d_z(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx, plane = (nx + 1) * (c->ny + 1);
  transform_lines<R>(
      c, direction_of<R>(c, Pair, full_count<R>(c, 2), 40, 19, c->handles[0]), forward, plane,
      plane, [](index l) { return l; }, c->nz);
}

template <class R, index Pair>
void lu_nonuniform_3d(qel_pde_stage_context* c) {
  const index nx = c->nx, ny = c->ny, nz = c->nz, n = full_count<R>(c, 0);
  const R* reals = reals_of<R>(c);
  const R* r = reals + c->ints[120];
  const R* z_spectrum = first_spectrum_of<R>(c);
  const R* y_spectrum = second_spectrum_of<R>(c);
  const R q = reals[3];
  scratch<R> buffer(7 * (n + 1));
  if (!buffer.get()) {
    c->status = failed;
    return;
  }
  R* u = buffer.get();
  R* g = u + n + 1;
  R* w = g + n + 1;
  R* before = w + n + 1;
  R* after = before + n + 1;
  R* weight = after + n + 1;  // w of each node, or h/2 at a Neumann end
  R* rhs_scale = weight + n + 1;
  const index a = Pair / 2, b = Pair % 2;
  const bool periodic = Pair == pp;
  const auto h = [&](index i) { return R(1) / r[i]; };
  for (index i = 0; i <= n; ++i) {
    const index left = periodic ? (i + n - 1) % n : i - 1, right = periodic ? i % n : i;
    before[i] = left >= 0 ? r[left] : R(0);
    after[i] = right < n ? r[right] : R(0);
    const R hl = left >= 0 ? h(left) : R(0), hr = right < n ? h(right) : R(0);
    weight[i] = (hl + hr) * R(0.5);
    rhs_scale[i] = weight[i];
  }
  if (!periodic) {
    if (a == neumann) before[0] = 0, rhs_scale[0] = h(0), weight[0] = h(0) * R(0.5);
    if (b == neumann) after[n] = 0, rhs_scale[n] = h(n - 1), weight[n] = h(n - 1) * R(0.5);
  }
  const bool unknowns_only =
      full_count<R>(c, 0) != nx || full_count<R>(c, 1) != ny || full_count<R>(c, 2) != nz;
  const mode_range ys = unknowns_only ? mode_range{0, ny} : modes_of(pair_of(c->ints, 8), ny);
  const mode_range zs = unknowns_only ? mode_range{0, nz} : modes_of(pair_of(c->ints, 10), nz);
  const index first_node = unknowns_only && a == dirichlet ? 1 : 0;
  R* f = data_of<R>(c);
  for (index k = 0; k <= nz; ++k)
    for (index j = 0; j <= ny; ++j) {
      R* line = f + (nx + 1) * (j + (ny + 1) * k);
      if (j < ys.first || j > ys.last || k < zs.first || k > zs.last) {
        for (index i = 0; i <= nx; ++i) line[i] = 0;
        continue;
      }
      const R m = z_spectrum[k] + y_spectrum[j] + q;
      for (index i = 0; i <= n; ++i) u[i] = 0;
      for (index i = 0; i <= nx; ++i) u[i + first_node] = line[i];
      for (index i = 0; i <= n; ++i) u[i] = u[i] * rhs_scale[i];
      const auto diag = [&](index i) { return before[i] + after[i] + weight[i] * m; };
      const bool pin = c->singular == 1 && j == 0 && k == 0;
      bool ok;
      if (periodic) {
        ok = solve_cyclic(u, g, w, n, diag, before, after, pin);
      } else {
        index first = a == dirichlet ? 1 : 0;
        const index last = b == dirichlet ? n - 1 : n;
        if (a == dirichlet) u[0] = 0;
        if (b == dirichlet) u[n] = 0;
        if (pin && first <= last) u[first++] = 0;
        ok = solve_general(u, g, first, last, diag, before, after);
      }
      if (!ok) {
        c->status = failed;
        return;
      }
      for (index i = 0; i <= nx; ++i) line[i] = u[i + first_node];
    }
}

}  // namespace
}  // namespace qel::core::pde

using namespace qel::core::pde;

#define QEL_PDE_NONUNIFORM(pair, code)                                                         \
  void qel_pdepl_s_ft_3d_z_##pair(qel_pde_stage_context* c) { ft_3d_z<float, code>(c, true); } \
  void qel_pdepl_s_inv_ft_3d_z_##pair(qel_pde_stage_context* c) {                              \
    ft_3d_z<float, code>(c, false);                                                            \
  }                                                                                            \
  void qel_pdepl_s_lu_nonuniform_3d_##pair(qel_pde_stage_context* c) {                         \
    lu_nonuniform_3d<float, code>(c);                                                          \
  }
QEL_PDE_NONUNIFORM(dd, dd)
QEL_PDE_NONUNIFORM(dn, dn)
QEL_PDE_NONUNIFORM(nd, nd)
QEL_PDE_NONUNIFORM(nn, nn)
QEL_PDE_NONUNIFORM(pp, pp)

void qel_pdepl_d_lu_sph_2d_dd(qel_pde_stage_context* c) { lu_sph_2d<double, dd>(c); }
void qel_pdepl_d_lu_sph_2d_pp(qel_pde_stage_context* c) { lu_sph_2d<double, pp>(c); }
void qel_pdepl_s_lu_sph_2d_dd(qel_pde_stage_context* c) { lu_sph_2d<float, dd>(c); }
void qel_pdepl_s_lu_sph_2d_pp(qel_pde_stage_context* c) { lu_sph_2d<float, pp>(c); }

#define QEL_PDE_STAGE_SET(p, R, pair, code)                                                     \
  void qel_pdepl_##p##_ft_2d_##pair(qel_pde_stage_context* c) { ft_2d<R, code>(c, true); }      \
  void qel_pdepl_##p##_inv_ft_2d_##pair(qel_pde_stage_context* c) { ft_2d<R, code>(c, false); } \
  void qel_pdepl_##p##_lu_2d_##pair(qel_pde_stage_context* c) { lu_2d<R, code>(c); }            \
  void qel_pdepl_##p##_ft_3d_x_##pair(qel_pde_stage_context* c) { ft_3d_x<R, code>(c, true); }  \
  void qel_pdepl_##p##_inv_ft_3d_x_##pair(qel_pde_stage_context* c) {                           \
    ft_3d_x<R, code>(c, false);                                                                 \
  }                                                                                             \
  void qel_pdepl_##p##_ft_3d_y_##pair(qel_pde_stage_context* c) { ft_3d_y<R, code>(c, true); }  \
  void qel_pdepl_##p##_inv_ft_3d_y_##pair(qel_pde_stage_context* c) {                           \
    ft_3d_y<R, code>(c, false);                                                                 \
  }                                                                                             \
  void qel_pdepl_##p##_lu_3d_##pair(qel_pde_stage_context* c) { lu_3d<R, code>(c); }
#define QEL_PDE_STAGE_PAIRS(p, R) \
  QEL_PDE_STAGE_SET(p, R, dd, dd) \
  QEL_PDE_STAGE_SET(p, R, dn, dn) \
  QEL_PDE_STAGE_SET(p, R, nd, nd) \
  QEL_PDE_STAGE_SET(p, R, nn, nn) \
  QEL_PDE_STAGE_SET(p, R, pp, pp)
QEL_PDE_STAGE_PAIRS(d, double)
QEL_PDE_STAGE_PAIRS(s, float)

void qel_pdepl_pl_get_max_thread(int64_t* threads, int64_t* stat) {
  *threads = qel::core::team_size();
  *stat = 0;
}
