// The single-precision 3-D solver whose x mesh has its own steps: a grid function with its
// right-hand side under the solver's operator, and the solver through the exported routines.
#pragma once

#include "tests/pde/poisson_fixture.h"

namespace qel::test {

/// A grid function on the full grid, its right-hand side under the solver's operator, and the
/// arrays of a solver, full or with the unknowns only.
struct nonuniform_problem {
  index n[3];  // full counts
  std::string bc;
  std::vector<long double> steps;  // x
  long double hy, hz, q;
  std::vector<long double> u, f;

  // x runs fastest, with n + 1 nodes per direction: for counts 7, 4, 6, node (1, 2, 3) is at 1 + 8
  // * (2 + 5 * 3) = 137.
  index at(index i, index j, index k) const { return i + (n[0] + 1) * (j + (n[1] + 1) * k); }

  nonuniform_problem(index nx, index ny, index nz, const std::string& bc_, long double q_)
      : n{nx, ny, nz},
        bc(bc_),
        hy(0.7L / ny),
        hz(0.9L / nz),
        q(q_),
        u((nx + 1) * (ny + 1) * (nz + 1)),
        f(u.size()) {
    random_source random(nx + 5 * ny + 7 * nz);
    for (index i = 0; i < nx; ++i) steps.push_back(0.05L + 0.1L * (1 + random.uniform<double>()));
    for (auto& x : u) x = random.uniform<double>();
    // Nodes 0 and n of a periodic direction are one point, so their values must agree before f is
    // computed from them.
    copy_periodic_images(u, n, bc);
    // Ordered as the faces: low and high side of x, then y, then z. load passes the same six
    // numbers to the solver, so the two lists must stay equal.
    const long double g[6] = {0.75, -0.5, 1.25, 0.375, -0.625, 0.875};
    const long double h[3] = {0, hy, hz};
    // The second difference of a uniform direction d at a point, through mirrors and periods.
    const auto uniform = [&](index i, index j, index k, int d) {
      index p[3] = {i, j, k};
      const auto value = [&](index shift) {
        index q3[3] = {p[0], p[1], p[2]};
        q3[d] += shift;
        long double ghost = 0;
        if (q3[d] < 0) {
          q3[d] = bc[2 * d] == 'P' ? n[d] - 1 : 1;
          // g is the derivative along the outward normal, so the node beyond the side is the
          // mirrored one plus 2 * h * g. At the low y side that is u(1) + 2 * hy * 1.25. A period
          // wraps instead and adds nothing.
          if (bc[2 * d] != 'P') ghost = 2 * h[d] * g[2 * d];
        } else if (q3[d] > n[d]) {
          q3[d] = bc[2 * d + 1] == 'P' ? 1 : n[d] - 1;
          if (bc[2 * d + 1] != 'P') ghost = 2 * h[d] * g[2 * d + 1];
        }
        return u[at(q3[0], q3[1], q3[2])] + ghost;
      };
      return (2 * u[at(i, j, k)] - value(-1) - value(1)) / (h[d] * h[d]);
    };
    const auto along_x = [&](index i, index j, index k) -> long double {
      const auto v = [&](index m) { return u[at(m, j, k)]; };
      if (bc[0] == 'P') {
        // Interval m joins nodes m and m + 1. Both i = 0 and i = nx get left = nx - 1 and right =
        // 0, so the two copies of the seam node have the same equation.
        const index left = (i + nx - 1) % nx, right = i % nx;
        const long double w = (steps[left] + steps[right]) / 2;
        return ((v(i) - v(left == nx - 1 ? nx - 1 : left)) / steps[left] -
                (v(i == nx ? 1 : i + 1) - v(i)) / steps[right]) /
               w;
      }
      // An end node owns half an interval, so the flux difference is divided by steps / 2; the
      // outward derivative g replaces the flux through the side. Dirichlet ends get this value
      // too, but their u reaches the solver through the faces.
      if (i == 0) return 2 * ((v(0) - v(1)) / steps[0] - g[0]) / steps[0];
      if (i == nx) return 2 * ((v(nx) - v(nx - 1)) / steps[nx - 1] - g[1]) / steps[nx - 1];
      const long double w = (steps[i - 1] + steps[i]) / 2;
      return ((v(i) - v(i - 1)) / steps[i - 1] - (v(i + 1) - v(i)) / steps[i]) / w;
    };
    for (index k = 0; k <= nz; ++k)
      for (index j = 0; j <= ny; ++j)
        for (index i = 0; i <= nx; ++i)
          f[at(i, j, k)] =
              along_x(i, j, k) + uniform(i, j, k, 1) + uniform(i, j, k, 2) + q * u[at(i, j, k)];
  }

  /// The first full node of a stored line, and the stored count.
  index first(int d, bool only) const { return only && bc[2 * d] == 'D' ? 1 : 0; }
  // This is an interval count, one less than the stored nodes. For n = 7, DD gives 5, which is the
  // six nodes 1 to 6; PP gives 6, nodes 0 to 6; NN keeps 7. It must follow the same rule as init.
  index stored(int d, bool only) const {
    if (!only) return n[d];
    return n[d] - (bc[2 * d] != 'N') - (bc[2 * d + 1] == 'D');
  }

