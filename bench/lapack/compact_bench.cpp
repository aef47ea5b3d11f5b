// Compact factorizations against a loop of the peer's calls over the same matrices, stored one
// after another. The peer has no LU without pivoting: for the inverse it runs the pivoted LU and
// its inverse, which give the same inverse of these diagonally dominant matrices.
#include "bench/support/race.h"
#include "qel/blas.h"
#include "qel/lapack.h"

namespace qel::bench {
namespace {

// Races compact factorizations, which work on several interleaved matrices at a time, against a
// loop of OpenBLAS calls over plain matrices. `factor_batch` keeps the same batch in both forms
// and moves it between them. The three race functions supply our call on the packs and the peer's
// call on one plain matrix. `race_batch` then checks one run of each in plain form and times both
// from saved copies of the input.
constexpr index batch_size = 4096;

/// `batch_size` matrices of order n, one after another and in compact form (column-major).
template <class T>
struct factor_batch {
  using R = real_t<T>;
  // Members are initialized in the order of declaration: `plain` needs `n` and `count`, and
  // `packs` needs the size of `plain`, so keep this order.
  index n, count = batch_size, p;
  std::int32_t format;
  array<T> plain;
  array<R> packs;

  // `p` is the number of matrices in a pack and doubles with each format step: format 183 gives 2
  // << 2 = 8 for double and 4 << 2 = 16 for float, format 182 gives 4 for double. The batch of
  // 4096 divides evenly by these, so `packs` needs no room for a partly filled pack. Complex
  // elements take two reals.
  factor_batch(index order, std::int32_t format_, bool hermitian)
      : n(order),
        p((is_single<T> ? 4 : 2) << (format_ - 181)),
        format(format_),
        plain(uniforms<T>(n * n * count, 1)),
        packs(plain.size() * (is_complex<T> ? 2 : 1)) {
    for (index q = 0; q < count; ++q) {
      T* const a = plain.data() + q * n * n;
      for (index j = 0; j < n; ++j) {
        // Mirrors the lower triangle into the upper one. It reads column i < j below its diagonal,
        // which no step of this loop changes.
        for (index i = 0; i < j && hermitian; ++i) a[i + j * n] = conj(a[j + i * n]);
        // Makes the diagonal real, as a Hermitian matrix needs, and adds 2n to it, for example 16
        // for order 8, so that factoring without pivoting does not meet a tiny pivot.
        a[j + j * n] = make<T>(real_part(a[j + j * n]) + R(2 * n));
      }
    }
    move(true);
  }

