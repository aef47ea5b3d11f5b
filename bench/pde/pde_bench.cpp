// The trigonometric transforms against FFTW's real-to-real transforms of the same kind. Ours work
// in place, and so do FFTW's: each call of either first copies the data back.
#include <cstring>

#include "bench/support/fftw_plan.h"
#include "bench/support/race.h"
#include "qel/pde.h"

namespace qel::bench {
namespace {

// FFTW's kinds of real-to-real transform.
constexpr int redft01 = 4, redft11 = 6, rodft00 = 7;

/// Our unscaled forward transform of type 0, 2 or 4, which FFTW computes as DST-I of the n - 1
/// inner values, DCT-III and DCT-IV.
void trig_race(race& race, index kind, index n) {
  array<double> data = uniforms<double>(n + 1), f(n + 1), theirs(n + 1);
  data[0] = data[n] = 0;
  std::vector<index> ints(11);
  std::vector<double> reals(5 * n / 2 + 2 + n);
  void* handle = nullptr;
  index stat = 0;
  qel_pdett_avx512_kor_d_init_trig_transform(&n, &kind, ints.data(), reals.data(), &stat);
  ints[10] = 1;  // unscaled, like the peer
  qel_pdett_avx512_kor_d_commit_trig_transform(data.data(), &handle, ints.data(), reals.data(),
                                               &stat);
  if (stat != 0) return;
  const auto ours = [&] {
    std::memcpy(f.data(), data.data(), sizeof(double) * (n + 1));
    qel_pdett_avx512_kor_d_forward_trig_transform(f.data(), &handle, ints.data(), reals.data(),
                                                  &stat);
  };
  const int offset = kind == 0, length = int(kind == 0 ? n - 1 : n);
  const int peer_kind = kind == 0 ? rodft00 : kind == 2 ? redft01 : redft11;
  const auto transform = fftw_plan<double>("r2r_1d", length, theirs.data() + offset,
                                           theirs.data() + offset, peer_kind);
  const auto peer = [&] {
    std::memcpy(theirs.data(), data.data(), sizeof(double) * (n + 1));
    transform();
  };
  ours();
  peer();
  // Our f[n] is untouched, and for type 0 f[0] = 0: the same as the zeros that the peer leaves.
  theirs[n] = f[n] = 0;
  // Type 4 divides by sines near pi/(4n) twice, and loses digits as n grows.
  race.agree(f, theirs, kind == 4 ? 1e-8 : 1e-9);
  race.run({.ours = ours, .peers = {{"FFTW", peer}}});
  qel_pdett_avx512_kor_free_trig_transform(&handle, ints.data(), &stat);
}

const cases pde([] {
  for (const index kind : {0, 2, 4})
    for (const index n : {4096, 1001})
      add("pde/trig type " + std::to_string(kind) + " n=" + std::to_string(n),
          [=](race& r) { trig_race(r, kind, n); });
});

}  // namespace
}  // namespace qel::bench