  /// f, the faces and the expected solution in the solver's layout.
  template <class Visit>
  void each_point(bool only, Visit visit) const {
    const index m[3] = {stored(0, only), stored(1, only), stored(2, only)};
    for (index k = 0; k <= m[2]; ++k)
      for (index j = 0; j <= m[1]; ++j)
        for (index i = 0; i <= m[0]; ++i)
          visit(i + (m[0] + 1) * (j + (m[1] + 1) * k),
                at(i + first(0, only), j + first(1, only), k + first(2, only)));
  }

  void load(solver_3d<float>& s, bool only) const {
    const long double g[6] = {0.75, -0.5, 1.25, 0.375, -0.625, 0.875};
    each_point(only, [&](index p, index full) { s.f[p] = float(f[full]); });
    const index m[3] = {stored(0, only), stored(1, only), stored(2, only)};
    for (int face = 0; face < 6; ++face) {
      // a and b are the other two directions in ascending order, and a runs fastest in the face
      // array. Face 3 is the high y side, so d = 1, a = 0, b = 2.
      const int d = face / 2, a = d == 0 ? 1 : 0, b = d == 2 ? 1 : 2;
      for (index pb = 0; pb <= m[b]; ++pb)
        for (index pa = 0; pa <= m[a]; ++pa) {
          index p[3];
          // The side itself is taken from the full grid even when only the unknowns are stored,
          // since a Dirichlet node is then absent from f.
          p[d] = face % 2 == 0 ? 0 : n[d];
          p[a] = pa + first(a, only), p[b] = pb + first(b, only);
          s.faces[face][pa + (m[a] + 1) * pb] = float(bc[face] == 'D'   ? u[at(p[0], p[1], p[2])]
                                                      : bc[face] == 'N' ? g[face]
                                                                        : 0);
        }
    }
  }
};

struct nonuniform_solver : solver_3d<float> {
  nonuniform_solver(const nonuniform_problem& p, bool only)
      : solver_3d<float>(p.n[0], p.n[1], p.n[2], p.bc, float(p.q), {1, 0.7f, 0.9f}),
        steps(p.steps.size()),
        full{p.n[0], p.n[1], p.n[2]} {
    for (index i = 0; i < steps.size(); ++i) steps[i] = float(p.steps[i]);
    // Sized from the full counts, before n is replaced below. For counts 4, 10, 6 it is 5 * 16 / 2
    // + 14 + 4 = 58, and the steps stored at 53 to 57 end on its last entry.
    reals = guarded_array<float>(5 * (n[1] + n[2]) / 2 + 14 + n[0], -7.0f);
    ints = guarded_array<index>(128, 0);
    // Has to be set before init, which lowers the counts according to it.
    ints[4] = only;
    init();
    // From here n holds the counts init derived, and f and the faces are sized by them.
    for (int d = 0; d < 3; ++d) n[d] = ints[12 + d];
    f = guarded_array<float>((n[0] + 1) * (n[1] + 1) * (n[2] + 1));
    for (int d = 0; d < 3; ++d) faces[2 * d] = faces[2 * d + 1] = guarded_array<float>(area(d));
  }
  /// Init on the solver's arrays with the full counts, as at its making.
  index init() {
    const float zero = 0, one = 1, y1 = 0.7f, z1 = 0.9f;
    // The counts come from full, not n: passing lowered counts again would lower them twice, a DD
    // direction going from 10 to 8 to 6.
    qel_pdepl_avx512_kor_s_init_helmholtz_nonuniform_3d(&zero, &one, &zero, &y1, &zero, &z1,
                                                        &full[0], &full[1], &full[2], bc.c_str(),
                                                        &q_, ints.data(), reals.data(), &stat);
    return stat;
  }
  // The steps are handed over only here, and commit keeps their reciprocals in reals. Solve reads
  // them from there, so a changed step needs another commit.
  index commit() {
    qel_pdepl_avx512_kor_s_commit_helmholtz_nonuniform_3d(
        f.data(), faces[0].data(), faces[1].data(), faces[2].data(), faces[3].data(),
        faces[4].data(), faces[5].data(), &handles[0], &handles[1], ints.data(), reals.data(),
        steps.data(), &stat);
    return stat;
  }
  index solve() {
    qel_pdepl_avx512_kor_s_helmholtz_nonuniform_3d(f.data(), faces[0].data(), faces[1].data(),
                                                   faces[2].data(), faces[3].data(),
                                                   faces[4].data(), faces[5].data(), &handles[0],
                                                   &handles[1], ints.data(), reals.data(), &stat);
    return stat;
  }
  guarded_array<float> steps;
  index full[3];  ///< The counts as passed to init.
};

}  // namespace qel::test
