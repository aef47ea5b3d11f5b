// The box solvers against FFTW's sine transform pair of the same grid: a solve is a forward and
// an inverse transform with tridiagonal solves between, so the pair is a yardstick of the
// transforms' part of its cost, not the same work. Each of our calls copies back the committed
// right-hand side, then solves.
#include <cmath>
#include <cstring>

#include "bench/support/fftw_plan.h"
#include "bench/support/race.h"
#include "qel/pde.h"

namespace qel::bench {
namespace {

// The sine transform of the inner values, with the zero ends left out. It is its own inverse up to
// a factor, so the forward and backward plans below share this kind.
constexpr int rodft00 = 7;

/// u with zero Dirichlet sides, or periodic in x and with zero outward derivatives in y, and the
/// five-point stencil of it (q = 1); the solve must give u back.
struct grid_problem {
  // n counts intervals, so a side has n + 1 points. u is declared before f, whose size is taken
  // from it.
  index n;
  bool periodic_x;
  array<double> u, f;
  grid_problem(index n_, bool periodic)
      : n(n_), periodic_x(periodic), u(uniforms<double>((n_ + 1) * (n_ + 1))), f(u.size()) {
    // x runs fastest: point (i, j) sits at i + (n + 1) j.
    const auto at = [&](index i, index j) -> double& { return u[i + (n + 1) * j]; };
    for (index k = 0; k <= n; ++k) {
      // In the periodic case x = 0 and x = 1 are the same place, so the last column repeats the
      // first. Otherwise one pass over k clears all four sides.
      if (periodic_x) {
        at(n, k) = at(0, k);
      } else {
        at(0, k) = at(n, k) = at(k, 0) = at(k, n) = 0;
      }
    }
    const double h = 1.0 / n;
    // Supplies neighbours outside the grid. In x they wrap, and since point n repeats point 0, the
    // one left of 0 is n - 1 and the one right of n is 1. In y they mirror, which makes the
    // central difference across the side zero. For n = 4, value(-1, j) is at(3, j), and value(i,
    // 5) is at(i, 3).
    const auto value = [&](index i, index j) {
      if (i < 0) i = n - 1;
      if (i > n) i = 1;
      if (j < 0) j = 1;
      if (j > n) j = n - 1;
      return at(i, j);
    };
    // f is minus the discrete Laplacian of u, plus u. For n = 4, 1/h^2 is 16, and f is 16 times
    // (4u less its four neighbours), plus u.
    for (index j = 0; j <= n; ++j)
      for (index i = 0; i <= n; ++i)
        f[i + (n + 1) * j] =
            (4 * at(i, j) - value(i - 1, j) - value(i + 1, j) - value(i, j - 1) - value(i, j + 1)) /
                (h * h) +
            at(i, j);
  }
};

void solve_2d_race(race& race, index n, bool periodic_x) {
  grid_problem p(n, periodic_x);
  // The first two letters are the sides in x and the last two those in y, in step with what
  // grid_problem builds.
  const char* bc = periodic_x ? "PPNN" : "DDDD";
  std::vector<index> ints(128, 0);
  std::vector<double> reals(4 * n + 32);
  // One zero array is passed for all four sides: it is the side value for D and the outward
  // derivative for N.
  std::vector<double> zeros(n + 1, 0.0);
  const double zero = 0, one = 1, q = 1;
  index stat = 0;
  void* handle = nullptr;
  qel_pdepl_avx512_kor_d_init_helmholtz_2d(&zero, &one, &zero, &one, &n, &n, bc, &q, ints.data(),
                                           reals.data(), &stat);
  // The commit gets a copy, so p.f stays as built. The solves start from what the commit leaves
  // here.
  array<double> committed = p.f, f(p.f.size());
  const double* z = zeros.data();
  qel_pdepl_avx512_kor_d_commit_helmholtz_2d(committed.data(), z, z, z, z, &handle, ints.data(),
                                             reals.data(), &stat);
  if (stat != 0) return;
  // The solve puts the solution over its right-hand side, so without the copy a second run would
  // take the first one's answer as its input.
  const auto ours = [&] {
    std::memcpy(f.data(), committed.data(), sizeof(double) * f.size());
    qel_pdepl_avx512_kor_d_helmholtz_2d(f.data(), z, z, z, z, &handle, ints.data(), reals.data(),
                                        &stat);
  };
  ours();
  // u satisfies the discrete equations themselves, so the bound has to cover rounding and no error
  // of the grid width.
  race.agree(f, p.u, 1e-9);
  // A sine transform leaves out the zero sides, so n - 1 values remain in a direction. The pair
  // stays the same for PPNN.
  const int inner = int(n - 1);
  array<double> in = uniforms<double>(inner * inner), out(in.size());
  const auto forward =
      fftw_plan<double>("r2r_2d", inner, inner, in.data(), out.data(), rodft00, rodft00);
  const auto backward =
      fftw_plan<double>("r2r_2d", inner, inner, out.data(), in.data(), rodft00, rodft00);
  const auto pair = [&] { forward(), backward(); };
  race.run({.ours = ours, .peers = {{"FFTW sine pair", pair}}});
  qel_pdepl_avx512_kor_free_helmholtz_2d(&handle, ints.data(), &stat);
}

/// A single 3-D box of n^3 intervals with zero D faces and q = 1, against FFTW's 3-D sine pair.
void solve_3d_race(race& race, index n, bool nonuniform) {
  const index points = (n + 1) * (n + 1) * (n + 1);
  array<float> u = uniforms<float>(points), rhs(points);
  // x runs fastest and z slowest; a step in k jumps (n + 1)^2 values.
  const auto at = [&](index i, index j, index k) { return i + (n + 1) * (j + (n + 1) * k); };
  // For n = 128, h is 2^-7 and exact in float, and so is h * h = 2^-14.
  const float h = 1.0f / float(n);
  for (index k = 0; k <= n; ++k)
    for (index j = 0; j <= n; ++j)
      for (index i = 0; i <= n; ++i)
        if (i == 0 || j == 0 || k == 0 || i == n || j == n || k == n) u[at(i, j, k)] = 0;
  // The stencil is taken at the inner points, where all six neighbours exist. The face values
  // reach the solver through the zero arrays.
  for (index k = 1; k < n; ++k)
    for (index j = 1; j < n; ++j)
      for (index i = 1; i < n; ++i)
        rhs[at(i, j, k)] =
            (6 * u[at(i, j, k)] - u[at(i - 1, j, k)] - u[at(i + 1, j, k)] - u[at(i, j - 1, k)] -
             u[at(i, j + 1, k)] - u[at(i, j, k - 1)] - u[at(i, j, k + 1)]) /
                (h * h) +
            u[at(i, j, k)];
  std::vector<index> ints(128, 0);
  // steps has n equal entries, so the nonuniform solver faces the same problem and must give back
  // the same u. zeros holds one face of (n + 1)^2 points and is passed for all six.
  std::vector<float> reals(8 * n + 64), zeros((n + 1) * (n + 1), 0.0f), steps(n, h);
  const float zero = 0, one = 1, q = 1;
  index stat = 0;
  void* handles[2] = {};
  const float* z = zeros.data();
  array<float> committed = rhs, f(points);
  if (nonuniform) {
    qel_pdepl_avx512_kor_s_init_helmholtz_nonuniform_3d(&zero, &one, &zero, &one, &zero, &one, &n,
                                                        &n, &n, "DDDDDD", &q, ints.data(),
                                                        reals.data(), &stat);
    qel_pdepl_avx512_kor_s_commit_helmholtz_nonuniform_3d(committed.data(), z, z, z, z, z, z,
                                                          &handles[0], &handles[1], ints.data(),
                                                          reals.data(), steps.data(), &stat);
  } else {
    qel_pdepl_avx512_kor_s_init_helmholtz_3d(&zero, &one, &zero, &one, &zero, &one, &n, &n, &n,
                                             "DDDDDD", &q, ints.data(), reals.data(), &stat);
    qel_pdepl_avx512_kor_s_commit_helmholtz_3d(committed.data(), z, z, z, z, z, z, &handles[0],
                                               &handles[1], ints.data(), reals.data(), &stat);
  }
  if (stat != 0) return;
  // The two solvers share a parameter list, which lets one conditional pick the function for a
  // single call.
  const auto ours = [&] {
    std::memcpy(f.data(), committed.data(), sizeof(float) * f.size());
    (nonuniform ? qel_pdepl_avx512_kor_s_helmholtz_nonuniform_3d
                : qel_pdepl_avx512_kor_s_helmholtz_3d)(
        f.data(), z, z, z, z, z, z, &handles[0], &handles[1], ints.data(), reals.data(), &stat);
  };
  ours();
  // With n = 128 the right-hand side carries the factor 1/h^2 = 16384. For u near 1 the term
  // 6u/h^2 is about 98304, where neighbouring floats lie 1/128 apart, so the bound is far wider
  // than for the 2-D solves in double.
  race.agree(f, u, 1e-3);
  const int inner = int(n - 1);
  array<float> in = uniforms<float>(inner * inner * inner), out(in.size());
  const auto forward = fftw_plan<float>("r2r_3d", inner, inner, inner, in.data(), out.data(),
                                        rodft00, rodft00, rodft00);
  const auto backward = fftw_plan<float>("r2r_3d", inner, inner, inner, out.data(), in.data(),
                                         rodft00, rodft00, rodft00);
  const auto pair = [&] { forward(), backward(); };
  race.run({.ours = ours, .peers = {{"FFTW sine pair", pair}}});
  // This one routine releases the handles of either solver.
  qel_pdepl_avx512_kor_free_helmholtz_3d(&handles[0], &handles[1], ints.data(), &stat);
}

/// The whole sphere, n_phi = 2 n_theta, for u = cos(theta), against FFTW's 2-D pair of the grid's
/// size (periodic cosines along phi would be the closer peer; the sine pair has the same lengths).
void solve_sphere_race(race& race, index n_theta) {
  // Points run along phi first. Rows j = 0 and j = n_theta are the poles, where all n_phi + 1
  // points are one place, and cos(theta) gives them one value.
  const index n_phi = 2 * n_theta, points = (n_phi + 1) * (n_theta + 1);
  const double pi = 3.14159265358979323846, two_pi = 2 * pi, zero = 0, q = 1;
  array<double> u(points), rhs(points), f(points);
  for (index j = 0; j <= n_theta; ++j)
    for (index i = 0; i <= n_phi; ++i) {
      u[i + (n_phi + 1) * j] = std::cos(double(j) * pi / double(n_theta));
      // On the unit sphere minus the Laplacian of cos(theta) is 2 cos(theta), and q = 1 adds one
      // more, hence 3u.
      rhs[i + (n_phi + 1) * j] = 3 * u[i + (n_phi + 1) * j];
    }
  std::vector<index> ints(128, 0);
  std::vector<double> reals(4 * n_phi + n_theta + 32);
  index stat = 0;
  void *handle = nullptr, *handle2 = nullptr;
  qel_pdepl_avx512_kor_d_init_sph_p(&zero, &two_pi, &zero, &pi, &n_phi, &n_theta, &q, ints.data(),
                                    reals.data(), &stat);
  array<double> committed = rhs;
  qel_pdepl_avx512_kor_d_commit_sph_p(committed.data(), &handle, &handle2, ints.data(),
                                      reals.data(), &stat);
  if (stat != 0) return;
  const auto ours = [&] {
    std::memcpy(f.data(), committed.data(), sizeof(double) * f.size());
    qel_pdepl_avx512_kor_d_sph_p(f.data(), &handle, &handle2, ints.data(), reals.data(), &stat);
  };
  ours();
  // Here u solves the differential equation and not the difference scheme, so a discretisation
  // error remains. With n_theta = 256 the step is pi/256 = 0.0123, whose square is 1.5e-4, and the
  // bound leaves room above that.
  race.agree(f, u, 1e-3);
  array<double> in = uniforms<double>((n_phi - 1) * (n_theta - 1)), out(in.size());
  // FFTW takes the slowest dimension first, so theta comes before phi, as in our layout.
  const auto forward = fftw_plan<double>("r2r_2d", int(n_theta - 1), int(n_phi - 1), in.data(),
                                         out.data(), rodft00, rodft00);
  const auto backward = fftw_plan<double>("r2r_2d", int(n_theta - 1), int(n_phi - 1), out.data(),
                                          in.data(), rodft00, rodft00);
  const auto pair = [&] { forward(), backward(); };
  race.run({.ours = ours, .peers = {{"FFTW sine pair", pair}}});
  qel_pdepl_avx512_kor_free_sph_p(&handle, &handle2, ints.data(), &stat);
}

const cases solvers([] {
  for (const index n : {256, 512, 1024})
    add("pde/helmholtz 2d d DDDD " + std::to_string(n) + "^2",
        [=](race& r) { solve_2d_race(r, n, false); });
  add("pde/helmholtz 2d d PPNN 1024^2", [](race& r) { solve_2d_race(r, 1024, true); });
  add("pde/helmholtz 3d s DDDDDD 128^3", [](race& r) { solve_3d_race(r, 128, false); });
  add("pde/helmholtz nonuniform 3d s DDDDDD 128^3", [](race& r) { solve_3d_race(r, 128, true); });
  add("pde/sphere p d 512x256", [](race& r) { solve_sphere_race(r, 256); });
});

}  // namespace
}  // namespace qel::bench
