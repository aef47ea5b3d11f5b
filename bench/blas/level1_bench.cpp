/*
 * Races the library's axpy and dot against OpenBLAS, and its indexed axpy against a loop. Each
 * race runs both sides once from equal vectors and compares the results, then hands the same work
 * to the timed run.
 */
#include "bench/support/race.h"
#include "qel/blas.h"

namespace qel::bench {
namespace {

// The routines take their scalars by address, so the steps are named objects, one in each integer
// width.
constexpr index step = 1;
constexpr int peer_step = 1;
constexpr double alpha = 0.5;

void daxpy_race(race& race, index n) {
  const array<double> x = uniforms<double>(n, 1);
  array<double> y = uniforms<double>(n, 2), peer_y = y;
  const int peer_n = int(n);
  const routine daxpy = openblas("daxpy_");
  const auto ours = [&] {
    qel_blas_avx512_kor_xdaxpy(&n, &alpha, x.data(), &step, y.data(), &step);
  };
  const auto peer = [&](array<double>& out) {
    daxpy(&peer_n, &alpha, x.data(), &peer_step, out.data(), &peer_step);
  };

  ours();
  peer(peer_y);
  race.agree(y, peer_y, epsilon<double>);
  // The timed peer writes into y, which ours updates too, so both work on the same memory; peer_y
  // serves the comparison alone.
  race.run({.ours = ours, .peers = {{"OpenBLAS", [&] { peer(y); }}}, .flops = 2.0 * n});
}

void ddot_race(race& race, index n) {
  const array<double> x = uniforms<double>(n, 1), y = uniforms<double>(n, 2);
  array<double> sum(1), peer_sum(1);
  const int peer_n = int(n);
  const routine ddot = openblas("ddot_");
  const auto ours = [&] {
    sum[0] = qel_blas_avx512_kor_xddot(&n, x.data(), &step, y.data(), &step);
  };
  const auto peer = [&] {
    peer_sum[0] = ddot.call<double>(&peer_n, x.data(), &peer_step, y.data(), &peer_step);
  };

  ours();
  peer();
  race.agree(sum, peer_sum, 1e-10);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer}}, .flops = 2.0 * n});
}

/// OpenBLAS has no such routine, so the peer is the plain loop.
void daxpyi_race(race& race, index nz) {
  const array<double> x = uniforms<double>(nz, 1);
  array<double> y = uniforms<double>(4 * nz, 2), peer_y = y;
  array<index> places(nz);
  random_source random;
  // Places count from one, and each element has a group of four to itself: for i = 2 the place
  // lies in 9 to 12, which is y[8] to y[11]. So no place repeats, and the last stays within the 4
  // * nz elements.
  for (index i = 0; i < nz; ++i) places[i] = 4 * i + random.between(1, 4);
  const auto ours = [&] {
    qel_blas_avx512_kor_daxpyi(&nz, &alpha, x.data(), places.data(), y.data());
  };
  const auto peer = [&](array<double>& out) {
    for (index i = 0; i < nz; ++i) out[places[i] - 1] += alpha * x[i];
  };

  ours();
  peer(peer_y);
  race.agree(y, peer_y, epsilon<double>);
  race.run({.ours = ours, .peers = {{"loop", [&] { peer(y); }}}, .flops = 2.0 * nz});
}

const cases level1([] {
  for (const index n : {1'000, 1'000'000}) {
    add("level1/daxpy n=" + std::to_string(n), [=](race& race) { daxpy_race(race, n); });
    add("level1/ddot n=" + std::to_string(n), [=](race& race) { ddot_race(race, n); });
  }
  add("level1/daxpyi nz=100000", [](race& race) { daxpyi_race(race, 100'000); });
});

}  // namespace
}  // namespace qel::bench
