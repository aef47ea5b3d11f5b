// The other forms of the general product, each against the plain product that it stands in for
// (or OpenBLAS's ger for the product of depth one).
#include <thread>

#include "bench/support/race.h"
#include "core/control.h"
#include "qel/blas.h"

namespace qel::bench {
namespace {

constexpr std::int32_t create = 0, pack = 1, compute = 2, release = 4;

/// One pack of op(A), m x k, then products with n columns from it, on a team of `members`. The
/// plain product runs on one thread, for it starts none: against a team, the ratio is the gain of
/// the team and of the packing together.
void packed_race(race& race, index m, index n, index k, index members) {
  const auto a = uniforms<double>(m * k, 1), b = uniforms<double>(k * n, 2);
  array<double> c = uniforms<double>(m * n, 3), plain_c = c;
  const double alpha = 1, beta = 1;
  const auto call = [&](std::int32_t code, gemm_team_block** handle, index member,
                        gemm_team* team) {
    const index slot = 0, blocks = 1, panel = 0, panels = 1;
    return qel_blas_avx512_kor_xdgemm_internal_team(
        "N", "N", &m, &n, &k, &alpha, a.data(), &m, b.data(), &k, &beta, c.data(), &m, &code,
        handle, &slot, &blocks, &panel, &panels, &member, &members, team);
  };
  gemm_team_block* handle = nullptr;
  gemm_team team{};
  call(create, &handle, 0, &team);
  const auto on_team = [&](std::int32_t code) {
    std::vector<std::thread> others;
    for (index t = 1; t < members; ++t)
      others.emplace_back([&, t] { call(code, &handle, t, &team); });
    call(code, &handle, 0, &team);
    for (std::thread& member : others) member.join();
  };
  on_team(pack);
  const auto ours = [&] { on_team(compute); };
  const auto plain = [&] {
    qel_blas_avx512_kor_xdgemm("N", "N", &m, &n, &k, &alpha, a.data(), &m, b.data(), &k, &beta,
                               plain_c.data(), &m);
  };
  ours();
  plain();
  race.agree(c, plain_c, double(k) * epsilon<double>);
  race.run({.ours = ours,
            .peers = {{members > 1 ? "plain GEMM on one thread" : "plain GEMM", plain}},
            .flops = 2.0 * m * n * k});
  call(release, &handle, 0, &team);
}

void gemmger_race(race& race, index m, index n) {
  const auto x = uniforms<double>(m, 1), y = uniforms<double>(n, 2);
  array<double> c = uniforms<double>(m * n, 3), peer_c = c;
  const double alpha = 0.5, beta = 1;
  const index step = 1;
  const auto ours = [&] {
    qel_blas_avx512_kor_xdgemmger("N", "N", &m, &n, &alpha, x.data(), &step, y.data(), &step, &beta,
                                  c.data(), &m);
  };
  const int peer_m = int(m), peer_n = int(n), peer_step = 1;
  const routine ger = openblas("dger_");
  const auto theirs = [&] {
    ger(&peer_m, &peer_n, &alpha, x.data(), &peer_step, y.data(), &peer_step, peer_c.data(),
        &peer_m);
  };
  ours();
  theirs();
  race.agree(c, peer_c, 1e-14);
  race.run({.ours = ours, .peers = {{"OpenBLAS", theirs}}, .flops = 2.0 * m * n});
}

void gemm3m_race(race& race, index size) {
  const auto a = uniforms<cdouble>(size * size, 1), b = uniforms<cdouble>(size * size, 2);
  array<cdouble> c(size * size), plain_c(size * size);
  const cdouble alpha{1, 0.5}, beta{};
  const auto ours = [&] {
    qel_blas_avx512_kor_xzgemm3m("N", "N", &size, &size, &size, &alpha, a.data(), &size, b.data(),
                                 &size, &beta, c.data(), &size);
  };
  const auto plain = [&] {
    qel_blas_avx512_kor_xzgemm("N", "N", &size, &size, &size, &alpha, a.data(), &size, b.data(),
                               &size, &beta, plain_c.data(), &size);
  };
  ours();
  plain();
  race.agree(c, plain_c, 16 * double(size) * epsilon<double>);
  race.run({.ours = ours, .peers = {{"zgemm", plain}}, .flops = 8.0 * size * size * size});
}

/// Both forms of the integer product on one road, against the double product of the same size
/// and transpositions. With offsets, every block goes through the scratch and the combination;
/// without, the tiles write into C.
template <class A, class B>
void integer_race(race& race, index m, index n, index k, bool integer_road, bool offsets = true,
                  const char* letters = "NN") {
  using O = std::conditional_t<std::is_same_v<A, std::int16_t>, std::int16_t, std::int8_t>;
  random_source random;
  array<A> a(m * k);
  array<B> b(k * n);
  for (A& x : a) x = A(random.between(std::is_signed_v<A> ? -100 : 0, 100));
  for (B& x : b) x = B(random.between(0, 100));
  array<std::int32_t> c(m * n);
  const O ao = offsets ? 1 : 0, bo = offsets ? -2 : 0;
  const std::int32_t co = offsets ? 3 : 0;
  const float alpha = 1, beta = 0;
  const index lda = letters[0] == 'N' ? m : k, ldb = letters[1] == 'N' ? k : n;
  const auto run_on = [&](bool road_of_tiles) {
    const core::scoped_settings road({.later_processor = road_of_tiles});
    if constexpr (std::is_same_v<A, std::int16_t>)
      qel_blas_avx512_kor_xgemm_s16s16s32(letters, letters + 1, "F", &m, &n, &k, &alpha, a.data(),
                                          &lda, &ao, b.data(), &ldb, &bo, &beta, c.data(), &m, &co);
    else
      qel_blas_avx512_kor_xgemm_s8u8s32(letters, letters + 1, "F", &m, &n, &k, &alpha, a.data(),
                                        &lda, &ao, b.data(), &ldb, &bo, &beta, c.data(), &m, &co);
  };
  const auto ours = [&] { run_on(integer_road); };
  const auto da = uniforms<double>(m * k, 1), db = uniforms<double>(k * n, 2);
  array<double> dc(m * n);
  const double one = 1, zero = 0;
  const auto plain = [&] {
    qel_blas_avx512_kor_xdgemm(letters, letters + 1, &m, &n, &k, &one, da.data(), &lda, db.data(),
                               &ldb, &zero, dc.data(), &m);
  };
  // The other road gives the same integers while nothing saturates.
  run_on(!integer_road);
  const array<std::int32_t> reference = c;
  ours();
  race.agree(c, reference, 0);
  race.run({.ours = ours, .peers = {{"dgemm", plain}}, .flops = 2.0 * m * n * k});
}

/// C := R(beta C) + co alone, alpha being 0, against the double product that only scales C.
void scaling_race(race& race, index size) {
  array<std::int32_t> c(size * size);
  random_source random;
  for (std::int32_t& x : c) x = std::int32_t(random.between(-100000, 100000));
  // A and B are size x 1 and 1 x size, as the call says, though a scaling reads neither.
  const array<std::int16_t> a(size), b(size);
  const std::int16_t ao = 0, bo = 0;
  const std::int32_t co = 3;
  const float alpha = 0, beta = 0.5f;
  const index one = 1;
  const auto ours = [&] {
    const core::scoped_settings road({.later_processor = true});
    qel_blas_avx512_kor_xgemm_s16s16s32("N", "N", "F", &size, &size, &one, &alpha, a.data(), &size,
                                        &ao, b.data(), &one, &bo, &beta, c.data(), &size, &co);
  };
  // Half of every element is a whole number or lies halfway, which rounds away from zero.
  array<std::int32_t> reference = c;
  for (std::int32_t& x : reference) x = (x >= 0 ? (x + 1) / 2 : (x - 1) / 2) + co;
  ours();
  race.agree(c, reference, 0);
  array<double> dc = uniforms<double>(size * size, 1);
  const array<double> da(size), db(size);
  const double zero = 0, half = 0.5;
  const auto plain = [&] {
    qel_blas_avx512_kor_xdgemm("N", "N", &size, &size, &one, &zero, da.data(), &size, db.data(),
                               &one, &half, dc.data(), &size);
  };
  race.run({.ours = ours, .peers = {{"dgemm", plain}}, .flops = double(size) * size});
}

/// The real-complex product against the complex product of the same size.
template <class R>
void mixed_race(race& race, const char* letters, index m, index n, index k, bool direct) {
  using C = complex<R>;
  const auto a = uniforms<R>(m * k, 1);
  const auto b = uniforms<C>(k * n, 2);
  array<C> complex_a(m * k);
  for (index i = 0; i < m * k; ++i) complex_a[i] = {a[i], 0};
  array<C> c(m * n), plain_c(m * n);
  const C alpha{1, 0.5}, beta{};
  const index lda = letters[0] == 'N' ? m : k, ldb = letters[1] == 'N' ? k : n;
  constexpr bool dz = std::is_same_v<R, double>;
  const auto ours = [&] {
    if constexpr (dz)
      (direct ? qel_blas_avx512_kor_dzgemm_pst : qel_blas_avx512_kor_xdzgemm)(
          letters, letters + 1, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta, c.data(),
          &m);
    else
      (direct ? qel_blas_avx512_kor_scgemm_pst : qel_blas_avx512_kor_xscgemm)(
          letters, letters + 1, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta, c.data(),
          &m);
  };
  const auto plain = [&] {
    if constexpr (dz)
      qel_blas_avx512_kor_xzgemm(letters, letters + 1, &m, &n, &k, &alpha, complex_a.data(), &lda,
                                 b.data(), &ldb, &beta, plain_c.data(), &m);
    else
      qel_blas_avx512_kor_xcgemm(letters, letters + 1, &m, &n, &k, &alpha, complex_a.data(), &lda,
                                 b.data(), &ldb, &beta, plain_c.data(), &m);
  };
  ours();
  plain();
  race.agree(c, plain_c, 4 * R(k) * epsilon<R>);
  race.run({.ours = ours, .peers = {{dz ? "zgemm" : "cgemm", plain}}, .flops = 8.0 * m * n * k});
}

const cases extended([] {
  add("gemm_extended/packed d 2000x64x500", [](race& r) { packed_race(r, 2000, 64, 500, 1); });
  add("gemm_extended/packed d 2000x64x500, team of 4",
      [](race& r) { packed_race(r, 2000, 64, 500, 4); });
  add("gemm_extended/gemmger d 2000x2000", [](race& r) { gemmger_race(r, 2000, 2000); });
  add("gemm_extended/3m z 1000^3", [](race& r) { gemm3m_race(r, 1000); });
  for (const bool integer_road : {false, true}) {
    const std::string road = integer_road ? " (16-bit tiles)" : " (double road)";
    add("gemm_extended/integer s16s16s32 1000^3" + road, [=](race& r) {
      integer_race<std::int16_t, std::int16_t>(r, 1000, 1000, 1000, integer_road);
    });
    add("gemm_extended/integer s8u8s32 1000^3" + road, [=](race& r) {
      integer_race<std::int8_t, std::uint8_t>(r, 1000, 1000, 1000, integer_road);
    });
  }
  // The tile road alone: without offsets, deep enough for three blocks of depth, and small.
  add("gemm_extended/integer s16s16s32 1000^3 (16-bit tiles), no offsets",
      [](race& r) { integer_race<std::int16_t, std::int16_t>(r, 1000, 1000, 1000, true, false); });
  add("gemm_extended/integer s8u8s32 400x400x2500 (16-bit tiles)",
      [](race& r) { integer_race<std::int8_t, std::uint8_t>(r, 400, 400, 2500, true); });
  add("gemm_extended/integer s16s16s32 3000x60x200 (16-bit tiles)",
      [](race& r) { integer_race<std::int16_t, std::int16_t>(r, 3000, 60, 200, true); });
  add("gemm_extended/integer s16s16s32 3000x60x200 (16-bit tiles), no offsets",
      [](race& r) { integer_race<std::int16_t, std::int16_t>(r, 3000, 60, 200, true, false); });
  add("gemm_extended/integer s8u8s32 100^3 (16-bit tiles)",
      [](race& r) { integer_race<std::int8_t, std::uint8_t>(r, 100, 100, 100, true); });
  // Operands stored transposed: A along the depth, B along its rows.
  for (const char* letters : {"TN", "NT"}) {
    const std::string shape = std::string(" 1000^3 ") + letters + " (16-bit tiles)";
    add("gemm_extended/integer s16s16s32" + shape, [=](race& r) {
      integer_race<std::int16_t, std::int16_t>(r, 1000, 1000, 1000, true, true, letters);
    });
    add("gemm_extended/integer s8u8s32" + shape, [=](race& r) {
      integer_race<std::int8_t, std::uint8_t>(r, 1000, 1000, 1000, true, true, letters);
    });
  }
  add("gemm_extended/integer s8u8s32 3000x60x200 NT (16-bit tiles)",
      [](race& r) { integer_race<std::int8_t, std::uint8_t>(r, 3000, 60, 200, true, true, "NT"); });
  add("gemm_extended/integer s16s16s32 2000^2, alpha 0", [](race& r) { scaling_race(r, 2000); });
  add("gemm_extended/mixed dz 1000^3",
      [](race& r) { mixed_race<double>(r, "NN", 1000, 1000, 1000, false); });
  // The direct forms: column updates, A gathered along its rows, and the blocked form of A^T B^T
  // with a beta of zero; the first three from memory, where A does not fit in the caches, and
  // again with an A that fits in L2; the blocked form also on one block of rows and depth.
  for (const bool dz : {true, false}) {
    const std::string name = dz ? "gemm_extended/mixed dz " : "gemm_extended/mixed sc ";
    const auto direct = [dz](const char* letters, index m, index n, index k) {
      return [=](race& r) {
        dz ? mixed_race<double>(r, letters, m, n, k, true)
           : mixed_race<float>(r, letters, m, n, k, true);
      };
    };
    add(name + "2000x3x2000, direct", direct("NN", 2000, 3, 2000));
    add(name + "TC 2000x3x2000, direct", direct("TC", 2000, 3, 2000));
    add(name + "TT 2000x3x2000, direct", direct("TT", 2000, 3, 2000));
    add(name + "256x16x256, direct", direct("NN", 256, 16, 256));
    add(name + "TC 256x16x256, direct", direct("TC", 256, 16, 256));
    add(name + "TC 250x16x250, direct", direct("TC", 250, 16, 250));
    add(name + "TT 500x500x500, direct", direct("TT", 500, 500, 500));
    add(name + "TT 128x64x125, direct", direct("TT", 128, 64, 125));
  }
});

}  // namespace
}  // namespace qel::bench
