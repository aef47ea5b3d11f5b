/*
 * Factors general matrices in compact packs as L U without row exchanges and checks the factors
 * lane by lane. getrfnp works in place, so the tests copy the packs first; factors then rebuilds
 * the input from both halves of the result and looks for writes into the padding. Other tests
 * compare paths and layouts bit for bit, pin the rounding of single elements, and feed in zero
 * pivots, unknown formats and empty sizes. A processor_path picks the path for the calls made in
 * its scope.
 */
#include "tests/lapack/compact/batch.h"

namespace qel::test::compact {
namespace {

template <class T>
class compact_lu : public testing::Test {};
TYPED_TEST_SUITE(compact_lu, element_types);

// m and n are passed apart from the extents of the packs, so that a test can ask for an empty
// shape on storage that exists. A null info is replaced by a local, so the routine gets a valid
// pointer.
template <class T>
void getrfnp(compact_packs<T>& x, index m, index n, std::int64_t* info) {
  std::int64_t ignored = 0;
  if (info == nullptr) info = &ignored;
  const auto routine = by_type<T>(
      qel_lapack_ps_avx512_kor_sgetrfnp_compact_ps, qel_lapack_ps_avx512_kor_dgetrfnp_compact_ps,
      qel_lapack_ps_avx512_kor_cgetrfnp_compact_ps, qel_lapack_ps_avx512_kor_zgetrfnp_compact_ps);
  routine(&x.layout, &m, &n, x.data(), &x.ldap, info, &x.format, &x.count);
}

/// L U against A in every lane of every pack, and the padding untouched.
template <class T>
testing::AssertionResult factors(const compact_packs<T>& a, const compact_packs<T>& lu) {
  const index k = std::min(a.m, a.n);
  for (index q = 0; q < a.packs * a.p; ++q)
    for (index i = 0; i < a.m; ++i)
      for (index j = 0; j < a.n; ++j) {
        wide sum = 0;
        long double size = 0;
        // L has a 1 at t = i that is not stored, as the diagonal of U takes its place. Element (2,
        // 1) is l(2, 0) u(0, 1) + l(2, 1) u(1, 1), while (1, 1) ends with 1 * u(1, 1).
        for (index t = 0; t <= std::min({i, j, k - 1}); ++t) {
          const wide term = (t == i ? wide(1) : lu.get(q, i, t)) * lu.get(q, t, j);
          sum += term;
          size += std::abs(term);
        }
        // A NaN fails this form of the test, where a plain > would let it through.
        if (!(std::abs(sum - a.get(q, i, j)) <= 8 * k * epsilon<T> * size))
          return testing::AssertionFailure() << "lane " << q << " (" << i << ", " << j
                                             << "): " << sum << " for " << a.get(q, i, j);
      }
  // Padding is recognised by the sentinel in the input, so a must be the copy taken before the
  // factorization.
  for (std::size_t r = 0; r < a.reals.size(); ++r)
    if (a.reals[r] == sentinel<real_t<T>> && lu.reals[r] != a.reals[r])
      return testing::AssertionFailure() << "padding written at " << r;
  return testing::AssertionSuccess();
}

TYPED_TEST(compact_lu, factors_every_lane_on_both_paths) {
  using T = TypeParam;
  for (const std::int32_t cpu : {6, 4})
    for (const std::int32_t format : {181, 182, 183})
      for (const std::int32_t layout : {102, 101})
        for (const auto& [m, n] : {std::pair<index, index>{1, 1},
                                   {2, 2},
                                   {3, 3},
                                   {4, 4},
                                   {5, 5},
                                   {6, 6},
                                   {7, 7},
                                   {9, 9},
                                   {4, 2},
                                   {2, 4},
                                   {7, 3}}) {
          SCOPED_TRACE(testing::Message() << "cpu " << cpu << " format " << format << " layout "
                                          << layout << " " << m << " x " << n);
          const processor_path path(cpu);
          // Lanes past the count hold random matrices too, and factors expects them to be factored
          // like the rest.
          const compact_packs<T> a(layout, m, n, format, 2 * lapack_width<T>(format) + 1);
          compact_packs<T> lu = a;
          std::int64_t info = -7;
          getrfnp(lu, m, n, &info);
          EXPECT_EQ(info, 0);
          ASSERT_TRUE(factors(a, lu));
        }
}

TYPED_TEST(compact_lu, runs_the_native_path_only_for_whole_vectors) {
  using T = TypeParam;
  // A processor whose own format is 182 still runs format 182 on the general path: the native
  // path is written for whole vectors.
  const compact_packs<T> a(102, 5, 5, 182, 8);
  compact_packs<T> own = a, other = a;
  {
    // The setting belongs to this block, so other is factored under the one in force outside it,
    // and the two runs must agree to the bit.
    const processor_path narrow(4);
    getrfnp(own, 5, 5, nullptr);
  }
  getrfnp(other, 5, 5, nullptr);
  EXPECT_TRUE(same_bits(own.reals, other.reals));
}

TYPED_TEST(compact_lu, gives_the_same_bits_in_both_layouts) {
  using T = TypeParam;
  for (const std::int32_t format : {181, 183})
    for (const auto& [m, n] : {std::pair<index, index>{4, 4}, {6, 3}, {3, 7}}) {
      // rows is filled from columns before either is factored, so both start from the same
      // elements.
      compact_packs<T> columns(102, m, n, format, 16), rows = in_rows(columns);
      std::int64_t info = 0;
      getrfnp(columns, m, n, &info);
      getrfnp(rows, m, n, &info);
      ASSERT_TRUE(same_elements(rows, columns));
    }
}

TYPED_TEST(compact_lu, divides_the_last_multiplier_of_a_small_native_order) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    using R = real_t<T>;
    const processor_path native(6);
    for (const index order : {2}) {
      compact_packs<T> x(102, order, order, 183, 16);
      // Keeps the input, from which the hand calculation below starts.
      const compact_packs<T> wider = x;
      std::int64_t info = 0;
      getrfnp(x, order, order, &info);
      // Order 2 is checkable by hand: l = a(1, 0) / a(0, 0), u = a(1, 1) - l a(0, 1), fused.
      if (order != 2) continue;
      for (index q = 0; q < x.p; ++q) {
        // The values are cast back from wide to R so that the arithmetic below rounds in the
        // precision of the routine.
        const R a00 = R(wider.get(q, 0, 0).real()), a10 = R(wider.get(q, 1, 0).real());
        const R a01 = R(wider.get(q, 0, 1).real()), a11 = R(wider.get(q, 1, 1).real());
        const R l = a10 / a00;
        EXPECT_TRUE(same_bits(R(x.get(q, 1, 0).real()), l));
        // fma rounds once; a separate product would round l a(0, 1) first and could change the
        // last bit.
        EXPECT_TRUE(same_bits(R(x.get(q, 1, 1).real()), std::fma(-l, a01, a11)));
      }
    }
    // A rectangular shape multiplies by the rounded reciprocal instead.
    compact_packs<T> x(102, 2, 3, 183, 16), before = x;
    std::int64_t info = 0;
    getrfnp(x, 2, 3, &info);
    // This rounds twice where a division rounds once: in double 49 * (1 / 49) falls just short of
    // 1, while 49 / 49 is exact. The expected bits therefore depend on the method.
    for (index q = 0; q < x.p; ++q)
      EXPECT_TRUE(same_bits(R(x.get(q, 1, 0).real()),
                            R(before.get(q, 1, 0).real()) * (1 / R(before.get(q, 0, 0).real()))));
  }
}

