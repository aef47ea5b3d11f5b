// Compact batches against a loop of the peer's calls over the same matrices, stored one after
// another. Packing is left out of the products and solves.
#include "bench/support/race.h"
#include "qel/blas.h"

namespace qel::bench {
namespace {

// At 16 x 16 doubles a matrix takes 2 KiB, so a batch of this size fills 8 MiB for each operand,
// against 1 MiB in the cases that ask for 512.
constexpr index batch_size = 4096;

/// `count` matrices of order x order, one after another, and the same in compact form.
template <class T>
struct compact_batch {
  using R = real_t<T>;
  // p is the number of matrices in a pack. It has to stay declared before packs, whose size uses
  // it, because members are initialised in the order of declaration.
  index rows, cols, count, p;
  std::int64_t format;
  array<T> plain;
  array<R> packs;

  // Compact storage is rounded up to whole packs. Seven double matrices in format 2 give p = 2 <<
  // 2 = 8 and (7 + 7) / 8 * 8 = 8 slots, one more than the count; complex values take two reals
  // each.
  compact_batch(index rows_, index cols_, std::int64_t format_, std::uint64_t seed,
                index count_ = batch_size)
      : rows(rows_),
        cols(cols_),
        count(count_),
        p((is_single<T> ? 4 : 2) << format_),
        format(format_),
        plain(uniforms<T>(rows * cols * count_, seed)),
        packs((count_ + p - 1) / p * p * rows * cols * (is_complex<T> ? 2 : 1)) {
    pack();
  }

