/*
 * Compares vector operations with plain models worked out lane by lane or pair by pair. One test
 * sets the AVX-512 transcript beside the portable one, unless QEL_PORTABLE is defined. The typed
 * tests repeat transposing, scattering and the search for repeated offsets for the element types,
 * and the last two fix the edge cases of the estimates and of the saturating dot product. Where
 * rounding or the sign of a zero matters, results are compared by bits.
 */
#include "simd/emulated.h"
#include "simd/gather.h"
#include "simd/processor.h"
#include "simd/transpose.h"
#include "tests/simd/operations.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

using simd::vec;

#ifndef QEL_PORTABLE
TEST(Backends, AgreeBitForBit) {
  // Not const, because operator[] inserts an empty list for a name it lacks; an operation recorded
  // only by AVX-512 is then compared with no results.
  simd::transcript portable = simd::portable::run_operations();
  for (const auto& [operation, results] : simd::avx512::run_operations())
    EXPECT_TRUE(same_bits(results, portable[operation])) << operation;
}
#endif

template <class T>
class Lanes : public testing::Test {};
TYPED_TEST_SUITE(Lanes, element_types);

TYPED_TEST(Lanes, TransposeTurnsATile) {
  using T = TypeParam;
  constexpr int n = vec<T>::lanes;
  const auto a = random_source().uniforms<T>(n * n);
  simd::square<T> rows;
  for (int i = 0; i < n; ++i) rows[i] = simd::load(&a[i * n]);
  transpose(rows);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) ASSERT_EQ(rows[i][j], a[j * n + i]);

  // With 4 lanes, zipping a and b gives a0 b0 a1 b1 and a2 b2 a3 b3, so lane 1 of the second half
  // is b2, lane n / 2 of the second row.
  const auto zipped = zip(rows[0], rows[1]);
  EXPECT_EQ(zipped[1][1], rows[1][n / 2]);
  EXPECT_TRUE(all(unzip(zipped[0], zipped[1])[1] == rows[1]));
}

TYPED_TEST(Lanes, ScatterAddCountsRepeatsAndLeavesMaskedLanesAlone) {
  using T = TypeParam;
  const guarded_array<std::int32_t> offsets(std::vector{1, 0, 1});
  guarded_array<T> x(std::vector{make<T>(1, 2), make<T>(10, 20)});
  const auto three = simd::first<T>(3);
  // The real parts of v are 10, 1, 10. Adding them puts two terms on x[1], 10 + 10 + 10 = 30, and
  // one on x[0], 1 + 1 = 2.
  const vec<T> v = simd::gather(x.data(), offsets.data(), three);
  EXPECT_EQ(v[3], T{});
  simd::scatter_add(x.data(), offsets.data(), v, three);
  EXPECT_TRUE(same_bits(x, std::vector{make<T>(2, 4), make<T>(30, 60)}));
  // Both lanes that store to x[1] hold the same value, so this restores the original x whichever
  // is written last.
  simd::scatter(x.data(), offsets.data(), v, three);
  EXPECT_TRUE(same_bits(x, std::vector{make<T>(1, 2), make<T>(10, 20)}));
}

/// Offsets that hand over their lane words, with 0 in the lanes that m leaves out.
template <class T>
struct worded_offsets {
  const index* offsets;
  simd::mask<T> m;

  index operator[](index i) const { return offsets[i]; }
  vec<simd::detail::lane_word<T>> lane_words() const {
    using W = simd::detail::lane_word<T>;
    // A lane owns vec<T>::parts mask bits, so with two parts lane 3 is tested at bit 6. The 0 of
    // an excluded lane can equal a selected lane's offset and must not count as a repeat.
    return simd::assemble<W>(
        [&](int i) { return m.bits >> (i * vec<T>::parts) & 1 ? W(offsets[i]) : 0; });
  }
};

TYPED_TEST(Lanes, ScatterAddEqualsTheSequentialLoop) {
  using T = TypeParam;
  constexpr int n = vec<T>::lanes;
  random_source random;
  const auto terms = random.uniforms<T>(n);
  const vec<T> v = simd::load(terms.data());
  // Runs of repeats, one offset for all, a repeat far from its predecessor, then random ones.
  std::vector<std::vector<index>> patterns(3);
  // Offsets index y, which has only n elements, so every pattern must stay below n.
  for (int i = 0; i < n; ++i) {
    patterns[0].push_back(i / 3);
    patterns[1].push_back(2);
    patterns[2].push_back(i % 2 ? i : 0);
  }
  for (int round = 0; round < 40; ++round) {
    patterns.emplace_back();
    for (int i = 0; i < n; ++i) patterns.back().push_back(random.between(0, 3));
  }
  for (const std::vector<index>& offsets : patterns)
    for (const unsigned bits : {0xffffu, 0x5a5au, 0x8001u, 0x0u}) {
      const auto m = simd::mask<T>::of(bits);
      const auto y = random.uniforms<T>(n);
      std::vector<T> expected(y.begin(), y.end());
      guarded_array<T> summed = y;
      // Repeats are added in lane order, because another order could round differently and fail
      // the comparison by bits.
      for (int i = 0; i < n; ++i)
        if (m.bits >> (i * vec<T>::parts) & 1) expected[offsets[i]] += terms[i];
      simd::scatter_add(summed.data(), offsets.data(), v, m);
      EXPECT_TRUE(same_bits(summed, expected)) << bits;
      // The same with the repeats found on lane words, whose masked-off lanes match others.
      guarded_array<T> from_words = y;
      simd::scatter_add(from_words.data(), worded_offsets<T>{offsets.data(), m}, v, m);
      EXPECT_TRUE(same_bits(from_words, expected)) << bits;
      // Stored 32-bit offsets are compared as one vector.
      const guarded_array<std::int32_t> narrow(
          std::vector<std::int32_t>(offsets.begin(), offsets.end()));
      guarded_array<T> from_narrow = y;
      simd::scatter_add(from_narrow.data(), narrow.data(), v, m);
      EXPECT_TRUE(same_bits(from_narrow, expected)) << bits;
      // The gather and scatter instructions, on offsets in one vector, for lanes of 4 or 8 bytes.
      if constexpr (sizeof(T) <= 8) {
        guarded_array<T> at_once = y;
        simd::scatter_add_at_once(at_once.data(), worded_offsets<T>{offsets.data(), m}.lane_words(),
                                  v, m);
        EXPECT_TRUE(same_bits(at_once, expected)) << bits;
      }
    }
}

