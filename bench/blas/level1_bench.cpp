#include "bench/support/race.h"
#include "qel/blas.h"

namespace qel::bench {
namespace {

void daxpy_race(race& race, index n) {
  const array<double> x = uniforms<double>(n, 1);
  array<double> y = uniforms<double>(n, 2), peer_y = y;
  const double alpha = 0.5;
  const index step = 1;
  const int peer_n = int(n), peer_step = 1;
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
  race.run({.ours = ours, .peers = {{"OpenBLAS", [&] { peer(y); }}}, .flops = 2.0 * n});
}

const cases level1([] {
  for (const index n : {1'000, 1'000'000})
    add("level1/daxpy n=" + std::to_string(n), [=](race& race) { daxpy_race(race, n); });
});

}  // namespace
}  // namespace qel::bench
