/*
 * Inverts matrices in compact packs from their LU factors and checks the inverse lane by lane.
 * getrfnp and then getrinp run in place on one batch, and inverts multiplies the result by a copy
 * of the input. Tests that compare bits or look at the workspace skip getrfnp and hand their packs
 * straight to getrinp, which takes them as factors. The workspace is n groups of P reals, or of 2P
 * for complex types, and its size comes back in the first real.
 */
#include "tests/lapack/compact/batch.h"

namespace qel::test::compact {
namespace {

template <class T>
class compact_inversion : public testing::Test {};
TYPED_TEST_SUITE(compact_inversion, element_types);

template <class T>
void getrfnp(compact_packs<T>& x) {
  const auto routine = by_type<T>(
      qel_lapack_ps_avx512_kor_sgetrfnp_compact_ps, qel_lapack_ps_avx512_kor_dgetrfnp_compact_ps,
      qel_lapack_ps_avx512_kor_cgetrfnp_compact_ps, qel_lapack_ps_avx512_kor_zgetrfnp_compact_ps);
  std::int64_t info = 0;
  routine(&x.layout, &x.m, &x.n, x.data(), &x.ldap, &info, &x.format, &x.count);
}

// info starts at -1, so a returned 0 was written by the routine. An lwork of 0 still runs the
// inversion, so work has to hold its n groups; -1 only asks for the size.
template <class T>
std::int64_t getrinp(compact_packs<T>& x, std::vector<real_t<T>>& work, index lwork = 0) {
  const auto routine = by_type<T>(
      qel_lapack_ps_avx512_kor_sgetrinp_compact_ps, qel_lapack_ps_avx512_kor_dgetrinp_compact_ps,
      qel_lapack_ps_avx512_kor_cgetrinp_compact_ps, qel_lapack_ps_avx512_kor_zgetrinp_compact_ps);
  std::int64_t info = -1;
  routine(&x.layout, &x.n, x.data(), &x.ldap, work.data(), &lwork, &info, &x.format, &x.count);
  return info;
}

/// A inv(A) = I in every lane.
template <class T>
testing::AssertionResult inverts(const compact_packs<T>& a, const compact_packs<T>& inverse) {
  const index n = a.n;
  for (index q = 0; q < a.packs * a.p; ++q)
    for (index i = 0; i < n; ++i)
      for (index j = 0; j < n; ++j) {
        wide sum = 0;
        // Scales the error bound by the terms added, as the sum for an off-diagonal element
        // cancels to about 0.
        long double size = 0;
        for (index k = 0; k < n; ++k) {
          const wide term = a.get(q, i, k) * inverse.get(q, k, j);
          sum += term;
          size += std::abs(term);
        }
        if (!(std::abs(sum - wide(i == j)) <= 16 * n * epsilon<T> * size))
          return testing::AssertionFailure()
                 << "lane " << q << " (" << i << ", " << j << "): " << sum;
      }
  return testing::AssertionSuccess();
}

TYPED_TEST(compact_inversion, inverts_every_lane_on_both_paths) {
  using T = TypeParam;
  using R = real_t<T>;
  for (const std::int32_t cpu : {6, 4})
    for (const std::int32_t format : {181, 182, 183})
      for (const std::int32_t layout : {102, 101})
        for (const index n : {1, 2, 3, 4, 5, 6, 7, 9}) {
          SCOPED_TRACE(testing::Message() << "cpu " << cpu << " format " << format << " layout "
                                          << layout << " order " << n);
          const processor_path path(cpu);
          // The count of 2P + 1 opens a third pack with one matrix in it; its other lanes hold
          // random matrices as well and are checked.
          const compact_packs<T> a(layout, n, n, format, 2 * lapack_width<T>(format) + 1);
          compact_packs<T> x = a;
          getrfnp(x);
          const index group = (is_complex<T> ? 2 : 1) * x.p;
          std::vector<R> work(n * group, sentinel<R>);
          EXPECT_EQ(getrinp(x, work), 0);
          // In float, format 183 and order 9 give 9 * 16 = 144, and twice that for the complex
          // type.
          EXPECT_EQ(work[0], R(n * group));
          ASSERT_TRUE(inverts(a, x));
        }
}

TYPED_TEST(compact_inversion, gives_the_same_bits_in_both_layouts) {
  using T = TypeParam;
  using R = real_t<T>;
  for (const std::int32_t format : {181, 183})
    for (const index n : {4, 8}) {
      compact_packs<T> columns(102, n, n, format, 16), rows = in_rows(columns);
      std::vector<R> work(2 * n * columns.p);
      getrinp(columns, work);
      getrinp(rows, work);
      ASSERT_TRUE(same_elements(rows, columns));
    }
}

TYPED_TEST(compact_inversion, answers_the_workspace_on_every_call) {
  using T = TypeParam;
  using R = real_t<T>;
  const index group = is_complex<T> ? 2 : 1;
  // A query does nothing else; a format without packs answers -n groups of one real.
  for (const auto& [format, answer] :
       {std::pair<std::int32_t, index>{183, 5 * 16 / (is_single<T> ? 1 : 2)},
        {181, 5 * 4 / (is_single<T> ? 1 : 2)},
        {184, -5},
        {0, -5}}) {
    compact_packs<T> x(102, 5, 5, 181, 4);
    // The packs keep their format 181 storage, which a query must not touch. work has room for
    // four reals, fewer than the positive answers ask for.
    x.format = format;
    const std::vector<R> before = x.reals;
    std::vector<R> work(4, sentinel<R>);
    EXPECT_EQ(getrinp(x, work, -1), 0);
    // Format 183 in float answers 5 * 16 = 80, or 160 for complex; formats 184 and 0 answer -5, or
    // -10.
    EXPECT_EQ(work[0], R(answer * group));
    EXPECT_EQ(work[1], sentinel<R>);
    EXPECT_TRUE(same_bits(x.reals, before));
  }
  // The small native orders keep L on the stack; larger ones use the workspace from group 1.
  const processor_path native(6);
  for (const index n : {6, 7}) {
    compact_packs<T> x(102, n, n, 183, 16);
    std::vector<R> work(n * group * x.p, sentinel<R>);
    getrinp(x, work);
    // work[0] receives the size at either order, so the first real of group 1 is the one that
    // tells: it keeps the sentinel at order 6 and is overwritten at 7.
    EXPECT_EQ(work[group * x.p] == sentinel<R>, n == 6);
  }
}

TYPED_TEST(compact_inversion, keeps_a_zero_diagonal_in_its_lane) {
  using T = TypeParam;
  using R = real_t<T>;
  for (const std::int32_t format : {181, 183}) {
    compact_packs<T> x(102, 5, 5, format, 16), clean = x;
    // inv(A) = inv(U) inv(L), so the reciprocal of this zero enters element (0, 0) through the
    // term k = 2.
    x.set(3, 2, 2, T{});
    std::vector<R> work(2 * 5 * x.p);
    getrinp(x, work);
    getrinp(clean, work);
    EXPECT_FALSE(std::isfinite(x.get(3, 0, 0).real()));
    for (index q = 0; q < x.packs * x.p; ++q)
      for (index i = 0; i < 5 && q != 3; ++i)
        for (index j = 0; j < 5; ++j) ASSERT_TRUE(same_bits(x.get(q, i, j), clean.get(q, i, j)));
  }
}

TYPED_TEST(compact_inversion, inverts_a_diagonal_whose_square_is_out_of_range) {
  using T = TypeParam;
  if constexpr (is_complex<T>) {
    using R = real_t<T>;
    // In float the square of 2^70 overflows and that of 2^-70 is subnormal; in double the square
    // of 1e200 overflows and that of 1e-200 vanishes.
    const R huge = is_single<T> ? 0x1p70f : R(1e200), tiny = 1 / huge;
    const processor_path native(6);
    for (const std::int32_t format : {183, 181})
      for (const R size : {huge, tiny})
        for (const index n : {1, 7}) {
          compact_packs<T> x(102, n, n, format, 16);
          for (index q = 0; q < x.packs * x.p; ++q)
            for (index i = 0; i < n; ++i)
              for (index j = 0; j < n; ++j) x.set(q, i, j, i == j ? make<T>(size, size) : T{});
          std::vector<R> work(2 * n * x.p);
          getrinp(x, work);
          // 1 / (s + s i) = (1 - i) / 2s.
          for (index q = 0; q < x.packs * x.p; ++q)
            EXPECT_TRUE(
                within(x.get(q, n - 1, n - 1) * wide(2 * size), wide(1, -1), 4 * epsilon<T>))
                << size << " order " << n;
        }
  }
}

}  // namespace
}  // namespace qel::test::compact
