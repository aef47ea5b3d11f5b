// The 3M product: accurate normwise across its blocks, and the ordinary product where it gives way.
#include "qel/blas.h"
#include "tests/blas/gemm/product.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

// Only complex types have a 3M product, which is why the by_type tables below carry nulls for the
// real ones. The tests hold it to an error bound where it does its own arithmetic, and to the
// exact bits of the ordinary product or of a plain scaling where it hands the work on.
template <class T>
class Gemm3m : public testing::Test {};
TYPED_TEST_SUITE(Gemm3m, complex_types);

template <class T>
guarded_array<T> run_3m(const gemm_case<T>& p, const char* letters = nullptr) {
  // The result goes into a copy of C, so the case stays as it was and can be run again for
  // comparison.
  guarded_array<T> result = p.c.stored;
  if (!letters) letters = p.letters;
  by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_xcgemm3m, qel_blas_avx512_kor_xzgemm3m)(
      letters, letters + 1, &p.m, &p.n, &p.k, &p.alpha, p.a.stored.data(), &p.a.ld,
      p.b.stored.data(), &p.b.ld, &p.beta, result.data(), &p.c.ld);
  return result;
}

TYPED_TEST(Gemm3m, WithinANormwiseBoundAcrossTheBlocks) {
  using T = TypeParam;
  // Two blocks of rows, two of depth, three of columns; all letters.
  for (const gemm_shape shape : {gemm_shape{"NN", 1001, 10, 129},
                                 {"tC", 9, 2500, 9},
                                 {"cT", 40, 30, 300},
                                 {"Nc", 17, 9, 12}}) {
    for (const T beta : {T{}, make<T>(0.5, -2)}) {
      const gemm_case<T> p(shape, make<T>(-1.5, 0.75), beta, numbers::fractions);
      // The largest magnitude over all elements is gathered while the model runs, so the bound can
      // only be formed after it. 3M gets imaginary parts as differences of larger products, so a
      // small element may carry an error in proportion to those; a bound for each element by
      // itself would be too strict.
      long double size = 0;
      const auto exact = p.model([&](index i, index j) {
        wide sum = 0;
        long double magnitude = 0;
        for (index l = 0; l < p.k; ++l) {
          const wide x = widen(p.a(i, l)), y = widen(p.b(l, j));
          sum += x * y;
          // Adding the sizes of both parts before multiplying covers the product of sums that 3M
          // forms.
          magnitude +=
              (std::abs(x.real()) + std::abs(x.imag())) * (std::abs(y.real()) + std::abs(y.imag()));
        }
        const wide old = beta == T{} ? wide{} : widen(p.c(i, j));
        size = std::max(size, std::abs(widen(p.alpha)) * magnitude + std::abs(widen(beta) * old));
        return narrow<T>(widen(p.alpha) * sum + widen(beta) * old);
      });
      // The bound grows with the number of terms: k = 12 allows 8 * 16 = 128 epsilons of the
      // largest magnitude.
      const long double bound = 8 * (p.k + 4) * epsilon<T> * size;
      EXPECT_TRUE(within(run_3m(p), exact, bound)) << shape;
    }
  }
}

TYPED_TEST(Gemm3m, SmallProblemsAndRefusedMemoryGoToTheComplexProduct) {
  using T = TypeParam;
  // Each shape has one dimension of 8, in turn m, n and k, and that alone is enough to send it to
  // the complex product.
  for (const gemm_shape shape :
       {gemm_shape{"NT", 8, 100, 100}, {"CN", 50, 8, 9}, {"TT", 9, 9, 8}}) {
    const gemm_case<T> p(shape, make<T>(2, 1), make<T>(1, -1), numbers::fractions);
    EXPECT_TRUE(same_bits(run_3m(p), p.run())) << shape;
  }
  // All dimensions are above 8 here, so 3M is tried and needs memory of its own.
  const gemm_case<T> p({"NC", 30, 20, 10}, make<T>(2, 1), make<T>(1, -1), numbers::fractions);
  const guarded_array<T> plain = p.run();
  core::report_log log;
  const int refusals = refuse_each_allocation([&] {
    const guarded_array<T> result = run_3m(p);
    // A run that met no refusal has nothing to compare with the ordinary product.
    if (!refusal_met()) return;
    const std::vector<core::report> reports = log.take();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0], (core::report{core::report::out_of_memory,
                                        by_type<T>("", "", "CGEMM3M", "ZGEMM3M")}));
    // A single report means that only 3M went without memory; the complex product then ran in its
    // usual way and must give its usual bits.
    if (reports.size() == 1) {
      EXPECT_TRUE(same_bits(result, plain));
    } else {
      // With every later allocation refused, the complex product lost its pack buffers too, and
      // summed in another order.
      EXPECT_TRUE(refusing_the_rest());
      ASSERT_EQ(reports.size(), 2u);
      EXPECT_EQ(reports[1],
                (core::report{core::report::out_of_memory, by_type<T>("", "", "CGEMM", "ZGEMM")}));
      EXPECT_TRUE(within(result, plain, std::is_same_v<T, cfloat> ? 1e-4L : 1e-12L));
    }
  });
  // This pins how many refusals the call can meet, so a change to what it allocates has to be
  // matched here.
  EXPECT_EQ(refusals, 3);
}

