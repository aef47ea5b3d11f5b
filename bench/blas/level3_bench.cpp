/*
 * Races the triangular, symmetric and Hermitian matrix routines against OpenBLAS and BLIS. Each
 * race passes one list of arguments to run, where for_us and for_peer turn every size into a
 * pointer of the right width and leave other pointers alone. All sides therefore write to the same
 * result array. run first checks the library against OpenBLAS from equal contents, then times the
 * contenders one after another on whatever that array holds.
 */
#include "bench/support/race.h"
#include "qel/blas.h"

namespace qel::bench {
namespace {

/// A size in both widths: the library takes 64 bits, and the peers 32.
struct size {
  index ours;
  // Filled from ours when only one value is given, so size{m} sets both; the value must fit in 32
  // bits.
  int theirs = int(ours);
};

const index* for_us(const size& s) { return &s.ours; }
const int* for_peer(const size& s) { return &s.theirs; }
template <class Argument>
Argument* for_us(Argument* argument) {
  return argument;
}
template <class Argument>
Argument* for_peer(Argument* argument) {
  return argument;
}

/// The library's own GEMM, as a yardstick for `flops` operations.
template <class T>
contender own_gemm(index order, double flops) {
  // The lambda owns its matrices, since the contender outlives this function. The final ratio is
  // the work of this product over that of the race: for a trsm of 2000x2000, 16e9 / 8e9 = 2.
  const auto work = [order, a = uniforms<T>(order * order), c = array<T>(order * order)]() mutable {
    by_type<T>(qel_blas_avx512_kor_xsgemm, qel_blas_avx512_kor_xdgemm, qel_blas_avx512_kor_xcgemm,
               qel_blas_avx512_kor_xzgemm)("N", "N", &order, &order, &order, &one<T>, a.data(),
                                           &order, a.data(), &order, &one<T>, c.data(), &order);
  };
  return {"GEMM", work, 2 * double(order * order * order) / flops};
}

/// Races `stem` on the arguments, among which `out` is the result. `products` counts the terms.
template <class T, class Routine, class... Arguments>
void run(race& race, const std::string& stem, Routine routine, index order, index products,
         array<T>& out, Arguments... arguments) {
  const auto ours = [&] { routine(for_us(arguments)...); };
  const auto peer = [&](bench::routine theirs) {
    // theirs is a parameter of the outer lambda and is gone once that returns, so it is copied;
    // the arguments belong to run and may be held by reference.
    return [&, theirs] { theirs(for_peer(arguments)...); };
  };
  const std::string name = typed<T>(stem + "_");

  array<T> other = out;
  ours();
  // The arguments point into out, so the elements are exchanged and not the arrays. Afterwards out
  // holds the starting contents again, for the peer to work on, and other holds our result.
  std::ranges::swap_ranges(out, other);
  peer(openblas(name))();
  race.agree(other, out, 1000 * epsilon<T>);

  const double flops = (is_complex<T> ? 8.0 : 2.0) * double(products);
  std::vector<contender> peers{{"OpenBLAS", peer(openblas(name))}, {"BLIS", peer(blis(name))}};
  if (!is_complex<T> && order >= 2000) peers.push_back(own_gemm<T>(order, flops));
  race.run({.ours = ours, .peers = peers, .flops = flops});
}

/// The triangle is close to the identity, so that B stays in range however often it is applied.
template <class T, class Routine>
void add_triangular(const std::string& stem, Routine routine, std::string letters, index m,
                    index n) {
  add("level3/" + typed<T>(stem) + " " + letters + " " + std::to_string(m) + "x" +
          std::to_string(n),
      [=](race& race) {
        // The triangle multiplies B from the left or the right, so its order is the number of rows
        // or of columns of B: 8 for "LLNN" with 8x100000, 10 for "RUNN" with 10000x10.
        const index order = letters[0] == 'L' ? m : n;
        array<T> a = uniforms<T>(order * order, 1), b = uniforms<T>(m * n, 2);
        for (T& x : a) x = real_t<T>(1e-3 / double(order)) * x;
        for (index i = 0; i < order; ++i) a[i + i * order] = one<T>;
        // Each option is read as a single character at its address, so four pointers into one
        // string give side, triangle, transposition and diagonal.
        const char* l = letters.data();
        run(race, stem, routine, order, m * n * order / 2, b, l, l + 1, l + 2, l + 3, size{m},
            size{n}, &one<T>, a.data(), size{order}, b.data(), size{m});
      });
}

void dsyrk(race& race, const char* uplo, index n, index k) {
  array<double> a = uniforms<double>(n * k, 1), c = uniforms<double>(n * n, 2);
  // Only one triangle of C is updated, hence half of the n * n * k terms.
  run(race, "syrk", qel_blas_avx512_kor_xdsyrk, n, n * n * k / 2, c, uplo, "N", size{n}, size{k},
      &one<double>, a.data(), size{n}, &one<double>, c.data(), size{n});
}

void zher2k(race& race, index n, index k) {
  array<cdouble> a = uniforms<cdouble>(n * k, 1), b = uniforms<cdouble>(n * k, 2), c(n * n);
  const cdouble alpha{0.5, 0.25};
  // Two products on one triangle make n * n * k terms. Beta is real in this routine though alpha
  // is complex, so it points to a double.
  run(race, "her2k", qel_blas_avx512_kor_xzher2k, n, n * n * k, c, "L", "N", size{n}, size{k},
      &alpha, a.data(), size{n}, b.data(), size{n}, &one<double>, c.data(), size{n});
}

void dsymm(race& race, index n) {
  array<double> a = uniforms<double>(n * n, 1), b = uniforms<double>(n * n, 2), c(n * n);
  run(race, "symm", qel_blas_avx512_kor_xdsymm, n, n * n * n, c, "L", "L", size{n}, size{n},
      &one<double>, a.data(), size{n}, b.data(), size{n}, &one<double>, c.data(), size{n});
}

const cases level3([] {
  add_triangular<double>("trsm", qel_blas_avx512_kor_xdtrsm, "LLNN", 2000, 2000);
  add_triangular<cdouble>("trsm", qel_blas_avx512_kor_xztrsm, "RUNN", 1000, 500);
  add_triangular<float>("trmm", qel_blas_avx512_kor_xstrmm, "LUNN", 2000, 2000);
  add_triangular<double>("trmm", qel_blas_avx512_kor_xdtrmm, "RLNN", 1000, 1000);
  add_triangular<double>("trmm", qel_blas_avx512_kor_xdtrmm, "LLNN", 8, 100000);
  add_triangular<float>("trmm", qel_blas_avx512_kor_xstrmm, "RUNN", 10000, 10);
  add("level3/dsyrk LN 2000x500", [](race& race) { dsyrk(race, "L", 2000, 500); });
  for (const index n : {128, 512})
    add("level3/zher2k LN " + std::to_string(n) + "x256",
        [=](race& race) { zher2k(race, n, 256); });
  for (const index n : {1000, 7})
    add("level3/dsymm LL " + std::to_string(n), [=](race& race) { dsymm(race, n); });
});

}  // namespace
}  // namespace qel::bench
