// The 2-D, 3-D and sphere solvers through the exported routines, with arrays of exactly the stated
// lengths, and grid functions whose stencil gives the right-hand side that the solver must invert.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "qel/pde.h"
#include "tests/support/check.h"

namespace qel::test {

enum side_code : index { d_side = 0, n_side = 1, p_side = 2 };

/// The pair code of two side letters.
inline index pair_code(char first, char second) {
  const auto code = [](char c) { return c == 'D' ? 0 : c == 'N' ? 1 : 2; };
  return 2 * code(first) + code(second);
}

/// The real array that a 2-D commit lays out, for the x sides of `bc`.
inline index reals_2d(index nx, index ny, const std::string& bc) {
  const index px = pair_code(bc[0], bc[1]);
  if (px == 6) return nx + ny + 10 + 2 * (3 * nx / 4) + 1;
  return nx + 7 + 3 * nx / 2 + (px == 1 || px == 2 ? 1 : 0);
}

template <class R>
struct solver_2d {
  solver_2d(index nx_, index ny_, const std::string& bc_, R q, R width = R(1.2), R height = R(0.7))
      : nx(nx_),
        ny(ny_),
        bc(bc_),
        ints(128, 0),
        reals(reals_2d(nx_, ny_, bc_), R(-7)),
        f((nx_ + 1) * (ny_ + 1)),
        bxs(ny_ + 1),
        bxe(ny_ + 1),
        bys(nx_ + 1),
        bye(nx_ + 1),
        q_(q),
        width_(width),
        height_(height) {
    init();
  }
  /// Init on the solver's arrays, as at its making: its counts, sides, ends and q.
  index init() {
    const R x0 = R(0.25), y0 = R(-0.5), x1 = x0 + width_, y1 = y0 + height_;
    by_type<R>(qel_pdepl_avx512_kor_s_init_helmholtz_2d, qel_pdepl_avx512_kor_d_init_helmholtz_2d,
               0,
               0)(&x0, &x1, &y0, &y1, &nx, &ny, bc.c_str(), &q_, ints.data(), reals.data(), &stat);
    return stat;
  }
  ~solver_2d() {
    if (handle) qel_pdepl_avx512_kor_free_helmholtz_2d(&handle, ints.data(), &stat);
  }
  solver_2d(const solver_2d&) = delete;
  solver_2d& operator=(const solver_2d&) = delete;

  index commit() {
    by_type<R>(qel_pdepl_avx512_kor_s_commit_helmholtz_2d,
               qel_pdepl_avx512_kor_d_commit_helmholtz_2d, 0,
               0)(f.data(), bxs.data(), bxe.data(), bys.data(), bye.data(), &handle, ints.data(),
                  reals.data(), &stat);
    return stat;
  }
  index solve() {
    by_type<R>(qel_pdepl_avx512_kor_s_helmholtz_2d, qel_pdepl_avx512_kor_d_helmholtz_2d, 0, 0)(
        f.data(), bxs.data(), bxe.data(), bys.data(), bye.data(), &handle, ints.data(),
        reals.data(), &stat);
    return stat;
  }
  index release() {
    qel_pdepl_avx512_kor_free_helmholtz_2d(&handle, ints.data(), &stat);
    return stat;
  }
  R& at(index i, index j) { return f[i + (nx + 1) * j]; }

  index nx, ny;
  std::string bc;
  guarded_array<index> ints;
  guarded_array<R> reals;
  guarded_array<R> f, bxs, bxe, bys, bye;
  void* handle = nullptr;
  index stat = -7;
  R q_, width_, height_;
};

/// u less its mean, the solution a singular problem returns.
inline std::vector<long double> centred(std::vector<long double> u) {
  long double sum = 0;
  for (auto x : u) sum += x;
  for (auto& x : u) x -= sum / u.size();
  return u;
}

/// A grid function u of the sides of `bc` (periodic where P), the right-hand side of its
/// five-point stencil with outward derivatives g on N sides (one constant per side), and the
/// boundary arrays. Nodes where no equation holds get junk.
struct problem_2d {
  index nx, ny;
  std::string bc;
  long double hx, hy, q;
  std::vector<long double> u, f, bxs, bxe, bys, bye;

