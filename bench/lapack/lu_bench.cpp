// The small LU drivers against the LAPACK of OpenBLAS. The factorization works in place, so every
// contender first copies the same matrix into its own array.
#include <algorithm>

#include "bench/support/race.h"
#include "qel/lapack.h"

namespace qel::bench {
namespace {

// Races small LU factorizations, solves with ready factors, and the two together against OpenBLAS.
// Test matrices are seeded values with n added to the diagonal, which keeps them well away from
// singular. Contenders copy the input into their own arrays, run once for a comparison, and are
// then timed with the same lambdas. `by_type` chooses our routine for the element type and `typed`
// builds the matching peer name. Pivots are kept as `index` for our routines and as `int` for the
// peer.
template <class T>
array<T> dominant_matrix(index n) {
  array<T> a = uniforms<T>(n * n, 1);
  for (index i = 0; i < n; ++i) a[i + i * n] = a[i + i * n] + make<T>(real_t<T>(n));
  return a;
}

template <class T>
void getrf_race(race& race, index n) {
  const array<T> a = dominant_matrix<T>(n);
  array<T> ours_lu = a, peer_lu = a;
  std::vector<index> ipiv(n);
  std::vector<int> peer_ipiv(n);
  index info = 0;
  int peer_info = 0;
  const int peer_n = int(n);
  const auto ours = [&] {
    std::copy(a.begin(), a.end(), ours_lu.begin());
    by_type<T>(qel_lapack_ps_avx512_kor_sgetrf_small, qel_lapack_ps_avx512_kor_dgetrf_small,
               qel_lapack_ps_avx512_kor_cgetrf_small, qel_lapack_ps_avx512_kor_zgetrf_small)(
        &n, &n, ours_lu.data(), &n, ipiv.data(), &info);
  };
  const auto peer = [&](routine getrf) {
    // The routine is captured by value, as the parameter ends with the outer call; the arrays are
    // captured by reference and outlive the race.
    return [&, getrf] {
      std::copy(a.begin(), a.end(), peer_lu.begin());
      getrf(&peer_n, &peer_n, peer_lu.data(), &peer_n, peer_ipiv.data(), &peer_info);
    };
  };
  // Both arrays begin as copies of `a`, so without these two runs the comparison would pass on
  // matrices that nobody factored.
  ours();
  peer(openblas(typed<T>("getrf_")))();
  // L and U are compared entry by entry, which works only if both sides choose the same row
  // exchanges. The bound grows with the order: 64 * 8 = 512 epsilons for n = 8.
  race.agree(ours_lu, peer_lu, 64 * double(n) * epsilon<T>);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas(typed<T>("getrf_")))}}});
}

template <class T>
void getrs_race(race& race, const char* trans, index n, index nrhs) {
  array<T> lu = dominant_matrix<T>(n);
  std::vector<index> ipiv(n);
  index info = 0;
  // Our routine factors the matrix once, in place and outside the timed lambdas. Both sides then
  // read the same factors, so the race measures the solve alone and a difference can come only
  // from the solve.
  by_type<T>(qel_lapack_ps_avx512_kor_sgetrf_small, qel_lapack_ps_avx512_kor_dgetrf_small,
             qel_lapack_ps_avx512_kor_cgetrf_small,
             qel_lapack_ps_avx512_kor_zgetrf_small)(&n, &n, lu.data(), &n, ipiv.data(), &info);
  // The peer needs the same row exchanges as `int`; the values are row numbers up to n, so
  // narrowing loses nothing.
  const std::vector<int> peer_ipiv(ipiv.begin(), ipiv.end());
  // Seed 2 keeps the right-hand side from repeating the numbers that seed 1 gave the matrix.
  const array<T> b = uniforms<T>(n * nrhs, 2);
  array<T> ours_x = b, peer_x = b;
  int peer_info = 0;
  const int peer_n = int(n), peer_nrhs = int(nrhs);
  const auto ours = [&] {
    std::copy(b.begin(), b.end(), ours_x.begin());
    by_type<T>(qel_lapack_ps_avx512_kor_sgetrs_small, qel_lapack_ps_avx512_kor_dgetrs_small,
               qel_lapack_ps_avx512_kor_cgetrs_small, qel_lapack_ps_avx512_kor_zgetrs_small)(
        trans, &n, &nrhs, lu.data(), &n, ipiv.data(), ours_x.data(), &n, &info);
  };
  const auto peer = [&](routine getrs) {
    return [&, getrs] {
      std::copy(b.begin(), b.end(), peer_x.begin());
      // The trailing argument is the hidden Fortran length of the string `trans`.
      getrs(trans, &peer_n, &peer_nrhs, lu.data(), &peer_n, peer_ipiv.data(), peer_x.data(),
            &peer_n, &peer_info, std::size_t{1});
    };
  };
  ours();
  peer(openblas(typed<T>("getrs_")))();
  race.agree(ours_x, peer_x, 64 * double(n) * epsilon<T>);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer(openblas(typed<T>("getrs_")))}}});
}

