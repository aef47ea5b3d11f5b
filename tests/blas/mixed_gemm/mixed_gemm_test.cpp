// Products of a real and a complex matrix: both roads exact on integers, the fallbacks, and the
// auxiliary routines.
#include <cmath>

#include "qel/blas.h"
#include "tests/blas/gemm/product.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

template <class R>
class MixedGemm : public testing::Test {};
TYPED_TEST_SUITE(MixedGemm, real_types);

template <class R>
using entry = void (*)(const char*, const char*, const int64_t*, const int64_t*, const int64_t*,
                       const complex<R>*, const R*, const int64_t*, const complex<R>*,
                       const int64_t*, const complex<R>*, complex<R>*, const int64_t*);

template <class R>
const entry<R> mixed = by_type<R>(qel_blas_avx512_kor_xscgemm, qel_blas_avx512_kor_xdzgemm, nullptr,
                                  nullptr);
template <class R>
const entry<R> direct = by_type<R>(qel_blas_avx512_kor_scgemm_pst, qel_blas_avx512_kor_dzgemm_pst,
                                   nullptr, nullptr);

/// A mixed product on integers, whose sums are exact in any order.
template <class R>
struct mixed_case : gemm_shape {
  using C = complex<R>;
  C alpha, beta;
  gemm_matrix<R> a;
  gemm_matrix<C> b, c;

  mixed_case(gemm_shape shape, C alpha, C beta, numbers kind = numbers::integers)
      : gemm_shape(shape),
        alpha(alpha),
        beta(beta),
        a(is_letter(letters[0], 'N') ? 'N' : 'T', m, k, kind, poison<R>, 1),
        // Any letter but N and T conjugates.
        b(is_letter(letters[1], 'N') || is_letter(letters[1], 'T') ? letters[1] : 'C', k, n, kind,
          poison<C>, 2),
        c('N', m, n, numbers::integers, sentinel<C>, 3) {
    if (beta == C{}) c.fill([](index, index) { return poison<C>; });
  }

  guarded_array<C> exact() const {
    gemm_matrix<C> result = c;
    result.fill([&](index i, index j) {
      C sum{};
      for (index l = 0; l < k; ++l) sum += unfused_product(C{a(i, l), 0}, b(l, j));
      return unfused_product(alpha, sum) + (beta == C{} ? C{} : unfused_product(beta, c(i, j)));
    });
    return result.stored;
  }

  guarded_array<C> run(entry<R> routine) const {
    guarded_array<C> result = c.stored;
    routine(letters, letters + 1, &m, &n, &k, &alpha, a.stored.data(), &a.ld, b.stored.data(),
            &b.ld, &beta, result.data(), &c.ld);
    return result;
  }
};

template <class R>
const std::vector<complex<R>> betas{{}, {1, 0}, {-3, 2}};

TYPED_TEST(MixedGemm, BothRoadsAreExactOnIntegers) {
  using R = TypeParam;
  // Across the blocks of the split method, and through every form of the direct one.
  const index sizes[][3] = {{1001, 5, 6}, {9, 193, 7}, {6, 5, 193},   {4, 4, 4},
                            {17, 3, 13},  {7, 9, 2},   {130, 6, 250}, {3, 40, 40}};
  // Any transa but N transposes, and any transb but N and T conjugate-transposes, on both roads.
  for (const char* letters : {"NN", "nT", "NC", "TN", "tt", "TC", "Tx", "cN", "XN", "?t", "xC"})
    for (const auto& [m, n, k] : sizes)
      for (const complex<R> beta : betas<R>) {
        const mixed_case<R> p({letters, m, n, k}, {2, -1}, beta);
        const auto expected = p.exact();
        ASSERT_TRUE(same_values(p.run(mixed<R>), expected)) << p << " beta " << widen(beta);
        ASSERT_TRUE(same_values(p.run(direct<R>), expected)) << p << " beta " << widen(beta);
      }
}

TYPED_TEST(MixedGemm, TheBlockedFormSumsEachElementInOneChainOverRisingDepth) {
  using R = TypeParam;
  using C = complex<R>;
  // A^T B^T with a beta of zero: C(i, j) = (sum over rising l of fused steps) alpha. The shapes
  // cross the blocks of rows, depth and columns, and leave rows, depth and columns over from the
  // steps of four columns by four depth values.
  const index sizes[][3] = {{29, 6, 131}, {130, 9, 7}, {5, 4, 4}, {16, 130, 3}};
  for (const auto& size : sizes) {
    const index m = size[0], n = size[1], k = size[2];
    const mixed_case<R> p({"TT", m, n, k}, {0.75, -1.25}, {}, numbers::fractions);
    gemm_matrix<C> expected = p.c;
    expected.fill([&](index i, index j) {
      C sum{};
      for (index l = 0; l < k; ++l) {
        const C w = p.b(l, j);
        sum = {std::fma(p.a(i, l), w.re, sum.re), std::fma(p.a(i, l), w.im, sum.im)};
      }
      return led_product(sum, p.alpha);
    });
    EXPECT_TRUE(same_bits(p.run(direct<R>), expected.stored)) << p;
  }
}

