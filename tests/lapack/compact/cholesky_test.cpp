/*
 * Factors batches of positive definite matrices in compact packs and checks the result lane by
 * lane. definite fills the packs and poisons the triangle that must not be read, potrf overwrites
 * them with the factor, and factors multiplies it back against the input, so a test has to copy
 * the packs before it factors them. The remaining tests compare batches bit for bit or set extreme
 * pivots of order 1 against std::sqrt. A processor_path held in a scope decides which format is
 * native there.
 */
#include "tests/lapack/compact/batch.h"

namespace qel::test::compact {
namespace {

template <class T>
class compact_cholesky : public testing::Test {};
TYPED_TEST_SUITE(compact_cholesky, element_types);

// Layout, format and count are read from x at the time of the call, so a test may change them
// after the packs are built.
template <class T>
void potrf(compact_packs<T>& x, std::int32_t uplo, index n, std::int64_t* info) {
  const auto routine = by_type<T>(
      qel_lapack_ps_avx512_kor_spotrf_compact_ps, qel_lapack_ps_avx512_kor_dpotrf_compact_ps,
      qel_lapack_ps_avx512_kor_cpotrf_compact_ps, qel_lapack_ps_avx512_kor_zpotrf_compact_ps);
  routine(&x.layout, &uplo, &n, x.data(), &x.ldap, info, &x.format, &x.count);
}

/// Hermitian positive definite matrices with NaN in the triangle that is not read, and in the
/// imaginary part of the diagonal.
template <class T>
compact_packs<T> definite(std::int32_t layout, std::int32_t uplo, index n, std::int32_t format,
                          index count) {
  compact_packs<T> x(layout, n, n, format, count, real_t<T>(n));
  const bool upper = uplo == 121;
  for (index q = 0; q < x.packs * x.p; ++q)
    for (index i = 0; i < n; ++i) {
      if (is_complex<T>) x.reals[x.offset(q, i, i, 1)] = poison<real_t<T>>;
      for (index j = 0; j < i; ++j) {
        // The element below the diagonal is read before either place is written, then stored at
        // (i, j), or conjugated at (j, i), and its mirror is poisoned. Both values of uplo thus
        // describe the same matrix.
        const wide below = x.get(q, i, j);
        x.set(q, upper ? j : i, upper ? i : j, narrow<T>(upper ? std::conj(below) : below));
        x.set(q, upper ? i : j, upper ? j : i, poison<T>);
      }
    }
  return x;
}

/// L L^H (or U^H U) against A on the stored triangle, +0 in the imaginary parts of the diagonal.
template <class T>
testing::AssertionResult factors(const compact_packs<T>& a, const compact_packs<T>& f,
                                 std::int32_t uplo) {
  const bool upper = uplo == 121;
  const index n = a.n;
  const auto l = [&](index q, index i, index j) {
    return upper ? std::conj(f.get(q, j, i)) : f.get(q, i, j);
  };
  for (index q = 0; q < a.packs * a.p; ++q)
    for (index i = 0; i < n; ++i) {
      if (is_complex<T> && !same_bits(f.reals[f.offset(q, i, i, 1)], real_t<T>(0)))
        return testing::AssertionFailure() << "imaginary diagonal in lane " << q;
      for (index j = 0; j <= i; ++j) {
        wide sum = 0;
        // The error is measured against the summed sizes of the terms, since the sum itself may
        // cancel.
        long double size = 0;
        for (index k = 0; k <= j; ++k) {
          const wide term = l(q, i, k) * std::conj(l(q, j, k));
          sum += term;
          size += std::abs(term);
        }
        const wide expected = upper ? std::conj(a.get(q, j, i)) : a.get(q, i, j);
        // The imaginary part of the input's diagonal is NaN for complex types and would spoil the
        // difference.
        const wide target = i == j ? wide(expected.real()) : expected;
        // Written as a negated <= so that a NaN counts as a failure.
        if (!(std::abs(sum - target) <= 8 * n * epsilon<T> * size))
          return testing::AssertionFailure()
                 << "lane " << q << " (" << i << ", " << j << "): " << sum << " for " << target;
      }
    }
  return testing::AssertionSuccess();
}

TYPED_TEST(compact_cholesky, factors_both_triangles_on_both_paths) {
  using T = TypeParam;
  for (const std::int32_t cpu : {6, 4})
    for (const std::int32_t format : {181, 182, 183})
      for (const std::int32_t layout : {102, 101})
        for (const std::int32_t uplo : {121, 122})
          for (const index n : {1, 2, 3, 4, 5, 6, 7, 9}) {
            SCOPED_TRACE(testing::Message() << "cpu " << cpu << " format " << format << " layout "
                                            << layout << " uplo " << uplo << " order " << n);
            const processor_path path(cpu);
            // One matrix past two full packs opens a third, partly used one: at P = 16, 33
            // matrices take 3 packs and 48 lanes. definite fills the unused lanes as well, and
            // factors checks them.
            const compact_packs<T> a =
                definite<T>(layout, uplo, n, format, 2 * lapack_width<T>(format) + 1);
            compact_packs<T> f = a;
            std::int64_t info = -1;
            potrf(f, uplo, n, &info);
            EXPECT_EQ(info, 0);
            ASSERT_TRUE(factors(a, f, uplo));
          }
}

TYPED_TEST(compact_cholesky, gives_the_same_bits_in_both_layouts) {
  using T = TypeParam;
  for (const std::int32_t format : {181, 183})
    for (const std::int32_t uplo : {121, 122})
      for (const index n : {3, 7}) {
        compact_packs<T> columns = definite<T>(102, uplo, n, format, 16);
        // Taken before columns is overwritten by its factor.
        compact_packs<T> rows = in_rows(columns);
        std::int64_t info = 0;
        potrf(columns, uplo, n, &info);
        potrf(rows, uplo, n, &info);
        ASSERT_TRUE(same_elements(rows, columns));
      }
}

TYPED_TEST(compact_cholesky, keeps_an_indefinite_lane_to_itself_and_ignores_other_formats) {
  using T = TypeParam;
  for (const std::int32_t format : {181, 183}) {
    compact_packs<T> x = definite<T>(102, 122, 4, format, 16), clean = x;
    // The pivot at (1, 1) becomes this value less a square, so matrix 2 fails at its second step.
    x.set(2, 1, 1, make<T>(-50));
    std::int64_t info = 0;
    potrf(x, 122, 4, &info);
    potrf(clean, 122, 4, &info);
    // info stays 0 although matrix 2 failed; the NaN in its last diagonal element is the sign of
    // it.
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(std::isnan(x.get(2, 3, 3).real()));
    for (index q = 0; q < x.packs * x.p; ++q)
      for (index i = 0; i < 4 && q != 2; ++i)
        for (index j = 0; j <= i; ++j) ASSERT_TRUE(same_bits(x.get(q, i, j), clean.get(q, i, j)));
  }
  // An unknown format leaves the packs alone.
  for (const std::int32_t format : {0, 184, -1}) {
    // Built as format 181 so that the storage has a valid shape, and relabelled afterwards.
    compact_packs<T> x = definite<T>(102, 122, 3, 181, 4);
    const std::vector<real_t<T>> before = x.reals;
    x.format = format;
    std::int64_t info = 5;
    potrf(x, 122, 3, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(x.reals, before)) << format;
  }
}

TYPED_TEST(compact_cholesky, takes_the_root_of_a_subnormal_or_infinite_pivot) {
  using T = TypeParam;
  using R = real_t<T>;
  // Narrow packs of the general path estimate the root; a positive subnormal must not vanish.
  const R subnormal = std::numeric_limits<R>::denorm_min() * 64;
  for (const std::int32_t format : {181, 182, 183})
    for (const R pivot : {subnormal, std::numeric_limits<R>::infinity()}) {
      const processor_path general(4);
      // At order 1 the factor is the root of the pivot itself: in float, 64 * 2^-149 = 2^-143
      // gives about 2^-71.5, and infinity gives infinity.
      compact_packs<T> x = definite<T>(102, 122, 1, format, 16);
      for (index q = 0; q < x.packs * x.p; ++q) x.set(q, 0, 0, make<T>(pivot));
      std::int64_t info = 0;
      potrf(x, 122, 1, &info);
      for (index q = 0; q < x.packs * x.p; ++q)
        EXPECT_TRUE(same_bits(R(x.get(q, 0, 0).real()), std::sqrt(pivot))) << format;
    }
}

}  // namespace
}  // namespace qel::test::compact
