// The Poisson and Helmholtz solvers of every kind as the fuzz targets drive them: one solver's
// arrays, sized from the counts and sides in its `ints`, its calls, and its init from the input.
#pragma once

#include <algorithm>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <vector>

#include "qel/pde.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {

/// The statuses that a solver's commit and solve answer.
inline bool solver_status(std::int64_t s) {
  return among<std::int64_t>(s, {0, 1, -2, -100, -1000, -10000});
}

enum class kind { box_2d, box_3d, nonuniform, sphere, periodic_sphere };

/// One solver of a kind: its arrays, sized from the counts and sides that its commit reads and no
/// larger, so that a read or write past the layout meets the sanitizer.
template <class R>
struct solver {
  explicit solver(kind k_) : k(k_) {}

  bool on_sphere() const { return k == kind::sphere || k == kind::periodic_sphere; }

  /// The reals that the layout of the counts and sides in `ints` takes.
  std::int64_t reals_length() const {
    const std::int64_t n0 = std::max<std::int64_t>(ints[12], 0),
                       n1 = std::max<std::int64_t>(ints[13], 0),
                       n2 = std::max<std::int64_t>(ints[14], 0);
    if (k == kind::box_2d) {
      const bool periodic = ints[6] == 2 && ints[7] == 2, mixed = ints[6] + ints[7] == 1;
      return periodic ? n0 + n1 + 10 + 2 * (3 * n0 / 4) + 1 : n0 + 7 + 3 * n0 / 2 + mixed;
    }
    if (on_sphere())
      return n0 + n1 + 10 + (k == kind::periodic_sphere ? 2 * (3 * n0 / 4) + 1 : 3 * n0 / 2);
    if (k == kind::nonuniform) {
      // Counted with the counts as passed to init, which the unknowns-only option lowers.
      const auto passed = [&](int d, std::int64_t n) { return std::max(n, ints[122 + d]); };
      return 5 * (passed(1, n1) + passed(2, n2)) / 2 + 14 + passed(0, n0);
    }
    const auto tables = [](std::int64_t n, bool periodic) {
      return periodic ? 2 * (3 * n / 4 + 1) : 3 * n / 2 + 2;
    };
    return n0 + n1 + 7 + tables(n0, ints[6] == 2) + tables(n1, ints[8] == 2);
  }

  void size_arrays() {
    const bool flat = on_sphere() || k == kind::box_2d;
    const std::int64_t n0 = std::max<std::int64_t>(ints[12], 0),
                       n1 = std::max<std::int64_t>(ints[13], 0),
                       n2 = flat ? 0 : std::max<std::int64_t>(ints[14], 0);
    const std::vector<R> kept = reals;
    reals.assign(reals_length(), R(0));
    std::copy_n(kept.begin(), 5, reals.begin());
    f.assign((n0 + 1) * (n1 + 1) * (n2 + 1), R(0));
    if (on_sphere()) return;
    if (k == kind::box_2d) {
      faces[0].assign(n1 + 1, R(0)), faces[1].assign(n1 + 1, R(0));
      faces[2].assign(n0 + 1, R(0)), faces[3].assign(n0 + 1, R(0));
      return;
    }
    const std::int64_t n[3] = {n0, n1, n2};
    for (int d = 0; d < 3; ++d) {
      std::int64_t points = 1;
      for (int e = 0; e < 3; ++e)
        if (e != d) points *= n[e] + 1;
      faces[2 * d].assign(points, R(0));
      faces[2 * d + 1].assign(points, R(0));
    }
    if (k == kind::nonuniform) steps.assign(std::max<std::int64_t>(ints[122], 0), R(0));
  }