TYPED_TEST(MixedGemm, TheColumnUpdatesSumEachElementInOneChainOverRisingDepth) {
  using R = TypeParam;
  using C = complex<R>;
  // C(i, j) := C(i, j) beta (or 0, or left alone for a beta of 1), then one fused step for each l,
  // rising, with w = alpha op(B)(l, j). The depths give every sequence of depth blocks (8, 4, 2, 1
  // down A's columns, pairs along its rows), and the rows every edge of the steps of 8 and 16 rows,
  // of the masked steps and of the rows taken one at a time.
  const index depths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16, 20};
  const index rows[] = {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 24, 31, 33, 37};
  for (const char* letters : {"NN", "nT", "NC", "TC", "tx"})
    for (const index k : depths)
      for (const index m : rows)
        for (const C beta : betas<R>) {
          const mixed_case<R> p({letters, m, 3, k}, {0.75, -1.25}, beta, numbers::fractions);
          gemm_matrix<C> expected = p.c;
          expected.fill([&](index i, index j) {
            C sum = beta == C{} ? C{} : beta == C{1, 0} ? p.c(i, j) : led_product(p.c(i, j), beta);
            for (index l = 0; l < k; ++l) {
              const C w = led_product(p.alpha, p.b(l, j));
              sum = {std::fma(p.a(i, l), w.re, sum.re), std::fma(p.a(i, l), w.im, sum.im)};
            }
            return sum;
          });
          ASSERT_TRUE(same_bits(p.run(direct<R>), expected.stored)) << p << " beta " << widen(beta);
        }
}

TYPED_TEST(MixedGemm, WithoutAProductOrWithoutMemory) {
  using R = TypeParam;
  using C = complex<R>;
  for (const C beta : betas<R>) {
    for (const auto& [k, alpha] : {std::pair{index{0}, C{1, 1}}, {20, C{-0.0, 0}}}) {
      mixed_case<R> p({"NN", 20, 6, k}, alpha, beta);
      if (k) p.a.stored[0] = std::numeric_limits<R>::infinity();
      guarded_array<C> expected = p.c.stored;
      const index ldc = p.c.ld;
      for (index j = 0; j < p.n; ++j)
        for (index i = 0; i < p.m; ++i) {
          C& e = expected[i + j * ldc];
          if (beta == C{})
            e = C{};
          else if (!(beta == C{1, 0}))
            e = led_product(e, beta);
        }
      EXPECT_TRUE(same_bits(p.run(mixed<R>), expected)) << k;
    }
  }
  const mixed_case<R> p({"TC", 40, 30, 50}, {2, 1}, {1, -1});
  const guarded_array<C> plain = p.run(direct<R>);
  EXPECT_GE(refuse_each_allocation([&] { EXPECT_TRUE(same_values(p.run(mixed<R>), plain)); }), 2);
  guarded_array<C> untouched = p.c.stored;
  const index empty = 0;
  for (const entry<R> routine : {mixed<R>, direct<R>})
    routine("N", "N", &empty, &p.n, &p.k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            untouched.data(), nullptr);
  EXPECT_TRUE(same_bits(untouched, p.c.stored));
}

TYPED_TEST(MixedGemm, TheDirectFormsApplyBetaWhereTheySay) {
  using R = TypeParam;
  using C = complex<R>;
  const R infinity = std::numeric_limits<R>::infinity();
  // A beta of 1 leaves C alone before a column update, but multiplies it at a dot product's
  // store, where (inf, 0) (1, 0) has the imaginary part inf 0 = NaN.
  for (const auto& [letters, nan_part] :
       {std::pair{"NN", false}, {"TC", false}, {"TN", true}, {"tt", true}}) {
    mixed_case<R> p({letters, 5, 3, 6}, {1, 1}, {1, 0});
    p.c.stored[0] = {infinity, 0};
    const C z = p.run(direct<R>)[0];
    EXPECT_EQ(std::isnan(z.im), nan_part) << letters;
    EXPECT_EQ(z.re, infinity) << letters;
  }
}