  long double& at(std::vector<long double>& v, index i, index j) { return v[i + (nx + 1) * j]; }

  problem_2d(index nx_, index ny_, const std::string& bc_, long double width, long double height,
             long double q_, std::uint64_t seed)
      : nx(nx_),
        ny(ny_),
        bc(bc_),
        hx(width / nx_),
        hy(height / ny_),
        q(q_),
        u((nx_ + 1) * (ny_ + 1)),
        f(u.size()),
        bxs(ny_ + 1),
        bxe(ny_ + 1),
        bys(nx_ + 1),
        bye(nx_ + 1) {
    random_source random(seed);
    for (auto& x : u) x = random.uniform<double>();
    if (bc[0] == 'P')
      for (index j = 0; j <= ny; ++j) at(u, nx, j) = at(u, 0, j);
    if (bc[2] == 'P')
      for (index i = 0; i <= nx; ++i) at(u, i, ny) = at(u, i, 0);
    const long double g[4] = {0.75, -0.5, 1.25, 0.375};  // outward derivatives, x0 x1 y0 y1
    // The value of u at a neighbour, through the mirror of an N side or the period of a P pair.
    const auto value = [&](index i, index j) -> long double {
      if (i < 0) return bc[0] == 'P' ? at(u, nx - 1, j) : at(u, 1, j) + 2 * hx * g[0];
      if (i > nx) return bc[1] == 'P' ? at(u, 1, j) : at(u, nx - 1, j) + 2 * hx * g[1];
      if (j < 0) return bc[2] == 'P' ? at(u, i, ny - 1) : at(u, i, 1) + 2 * hy * g[2];
      if (j > ny) return bc[3] == 'P' ? at(u, i, 1) : at(u, i, ny - 1) + 2 * hy * g[3];
      return at(u, i, j);
    };
    for (index j = 0; j <= ny; ++j)
      for (index i = 0; i <= nx; ++i) {
        const long double c = at(u, i, j);
        at(f, i, j) = (2 * c - value(i - 1, j) - value(i + 1, j)) / (hx * hx) +
                      (2 * c - value(i, j - 1) - value(i, j + 1)) / (hy * hy) + q * c;
      }
    // Junk where no equation holds: D sides and the images of P sides.
    const auto junk = [&](index i, index j) { at(f, i, j) = 1e3L + i - j; };
    for (index j = 0; j <= ny; ++j) {
      if (bc[0] == 'D') junk(0, j);
      if (bc[1] == 'D' || bc[1] == 'P') junk(nx, j);
    }
    for (index i = 0; i <= nx; ++i) {
      if (bc[2] == 'D') junk(i, 0);
      if (bc[3] == 'D' || bc[3] == 'P') junk(i, ny);
    }
    for (index j = 0; j <= ny; ++j) {
      bxs[j] = bc[0] == 'D' ? at(u, 0, j) : bc[0] == 'N' ? g[0] : 0;
      bxe[j] = bc[1] == 'D' ? at(u, nx, j) : bc[1] == 'N' ? g[1] : 0;
    }
    for (index i = 0; i <= nx; ++i) {
      bys[i] = bc[2] == 'D' ? at(u, i, 0) : bc[2] == 'N' ? g[2] : 0;
      bye[i] = bc[3] == 'D' ? at(u, i, ny) : bc[3] == 'N' ? g[3] : 0;
    }
  }