  std::int64_t commit() {
    if (on_sphere()) {
      if (k == kind::sphere) {
        if constexpr (std::is_same_v<R, double>)
          qel_pdepl_avx512_kor_d_commit_sph_np(f.data(), &handles[0], ints.data(), reals.data(),
                                               &stat);
        else
          qel_pdepl_avx512_kor_s_commit_sph_np(f.data(), &handles[0], ints.data(), reals.data(),
                                               &stat);
      } else {
        if constexpr (std::is_same_v<R, double>)
          qel_pdepl_avx512_kor_d_commit_sph_p(f.data(), &handles[0], &handles[1], ints.data(),
                                              reals.data(), &stat);
        else
          qel_pdepl_avx512_kor_s_commit_sph_p(f.data(), &handles[0], &handles[1], ints.data(),
                                              reals.data(), &stat);
      }
      return stat;
    }
    R* const b[6] = {faces[0].data(), faces[1].data(), faces[2].data(),
                     faces[3].data(), faces[4].data(), faces[5].data()};
    if (k == kind::box_2d) {
      if constexpr (std::is_same_v<R, double>)
        qel_pdepl_avx512_kor_d_commit_helmholtz_2d(f.data(), b[0], b[1], b[2], b[3], &handles[0],
                                                   ints.data(), reals.data(), &stat);
      else
        qel_pdepl_avx512_kor_s_commit_helmholtz_2d(f.data(), b[0], b[1], b[2], b[3], &handles[0],
                                                   ints.data(), reals.data(), &stat);
    } else if constexpr (std::is_same_v<R, double>) {
      qel_pdepl_avx512_kor_d_commit_helmholtz_3d(f.data(), b[0], b[1], b[2], b[3], b[4], b[5],
                                                 &handles[0], &handles[1], ints.data(),
                                                 reals.data(), &stat);
    } else if (k == kind::nonuniform) {
      qel_pdepl_avx512_kor_s_commit_helmholtz_nonuniform_3d(
          f.data(), b[0], b[1], b[2], b[3], b[4], b[5], &handles[0], &handles[1], ints.data(),
          reals.data(), steps.data(), &stat);
    } else {
      qel_pdepl_avx512_kor_s_commit_helmholtz_3d(f.data(), b[0], b[1], b[2], b[3], b[4], b[5],
                                                 &handles[0], &handles[1], ints.data(),
                                                 reals.data(), &stat);
    }
    return stat;
  }

  std::int64_t solve() {
    if (on_sphere()) {
      if (k == kind::sphere) {
        if constexpr (std::is_same_v<R, double>)
          qel_pdepl_avx512_kor_d_sph_np(f.data(), &handles[0], ints.data(), reals.data(), &stat);
        else
          qel_pdepl_avx512_kor_s_sph_np(f.data(), &handles[0], ints.data(), reals.data(), &stat);
      } else {
        if constexpr (std::is_same_v<R, double>)
          qel_pdepl_avx512_kor_d_sph_p(f.data(), &handles[0], &handles[1], ints.data(),
                                       reals.data(), &stat);
        else
          qel_pdepl_avx512_kor_s_sph_p(f.data(), &handles[0], &handles[1], ints.data(),
                                       reals.data(), &stat);
      }
      return stat;
    }
    const R* const b[6] = {faces[0].data(), faces[1].data(), faces[2].data(),
                           faces[3].data(), faces[4].data(), faces[5].data()};
    if (k == kind::box_2d) {
      if constexpr (std::is_same_v<R, double>)
        qel_pdepl_avx512_kor_d_helmholtz_2d(f.data(), b[0], b[1], b[2], b[3], &handles[0],
                                            ints.data(), reals.data(), &stat);
      else
        qel_pdepl_avx512_kor_s_helmholtz_2d(f.data(), b[0], b[1], b[2], b[3], &handles[0],
                                            ints.data(), reals.data(), &stat);
    } else if constexpr (std::is_same_v<R, double>) {
      qel_pdepl_avx512_kor_d_helmholtz_3d(f.data(), b[0], b[1], b[2], b[3], b[4], b[5], &handles[0],
                                          &handles[1], ints.data(), reals.data(), &stat);
    } else if (k == kind::nonuniform) {
      qel_pdepl_avx512_kor_s_helmholtz_nonuniform_3d(f.data(), b[0], b[1], b[2], b[3], b[4], b[5],
                                                     &handles[0], &handles[1], ints.data(),
                                                     reals.data(), &stat);
    } else {
      qel_pdepl_avx512_kor_s_helmholtz_3d(f.data(), b[0], b[1], b[2], b[3], b[4], b[5], &handles[0],
                                          &handles[1], ints.data(), reals.data(), &stat);
    }
    return stat;
  }

  std::int64_t release() {
    if (k == kind::box_2d)
      qel_pdepl_avx512_kor_free_helmholtz_2d(&handles[0], ints.data(), &stat);
    else if (k == kind::sphere)
      qel_pdepl_avx512_kor_free_sph_np(&handles[0], ints.data(), &stat);
    else if (k == kind::periodic_sphere)
      qel_pdepl_avx512_kor_free_sph_p(&handles[0], &handles[1], ints.data(), &stat);
    else
      qel_pdepl_avx512_kor_free_helmholtz_3d(&handles[0], &handles[1], ints.data(), &stat);
    return stat;
  }

