// The order of the arithmetic on the blocked, self-packing, shortcut and tiny roads, against scalar
// models.
#include "tests/blas/gemm/product.h"

namespace qel::test {
namespace {

// The three fixtures are empty and differ only in the types their suites run over. A typical test
// builds a gemm_case, writes the arithmetic of one road as a scalar model of element (i, j), and
// compares bits, so a changed order of sums or a step newly fused fails even where the value is
// just as accurate.
template <class T>
class GemmRounding : public testing::Test {};
TYPED_TEST_SUITE(GemmRounding, element_types);
template <class T>
class RealGemmRounding : public testing::Test {};
TYPED_TEST_SUITE(RealGemmRounding, real_types);
template <class T>
class TinyGemmRounding : public testing::Test {};
TYPED_TEST_SUITE(TinyGemmRounding, complex_types);

/// A shape, and the depths of the blocks that its road must cut it into.
struct blocked_shape {
  gemm_shape shape;
  std::vector<index> depths;
};

/// The tile kernels' sum of a(l) b(l) over `count` terms from `first`.
template <class T>
T chain(index first, index count, const std::function<std::pair<T, T>(index)>& factors) {
  // Four running sums stay apart and are joined once at the end, so this rounds differently from
  // adding whole complex products one after another.
  real_t<T> rr = 0, ii = 0, ir = 0, ri = 0;
  for (index l = first; l < first + count; ++l) {
    const auto [a, b] = factors(l);
    rr = std::fma(real_part(a), real_part(b), rr), ii = std::fma(imag_part(a), imag_part(b), ii);
    ir = std::fma(imag_part(a), real_part(b), ir), ri = std::fma(real_part(a), imag_part(b), ri);
  }
  return make<T>(rr - ii, ir + ri);
}

// The depths must add up to the shape's k, because the model takes its terms from them and not
// from k.
template <class T>
void check_blocked(const blocked_shape& blocked) {
  for (const T beta : {T{}, make<T>(0.3, 0.6)}) {
    const gemm_case<T> p(blocked.shape, make<T>(0.7, -0.9), beta, numbers::fractions);
    const auto expected = p.model([&](index i, index j) {
      // C is scaled once, before the first block, and a zero beta starts from zero without looking
      // at the old value.
      T c = beta == T{} ? T{} : led_product(p.c(i, j), beta);
      for (index first = 0; const index depth : blocked.depths) {
        // Alpha goes into each element of A before the sum, not onto the finished sum, which would
        // round differently.
        c += chain<T>(first, depth, [&](index l) {
          return std::pair{unfused_product(p.alpha, p.a(i, l)), p.b(l, j)};
        });
        first += depth;
      }
      return c;
    });
    EXPECT_TRUE(same_bits(p.run(), expected)) << p;
  }
}

TYPED_TEST(GemmRounding, BlockedSumsAreOneChainForEachBlockOfDepth) {
  // A depth of 337 is cut into 168, 168 and 1, not into 336 and 1.
  check_blocked<TypeParam>({{"CN", 13, 15, 337}, {168, 168, 1}});
  check_blocked<TypeParam>({{"TN", 13, 15, 673}, {336, 336, 1}});
  check_blocked<TypeParam>({{"TC", 55, 59, 20}, {20}});
  // Narrow micro-panels of B that end it, down full groups of row panels and the rest.
  check_blocked<TypeParam>({{"TC", 213, 55, 20}, {20}});
  // Past its full panels, 34 columns leave 6, which are packed as panels of 4 and 2.
  check_blocked<TypeParam>({{"TN", 213, 34, 20}, {20}});
}

TEST(GemmRounding, TheLaterProcessorHasTheSameChainsInDeeperBlocks) {
  // The setting has to be in force before the first product. With it 701 steps fit in two blocks,
  // 432 and 269, where blocks of 336 would need three.
  const core::scoped_settings later({.later_processor = true});
  check_blocked<float>({{"TN", 13, 15, 701}, {432, 269}});
  check_blocked<float>({{"TN", 15, 340, 50}, {50}});
  check_blocked<float>({{"NN", 100, 103, 21}, {21}});
  check_blocked<float>({{"TT", 53, 45, 48}, {48}});
}

// Full blocks are taken first and the last stretch is halved: 300 is 128 and then 172 as 86 and
// 86, while 193 is 96 and then 97 as 49 and 48. Unlike the blocked road, alpha stays out of the
// chain and multiplies its finished sum.
TYPED_TEST(RealGemmRounding, SelfPackingAppliesAlphaToEachBlockOfDepth) {
  using T = TypeParam;
  // With two spare rows, m = 14 keeps the columns of a plain A aligned, if its start is.
  // m = 47 has strips of three vectors, the last one partial, over groups of depth and lone steps.
  std::vector<blocked_shape> shapes{{{"NN", 14, 25, 300}, {128, 86, 86}},
                                    {{"NN", 47, 25, 300}, {128, 86, 86}},
                                    {{"NT", 5, 9, 193}, {96, 49, 48}},
                                    {{"TN", 9, 9, 500}, {192, 154, 154}},
                                    {{"TT", 9, 3, 97}, {49, 48}}};
  // The self-packing tile has 8 columns for real types, so n from 9 to 16 leaves every remainder
  // from 1 to 8 after one full tile.
  for (const index m : {7, 15, 23, 31, 47})
    for (index n = 9; n <= 16; ++n) shapes.push_back({{"NT", m, n, 5}, {5}});

  for (const auto& [shape, depths] : shapes)
    for (const T beta : {T{}, T{1}, T(0.3)})
      for (const guard where : {guard::after, guard::before}) {
        gemm_case<T> p(shape, T(0.7), beta, numbers::fractions);
        p.a.stored = guarded_array<T>(p.a.stored, where);
        const auto expected = p.model([&, &depths = depths](index i, index j) {
          T c = beta == 0 ? 0 : p.c(i, j);
          for (index first = 0; const index depth : depths) {
            const T sum = chain<T>(first, depth, [&](index l) {
              return std::pair{p.a(i, l), p.b(l, j)};
            });
            // Beta belongs to the first block alone; later blocks add to what is there, so using
            // it again would scale the earlier sums too.
            c = std::fma(c, first == 0 ? beta : 1, p.alpha * sum);
            first += depth;
          }
          return c;
        });
        ASSERT_TRUE(same_bits(p.run(), expected)) << shape;
      }
}

TYPED_TEST(RealGemmRounding, TransposedShortcutSumsByLanes) {
  using T = TypeParam;
  // With k = 26 and 16 lanes, lanes 0 to 9 get two terms and the others one.
  for (index n = 2; n <= 7; ++n)
    for (const T beta : {T{}, T(0.3)}) {
      const gemm_case<T> p({"tN", 7, n, 13 * n}, T(0.7), beta, numbers::fractions);
      const auto expected = p.model([&](index i, index j) {
        T x[16]{}, q[4];
        for (index l = 0; l < p.k; ++l) {
          T& lane = x[l % simd::vec<T>::lanes];
          lane = std::fma(p.a(i, l), p.b(l, j), lane);
        }
        // In double precision only 8 lanes are in use; the upper half of x stays zero and changes
        // nothing, so one reduction serves both types.
        for (int t = 0; t < 4; ++t) q[t] = x[t] + x[t + 4] + x[t + 8] + x[t + 12];
        return std::fma(p.alpha, (q[0] + q[1]) + (q[2] + q[3]), beta == 0 ? 0 : beta * p.c(i, j));
      });
      EXPECT_TRUE(same_bits(p.run(), expected)) << p;
    }
}

TEST(GemmRounding, TwoColumnShortcutIsOneChainFromBetaC) {
  for (const double beta : {0.0, 0.3}) {
    const gemm_case<double> p({"NN", 501, 2, 23}, 0.7, beta, numbers::fractions);
    const auto expected = p.model([&](index i, index j) {
      double c = beta == 0 ? 0 : beta * p.c(i, j);
      // Alpha is rounded into B's element first, and the sum starts from the scaled C instead of
      // being added to it at the end.
      for (index l = 0; l < p.k; ++l) c = std::fma(p.a(i, l), p.alpha * p.b(l, j), c);
      return c;
    });
    EXPECT_TRUE(same_bits(p.run(), expected));
  }
}

/// Whether alpha is the leading factor of its product with the sum, in double precision.
bool alpha_leads(const gemm_shape& s, index i, index j) {
  // The lone column is the last one of an odd n. For m = 7 past_eights holds in every row, as 7 /
  // 8 * 8 is 0; for m = 10 it holds in rows 8 and 9.
  const bool lone = s.n % 2 == 1 && j == s.n - 1, past_eights = i >= s.m / 8 * 8;
  if (s.letters[0] == 'N') return s.k == 2 && s.letters[1] != 'C' && lone && past_eights;
  if (lone && (s.k == 2 || s.k == 3 || (s.k == 4 && s.letters[0] != 'C'))) return past_eights;
  // Elsewhere the rows after the last full four decide: rows 4 to 6 for m = 7.
  return i >= s.m / 4 * 4;
}

template <class T>
T tiny_model(const gemm_case<T>& p, index i, index j) {
  // A single term needs no sum, so alpha is multiplied into B's element and A's element comes
  // last. The model has no beta and holds only where beta is one.
  if (p.k == 1 && p.alpha != one<T>) {
    const bool swapped = !is_single<T> && p.letters[1] == 'C';
    return p.c(i, j) + led_product(p.a(i, 0), swapped ? led_product(p.alpha, p.b(0, j))
                                                      : led_product(p.b(0, j), p.alpha));
  }
  // With alpha one, C is the start of the chain; otherwise the products are summed from zero and C
  // is added last, which rounds differently.
  T sum = p.alpha == one<T> ? p.c(i, j) : T{};
  for (index l = 0; l < p.k; ++l) sum += led_product(p.a(i, l), p.b(l, j));
  if (p.alpha == one<T>) return sum;
  return p.c(i, j) + (!is_single<T> && alpha_leads(p, i, j) ? led_product(p.alpha, sum)
                                                            : led_product(sum, p.alpha));
}

TYPED_TEST(TinyGemmRounding, EveryDepthAndOption) {
  using T = TypeParam;
  // An unknown letter transposes.
  for (const char* letters : {"NN", "NT", "NC", "TN", "TT", "TC", "CN", "CT", "CC", "XX"})
    for (index k = 1; k <= 10; ++k)
      for (const auto& [m, n] : {std::pair{7, 3}, {10, 5}, {3, 10}})
        for (const T alpha : {one<T>, make<T>(0.7, -0.9)}) {
          const gemm_case<T> p({letters, m, n, k}, alpha, one<T>, numbers::fractions);
          const auto expected = p.model([&](index i, index j) { return tiny_model(p, i, j); });
          ASSERT_TRUE(same_bits(p.run(), expected)) << p;
        }
}

TYPED_TEST(TinyGemmRounding, ZeroAlphaReadsNothing) {
  using T = TypeParam;
  // Beta is one, so C has to come back bit for bit, which it could not if a poisoned element of A
  // entered a sum.
  gemm_case<T> p({"NN", 4, 4, 4}, T{}, one<T>);
  p.a.fill([](index, index) { return poison<T>; });
  EXPECT_TRUE(same_bits(p.run(), p.c.stored));
}

}  // namespace
}  // namespace qel::test