  template <class R>
  void load(solver_2d<R>& s) const {
    for (std::size_t k = 0; k < f.size(); ++k) s.f[k] = R(f[k]);
    for (index j = 0; j <= ny; ++j) s.bxs[j] = R(bxs[j]), s.bxe[j] = R(bxe[j]);
    for (index i = 0; i <= nx; ++i) s.bys[i] = R(bys[i]), s.bye[i] = R(bye[i]);
  }
};

/// The real array that a 3-D commit lays out, for the x and y sides of `bc`.
inline index reals_3d(index nx, index ny, const std::string& bc) {
  const auto tables = [](index n, bool periodic) {
    return periodic ? 2 * (3 * n / 4 + 1) : 3 * n / 2 + 2;
  };
  return nx + ny + 7 + tables(nx, bc[0] == 'P') + tables(ny, bc[2] == 'P');
}

template <class R>
struct solver_3d {
  solver_3d(index nx_, index ny_, index nz_, const std::string& bc_, R q,
            std::initializer_list<R> lengths = {R(1.2), R(0.7), R(0.9)})
      : n{nx_, ny_, nz_},
        bc(bc_),
        ints(128, 0),
        reals(reals_3d(nx_, ny_, bc_), R(-7)),
        f((nx_ + 1) * (ny_ + 1) * (nz_ + 1)),
        q_(q) {
    for (int d = 0; d < 3; ++d) faces[2 * d] = faces[2 * d + 1] = guarded_array<R>(area(d));
    std::copy(lengths.begin(), lengths.end(), lengths_);
    init();
  }
  /// Init on the solver's arrays, as at its making.
  index init() {
    const R* l = lengths_;
    const R x0 = R(0.25), y0 = R(-0.5), z0 = R(1), x1 = x0 + l[0], y1 = y0 + l[1], z1 = z0 + l[2];
    by_type<R>(qel_pdepl_avx512_kor_s_init_helmholtz_3d, qel_pdepl_avx512_kor_d_init_helmholtz_3d,
               0, 0)(&x0, &x1, &y0, &y1, &z0, &z1, &n[0], &n[1], &n[2], bc.c_str(), &q_,
                     ints.data(), reals.data(), &stat);
    return stat;
  }
  ~solver_3d() {
    if (handles[0] || handles[1])
      qel_pdepl_avx512_kor_free_helmholtz_3d(&handles[0], &handles[1], ints.data(), &stat);
  }
  solver_3d(const solver_3d&) = delete;
  solver_3d& operator=(const solver_3d&) = delete;

  /// The points of a face across direction d.
  index area(int d) const {
    index points = 1;
    for (int e = 0; e < 3; ++e)
      if (e != d) points *= n[e] + 1;
    return points;
  }
  index commit() {
    by_type<R>(qel_pdepl_avx512_kor_s_commit_helmholtz_3d,
               qel_pdepl_avx512_kor_d_commit_helmholtz_3d, 0,
               0)(f.data(), faces[0].data(), faces[1].data(), faces[2].data(), faces[3].data(),
                  faces[4].data(), faces[5].data(), &handles[0], &handles[1], ints.data(),
                  reals.data(), &stat);
    return stat;
  }
  index solve() {
    by_type<R>(qel_pdepl_avx512_kor_s_helmholtz_3d, qel_pdepl_avx512_kor_d_helmholtz_3d, 0, 0)(
        f.data(), faces[0].data(), faces[1].data(), faces[2].data(), faces[3].data(),
        faces[4].data(), faces[5].data(), &handles[0], &handles[1], ints.data(), reals.data(),
        &stat);
    return stat;
  }
  index release() {
    qel_pdepl_avx512_kor_free_helmholtz_3d(&handles[0], &handles[1], ints.data(), &stat);
    return stat;
  }

  index n[3];
  std::string bc;
  guarded_array<index> ints;
  guarded_array<R> reals;
  guarded_array<R> f;
  guarded_array<R> faces[6];
  void* handles[2] = {};
  index stat = -7;
  R q_, lengths_[3];
};

/// Sets the last plane of each periodic direction of a 3-D grid function to its first: x, then y,
/// then z, so that every image agrees. A direction is periodic where its start side in `bc` is P.
inline void copy_periodic_images(std::vector<long double>& u, const index (&n)[3],
                                 const std::string& bc) {
  const auto at = [&](index i, index j, index k) { return i + (n[0] + 1) * (j + (n[1] + 1) * k); };
  for (int d = 0; d < 3; ++d) {
    if (bc[2 * d] != 'P') continue;
    for (index k = 0; k <= n[2]; ++k)
      for (index j = 0; j <= n[1]; ++j)
        for (index i = 0; i <= n[0]; ++i) {
          index p[3] = {i, j, k};
          if (p[d] != n[d]) continue;
          p[d] = 0;
          u[at(i, j, k)] = u[at(p[0], p[1], p[2])];
        }
  }
}

/// The 3-D counterpart of problem_2d: the seven-point stencil of a grid function u, with one
/// outward derivative per N face, and the faces' arrays.
struct problem_3d {
  index n[3];
  std::string bc;
  long double h[3], q;
  std::vector<long double> u, f;
  std::vector<long double> faces[6];