TYPED_TEST(Gemm3m, WithoutAProductItScales) {
  using T = TypeParam;
  // Either cause is enough by itself: no depth with a nonzero alpha, or a depth of 2000 with alpha
  // zero.
  for (const auto& [k, alpha] : {std::pair{index{0}, make<T>(1, 1)}, {2000, T{}}}) {
    for (const T beta : {T{}, one<T>, make<T>(-2, 0.5)}) {
      const gemm_case<T> p({"Tc", 20, 30, k}, alpha, beta, numbers::fractions);
      const auto expected = p.model([&](index i, index j) {
        if (beta == T{}) return T{};
        return led_product(p.c(i, j), beta);
      });
      EXPECT_TRUE(same_bits(run_3m(p), expected)) << k;
    }
  }
}

// This differs from the ordinary product, where an unknown letter transposes. Even a zero beta
// must not clear C here.
TYPED_TEST(Gemm3m, AnUnknownLetterLeavesCAloneAndReadsNeitherOperand) {
  using T = TypeParam;
  // On the complex product's sizes and the 3M ones, and before the scaling of k = 0 or alpha = 0.
  struct row {
    const char* letters;
    index m, n, k;
    bool alpha_zero = false;
  };
  for (const row r : {row{"XN", 4, 4, 2},
                      {"Nx", 8, 100, 100},
                      {"?T", 9, 9, 9},
                      {"c\t", 100, 100, 100},
                      {"AN", 20, 30, 0},
                      {"NX", 17, 20, 14, true},
                      {"XC", 3, 3, 3, true}}) {
    for (const T beta : {T{}, make<T>(2, 0), make<T>(-2, 0.5)}) {
      SCOPED_TRACE(testing::Message() << r.letters << " " << r.m << " x " << r.n << " x " << r.k
                                      << (r.alpha_zero ? ", alpha 0" : ""));
      // The case supplies only C and the scalars. Its own letters are valid and its depth is zero,
      // so the row's letters and k are passed separately below.
      const gemm_case<T> p({"NN", r.m, r.n, 0}, r.alpha_zero ? T{} : make<T>(1, 0.5), beta);
      // A and B have room to be read in any way, and a product from them would change C.
      const index ld = std::max({r.m, r.n, r.k}) + 2;
      const guarded_array<T> operand(ld * ld, make<T>(1, 0.5));
      guarded_array<T> c = p.c.stored;
      by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_xcgemm3m, qel_blas_avx512_kor_xzgemm3m)(
          r.letters, r.letters + 1, &r.m, &r.n, &r.k, &p.alpha, operand.data(), &ld, operand.data(),
          &ld, &p.beta, c.data(), &p.c.ld);
      EXPECT_TRUE(same_bits(c, p.c.stored));
    }
  }
}

TYPED_TEST(Gemm3m, CopiesSplitTheParts) {
  using T = TypeParam;
  using R = real_t<T>;
  using copy = void (*)(int64_t, int64_t, const T*, int64_t, int64_t, int64_t, R*, R*, R*);
  // The routines for A and for B are held to the same result: three arrays stored by columns with
  // no gaps between them.
  const std::pair<const char*, copy> routines[] = {
      {"N", by_type<T>(copy{}, copy{}, qel_blas_avx512_kor_cgemm3m_copyan,
                       qel_blas_avx512_kor_zgemm3m_copyan)},
      {"T", by_type<T>(copy{}, copy{}, qel_blas_avx512_kor_cgemm3m_copyat,
                       qel_blas_avx512_kor_zgemm3m_copyat)},
      {"C", by_type<T>(copy{}, copy{}, qel_blas_avx512_kor_cgemm3m_copyac,
                       qel_blas_avx512_kor_zgemm3m_copyac)},
      {"N", by_type<T>(copy{}, copy{}, qel_blas_avx512_kor_cgemm3m_copybn,
                       qel_blas_avx512_kor_zgemm3m_copybn)},
      {"T", by_type<T>(copy{}, copy{}, qel_blas_avx512_kor_cgemm3m_copybt,
                       qel_blas_avx512_kor_zgemm3m_copybt)},
      {"C", by_type<T>(copy{}, copy{}, qel_blas_avx512_kor_cgemm3m_copybc,
                       qel_blas_avx512_kor_zgemm3m_copybc)}};
  for (const auto& [letter, routine] : routines) {
    // The sizes cover whole vectors with a rest of 5, a single row, one exact run of 16, and no
    // rows, where nothing may be written.
    for (const auto& [rows, cols] : {std::pair<index, index>{37, 3}, {1, 5}, {16, 1}, {0, 4}}) {
      const gemm_matrix<T> x(*letter, rows + 3, cols + 2, numbers::fractions, T{}, 5);
      const index size = rows * cols;
      guarded_array<R> re(size), im(size), sum(size);
      guarded_array<R> want_re(size), want_im(size), want_sum(size);
      for (index l = 0; l < cols; ++l)
        for (index i = 0; i < rows; ++i) {
          const T z = x(i + 3, l + 2);  // Conjugated by the letter C.
          want_re[i + l * rows] = z.re, want_im[i + l * rows] = z.im;
          // The sum is taken after conjugation: for a stored 3 + 2i the letter C gives 3, -2 and
          // 1.
          want_sum[i + l * rows] = z.re + z.im;
        }
      // The offsets 3 and 2 count rows and columns after the letter is applied, so under T they
      // skip 3 stored columns and 2 stored rows.
      routine(rows, cols, x.stored.data(), x.ld, 3, 2, re.data(), im.data(), sum.data());
      EXPECT_TRUE(same_bits(re, want_re) && same_bits(im, want_im) && same_bits(sum, want_sum))
          << letter << " " << rows << " x " << cols;
    }
  }
}

}  // namespace
}  // namespace qel::test
