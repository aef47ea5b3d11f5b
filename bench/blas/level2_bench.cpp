/*
 * Races matrix-vector products and triangular solves, on full, packed and band storage, against
 * OpenBLAS. Each race builds a matrix and a start vector and passes them to contest with a generic
 * lambda that makes the call. contest invokes that lambda once with the library's kernel and
 * 64-bit integers and once with the peer and int, so one argument list serves both. It compares
 * the two results before it times anything.
 */
#include "bench/support/race.h"
#include "qel/blas.h"

namespace qel::bench {
namespace {

constexpr index order = 2000, band_order = 100'000;

/// Races `kernel` against the routine `name` of OpenBLAS. `call(routine, I{}, out)` calls either,
/// with integers of type I. Both pay for setting `out` to `start` before each call.
template <class T, class Kernel, class Call>
void contest(race& race, Kernel kernel, const char* name, const array<T>& start, double flops,
             Call call) {
  const routine peer = openblas(name);
  array<T> out = start, peer_out = start;
  // The routines overwrite their vector, so without the reset each solve would start from the last
  // solution and each product would add to the last sum.
  const auto ours = [&] { out = start, call(kernel, index{}, out.data()); };
  const auto theirs = [&] { peer_out = start, call(peer, int{}, peer_out.data()); };
  ours();
  theirs();
  race.agree(out, peer_out, 1e-11);
  race.run({.ours = ours, .peers = {{"OpenBLAS", theirs}}, .flops = flops});
}

void gemv_race(race& race, const char* trans, index increment) {
  // Both vectors use the increment, and x is also the start of y. With an increment of 2 the
  // product touches elements 0, 2, ..., 3998 of 4000; the gaps are compared too, so a stray write
  // into them would show.
  const auto a = uniforms<double>(order * order), x = uniforms<double>(order * increment, 2);
  contest(race, qel_blas_avx512_kor_xdgemv, "dgemv_", x, 2.0 * order * order,
          [&]<class I>(auto gemv, I, double* y) {
            const I n = order, inc = increment;
            // The first element of x doubles as the scalar alpha. x is never written, so both
            // sides see the same value.
            gemv(trans, &n, &n, &x[0], a.data(), &n, x.data(), &inc, &one<double>, y, &inc);
          });
}

template <class T, class Kernel>
void hemv_race(race& race, Kernel kernel, const char* name, const char* uplo) {
  const auto a = uniforms<T>(order * order), x = uniforms<T>(order, 2);
  // One triangle is read, but its elements stand for both halves, so the count is that of the full
  // product: order^2 multiply-adds, at 2 operations each for reals and 8 for complex numbers.
  contest(race, kernel, name, x, (is_complex<T> ? 8.0 : 2.0) * order * order,
          [&]<class I>(auto hemv, I, T* y) {
            const I n = order, inc = 1;
            hemv(uplo, &n, &x[0], a.data(), &n, x.data(), &inc, &one<T>, y, &inc);
          });
}

void trsv_race(race& race, const char* trans) {
  auto a = uniforms<double>(order * order);
  // Element (j, j) lies at j + j * order. A diagonal as large as the order keeps the unknowns from
  // growing as the substitution feeds them into later ones.
  for (index j = 0; j < order; ++j) a[j * (order + 1)] = order;
  contest(race, qel_blas_avx512_kor_xdtrsv, "dtrsv_", uniforms<double>(order, 2),
          1.0 * order * order, [&]<class I>(auto trsv, I, double* x) {
            const I n = order, inc = 1;
            trsv("L", trans, "N", &n, a.data(), &n, x, &inc);
          });
}

void tpsv_race(race& race, const char* trans) {
  auto a = uniforms<cdouble>(order * (order + 1) / 2);
  // Packed upper columns hold 1, 2, 3, ... elements, so column j starts at j(j+1)/2 and its
  // diagonal lies j further on, at j(j+3)/2: for j = 2 that is 5, the last of elements 3 to 5.
  for (index j = 0; j < order; ++j) a[j * (j + 3) / 2].re = order;
  contest(race, qel_blas_avx512_kor_ztpsv, "ztpsv_", uniforms<cdouble>(order, 2),
          4.0 * order * order, [&]<class I>(auto tpsv, I, cdouble* x) {
            const I n = order, inc = 1;
            tpsv("U", trans, "N", &n, a.data(), x, &inc);
          });
}

void gbmv_race(race& race, const char* trans, index band) {
  const auto a = uniforms<double>(band_order * (2 * band + 1)), x = uniforms<double>(band_order, 2);
  // Two operations for each stored element: with a band of 4 a column stores 9, which makes 1.8
  // million operations. The few places in the corners that fall outside the matrix are counted as
  // well.
  contest(race, qel_blas_avx512_kor_dgbmv, "dgbmv_", x, 2.0 * a.size(),
          [&]<class I>(auto gbmv, I, double* y) {
            const I n = band_order, k = band, lda = 2 * k + 1, inc = 1;
            gbmv(trans, &n, &n, &k, &k, &x[0], a.data(), &lda, x.data(), &inc, &one<double>, y,
                 &inc);
          });
}

void tbsv_race(race& race, const char* trans, index band) {
  auto a = uniforms<double>(band_order * (band + 1));
  // Lower band storage puts the diagonal first in each column of band + 1 elements. Its value
  // exceeds the number of other elements in a row, at most band, for the same reason as in
  // trsv_race.
  for (index j = 0; j < band_order; ++j) a[j * (band + 1)] = double(band + 1);
  contest(race, qel_blas_avx512_kor_dtbsv, "dtbsv_", uniforms<double>(band_order, 2),
          2.0 * a.size(), [&]<class I>(auto tbsv, I, double* x) {
            const I n = band_order, k = band, lda = k + 1, inc = 1;
            tbsv("L", trans, "N", &n, &k, a.data(), &lda, x, &inc);
          });
}

const cases level2([] {
  const auto name = [](const char* routine, const char* option,
                       const std::string& size = "n=2000") {
    return std::string("level2/") + routine + " " + option + " " + size;
  };
  for (const char* trans : {"N", "T"}) {
    add(name("dgemv", trans), [=](race& race) { gemv_race(race, trans, 1); });
    add(name("dgemv", trans, "n=2000 inc=2"), [=](race& race) { gemv_race(race, trans, 2); });
    add(name("dtrsv", trans), [=](race& race) { trsv_race(race, trans); });
    add(name("ztpsv", trans), [=](race& race) { tpsv_race(race, trans); });
    for (const index band : {4, 64}) {
      const std::string size = "n=100000 k=" + std::to_string(band);
      add(name("dgbmv", trans, size), [=](race& race) { gbmv_race(race, trans, band); });
      add(name("dtbsv", trans, size), [=](race& race) { tbsv_race(race, trans, band); });
    }
  }
  for (const char* uplo : {"U", "L"}) {
    add(name("dsymv", uplo),
        [=](race& race) { hemv_race<double>(race, qel_blas_avx512_kor_xdsymv, "dsymv_", uplo); });
    add(name("zhemv", uplo),
        [=](race& race) { hemv_race<cdouble>(race, qel_blas_avx512_kor_zhemv, "zhemv_", uplo); });
  }
});

}  // namespace
}  // namespace qel::bench