  index at(index i, index j, index k) const { return i + (n[0] + 1) * (j + (n[1] + 1) * k); }

  problem_3d(index nx, index ny, index nz, const std::string& bc_, long double q_,
             std::uint64_t seed)
      : n{nx, ny, nz},
        bc(bc_),
        h{1.2L / nx, 0.7L / ny, 0.9L / nz},
        q(q_),
        u((nx + 1) * (ny + 1) * (nz + 1)),
        f(u.size()) {
    random_source random(seed);
    for (auto& x : u) x = random.uniform<double>();
    copy_periodic_images(u, n, bc);
    const long double g[6] = {0.75, -0.5, 1.25, 0.375, -0.625, 0.875};
    const auto value = [&](index i, index j, index k) -> long double {
      index p[3] = {i, j, k};
      long double ghost = 0;
      for (int d = 0; d < 3; ++d) {
        if (p[d] < 0) {
          if (bc[2 * d] == 'P') {
            p[d] = n[d] - 1;
          } else {
            p[d] = 1;
            ghost = 2 * h[d] * g[2 * d];
          }
        } else if (p[d] > n[d]) {
          if (bc[2 * d + 1] == 'P') {
            p[d] = 1;
          } else {
            p[d] = n[d] - 1;
            ghost = 2 * h[d] * g[2 * d + 1];
          }
        }
      }
      return u[at(p[0], p[1], p[2])] + ghost;
    };
    for (index k = 0; k <= nz; ++k)
      for (index j = 0; j <= ny; ++j)
        for (index i = 0; i <= nx; ++i) {
          const long double c = u[at(i, j, k)];
          f[at(i, j, k)] = (2 * c - value(i - 1, j, k) - value(i + 1, j, k)) / (h[0] * h[0]) +
                           (2 * c - value(i, j - 1, k) - value(i, j + 1, k)) / (h[1] * h[1]) +
                           (2 * c - value(i, j, k - 1) - value(i, j, k + 1)) / (h[2] * h[2]) +
                           q * c;
        }
    for (int face = 0; face < 6; ++face) {
      const int d = face / 2;
      const index plane = face % 2 == 0 ? 0 : n[d];
      const char kind = bc[face];
      const int a = d == 0 ? 1 : 0, b = d == 2 ? 1 : 2;  // the face's directions, a fastest
      for (index pb = 0; pb <= n[b]; ++pb)
        for (index pa = 0; pa <= n[a]; ++pa) {
          index p[3];
          p[d] = plane, p[a] = pa, p[b] = pb;
          const index point = at(p[0], p[1], p[2]);
          faces[face].push_back(kind == 'D' ? u[point] : kind == 'N' ? g[face] : 0);
          if (kind == 'D' || (kind == 'P' && face % 2 == 1)) f[point] = 1e3L + pa - pb;
        }
    }
  }

