// The QR and Cholesky drivers, the tridiagonal solves and the rotation sequences against the LAPACK
// of OpenBLAS. Work that changes its input first copies it, for every contender alike.
#include <algorithm>
#include <cmath>

#include "bench/support/race.h"
#include "qel/lapack.h"

namespace qel::bench {
namespace {

// Races LAPACK routines against OpenBLAS on seeded inputs. A race builds its input once and wraps
// both contenders in lambdas that restore the working arrays from an untouched copy, since the
// routines overwrite them. Both lambdas run once so that their results can be compared, and the
// same lambdas are then timed, copies included. Our routines take `index` integers and the peers
// take `int`, so sizes and pivots exist in both types.
void potrf_race(race& race, index n) {
  array<double> a = uniforms<double>(n * n, 1), spd(n * n);
  for (index j = 0; j < n; ++j)  // A^T A + n I
    for (index i = 0; i < n; ++i) {
      // A^T A alone may be singular. Adding n to the diagonal lifts every eigenvalue to at least
      // n, so the factorization meets no zero or negative pivot.
      double sum = i == j ? double(n) : 0;
      for (index k = 0; k < n; ++k) sum += a[k + i * n] * a[k + j * n];
      spd[i + j * n] = sum;
    }
  // Both start as the full matrix, so the triangle that "L" does not factor can take part in the
  // comparison too.
  array<double> ours_l = spd, peer_l = spd;
  index info = 0;
  int peer_info = 0;
  const int peer_n = int(n);
  const auto ours = [&] {
    std::copy(spd.begin(), spd.end(), ours_l.begin());
    qel_lapack_ps_avx512_kor_dpotrf_small("L", &n, ours_l.data(), &n, &info);
  };
  const auto peer = [&](routine potrf) {
    // `potrf` is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns. What is captured by reference lives until the race ends.
    return [&, potrf] {
      std::copy(spd.begin(), spd.end(), peer_l.begin());
      // The last argument is the hidden length of the string "L", which Fortran calling
      // conventions append after the ordinary arguments.
      potrf("L", &peer_n, peer_l.data(), &peer_n, &peer_info, std::size_t{1});
    };
  };
  ours();
  peer(openblas("dpotrf_"))();
  race.agree(ours_l, peer_l, 64 * double(n) * epsilon<double>);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas("dpotrf_"))}}});
}

/// A diagonally dominant tridiagonal matrix of order n.
struct tridiagonal_data {
  array<double> dl, d, du;
  explicit tridiagonal_data(index n)
      : dl(uniforms<double>(n - 1, 1)), d(uniforms<double>(n, 2)), du(uniforms<double>(n - 1, 3)) {
    // If the seeded values lie within [-1, 1], the diagonal is at least 3 and its neighbours in a
    // row add up to at most 2.
    for (double& x : d) x += 4;
  }
};

void gtts2_race(race& race, index n, index nrhs) {
  tridiagonal_data a(n);
  // The second superdiagonal that pivoting fills in; it needs n - 2 entries, so n is enough.
  array<double> du2(n);
  std::vector<int> peer_ipiv(n);
  int peer_info = 0;
  const int peer_n = int(n), peer_nrhs = int(nrhs), itrans = 0;
  // The peer factors the matrix once, in place, outside the timed lambdas. Both contenders then
  // solve with the same factors and pivots, so the race measures the solve alone.
  openblas("dgttrf_")(&peer_n, a.dl.data(), a.d.data(), a.du.data(), du2.data(), peer_ipiv.data(),
                      &peer_info);
  // The same pivot values, widened to the integer type that our routine reads.
  const std::vector<index> ipiv(peer_ipiv.begin(), peer_ipiv.end());
  const array<double> b = uniforms<double>(n * nrhs, 4);
  array<double> ours_x = b, peer_x = b;
  const index operation = 0;
  const auto ours = [&] {
    std::copy(b.begin(), b.end(), ours_x.begin());
    qel_lapack_ps_avx512_kor_dgtts2(&operation, &n, &nrhs, a.dl.data(), a.d.data(), a.du.data(),
                                    du2.data(), ipiv.data(), ours_x.data(), &n);
  };
  const auto peer = [&](routine gtts2) {
    return [&, gtts2] {
      std::copy(b.begin(), b.end(), peer_x.begin());
      gtts2(&itrans, &peer_n, &peer_nrhs, a.dl.data(), a.d.data(), a.du.data(), du2.data(),
            peer_ipiv.data(), peer_x.data(), &peer_n);
    };
  };
  ours();
  peer(openblas("dgtts2_"))();
  race.agree(ours_x, peer_x, 64 * epsilon<double>);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas("dgtts2_"))}}});
}

