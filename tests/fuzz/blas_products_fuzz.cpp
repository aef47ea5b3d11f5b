// The 3M product, the products of a real and a complex matrix, and the integer products, with
// letters drawn from every kind (known ones of either case, and unknown ones) and sizes on both
// sides of each road's threshold and across the blocks of depth and columns. On small integers
// every sum is exact, so that C must hold the model's values exactly: alpha op(A) op(B) + beta C,
// or beta C without a product, or, for a 3M letter other than N, T and C, C unchanged with A and B
// unread (they are then one element long). Nothing outside the m x n block of C may change.
#include <algorithm>
#include <complex>
#include <vector>

#include "core/control.h"
#include "qel/blas/gemm_extended.h"
#include "qel/blas/integer_gemm.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/gemm_operands.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

using wide = std::complex<double>;

char letter(input& in) {
  return in.one_of({'N', 'n', 'T', 't', 'C', 'c', 'X', 'x', '?', 'A', '\t', '\0', char(0xDB)});
}
bool is(char option, char letter) { return (option & ~0x20) == letter; }

/// A size: mostly around the thresholds, now and then across a block of 128 or 192.
std::int64_t size_in(input& in) {
  switch (in.bits(1) % 8) {
    case 0: return in.between(0, 48);
    case 1: return in.between(120, 200);
    default: return in.between(0, 12);
  }
}

template <class R>
complex<R> number(input& in) {
  return {R(in.between(-3, 3)), R(in.between(-3, 3))};
}
template <class R>
wide widen(complex<R> z) {
  return {double(z.re), double(z.im)};
}

/// op(X) rows x cols: stored as is for `plain`, else transposed, conjugated for `conjugate`.
template <class X>
struct operand {
  bool plain = true, conjugate = false;
  std::int64_t rows = 0, cols = 0, ld = 1;
  std::vector<X> stored;

  wide at(std::int64_t i, std::int64_t j) const {
    wide x;
    const X& s = stored[std::size_t(plain ? i + j * ld : j + i * ld)];
    if constexpr (std::is_floating_point_v<X>)
      x = double(s);
    else
      x = widen(s);
    return conjugate ? std::conj(x) : x;
  }
};

template <class X>
operand<X> make_operand(input& in, bool plain, bool conjugate, std::int64_t rows, std::int64_t cols,
                        bool read) {
  operand<X> x{plain, conjugate, rows, cols, 1, {}};
  const std::int64_t stored_rows = plain ? rows : cols, stored_cols = plain ? cols : rows;
  x.ld = std::max<std::int64_t>(stored_rows, 1) + in.between(0, 2);
  // Exactly as long as its elements need; a single element where nothing may be read.
  const std::int64_t count =
      !read || stored_cols == 0 ? 1
                                : x.ld * (stored_cols - 1) + std::max<std::int64_t>(stored_rows, 1);
  x.stored.resize(std::size_t(count));
  fill(x.stored, in);
  return x;
}

enum class product { three_m, mixed, mixed_direct, integer };