  template <class R>
  void load(solver_3d<R>& s) const {
    for (std::size_t k = 0; k < f.size(); ++k) s.f[k] = R(f[k]);
    for (int face = 0; face < 6; ++face)
      for (std::size_t k = 0; k < faces[face].size(); ++k) s.faces[face][k] = R(faces[face][k]);
  }
};

/// A sphere solver, non-periodic or periodic in phi, through the exported routines.
template <class R>
struct sphere {
  sphere(bool periodic_, index nphi_, index ntheta_, R phi_end, R theta_start, R theta_end, R q)
      : periodic(periodic_),
        nphi(nphi_),
        ntheta(ntheta_),
        ints(128, 0),
        reals(nphi_ + ntheta_ + 10 + (periodic_ ? 2 * (3 * nphi_ / 4) + 1 : 3 * nphi_ / 2)),
        f((nphi_ + 1) * (ntheta_ + 1)),
        ends_{phi_end, theta_start, theta_end, q} {
    init();
  }
  /// Init on the solver's arrays, as at its making.
  index init() {
    const R phi_start = 0;
    if (periodic)
      by_type<R>(qel_pdepl_avx512_kor_s_init_sph_p, qel_pdepl_avx512_kor_d_init_sph_p, 0, 0)(
          &phi_start, &ends_[0], &ends_[1], &ends_[2], &nphi, &ntheta, &ends_[3], ints.data(),
          reals.data(), &stat);
    else
      by_type<R>(qel_pdepl_avx512_kor_s_init_sph_np, qel_pdepl_avx512_kor_d_init_sph_np, 0, 0)(
          &phi_start, &ends_[0], &ends_[1], &ends_[2], &nphi, &ntheta, &ends_[3], ints.data(),
          reals.data(), &stat);
    return stat;
  }
  ~sphere() {
    if (periodic)
      qel_pdepl_avx512_kor_free_sph_p(&handle, &handle2, ints.data(), &stat);
    else if (handle)
      qel_pdepl_avx512_kor_free_sph_np(&handle, ints.data(), &stat);
  }
  sphere(const sphere&) = delete;
  sphere& operator=(const sphere&) = delete;

  index commit() {
    if (periodic)
      by_type<R>(qel_pdepl_avx512_kor_s_commit_sph_p, qel_pdepl_avx512_kor_d_commit_sph_p, 0, 0)(
          f.data(), &handle, &handle2, ints.data(), reals.data(), &stat);
    else
      by_type<R>(qel_pdepl_avx512_kor_s_commit_sph_np, qel_pdepl_avx512_kor_d_commit_sph_np, 0, 0)(
          f.data(), &handle, ints.data(), reals.data(), &stat);
    return stat;
  }
  index release() {
    if (periodic)
      qel_pdepl_avx512_kor_free_sph_p(&handle, &handle2, ints.data(), &stat);
    else
      qel_pdepl_avx512_kor_free_sph_np(&handle, ints.data(), &stat);
    return stat;
  }
  index solve() {
    if (periodic)
      by_type<R>(qel_pdepl_avx512_kor_s_sph_p, qel_pdepl_avx512_kor_d_sph_p, 0, 0)(
          f.data(), &handle, &handle2, ints.data(), reals.data(), &stat);
    else
      by_type<R>(qel_pdepl_avx512_kor_s_sph_np, qel_pdepl_avx512_kor_d_sph_np, 0, 0)(
          f.data(), &handle, ints.data(), reals.data(), &stat);
    return stat;
  }

  bool periodic;
  index nphi, ntheta;
  guarded_array<index> ints;
  guarded_array<R> reals, f;
  void* handle = nullptr;
  void* handle2 = nullptr;
  index stat = -7;
  R ends_[4];  // phi_end, theta_start, theta_end, q
};

/// Changes one layout slot of a committed box solver before its solve: the solve must run on the
/// layout the commit wrote, as a solve of the intact solver does, and leave the caller's value.
/// `fresh` makes a committed solver (a pointer to it) with a right-hand side of its own.
template <class Fresh>
void solves_on_the_committed_layout(Fresh fresh, std::initializer_list<int> slots) {
  constexpr index values[] = {
      100, 3, 0, -7, std::numeric_limits<index>::max(), std::numeric_limits<index>::min()};
  const auto intact = fresh();
  const index status = intact->solve();
  ASSERT_GE(status, 0);
  for (const int slot : slots)
    for (const index value : values) {
      SCOPED_TRACE("ints[" + std::to_string(slot) + "] = " + std::to_string(value));
      const auto s = fresh();
      const index committed = s->ints[slot];
      s->ints[slot] = value;
      EXPECT_EQ(s->solve(), status);
      EXPECT_EQ(s->ints[0], 0);
      EXPECT_TRUE(same_bits(s->f, intact->f));
      EXPECT_EQ(s->ints[slot], value);  // the caller's slot is left as it was
      s->ints[slot] = committed;
    }
}

}  // namespace qel::test
