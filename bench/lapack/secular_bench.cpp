// The secular-equation root finder and the SVD merge step against the LAPACK of OpenBLAS, on a
// merge of two halves of equal size whose vectors are the identity.
#include <algorithm>
#include <cmath>

#include "bench/support/race.h"
#include "qel/lapack.h"

namespace qel::bench {
namespace {

/// Poles 0 = d1 < d2 < ... spread unevenly, and a vector without zeros.
struct secular_problem {
  // The poles and the updating vector, k entries each.
  array<double> d, z;
  explicit secular_problem(index k) : d(k), z(k) {
    for (index j = 0; j < k; ++j) {
      // Poles j and j + 1 lie 0.5 + 0.01 (2j + 1) apart, so the gaps widen slowly: 0.51, 0.53,
      // 0.55. No two poles coincide, which both routines rely on, as neither deflates.
      d[j] = j == 0 ? 0 : 0.5 * double(j) + 0.01 * double(j * j);
      // The magnitude stays between 0.3 and 1, so no entry comes near zero, and the sign
      // alternates.
      z[j] = (j % 2 == 0 ? 1 : -1) * (0.3 + 0.7 * std::abs(std::sin(double(j + 1))));
    }
  }
};

/// Every root of a problem of size k, one call per root.
void lasd4_race(race& race, index k) {
  secular_problem p(k);
  // The sum of squares, not its root. dlasd4 takes a vector of length one, so the length moves
  // into rho: rho z z^T equals p.z p.z^T, and the problem is unchanged.
  double norm = 0;
  for (double x : p.z) norm += x * x;
  array<double> z(k);
  for (index j = 0; j < k; ++j) z[j] = p.z[j] / std::sqrt(norm);
  const double rho = norm;
  // Both sides overwrite delta and work for each root; the roots alone are kept apart, for the
  // comparison.
  array<double> ours_s(k), peer_s(k), delta(k), work(k);
  const int peer_k = int(k);
  const auto ours = [&] {
    // LAPACK numbers the roots from 1, so root i goes to slot i - 1.
    for (index i = 1; i <= k; ++i) {
      index info = 0;
      qel_lapack_ps_avx512_kor_dlasd4(&k, &i, p.d.data(), z.data(), delta.data(), &rho,
                                      &ours_s[i - 1], work.data(), &info);
    }
  };
  const auto peer = [&](routine lasd4) {
    return [&, lasd4] {
      for (int i = 1; i <= peer_k; ++i) {
        int info = 0;
        lasd4(&peer_k, &i, p.d.data(), z.data(), delta.data(), &rho, &peer_s[i - 1], work.data(),
              &info);
      }
    };
  };
  ours();
  peer(openblas("dlasd4_"))();
  race.agree(ours_s, peer_s, 64 * epsilon<double> * double(k));
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas("dlasd4_"))}}});
}

/// The merge step of k = n = 2 half + 1, all columns dense.
void lasd3_race(race& race, index half) {
  // With sqre = 0 the merged block is square, and n = k means that nothing was deflated. half = 4
  // gives k = 9.
  const index nl = half, nr = half, sqre = 0, k = 2 * half + 1, n = k;
  secular_problem p(k);
  array<double> u2(n * n), vt2(n * n);
  // u2 is a permutation, held by columns. For half = 4, column 0 has its one in row 4, columns 1
  // to 4 in rows 0 to 3, and columns 5 to 8 in rows 5 to 8.
  u2[nl] = 1;  // the middle row comes first
  for (index j = 1; j < k; ++j) u2[(j <= nl ? j - 1 : j) + j * n] = 1;
  for (index j = 0; j < n; ++j) vt2[j + j * n] = 1;
  // The counts add up to k - 1, because the first column stands outside them.
  array<index> idxc(n), ctot{0, 0, k - 1, 0};
  array<int> peer_idxc(n), peer_ctot{0, 0, int(k - 1), 0};
  for (index j = 0; j < n; ++j) idxc[j] = j + 1, peer_idxc[j] = int(j + 1);
  array<double> ours_d(k), peer_d(k), q(k * k), u(n * n), vt(n * n), dsigma(k), z(k), vt2c(n * n);
  const int pnl = int(nl), pnr = int(nr), psqre = 0, pk = int(k), pld = int(n);
  const auto ours = [&] {
    // dlasd3 overwrites dsigma, z and vt2, so they are restored before each call. The peer pays
    // for the same copies.
    std::copy(p.d.begin(), p.d.end(), dsigma.begin());
    std::copy(p.z.begin(), p.z.end(), z.begin());
    std::copy(vt2.begin(), vt2.end(), vt2c.begin());
    index info = 0;
    qel_lapack_ps_avx512_kor_dlasd3(&nl, &nr, &sqre, &k, ours_d.data(), q.data(), &k, dsigma.data(),
                                    u.data(), &n, u2.data(), &n, vt.data(), &n, vt2c.data(), &n,
                                    idxc.data(), ctot.data(), z.data(), &info);
  };
  const auto peer = [&](routine lasd3) {
    return [&, lasd3] {
      std::copy(p.d.begin(), p.d.end(), dsigma.begin());
      std::copy(p.z.begin(), p.z.end(), z.begin());
      std::copy(vt2.begin(), vt2.end(), vt2c.begin());
      int info = 0;
      lasd3(&pnl, &pnr, &psqre, &pk, peer_d.data(), q.data(), &pk, dsigma.data(), u.data(), &pld,
            u2.data(), &pld, vt.data(), &pld, vt2c.data(), &pld, peer_idxc.data(), peer_ctot.data(),
            z.data(), &info);
    };
  };
  ours();
  peer(openblas("dlasd3_"))();
  race.agree(ours_d, peer_d, 64 * epsilon<double> * double(k));
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas("dlasd3_"))}}});
}

const cases secular([] {
  for (const index k : {8, 64})
    add("lasd4 d all roots of " + std::to_string(k), [=](race& race) { lasd4_race(race, k); });
  for (const index half : {4, 32})
    add("lasd3 d merge of " + std::to_string(2 * half + 1),
        [=](race& race) { lasd3_race(race, half); });
});

}  // namespace
}  // namespace qel::bench