  kind k;
  std::vector<std::int64_t> ints = std::vector<std::int64_t>(128);
  std::vector<R> reals = std::vector<R>(5);
  std::vector<R> f, steps, faces[6];
  void* handles[2] = {};
  std::int64_t stat = 7;
};

template <class R>
bool same_bits(const std::vector<R>& a, const std::vector<R>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(R)) == 0;
}

/// Init of the solver from the input: small grids, any letters, lengths that may be empty.
template <class R>
void init(input& in, solver<R>& s) {
  std::int64_t stat = 7;
  const R q = R(in.real());
  if (s.on_sphere()) {
    const std::int64_t nphi = in.between(1, 12), ntheta = in.between(1, 8);
    const R pi = std::numbers::pi_v<R>, zero = 0;
    const R phi_end = s.k == kind::periodic_sphere && in.flag() ? 2 * pi : R(in.between(0, 7)) / 2;
    const R theta_start = in.flag() ? zero : R(0.25), theta_end = in.flag() ? pi : R(2.5);
    const bool periodic = s.k == kind::periodic_sphere;
    if constexpr (std::is_same_v<R, double>)
      (periodic ? qel_pdepl_avx512_kor_d_init_sph_p : qel_pdepl_avx512_kor_d_init_sph_np)(
          &zero, &phi_end, &theta_start, &theta_end, &nphi, &ntheta, &q, s.ints.data(),
          s.reals.data(), &stat);
    else
      (periodic ? qel_pdepl_avx512_kor_s_init_sph_p : qel_pdepl_avx512_kor_s_init_sph_np)(
          &zero, &phi_end, &theta_start, &theta_end, &nphi, &ntheta, &q, s.ints.data(),
          s.reals.data(), &stat);
  } else if (s.k == kind::box_2d) {
    const std::int64_t nx = in.between(1, 12), ny = in.between(1, 12);
    char bc[5] = {};
    for (int k = 0; k < 4; ++k) bc[k] = in.one_of({'D', 'N', 'P', 'd', 'n', 'p', 'x'});
    const R zero = 0, x_end = in.flag() ? R(1 + in.between(0, 3)) : R(in.between(-1, 1)),
            y_end = in.flag() ? R(1) : R(0);
    if constexpr (std::is_same_v<R, double>)
      qel_pdepl_avx512_kor_d_init_helmholtz_2d(&zero, &x_end, &zero, &y_end, &nx, &ny, bc, &q,
                                               s.ints.data(), s.reals.data(), &stat);
    else
      qel_pdepl_avx512_kor_s_init_helmholtz_2d(&zero, &x_end, &zero, &y_end, &nx, &ny, bc, &q,
                                               s.ints.data(), s.reals.data(), &stat);
  } else {
    const std::int64_t n[3] = {in.between(1, 8), in.between(1, 8), in.between(1, 6)};
    char bc[7] = {};
    for (int k = 0; k < 6; ++k) bc[k] = in.one_of({'D', 'N', 'P', 'd', 'n', 'p', 'x'});
    R ends[3];
    for (R& e : ends) e = in.flag() ? R(1 + in.between(0, 3)) : R(in.between(-1, 1));
    const R zero = 0;
    if constexpr (std::is_same_v<R, float>) s.ints[4] = in.flag() && in.flag();
    if constexpr (std::is_same_v<R, double>)
      qel_pdepl_avx512_kor_d_init_helmholtz_3d(&zero, &ends[0], &zero, &ends[1], &zero, &ends[2],
                                               &n[0], &n[1], &n[2], bc, &q, s.ints.data(),
                                               s.reals.data(), &stat);
    else
      (s.k == kind::nonuniform ? qel_pdepl_avx512_kor_s_init_helmholtz_nonuniform_3d
                               : qel_pdepl_avx512_kor_s_init_helmholtz_3d)(
          &zero, &ends[0], &zero, &ends[1], &zero, &ends[2], &n[0], &n[1], &n[2], bc, &q,
          s.ints.data(), s.reals.data(), &stat);
  }
  check(stat == 0 && s.ints[0] == 0, "init answers 0", stat);
  s.ints[1] = s.ints[2] = 0;  // No messages on the screen or in a log.
}

}  // namespace qel::fuzz