  // Built anew on each call, so that the addresses stay right if an assignment to plain moves its
  // storage.
  std::vector<T*> pointers() {
    std::vector<T*> all;
    for (index b = 0; b < count; ++b) all.push_back(plain.data() + b * rows * cols);
    return all;
  }
  // Refreshes packs from plain. The constructor does it once; code that edits plain afterwards has
  // to call it again, as trsm does.
  void pack() {
    const auto from = pointers();
    // A T** does not convert to a const T**, hence the second list.
    const std::vector<const T*> sources(from.begin(), from.end());
    by_type<T>(qel_blas_avx512_kor_xsgepack_compact, qel_blas_avx512_kor_xdgepack_compact,
               qel_blas_avx512_kor_xcgepack_compact, qel_blas_avx512_kor_xzgepack_compact)(
        "C", &rows, &cols, sources.data(), &rows, packed(), &rows, &format, &count);
  }
  void unpack() {
    const auto to = pointers();
    by_type<T>(qel_blas_avx512_kor_xsgeunpack_compact, qel_blas_avx512_kor_xdgeunpack_compact,
               qel_blas_avx512_kor_xcgeunpack_compact, qel_blas_avx512_kor_xzgeunpack_compact)(
        "C", &rows, &cols, to.data(), &rows, packed(), &rows, &format, &count);
  }
  // The double complex routines are handed complex pointers; the single complex ones get the
  // buffer as reals, like the real ones.
  auto* packed() {
    if constexpr (std::is_same_v<T, cdouble>)
      return reinterpret_cast<cdouble*>(packs.data());
    else
      return packs.data();
  }
};

/// Runs ours, then the peer's loop from the same start, and compares the unpacked results.
template <class T>
void race_batch(race& race, compact_batch<T>& out, const std::function<void()>& ours,
                const std::function<void(T*)>& theirs, double flops) {
  // On entry packs must still be the packed form of plain, since ours works on the one and theirs
  // on the other. Unpacking overwrites plain, so this copy is what gives the peer the same input.
  const array<T> start = out.plain;
  ours();
  out.unpack();
  const array<T> mine = out.plain;
  out.plain = start;
  for (index b = 0; b < out.count; ++b) theirs(out.plain.data() + b * out.rows * out.cols);
  race.agree(mine, out.plain, 1000 * epsilon<T>);
  // Only plain is put back. The timed runs of ours go on from the packs that the checking run
  // left, and nothing here resets either side between runs.
  out.plain = start;
  const auto loop = [&out, theirs] {
    for (index b = 0; b < out.count; ++b) theirs(out.plain.data() + b * out.rows * out.cols);
  };
  race.run({.ours = ours, .peers = {{"OpenBLAS loop", loop}}, .flops = flops});
}

/// `count` matrices a batch: the usual batch streams from memory, a small one stays in cache.
template <class T>
void gemm(race& race, index order, std::int64_t format, index count = batch_size) {
  compact_batch<T> a(order, order, format, 1, count), b(order, order, format, 2, count),
      c(order, order, format, 3, count);
  // With beta = 1 each call adds a further product to C instead of forming it afresh.
  const T alpha = make<T>(1), beta = make<T>(1);
  const auto product =
      by_type<T>(qel_blas_avx512_kor_xsgemm_compact, qel_blas_avx512_kor_xdgemm_compact,
                 qel_blas_avx512_kor_xcgemm_compact, qel_blas_avx512_kor_xzgemm_compact);
  const auto ours = [&] {
    product("C", "N", "N", &order, &order, &order, &alpha, a.packed(), &order, b.packed(), &order,
            &beta, c.packed(), &order, &format, &c.count);
  };
  const int n = int(order);
  const bench::routine peer = openblas(typed<T>("gemm_"));
  // The offset of a matrix in C also finds its A and B, as all three batches hold square matrices
  // of one order. The pointer must therefore lie in c.plain itself, not in a copy.
  const auto theirs = [&, n, peer](T* to) {
    const index at = to - c.plain.data();
    peer("N", "N", &n, &n, &n, &alpha, a.plain.data() + at, &n, b.plain.data() + at, &n, &beta, to,
         &n);
  };
  // A real multiply-add counts as 2 operations, a complex one as 8. Order 16 with 4096 matrices of
  // doubles gives 2 * 4096 * 4096 = 33554432.
  const double flops = (is_complex<T> ? 8.0 : 2.0) * double(order * order * order * count);
  race_batch<T>(race, c, ours, theirs, flops);
}

/// A triangle close to the identity, so that the solves stay in range.
template <class T>
void trsm(race& race, const std::string& letters, index order) {
  compact_batch<T> a(order, order, 2, 1), b(order, order, 2, 2);
  for (index q = 0; q < batch_size; ++q)
    for (index i = 0; i < order; ++i) {
      // Both triangles are scaled, so any choice of letters finds small entries. At order 12 the
      // factor is 1/24: the eleven entries beside a diagonal 1 sum to at most 11/24 of the largest
      // original magnitude.
      T* const matrix = a.plain.data() + q * order * order;
      for (index j = 0; j < order; ++j) matrix[i + j * order] *= real_t<T>(0.5 / double(order));
      matrix[i + i * order] = make<T>(1);
    }
  // The constructor packed the unscaled values; without this call the two sides would solve with
  // different matrices.
  a.pack();
  const T alpha = make<T>(1);
  // The letters are side, triangle, transposition and diagonal, in the order of the BLAS
  // arguments. Both solvers below are the double-precision ones, so T has to be double.
  const char* l = letters.data();
  const auto ours = [&] {
    qel_blas_avx512_kor_xdtrsm_compact("C", l, l + 1, l + 2, l + 3, &order, &order, &alpha,
                                       a.packed(), &order, b.packed(), &order, &a.format, &b.count);
  };
  const int n = int(order);
  const bench::routine peer = openblas("dtrsm_");
  const auto theirs = [&, n, peer](T* to) {
    const index at = to - b.plain.data();
    peer(l, l + 1, l + 2, l + 3, &n, &n, &alpha, a.plain.data() + at, &n, to, &n);
  };
  // Each of the n right-hand sides costs n^2 operations, hence n^3 for a matrix.
  race_batch<T>(race, b, ours, theirs, double(order * order * order * batch_size));
}

/// Pack and unpack of `count` matrices against a copy of their bytes there and back. Fewer
/// matrices than a pack leave a partial pack alone.
template <class T>
void pack_round_trip(race& race, index order, index count = batch_size) {
  compact_batch<T> x(order, order, 2, 1, count);
  const auto ours = [&] {
    x.pack();
    x.unpack();
  };
  const array<T> start = x.plain;
  ours();
  // The tolerance is 0 because packing only moves values. A round trip thus leaves plain as it
  // was, and repeated runs need no reset.
  race.agree(x.plain, start, 0);
  const index bytes = order * order * count * index(sizeof(T));
  race.run({.ours = ours, .peers = {copy_bandwidth(2 * bytes)}});
}

// The closures capture by value, since the loop variables are gone once their loop ends. Each
// builds its batches only when it is called.
const cases compact([] {
  // For doubles, format 2 puts 8 matrices in a pack and format 0 puts 2.
  for (const std::int64_t format : {2, 0})
    for (const index order : {4, 16})
      add("compact/dgemm NN " + std::to_string(order) + " format " + std::to_string(format),
          [=](race& race) { gemm<double>(race, order, format); });
  for (const std::int64_t format : {2, 0})
    add("compact/dgemm NN 16 format " + std::to_string(format) + ", 512 matrices",
        [=](race& race) { gemm<double>(race, 16, format, 512); });
  add("compact/cgemm NN 8 format 2", [](race& race) { gemm<cfloat>(race, 8, 2); });
  add("compact/cgemm NN 8 format 2, 512 matrices",
      [](race& race) { gemm<cfloat>(race, 8, 2, 512); });
  for (const index order : {3, 12})
    add("compact/dtrsm LLNN " + std::to_string(order),
        [=](race& race) { trsm<double>(race, "LLNN", order); });
  add("compact/dtrsm RLTN 12", [](race& race) { trsm<double>(race, "RLTN", 12); });
  add("compact/dgepack + dgeunpack 16", [](race& race) { pack_round_trip<double>(race, 16); });
  // One short of a full pack of 8, so the only pack is a partial one.
  add("compact/dgepack + dgeunpack 16, 7 matrices",
      [](race& race) { pack_round_trip<double>(race, 16, 7); });
  add("compact/sgepack + sgeunpack 16", [](race& race) { pack_round_trip<float>(race, 16); });
  for (const index order : {16, 8}) {
    const std::string shape = std::to_string(order) + ", 512 matrices";
    add("compact/dgepack + dgeunpack " + shape,
        [=](race& race) { pack_round_trip<double>(race, order, 512); });
    add("compact/sgepack + sgeunpack " + shape,
        [=](race& race) { pack_round_trip<float>(race, order, 512); });
  }
  add("compact/cgepack + cgeunpack 8", [](race& race) { pack_round_trip<cfloat>(race, 8); });
  add("compact/zgepack + zgeunpack 8", [](race& race) { pack_round_trip<cdouble>(race, 8); });
});

}  // namespace
}  // namespace qel::bench
