/*
 * Times the product C = alpha op(A) op(B) + beta C against the same call to OpenBLAS and BLIS,
 * over shapes grouped under labels. Each case is added as a name and a closure; when the closure
 * runs, it draws the operands, runs our routine and OpenBLAS once on equal copies of C, compares
 * the results and then races all three. BLIS takes part in the timing but not in the comparison.
 * The label is only text: the routines are told the letters and sizes, not the road.
 */
#include "bench/support/race.h"
#include "qel/blas.h"

namespace qel::bench {
namespace {

template <class T>
void gemm_race(race& race, const char* letters, index m, index n, index k) {
  const array<T> a = uniforms<T>(m * k, 1), b = uniforms<T>(k * n, 2);
  // The copies start equal, so the comparison sees one update of the same state. The timed runs
  // all share c, and with beta = 1 each adds to what the last one left.
  array<T> c = uniforms<T>(m * n, 3), peer_c = c;
  const T alpha = make<T>(0.5, 0.25), beta = one<T>;
  // A leading dimension is the row count of the factor as stored, before any transposition: TT
  // with m = 500, n = 16, k = 500 stores A with 500 rows and B with 16.
  const index lda = letters[0] == 'N' ? m : k, ldb = letters[1] == 'N' ? k : n;
  const auto ours = [&] {
    by_type<T>(qel_blas_avx512_kor_xsgemm, qel_blas_avx512_kor_xdgemm, qel_blas_avx512_kor_xcgemm,
               qel_blas_avx512_kor_xzgemm)(letters, letters + 1, &m, &n, &k, &alpha, a.data(), &lda,
                                           b.data(), &ldb, &beta, c.data(), &m);
  };
  // The peers read their sizes through pointers to int, ours through pointers to index, so each
  // side needs variables of its own type.
  const int peer_m = int(m), peer_n = int(n), peer_k = int(k), peer_lda = int(lda),
            peer_ldb = int(ldb);
  // Binds a routine and an output array into a call without arguments. The routine is copied
  // because the parameter ends when this returns; the other captures refer to locals that outlive
  // the race.
  const auto peer = [&](routine gemm, array<T>& out) {
    return [&, gemm] {
      gemm(letters, letters + 1, &peer_m, &peer_n, &peer_k, &alpha, a.data(), &peer_lda, b.data(),
           &peer_ldb, &beta, out.data(), &peer_m);
    };
  };
  const std::string name = typed<T>("gemm_");

  ours();
  peer(openblas(name), peer_c)();
  // An entry of C sums k products, so the allowed difference grows with k.
  race.agree(c, peer_c, double(k) * epsilon<T>);
  race.run({.ours = ours,
            .peers = {{"OpenBLAS", peer(openblas(name), c)}, {"BLIS", peer(blis(name), c)}},
            .flops = (is_complex<T> ? 8.0 : 2.0) * double(m * n * k)});
}

template <class T>
void add_gemm(const std::string& road, const char* letters, index m, index n, index k) {
  const std::string size = std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k);
  // Only the pointer to the letters is captured, so they must outlive the registration, as string
  // literals do.
  add("gemm/" + road + " " + typed<T>(" ") + letters + " " + size,
      [=](race& race) { gemm_race<T>(race, letters, m, n, k); });
}

const cases gemm([] {
  add_gemm<float>("blocked", "NN", 2000, 2000, 2000);
  for (const index n : {224, 2000, 2048}) add_gemm<double>("blocked", "NN", n, n, n);
  add_gemm<cfloat>("blocked", "NN", 2000, 2000, 2000);
  add_gemm<cdouble>("blocked", "NN", 2000, 2000, 2000);
  // Narrow micro-panels of B carry a quarter of the work of the first two; an edge tile of four
  // columns carries a fifth of the third.
  add_gemm<double>("blocked", "NN", 2000, 111, 2000);
  add_gemm<cdouble>("blocked", "NN", 2000, 69, 1000);
  add_gemm<cdouble>("blocked", "NN", 2000, 18, 1000);
  for (const index n : {500, 1000}) {
    add_gemm<float>("blocked", "NN", n, n, n);
    add_gemm<double>("blocked", "NN", n, n, n);
    add_gemm<cfloat>("blocked", "NN", n, n, n);
    add_gemm<cdouble>("blocked", "NN", n, n, n);
  }
  add_gemm<float>("blocked", "NN", 4000, 4000, 4000);
  add_gemm<double>("blocked", "NN", 4000, 4000, 4000);
  // One dimension is cut at a time, k here and m in the next: 2.048 and 3.2 billion multiply-adds,
  // against 64 billion for the cube of 4000.
  add_gemm<double>("blocked", "NN", 4000, 4000, 128);
  add_gemm<double>("blocked", "NN", 200, 4000, 4000);
  add_gemm<float>("blocked", "NN", 2000, 111, 2000);
  add_gemm<cfloat>("blocked", "NN", 2000, 69, 1000);
  add_gemm<float>("self-packing", "NN", 4000, 64, 256);
  // 3999 is odd, so no even tile height divides it.
  add_gemm<double>("self-packing", "NN", 3999, 64, 256);
  add_gemm<float>("self-packing", "NN", 3999, 64, 256);
  add_gemm<double>("self-packing", "NN", 64, 2000, 128);
  add_gemm<float>("self-packing", "NN", 64, 2000, 128);
  add_gemm<double>("self-packing", "NN", 2000, 24, 128);
  add_gemm<double>("self-packing", "NN", 1000, 90, 128);
  add_gemm<double>("self-packing", "NN", 32, 32, 32);
  add_gemm<double>("self-packing", "NN", 4000, 64, 256);
  add_gemm<double>("self-packing", "TN", 32, 32, 2000);
  add_gemm<double>("shortcut", "TN", 2000, 4, 2000);
  add_gemm<double>("shortcut", "NN", 10000, 2, 64);
  add_gemm<double>("direct", "TT", 500, 16, 500);
  add_gemm<cdouble>("direct", "NN", 500, 8, 500);
  add_gemm<cdouble>("tiny", "NN", 8, 8, 8);
  // Edge tiles: m and n that are no multiple of the tile. 1004 ends B with micro-panels of 16 and
  // 8 columns (double; 8 and 2 in complex) and A with a one-panel strip; 1001 adds the single
  // column and the one-row panel; the small cubes are mostly edge.
  for (const index n : {1001, 1004}) add_gemm<double>("edges", "NN", n, n, n);
  add_gemm<float>("edges", "NN", 1004, 1004, 1004);
  add_gemm<cdouble>("edges", "NN", 1004, 1004, 1004);
  for (const index n : {100, 120, 200}) add_gemm<double>("edges", "NN", n, n, n);
  add_gemm<float>("edges", "NN", 120, 120, 120);
  add_gemm<double>("edges", "NN", 1000, 120, 1000);
  // Narrow micro-panels of B that end its only block of columns.
  add_gemm<double>("edges", "NN", 2000, 101, 1000);
  add_gemm<float>("edges", "NN", 2000, 101, 1000);
  add_gemm<double>("edges", "NN", 1000, 109, 1000);
  add_gemm<double>("edges", "NN", 120, 1000, 1000);
  // This and the next case swap m and n: 8 columns, then 8 rows, with 8 million multiply-adds
  // each.
  add_gemm<double>("edges, self-packing", "NN", 1000, 8, 1000);
  add_gemm<double>("edges, self-packing", "NN", 8, 1000, 1000);
});

}  // namespace
}  // namespace qel::bench