TYPED_TEST(compact_lu, inverts_a_complex_pivot_whose_square_is_out_of_range) {
  using T = TypeParam;
  if constexpr (is_complex<T>) {
    using R = real_t<T>;
    const R huge = is_single<T> ? 0x1p70f : R(1e200), tiny = 1 / huge;
    for (const std::int32_t format : {183, 181})
      for (const R size : {huge, tiny}) {
        const processor_path native(6);
        compact_packs<T> x(102, 2, 2, format, 8);
        for (index q = 0; q < x.packs * x.p; ++q) {
          // The multiplier is (s + s i) / s = 1 + i for either size, so one expected value serves
          // both.
          x.set(q, 0, 0, make<T>(size, 0));
          x.set(q, 1, 0, make<T>(size, size));
        }
        std::int64_t info = 0;
        getrfnp(x, 2, 2, &info);
        for (index q = 0; q < x.packs * x.p; ++q)
          EXPECT_TRUE(within(x.get(q, 1, 0), wide(1, 1), 4 * epsilon<T>)) << size << " " << q;
      }
  }
}

TYPED_TEST(compact_lu, keeps_a_zero_pivot_in_its_lane_and_ignores_other_formats) {
  using T = TypeParam;
  using R = real_t<T>;
  for (const std::int32_t format : {181, 183}) {
    compact_packs<T> x(102, 4, 4, format, 2 * lapack_width<T>(format));
    compact_packs<T> clean = x;
    // A zero first pivot leaves the multipliers of matrix 1 infinite or NaN, and the later updates
    // carry this on to element (3, 3).
    x.set(1, 0, 0, T{});
    std::int64_t info = 0;
    getrfnp(x, 4, 4, &info);
    getrfnp(clean, 4, 4, &info);
    // info says nothing about the zero pivot; a caller has to look at the elements.
    EXPECT_EQ(info, 0);
    EXPECT_FALSE(std::isfinite(x.get(1, 3, 3).real()));
    for (index q = 0; q < x.packs * x.p; ++q)
      for (index i = 0; i < 4 && q != 1; ++i)
        for (index j = 0; j < 4; ++j) ASSERT_TRUE(same_bits(x.get(q, i, j), clean.get(q, i, j)));
  }
  for (const std::int32_t format : {0, 184, -1}) {
    compact_packs<T> x(102, 3, 3, 181, 4);
    const std::vector<R> before = x.reals;
    // Relabelled after the packs are built, so that their storage is sized for a known format.
    x.format = format;
    std::int64_t info = 5;
    getrfnp(x, 3, 3, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(x.reals, before));
  }
  // An extent or count of zero or less must leave the packs alone and still write info, here from
  // 5 to 0.
  for (const auto& [m, n, count] :
       {std::tuple<index, index, index>{0, 3, 4}, {-1, 3, 4}, {3, 3, 0}, {3, 3, -5}}) {
    compact_packs<T> x(102, 3, 3, 181, 4);
    const std::vector<R> before = x.reals;
    x.count = count;
    std::int64_t info = 5;
    getrfnp(x, m, n, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(x.reals, before));
  }
}

}  // namespace
}  // namespace qel::test::compact