template <class R>
void run(input& in, product kind) {
  using C = complex<R>;
  const char transa = letter(in), transb = letter(in);
  const std::int64_t m = size_in(in), n = size_in(in), k = size_in(in);
  const C alpha = in.bits(1) % 8 == 0 ? C{0, 0} : number<R>(in);
  const C beta = in.flag() ? C{0, 0} : number<R>(in);

  const bool three_m = kind == product::three_m;
  const auto known = [](char option) {
    return is(option, 'N') || is(option, 'T') || is(option, 'C');
  };
  // The 3M product stops at an unknown letter; the mixed one reads every letter one way.
  const bool stops = three_m && (!known(transa) || !known(transb));
  const bool a_plain = is(transa, 'N'), b_plain = is(transb, 'N');
  const bool a_conjugate = three_m && is(transa, 'C');
  const bool b_conjugate = three_m ? is(transb, 'C') : !b_plain && !is(transb, 'T');
  const bool reads = !stops && m > 0 && n > 0;

  const std::int64_t ldc = std::max<std::int64_t>(m, 1) + in.between(0, 2);
  std::vector<C> c(std::size_t(ldc * std::max<std::int64_t>(n, 1)));
  fill(c, in);
  // With beta 0 the old C is not read: a NaN there must not show.
  const R nan = std::numeric_limits<R>::quiet_NaN();
  if (widen(beta) == 0.0 && !stops)
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < m; ++i) c[std::size_t(i + j * ldc)] = {nan, nan};
  const std::vector<C> before = c;

  std::vector<wide> want(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) want[i] = widen(before[i]);
  const auto expect = [&](const auto& a, const auto& b) {
    if (stops || m <= 0 || n <= 0) return;
    const bool product_term = k > 0 && widen(alpha) != 0.0;
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < m; ++i) {
        wide sum = 0;
        if (product_term)
          for (std::int64_t l = 0; l < k; ++l) sum += a.at(i, l) * b.at(l, j);
        wide& w = want[std::size_t(i + j * ldc)];
        // A beta of 1 that leaves C alone gives the values of one that multiplies.
        w = widen(alpha) * sum + (widen(beta) == 0.0 ? wide{} : w * widen(beta));
      }
  };
  const auto compare = [&] {
    for (std::size_t i = 0; i < c.size(); ++i)
      check(widen(c[i]) == want[i], "C holds the model's values, and nothing else changes",
            std::int64_t(i));
  };

  if (three_m) {
    const auto a = make_operand<C>(in, a_plain, a_conjugate, m, k, reads);
    const auto b = make_operand<C>(in, b_plain, b_conjugate, k, n, reads);
    expect(a, b);
    if constexpr (std::is_same_v<R, float>)
      qel_blas_avx512_kor_xcgemm3m(&transa, &transb, &m, &n, &k, &alpha, a.stored.data(), &a.ld,
                                   b.stored.data(), &b.ld, &beta, c.data(), &ldc);
    else
      qel_blas_avx512_kor_xzgemm3m(&transa, &transb, &m, &n, &k, &alpha, a.stored.data(), &a.ld,
                                   b.stored.data(), &b.ld, &beta, c.data(), &ldc);
  } else {
    const auto a = make_operand<R>(in, a_plain, false, m, k, reads);
    const auto b = make_operand<C>(in, b_plain, b_conjugate, k, n, reads);
    expect(a, b);
    const bool direct = kind == product::mixed_direct;
    if constexpr (std::is_same_v<R, float>)
      (direct ? qel_blas_avx512_kor_scgemm_pst : qel_blas_avx512_kor_xscgemm)(
          &transa, &transb, &m, &n, &k, &alpha, a.stored.data(), &a.ld, b.stored.data(), &b.ld,
          &beta, c.data(), &ldc);
    else
      (direct ? qel_blas_avx512_kor_dzgemm_pst : qel_blas_avx512_kor_xdzgemm)(
          &transa, &transb, &m, &n, &k, &alpha, a.stored.data(), &a.ld, b.stored.data(), &b.ld,
          &beta, c.data(), &ldc);
  }
  compare();
}