TYPED_TEST(MixedGemm, CopiesOfBAndC) {
  using R = TypeParam;
  using C = complex<R>;
  const auto copyb = by_type<R>(qel_blas_avx512_kor_scgemm_copyb, qel_blas_avx512_kor_dzgemm_copyb,
                                nullptr, nullptr);
  const index rows = 7, cols = 5, ld_out = 9;
  for (const char* letter : {"N", "t", "C", "x"}) {
    for (const C alpha : {C{1, 0}, C{2, 0}, C{0.5, -3}}) {
      const gemm_matrix<C> b(*letter == 'x' ? 'C' : *letter, rows, cols, numbers::fractions, {}, 4);
      gemm_matrix<C> with_nan = b;
      with_nan.stored[0] = poison<C>;
      guarded_array<R> re(ld_out * cols, sentinel<R>), im = re, want_re = re, want_im = re;
      for (index j = 0; j < cols; ++j)
        for (index i = 0; i < rows; ++i) {
          const C z = with_nan(i, j);  // Conjugated already for C.
          const bool conjugates = *letter == 'C' || *letter == 'x';
          const C stored = conjugates ? C{z.re, -z.im} : z;
          C w = z;
          // Conjugated, the signs fall on the fused steps and not on the stored part: a NaN there
          // keeps its sign.
          if (!(alpha == C{1, 0}))
            w = conjugates ? C{std::fma(stored.re, alpha.re, alpha.im * stored.im),
                               std::fma(stored.im, -alpha.re, alpha.im * stored.re)}
                           : led_product(alpha, z);
          want_re[i + j * ld_out] = w.re, want_im[i + j * ld_out] = w.im;
        }
      copyb(letter, &rows, &cols, with_nan.stored.data(), &b.ld, re.data(), im.data(), &ld_out,
            &alpha);
      EXPECT_TRUE(same_bits(re, want_re) && same_bits(im, want_im)) << letter << widen(alpha);
    }
  }

  const auto forward = by_type<R>(qel_blas_avx512_kor_scgemm_copyc_fwd,
                                  qel_blas_avx512_kor_dzgemm_copyc_fwd, nullptr, nullptr);
  const auto backward = by_type<R>(qel_blas_avx512_kor_scgemm_copyc_bwd,
                                   qel_blas_avx512_kor_dzgemm_copyc_bwd, nullptr, nullptr);
  const index m = 37, n = 3, ldc = 40, ld = 38;
  random_source random(9);
  const guarded_array<C> c = random.uniforms<C>(ldc * n);
  guarded_array<R> re(ld * n, sentinel<R>), im = re;
  forward(&m, &n, c.data(), &ldc, re.data(), im.data(), &ld);
  guarded_array<C> back(ldc * n, sentinel<C>), want = back;
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < m; ++i) {
      EXPECT_TRUE(same_bits(C{re[i + j * ld], im[i + j * ld]}, c[i + j * ldc]));
      want[i + j * ldc] = c[i + j * ldc];
    }
  EXPECT_TRUE(same_bits(re[m], sentinel<R>));
  backward(&m, &n, back.data(), &ldc, re.data(), im.data(), &ld);
  EXPECT_TRUE(same_bits(back, want));
}

TYPED_TEST(MixedGemm, GetbufsCarvesFourAreas) {
  using R = TypeParam;
  const auto get = by_type<R>(qel_blas_avx512_kor_scgemm_getbufs,
                              qel_blas_avx512_kor_dzgemm_getbufs, nullptr, nullptr);
  const auto release = by_type<R>(qel_blas_avx512_kor_scgemm_freebufs,
                                  qel_blas_avx512_kor_dzgemm_freebufs, nullptr, nullptr);
  const std::uintptr_t small = std::is_same_v<R, double> ? 5'120'000 : 2'560'000;
  const std::uintptr_t sizes[] = {20'000'000, 20'000'000, small, small};
  void* cells[5];
  get(nullptr, nullptr, nullptr, &cells[0], &cells[1], &cells[2], &cells[3], &cells[4]);
  ASSERT_NE(cells[0], nullptr);
  std::uintptr_t end = std::uintptr_t(cells[0]);
  for (int a = 0; a < 4; ++a) {
    const auto area = std::uintptr_t(cells[a + 1]);
    EXPECT_EQ(area % 4096, 0u);
    EXPECT_GE(area, end);
    end = area + sizes[a];
  }
  EXPECT_LE(end - std::uintptr_t(cells[0]), 2 * sizes[0] + 2 * small + 4 * 4096);
  release(cells[0]);
  release(nullptr);

  const core::report_log quiet;
  core::refuse_allocations(1);
  get(nullptr, nullptr, nullptr, &cells[0], &cells[1], &cells[2], &cells[3], &cells[4]);
  core::allow_allocations();
  EXPECT_EQ(std::vector<void*>(cells, cells + 5), std::vector<void*>(5, nullptr));
}

}  // namespace
}  // namespace qel::test
