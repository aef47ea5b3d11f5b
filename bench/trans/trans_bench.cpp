/*
 * Races the library's transposed copies, in place and out of place, and its transposed addition
 * against OpenBLAS. Each function fills its matrices from fixed seeds, calls both sides once,
 * compares the results, and then has the same work timed. Matrices are row-major without gaps
 * between rows. The static object at the end registers the cases before main.
 */
#include "bench/support/race.h"
#include "qel/trans.h"

namespace qel::bench {
namespace {

// The option codes of the peer's C interface.
constexpr int row_major = 101, transposed = 112, conjugate_transposed = 113;

template <class T>
void omatcopy_race(race& race, char op, int n, T alpha) {
  const index size = index{n} * n;
  const array<T> a = uniforms<T>(size);
  array<T> b(size), peer_b(size);
  const routine omatcopy = openblas("cblas_" + typed<T>("omatcopy"));
  const auto ours = [&] {
    by_type<T>(qel_trans_avx512_kor_qel_somatcopy, qel_trans_avx512_kor_qel_domatcopy,
               qel_trans_avx512_kor_qel_comatcopy,
               qel_trans_avx512_kor_qel_zomatcopy)('R', op, n, n, alpha, a.data(), n, b.data(), n);
  };
  const auto peer = [&](array<T>& out) {
    const int code = op == 'T' ? transposed : conjugate_transposed;
    // The C interface takes a real alpha by value and a complex one by address.
    omatcopy(row_major, code, n, n, by_type<T>(alpha, alpha, &alpha, &alpha), a.data(), n,
             out.data(), n);
  };

  ours();
  peer(peer_b);
  race.agree(b, peer_b, 4 * epsilon<T>);
  // In the timed calls the peer writes to b too, so both sides have the same source and
  // destination.
  race.run(
      {.ours = ours, .peers = {{"OpenBLAS", [&] { peer(b); }}, copy_bandwidth(size * sizeof(T))}});
}

void dimatcopy_race(race& race, int rows, int cols) {
  // Both copies are made before either side runs, since each call overwrites its own. Timed calls
  // transpose what the last one left, again read as rows by cols: other values in the same places,
  // but the same work.
  array<double> ab = uniforms<double>(index{rows} * cols), peer_ab = ab;
  const routine dimatcopy = openblas("cblas_dimatcopy");
  const auto ours = [&] {
    qel_trans_avx512_kor_qel_dimatcopy('R', 'T', rows, cols, 1, ab.data(), cols, rows);
  };
  const auto peer = [&] {
    dimatcopy(row_major, transposed, rows, cols, 1.0, peer_ab.data(), cols, rows);
  };

  ours();
  peer();
  // With a factor of 1 the values only move, so they must be equal exactly.
  race.agree(ab, peer_ab, 0);
  race.run({.ours = ours, .peers = {{"OpenBLAS", peer}}});
}

/// C := A / 2 + B^T / 2. The peer has no such routine: it transposes first, and then adds.
void domatadd_race(race& race, int n, bool in_place) {
  const index size = index{n} * n;
  const array<double> a = uniforms<double>(size, 1), b = uniforms<double>(size, 2);
  // Both results start as A, which the in-place form reads from them.
  array<double> c = a, peer_c = a, scratch(size);
  const routine domatcopy = openblas("cblas_domatcopy"), daxpby = openblas("cblas_daxpby");
  const auto ours = [&] {
    qel_trans_avx512_kor_qel_domatadd('R', 'N', 'T', n, n, 0.5, in_place ? c.data() : a.data(), n,
                                      0.5, b.data(), n, c.data(), n);
  };
  // In place, peer_c holds A, so the transpose of B needs the scratch array. Otherwise it goes
  // straight to peer_c, and half of A is added to half of it.
  const auto peer = [&] {
    domatcopy(row_major, transposed, n, n, 1.0, b.data(), n, (in_place ? scratch : peer_c).data(),
              n);
    daxpby(n * n, 0.5, in_place ? scratch.data() : a.data(), 1, 0.5, peer_c.data(), 1);
  };

  ours();
  peer();
  // Compared after one call each, because in place every call changes c. Further calls halve its
  // distance to B^T, so the values stay bounded.
  race.agree(c, peer_c, epsilon<double>);
  // The call reads two matrices and writes one; a memcpy of one and a half moves as many bytes.
  race.run({.ours = ours,
            .peers = {{"OpenBLAS omatcopy and axpby", peer},
                      copy_bandwidth(3 * size * index{sizeof(double)} / 2)}});
}

// The type of the last argument selects the routine: 1.0f races the single-precision one.
const cases trans([] {
  for (const int n : {200, 1000, 1001, 2048})
    add("trans/domatcopy T n=" + std::to_string(n),
        [=](race& r) { omatcopy_race(r, 'T', n, 1.0); });
  add("trans/domatcopy T scaled n=1000", [](race& r) { omatcopy_race(r, 'T', 1000, 0.5); });
  add("trans/somatcopy T n=8192", [](race& r) { omatcopy_race(r, 'T', 8192, 1.0f); });
  add("trans/zomatcopy C scaled n=1024", [](race& r) {
    omatcopy_race(r, 'C', 1024, cdouble{0.5, 2});
  });
  add("trans/dimatcopy T n=4096", [](race& r) { dimatcopy_race(r, 4096, 4096); });
  add("trans/dimatcopy T 1000x3000", [](race& r) { dimatcopy_race(r, 1000, 3000); });
  add("trans/domatadd NT n=2000", [](race& r) { domatadd_race(r, 2000, false); });
  add("trans/domatadd NT in place n=2000", [](race& r) { domatadd_race(r, 2000, true); });
});

}  // namespace
}  // namespace qel::bench