/// Factor and solve; the peer is the general tridiagonal solver, which pivots.
void dtsvb_race(race& race, index n, index nrhs) {
  const tridiagonal_data a(n);
  tridiagonal_data ours_a = a, peer_a = a;
  const array<double> b = uniforms<double>(n * nrhs, 4);
  array<double> ours_x = b, peer_x = b;
  index info = 0;
  int peer_info = 0;
  const int peer_n = int(n), peer_nrhs = int(nrhs);
  // The solvers overwrite the three diagonals as well as the right-hand side, so all four are
  // restored before a run. For n = 1000 and one right-hand side that is 999 + 1000 + 999 + 1000 =
  // 3998 doubles, paid by both sides.
  const auto reset = [&](tridiagonal_data& t, array<double>& x) {
    std::copy(a.dl.begin(), a.dl.end(), t.dl.begin());
    std::copy(a.d.begin(), a.d.end(), t.d.begin());
    std::copy(a.du.begin(), a.du.end(), t.du.begin());
    std::copy(b.begin(), b.end(), x.begin());
  };
  const auto ours = [&] {
    reset(ours_a, ours_x);
    qel_lapack_ps_avx512_kor_ddtsvb(&n, &nrhs, ours_a.dl.data(), ours_a.d.data(), ours_a.du.data(),
                                    ours_x.data(), &n, &info);
  };
  const auto peer = [&](routine gtsv) {
    return [&, gtsv] {
      reset(peer_a, peer_x);
      gtsv(&peer_n, &peer_nrhs, peer_a.dl.data(), peer_a.d.data(), peer_a.du.data(), peer_x.data(),
           &peer_n, &peer_info);
    };
  };
  ours();
  peer(openblas("dgtsv_"))();
  // Solutions are compared and not factors, because a solver that pivots may leave different
  // factors for the same system.
  race.agree(ours_x, peer_x, 64 * epsilon<double>);
  race.run({.ours = ours, .peers = {{"OpenBLAS dgtsv, which pivots", peer(openblas("dgtsv_"))}}});
}

void lasr_race(race& race, index m, index n) {
  const array<double> a = uniforms<double>(m * n, 1), angles = uniforms<double>(m - 1, 2);
  array<double> c(m - 1), s(m - 1);
  // Rotation k acts on rows k and k + 1, so m rows take m - 1 of them. Taking both values from one
  // angle keeps c^2 + s^2 = 1.
  for (index k = 0; k + 1 < m; ++k) c[k] = std::cos(angles[k]), s[k] = std::sin(angles[k]);
  array<double> ours_a = a, peer_a = a;
  const int peer_m = int(m), peer_n = int(n);
  const auto ours = [&] {
    std::copy(a.begin(), a.end(), ours_a.begin());
    qel_lapack_ps_avx512_kor_dlasr_lvf(&m, &n, c.data(), s.data(), ours_a.data(), &m);
  };
  const auto peer = [&](routine lasr) {
    return [&, lasr] {
      std::copy(a.begin(), a.end(), peer_a.begin());
      // Three strings, so three hidden lengths at the end.
      lasr("L", "V", "F", &peer_m, &peer_n, c.data(), s.data(), peer_a.data(), &peer_m,
           std::size_t{1}, std::size_t{1}, std::size_t{1});
    };
  };
  ours();
  peer(openblas("dlasr_"))();
  // A row can carry rounding errors through the whole sequence of rotations, so the bound grows
  // with m: 8 * 256 = 2048 epsilons for 256 rows.
  race.agree(ours_a, peer_a, 8 * double(m) * epsilon<double>);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas("dlasr_"))}}});
}

void geqrf_race(race& race, index m, index n) {
  const array<cdouble> a = uniforms<cdouble>(m * n, 1);
  // One workspace serves both sides, which never run at the same time. Ours is told of n entries,
  // the peer of all 64 * n: 16 and 1024 for n = 16.
  array<cdouble> ours_f = a, peer_f = a, tau(n), peer_tau(n), work(64 * n);
  index info = 0;
  int peer_info = 0;
  const index lwork = n;
  const int peer_m = int(m), peer_n = int(n), peer_lwork = int(work.size());
  const auto ours = [&] {
    std::copy(a.begin(), a.end(), ours_f.begin());
    qel_lapack_ps_avx512_kor_zgeqrf_small(&m, &n, ours_f.data(), &m, tau.data(), work.data(),
                                          &lwork, &info);
  };
  const auto peer = [&](routine geqrf) {
    return [&, geqrf] {
      std::copy(a.begin(), a.end(), peer_f.begin());
      geqrf(&peer_m, &peer_n, peer_f.data(), &peer_m, peer_tau.data(), work.data(), &peer_lwork,
            &peer_info);
    };
  };
  ours();
  peer(openblas("zgeqrf_"))();
  // This compares the reflectors and R entry by entry, so both sides must choose the same signs
  // for the reflectors. The `tau` arrays are not compared.
  race.agree(ours_f, peer_f, 64 * double(m) * epsilon<double>);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas("zgeqrf_"))}}});
}

const cases auxiliaries([] {
  add("geqrf_small z 5x5", [](race& race) { geqrf_race(race, 5, 5); });
  add("geqrf_small z 64x16", [](race& race) { geqrf_race(race, 64, 16); });
  // The lambda copies `n`, since the loop variable ends before a stored case can use it.
  for (const index n : {5, 32})
    add("potrf_small d L " + std::to_string(n), [=](race& race) { potrf_race(race, n); });
  for (const index nrhs : {1, 16}) {
    add("gtts2 d N 1000 nrhs " + std::to_string(nrhs),
        [=](race& race) { gtts2_race(race, 1000, nrhs); });
    add("dtsvb d 1000 nrhs " + std::to_string(nrhs),
        [=](race& race) { dtsvb_race(race, 1000, nrhs); });
  }
  add("lasr_lvf d 256x256", [](race& race) { lasr_race(race, 256, 256); });
});

}  // namespace
}  // namespace qel::bench