/// The integer products, on small values and integer scalars, where no sum saturates and no
/// scaling rounds: C := alpha (op(A) + ao)(op(B) + bo) + beta C + co exactly, with co[0] for F,
/// co[i] for C and co[j] for R; another offsetc letter adds co[0] or nothing, by the road.
template <class A, class B, class O>
void run_integer(input& in) {
  const char transa = in.one_of({'N', 'n', 'T', 't', 'C', 'c'});
  const char transb = in.one_of({'N', 'n', 'T', 't', 'C', 'c'});
  const char offsetc = in.one_of({'F', 'f', 'C', 'c', 'R', 'r', 'X'});
  const std::int64_t m = size_in(in), n = size_in(in), k = in.bits(1) % 8 == 0 ? 0 : size_in(in);
  const float alpha = float(in.one_of<std::int64_t>({1, 1, -1, 2, 0})),
              beta = float(in.one_of<std::int64_t>({0, 1, -1, 2}));
  const O ao = O(in.between(-3, 3)), bo = O(in.between(-3, 3));
  const bool a_plain = is(transa, 'N'), b_plain = is(transb, 'N');
  const auto make = [&](auto sample, bool plain, std::int64_t rows, std::int64_t cols,
                        std::int64_t low) {
    using X = decltype(sample);
    const std::int64_t stored_rows = plain ? rows : cols, stored_cols = plain ? cols : rows;
    const std::int64_t ld = std::max<std::int64_t>(stored_rows, 1) + in.between(0, 2);
    std::vector<X> x(std::size_t(
        stored_cols == 0 ? 1 : ld * (stored_cols - 1) + std::max<std::int64_t>(stored_rows, 1)));
    std::uint32_t state = std::uint32_t(in.bits(2));
    for (X& value : x)
      state = state * 1664525u + 1013904223u, value = X(int(state >> 24) % 7 + low);
    return std::pair{x, ld};
  };
  const auto [a, lda] = make(A{}, a_plain, m, k, -3);
  // An unsigned B from 0 on.
  const auto [b, ldb] = make(B{}, b_plain, k, n, std::is_signed_v<B> ? -3 : 0);
  const auto at = [](const auto& x, std::int64_t ld, bool plain, std::int64_t i, std::int64_t j) {
    return double(x[std::size_t(plain ? i + j * ld : j + i * ld)]);
  };
  const std::int64_t ldc = std::max<std::int64_t>(m, 1) + in.between(0, 2);
  std::vector<std::int32_t> c(std::size_t(ldc * std::max<std::int64_t>(n, 1)));
  for (std::int32_t& x : c) x = std::int32_t(in.between(-50, 50));
  std::vector<std::int32_t> co(
      std::size_t(std::max(std::max<std::int64_t>(m, n), std::int64_t(1))));
  for (std::int32_t& x : co) x = std::int32_t(in.between(-50, 50));
  const std::vector<std::int32_t> before = c;
  if constexpr (std::is_same_v<A, std::int16_t>)
    qel_blas_avx512_kor_xgemm_s16s16s32(&transa, &transb, &offsetc, &m, &n, &k, &alpha, a.data(),
                                        &lda, &ao, b.data(), &ldb, &bo, &beta, c.data(), &ldc,
                                        co.data());
  else
    qel_blas_avx512_kor_xgemm_s8u8s32(&transa, &transb, &offsetc, &m, &n, &k, &alpha, a.data(),
                                      &lda, &ao, b.data(), &ldb, &bo, &beta, c.data(), &ldc,
                                      co.data());
  for (std::int64_t j = 0; j < std::max<std::int64_t>(n, 1); ++j)
    for (std::int64_t i = 0; i < ldc; ++i) {
      const std::size_t where = std::size_t(i + j * ldc);
      if (i >= m || j >= n) {
        check(c[where] == before[where], "an integer product writes only C", i);
        continue;
      }
      double sum = 0;
      for (std::int64_t l = 0; l < k; ++l)
        sum += (at(a, lda, a_plain, i, l) + ao) * (at(b, ldb, b_plain, l, j) + bo);
      const double scaled = alpha * sum + beta * before[where];
      const double offset = is(offsetc, 'F')   ? co[0]
                            : is(offsetc, 'C') ? co[std::size_t(i)]
                            : is(offsetc, 'R') ? co[std::size_t(j)]
                                               : 0;
      const bool known = is(offsetc, 'F') || is(offsetc, 'C') || is(offsetc, 'R');
      check(c[where] == std::int32_t(scaled + offset) ||
                (!known && c[where] == std::int32_t(scaled + co[0])),
            "an integer product holds the model's values", c[where]);
    }
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return each_input(data, size, "a product leaves no block behind", [](input& in) {
    const bool single = in.flag();
    const auto kind = product(in.between(0, 3));
    if (kind == product::integer)
      single ? run_integer<std::int16_t, std::int16_t, std::int16_t>(in)
             : run_integer<std::int8_t, std::uint8_t, std::int8_t>(in);
    else
      single ? run<float>(in, kind) : run<double>(in, kind);
  });
}