TYPED_TEST(Lanes, RepeatsAreFoundOnWholeOffsets) {
  using T = TypeParam;
  constexpr int n = vec<T>::lanes;
  // Equal low words, and for 16 lanes equal high words, do not make a repeat by themselves.
  const index high = index{1} << 32;
  std::vector<index> offsets;
  // The pairs of high and low words recur every 12 lanes: with 16 lanes, lane 12 repeats lane 0,
  // while lane 3 shares only its low word with lane 0.
  for (int i = 0; i < n; ++i) offsets.push_back(i % 4 * high + i % 3);
  // Lane 3 is left out, so lane 15, which has the same offset, must report no earlier repeat.
  const unsigned selected = 0xfff7u & ((1u << n) - 1);
  const auto found = simd::detail::earlier_duplicates<T>(offsets.data(), selected);
  for (int i = 0; i < n; ++i) {
    if (!(selected >> i & 1)) continue;
    std::uint64_t expected = 0;
    for (int j = 0; j < i; ++j)
      if (offsets[j] == offsets[i] && (selected >> j & 1)) expected |= std::uint64_t{1} << j;
    // Only the low n bits, one for each lane, are compared.
    EXPECT_EQ(std::uint64_t(found[i]) & ((std::uint64_t{1} << n) - 1), expected) << i;
  }
}

TEST(Emulated, EstimatesTreatSubnormalsAsZero) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(simd::approx_recip(-0x1p-1023), -infinity);
  // The true reciprocal, -2^-1023, is subnormal and becomes -0.0; comparing by value would also
  // accept +0.0.
  EXPECT_TRUE(same_bits(simd::approx_recip(-0x1p1023), -0.0));
  EXPECT_EQ(simd::approx_rsqrt(0x1p-1030), infinity);
  EXPECT_EQ(simd::approx_rsqrt(vec<float>(4))[9], 0.5f);
}

TEST(Emulated, DotProductSaturatesAfterEachPair) {
  const std::int16_t parts[] = {-32768, -1, 0, 5, 32767};
  for (const std::int16_t low : parts)
    for (const std::int16_t high : parts)
      for (const std::int32_t start : {INT32_MIN, -1, 0, 7, INT32_MAX}) {
        // The unsigned cast keeps a negative low half from filling the high half with ones: low -1
        // and high 5 give 5 * 65536 + 65535 = 393215.
        const vec<std::int32_t> a(high * 65536 | std::uint16_t(low));
        const std::int16_t b[8] = {-32768, -32768, low, 3, 32767, high, 32767, 32767};
        // The wide type holds each pair's sum exactly before clamping. With low and high -32768
        // and start INT32_MAX, the first three pairs stay clamped at 2147483647 and the last
        // subtracts 2147418112, leaving 65535; clamping once at the end would give 2147483647.
        index expected = start;
        for (int i = 0; i < 8; i += 2)
          expected =
              std::clamp<index>(expected + low * b[i] + high * b[i + 1], INT32_MIN, INT32_MAX);
        ASSERT_EQ(simd::dot_pairs4({a, a, a, a}, b, vec<std::int32_t>(start))[3], expected);
        // The factors from a register, and the instruction, where the processor has it.
        const auto factors = [&](int i) {
          return vec<std::int32_t>(b[i + 1] * 65536 | std::uint16_t(b[i]));
        };
        vec<std::int32_t> sum(start), held(start), instruction(start);
        for (int i = 0; i < 8; i += 2) {
          held = simd::dot_pairs(a, factors(i), held);
          // The direct instruction forms run only where the processor supports them; held is
          // checked on every processor.
          if (!simd::has_pair_dot_product()) continue;
          sum = simd::dot_pairs_instruction(a, b + i, sum);
          instruction = simd::dot_pairs_instruction(a, factors(i), instruction);
        }
        ASSERT_EQ(held[2], expected);
        if (!simd::has_pair_dot_product()) continue;
        ASSERT_EQ(sum[5], expected);
        ASSERT_EQ(instruction[9], expected);
      }
}

}  // namespace
}  // namespace qel::test