  auto* packed();
  /// Packs (or unpacks) with format 2's layout for this pack width, which is the same.
  void move(bool into) {
    // The pack routines take one pointer per matrix, here n * n elements apart.
    std::vector<T*> matrices;
    for (index q = 0; q < count; ++q) matrices.push_back(plain.data() + q * n * n);
    // The BLAS routines number the formats from 0, so 183 becomes 2 and 182 becomes 1.
    const std::int64_t blas_format = format - 181;
    if (into) {
      // A separate vector is needed because C++ does not convert a `T**` to a `const T**`.
      const std::vector<const T*> from(matrices.begin(), matrices.end());
      by_type<T>(qel_blas_avx512_kor_xsgepack_compact, qel_blas_avx512_kor_xdgepack_compact,
                 qel_blas_avx512_kor_xcgepack_compact, qel_blas_avx512_kor_xzgepack_compact)(
          "C", &n, &n, from.data(), &n, packed(), &n, &blas_format, &count);
    } else {
      by_type<T>(qel_blas_avx512_kor_xsgeunpack_compact, qel_blas_avx512_kor_xdgeunpack_compact,
                 qel_blas_avx512_kor_xcgeunpack_compact, qel_blas_avx512_kor_xzgeunpack_compact)(
          "C", &n, &n, matrices.data(), &n, packed(), &n, &blas_format, &count);
    }
  }
};

template <class T>
auto* factor_batch<T>::packed() {
  // The double complex routines take a complex pointer, while the others take a pointer to reals.
  if constexpr (std::is_same_v<T, cdouble>)
    return reinterpret_cast<cdouble*>(packs.data());
  else
    return packs.data();
}

template <class T>
void race_batch(race& race, factor_batch<T>& x, const std::function<void()>& ours,
                const std::function<void(T*)>& theirs, double flops) {
  // Both copies must be taken before `ours` runs, since it overwrites the packs and unpacking then
  // overwrites `plain`.
  const array<real_t<T>> start = x.packs;
  const array<T> plain = x.plain;
  ours();
  // Our result is unpacked into `plain` and saved, then `plain` gets its input back for the peer.
  // Both results are thus compared in the same plain form.
  x.move(false);
  const array<T> mine = x.plain;
  x.plain = plain;
  for (index q = 0; q < x.count; ++q) theirs(x.plain.data() + q * x.n * x.n);
  race.agree(mine, x.plain, 1000 * epsilon<T>);
  x.packs = start;
  x.plain = plain;
  // Each side starts every run from its own copy.
  const auto again = [&x, start, ours] {
    std::ranges::copy(start, x.packs.begin());
    ours();
  };
  const auto loop = [&x, plain, theirs] {
    std::ranges::copy(plain, x.plain.begin());
    for (index q = 0; q < x.count; ++q) theirs(x.plain.data() + q * x.n * x.n);
  };
  race.run({.ours = again, .peers = {{"OpenBLAS loop", loop}}, .flops = flops});
}

void dgetri(race& race, index order, std::int32_t format) {
  factor_batch<double> x(order, format, false);
  // Room for one vector of length `order` for each matrix of a pack: 12 * 8 = 96 doubles for order
  // 12 in format 183.
  std::vector<double> work(order * x.p);
  const std::int64_t lwork = std::int64_t(work.size());
  const std::int32_t layout = 102;
  const auto ours = [&] {
    std::int64_t info = 0;
    qel_lapack_ps_avx512_kor_dgetrfnp_compact_ps(&layout, &x.n, &x.n, x.packs.data(), &x.n, &info,
                                                 &x.format, &x.count);
    // The inverse reads the factors that the call above left in the packs, and replaces them.
    qel_lapack_ps_avx512_kor_dgetrinp_compact_ps(&layout, &x.n, x.packs.data(), &x.n, work.data(),
                                                 &lwork, &info, &x.format, &x.count);
  };
  const routine getrf = openblas("dgetrf_"), getri = openblas("dgetri_");
  const int n = int(order), peer_lwork = 64 * n;
  std::vector<int> pivots(order);
  std::vector<double> peer_work(peer_lwork);
  const auto theirs = [&, n, getrf, getri](double* a) {
    int info = 0;
    getrf(&n, &n, a, &n, pivots.data(), &info);
    getri(&n, a, &n, pivots.data(), peer_work.data(), &peer_lwork, &info);
  };
  // LU takes 2/3 n^3 operations and the inverse from it 4/3 n^3, together 2 n^3 per matrix.
  race_batch<double>(race, x, ours, theirs, 2.0 * double(order * order * order * batch_size));
}

void spotrf(race& race, index order) {
  // `true` makes the matrices symmetric, which Cholesky requires. Whole matrices are compared
  // afterwards, so the upper triangle must end up equal on both sides too.
  factor_batch<float> x(order, 183, true);
  const std::int32_t layout = 102, lower = 122;
  const auto ours = [&] {
    std::int64_t info = 0;
    qel_lapack_ps_avx512_kor_spotrf_compact_ps(&layout, &lower, &x.n, x.packs.data(), &x.n, &info,
                                               &x.format, &x.count);
  };
  const routine potrf = openblas("spotrf_");
  const int n = int(order);
  const auto theirs = [n, potrf](float* a) {
    int info = 0;
    potrf("L", &n, a, &n, &info);
  };
  race_batch<float>(race, x, ours, theirs, double(order * order * order * batch_size) / 3);
}

void zgeqrf(race& race, index order) {
  factor_batch<cdouble> x(order, 183, false);
  // Sizes are in doubles, two per complex number. `tau` covers the whole batch, 2 * 8 * 4096 =
  // 65,536 for order 8, while `work` covers one pack, 2 * 8 * 8 = 128.
  std::vector<double> tau(2 * order * batch_size), work(2 * order * x.p);
  const std::int64_t lwork = std::int64_t(work.size());
  const std::int32_t layout = 102;
  const auto ours = [&] {
    std::int64_t info = 0;
    qel_lapack_ps_avx512_kor_zgeqrf_compact_ps(&layout, &x.n, &x.n, x.packs.data(), &x.n,
                                               tau.data(), work.data(), &lwork, &info, &x.format,
                                               &x.count);
  };
  const routine geqrf = openblas("zgeqrf_");
  const int n = int(order), peer_lwork = 64 * n;
  std::vector<cdouble> peer_tau(order), peer_work(peer_lwork);
  // `peer_tau` is overwritten from matrix to matrix, which is fine because only the factored
  // matrices are compared.
  const auto theirs = [&, n, geqrf](cdouble* a) {
    int info = 0;
    geqrf(&n, &n, a, &n, peer_tau.data(), peer_work.data(), &peer_lwork, &info);
  };
  // A real QR of a square matrix takes 4/3 n^3 operations; complex arithmetic costs about four
  // times that, hence 16/3.
  race_batch<cdouble>(race, x, ours, theirs, 16.0 / 3 * double(order * order * order * batch_size));
}

const cases compact([] {
  for (const std::int32_t format : {183, 182})
    for (const index order : {5, 12})
      add("compact/dgetrfnp + dgetrinp " + std::to_string(order) + " format " +
              std::to_string(format),
          [=](race& race) { dgetri(race, order, format); });
  add("compact/spotrf L 8", [](race& race) { spotrf(race, 8); });
  add("compact/zgeqrf 8", [](race& race) { zgeqrf(race, 8); });
});

}  // namespace
}  // namespace qel::bench