/// A factorization and one solve, as a block solve without saved factors does for each block.
template <class T>
void getrf_getrs_race(race& race, const char* trans, index n) {
  const array<T> a = dominant_matrix<T>(n), b = uniforms<T>(n, 2);
  array<T> ours_lu = a, peer_lu = a, ours_x = b, peer_x = b;
  std::vector<index> ipiv(n);
  std::vector<int> peer_ipiv(n);
  // The count of right-hand sides is a variable because the routines take their arguments by
  // address.
  index info = 0, one = 1;
  int peer_info = 0;
  const int peer_n = int(n), peer_one = 1;
  const auto ours = [&] {
    // Factors and solution are written in place, so both the matrix and the right-hand side are
    // restored before a run.
    std::copy(a.begin(), a.end(), ours_lu.begin());
    std::copy(b.begin(), b.end(), ours_x.begin());
    by_type<T>(qel_lapack_ps_avx512_kor_sgetrf_small, qel_lapack_ps_avx512_kor_dgetrf_small,
               qel_lapack_ps_avx512_kor_cgetrf_small, qel_lapack_ps_avx512_kor_zgetrf_small)(
        &n, &n, ours_lu.data(), &n, ipiv.data(), &info);
    // Must follow the factorization, because it reads the factors and pivots that the call above
    // has just written.
    by_type<T>(qel_lapack_ps_avx512_kor_sgetrs_small, qel_lapack_ps_avx512_kor_dgetrs_small,
               qel_lapack_ps_avx512_kor_cgetrs_small, qel_lapack_ps_avx512_kor_zgetrs_small)(
        trans, &n, &one, ours_lu.data(), &n, ipiv.data(), ours_x.data(), &n, &info);
  };
  const auto peer = [&](routine getrf, routine getrs) {
    return [&, getrf, getrs] {
      std::copy(a.begin(), a.end(), peer_lu.begin());
      std::copy(b.begin(), b.end(), peer_x.begin());
      getrf(&peer_n, &peer_n, peer_lu.data(), &peer_n, peer_ipiv.data(), &peer_info);
      getrs(trans, &peer_n, &peer_one, peer_lu.data(), &peer_n, peer_ipiv.data(), peer_x.data(),
            &peer_n, &peer_info, std::size_t{1});
    };
  };
  // One closure serves the check and the race, so what is timed is what was checked.
  const auto openblas_pair = peer(openblas(typed<T>("getrf_")), openblas(typed<T>("getrs_")));
  ours();
  openblas_pair();
  // Only the solutions are compared here; an error in the factors would show through them.
  race.agree(ours_x, peer_x, 64 * double(n) * epsilon<T>);
  race.run({.ours = ours, .peers = {{"OpenBLAS", openblas_pair}}});
}

const cases lu([] {
  for (const index n : {2, 3, 4, 5, 7, 8, 32})
    add("getrf_small d " + std::to_string(n), [=](race& race) { getrf_race<double>(race, n); });
  // The lambdas copy the pointer `trans`, not the text. It stays valid because string literals
  // live as long as the program.
  for (const char* trans : {"N", "T"})
    for (const index n : {2, 3, 4, 5, 7, 8, 32})
      add("getrs_small d " + std::string(trans) + " " + std::to_string(n) + " nrhs 1",
          [=](race& race) { getrs_race<double>(race, trans, n, 1); });
  for (const index n : {3, 8})
    add("getrf_small + getrs_small d T " + std::to_string(n),
        [=](race& race) { getrf_getrs_race<double>(race, "T", n); });
});

}  // namespace
}  // namespace qel::bench
