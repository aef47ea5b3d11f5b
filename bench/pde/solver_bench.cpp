// The box solvers against FFTW's sine transform pair of the same grid: a solve is a forward and
// an inverse transform with tridiagonal solves between, so the pair bounds what it can cost. Each
// of our calls copies back the committed right-hand side, then solves.
#include <cstring>

#include "bench/support/fftw_plan.h"
#include "bench/support/race.h"
#include "qel/pde.h"

namespace qel::bench {
namespace {

constexpr int rodft00 = 7;

/// u with zero Dirichlet sides, or periodic in x and with zero outward derivatives in y, and the
/// five-point stencil of it (q = 1); the solve must give u back.
struct grid_problem {
  index n;
  bool periodic_x;
  array<double> u, f;
  grid_problem(index n_, bool periodic)
      : n(n_), periodic_x(periodic), u(uniforms<double>((n_ + 1) * (n_ + 1))), f(u.size()) {
    const auto at = [&](index i, index j) -> double& { return u[i + (n + 1) * j]; };
    for (index k = 0; k <= n; ++k) {
      if (periodic_x) {
        at(n, k) = at(0, k);
      } else {
        at(0, k) = at(n, k) = at(k, 0) = at(k, n) = 0;
      }
    }
    const double h = 1.0 / n;
    const auto value = [&](index i, index j) {
      if (i < 0) i = n - 1;
      if (i > n) i = 1;
      if (j < 0) j = 1;
      if (j > n) j = n - 1;
      return at(i, j);
    };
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
  const char* bc = periodic_x ? "PPNN" : "DDDD";
  std::vector<index> ints(128, 0);
  std::vector<double> reals(4 * n + 32);
  std::vector<double> zeros(n + 1, 0.0);
  const double zero = 0, one = 1, q = 1;
  index stat = 0;
  void* handle = nullptr;
  qel_pdepl_avx512_kor_d_init_helmholtz_2d(&zero, &one, &zero, &one, &n, &n, bc, &q, ints.data(),
                                           reals.data(), &stat);
  array<double> committed = p.f, f(p.f.size());
  const double* z = zeros.data();
  qel_pdepl_avx512_kor_d_commit_helmholtz_2d(committed.data(), z, z, z, z, &handle, ints.data(),
                                             reals.data(), &stat);
  if (stat != 0) return;
  const auto ours = [&] {
    std::memcpy(f.data(), committed.data(), sizeof(double) * f.size());
    qel_pdepl_avx512_kor_d_helmholtz_2d(f.data(), z, z, z, z, &handle, ints.data(), reals.data(),
                                        &stat);
  };
  ours();
  race.agree(f, p.u, 1e-9);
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

const cases solvers([] {
  for (const index n : {256, 512, 1024})
    add("pde/helmholtz 2d d DDDD " + std::to_string(n) + "^2",
        [=](race& r) { solve_2d_race(r, n, false); });
  add("pde/helmholtz 2d d PPNN 1024^2", [](race& r) { solve_2d_race(r, 1024, true); });
});

}  // namespace
}  // namespace qel::bench
