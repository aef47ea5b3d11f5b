/*
 * Factors batches of small matrices with the compact geqrf entries and judges the result from its
 * definition. The geqrf wrapper overwrites the packs with R and the reflectors and fills tau;
 * factors then rebuilds a dense Q from them in wide arithmetic, lane by lane, and holds Q R
 * against a copy of the input taken before the call. The remaining tests pin what a residual
 * cannot show: equal bits in both layouts, the sign and tau of special columns, columns near the
 * ends of the range, and the answer to a workspace query.
 */
#include "tests/lapack/compact/batch.h"

namespace qel::test::compact {
namespace {

template <class T>
class compact_qr : public testing::Test {};
TYPED_TEST_SUITE(compact_qr, element_types);

// Overwrites x with its factors and checks info. The default lwork of 0 is what the factoring
// tests pass; -1 turns the call into a query that only writes work[0].
template <class T>
void geqrf(compact_packs<T>& x, std::vector<real_t<T>>& tau, std::vector<real_t<T>>& work,
           index lwork = 0) {
  const auto routine = by_type<T>(
      qel_lapack_ps_avx512_kor_sgeqrf_compact_ps, qel_lapack_ps_avx512_kor_dgeqrf_compact_ps,
      qel_lapack_ps_avx512_kor_cgeqrf_compact_ps, qel_lapack_ps_avx512_kor_zgeqrf_compact_ps);
  // Starts at a value other than the expected 0, so that a routine which leaves info unwritten
  // fails the check.
  std::int64_t info = -1;
  routine(&x.layout, &x.m, &x.n, x.data(), &x.ldap, tau.data(), work.data(), &lwork, &info,
          &x.format, &x.count);
  EXPECT_EQ(info, 0);
}

/// tau(j) of lane q: the k values of each lane are one compact column.
template <class T>
wide tau_of(const compact_packs<T>& a, const std::vector<real_t<T>>& tau, index q, index j) {
  // The shape is built with true whatever the layout of a, because tau is stored alike for both
  // layouts: with k = 3 it is a 3 x 1 matrix for each lane.
  const pack_shape<T> column{a.p, std::min(a.m, a.n), 1, true};
  return {tau[column.offset(q, j, 0)], is_complex<T> ? tau[column.offset(q, j, 0, 1)] : 0};
}

/// Q R against A in every lane, with Q = H(0) ... H(k-1) unitary and the diagonal of R real.
template <class T>
testing::AssertionResult factors(const compact_packs<T>& a, const compact_packs<T>& f,
                                 const std::vector<real_t<T>>& tau) {
  // R has k rows that matter and there are k reflectors; for 3 x 7 that is 3, for 7 x 3 also 3.
  const index m = a.m, n = a.n, k = std::min(m, n);
  for (index q = 0; q < a.packs * a.p; ++q) {
    // Q as a dense m x m matrix: H(k-1) applied first to the identity.
    std::vector<wide> matrix(m * m);
    for (index i = 0; i < m; ++i) matrix[i + i * m] = 1;
    // Going from the last reflector down gives H(0) (H(1) (... I)), which is Q itself; the
    // opposite order would give the factors reversed.
    for (index j = k - 1; j >= 0; --j) {
      const wide t = tau_of(a, tau, q, j);
      std::vector<wide> v(m);
      // The leading 1 of v is implied, since f(j, j) holds the diagonal of R. The entries above j
      // stay zero, so the loops below start at j.
      v[j] = 1;
      for (index i = j + 1; i < m; ++i) v[i] = f.get(q, i, j);
      for (index c = 0; c < m; ++c) {
        wide dot = 0;
        // The whole product is summed before the column changes, because H = I - t v v^H needs the
        // old column for every row.
        for (index i = j; i < m; ++i) dot += std::conj(v[i]) * matrix[i + c * m];
        for (index i = j; i < m; ++i) matrix[i + c * m] -= t * v[i] * dot;
      }
    }
    // The largest entry of the lane scales the residual bound, so huge and tiny matrices are
    // judged alike; a zero matrix must be reproduced exactly.
    long double size = 0;
    for (index i = 0; i < m; ++i)
      for (index j = 0; j < n; ++j) size = std::max(size, std::abs(a.get(q, i, j)));
    for (index i = 0; i < k; ++i)
      if (f.get(q, i, i).imag() != 0)
        return testing::AssertionFailure() << "lane " << q << ": R(" << i << ", " << i << ")";
    for (index i = 0; i < m; ++i)
      for (index j = 0; j < n; ++j) {
        wide sum = 0;
        // R is zero below its diagonal, where f holds reflectors, so the sum stops at row j, or at
        // the last row when the matrix is wider than tall.
        for (index t = 0; t <= std::min(j, m - 1); ++t) sum += matrix[i + t * m] * f.get(q, t, j);
        // Written as a negated <= so that a NaN in the sum counts as a failure; a plain > would
        // let it pass.
        if (!(std::abs(sum - a.get(q, i, j)) <= 16 * m * epsilon<T> * size))
          return testing::AssertionFailure() << "lane " << q << " (" << i << ", " << j
                                             << "): " << sum << " for " << a.get(q, i, j);
      }
    for (index i = 0; i < m; ++i)
      for (index j = 0; j < m; ++j) {
        wide dot = 0;
        for (index t = 0; t < m; ++t) dot += std::conj(matrix[t + i * m]) * matrix[t + j * m];
        // Q^H Q is compared with the identity without the factor size, as the columns of Q have
        // length 1 whatever the scale of A.
        if (!(std::abs(dot - wide(i == j)) <= 16 * m * epsilon<T>))
          return testing::AssertionFailure() << "lane " << q << ": Q is not unitary";
      }
  }
  return testing::AssertionSuccess();
}

TYPED_TEST(compact_qr, factors_every_lane_on_both_paths) {
  using T = TypeParam;
  using R = real_t<T>;
  for (const std::int32_t cpu : {6, 4})
    for (const std::int32_t format : {181, 182, 183})
      for (const std::int32_t layout : {102, 101})
        for (const auto& [m, n] : {std::pair<index, index>{1, 1},
                                   {3, 3},
                                   {5, 5},
                                   {8, 8},
                                   {7, 3},
                                   {3, 7},
                                   {9, 1},
                                   {1, 4}}) {
          SCOPED_TRACE(testing::Message() << "cpu " << cpu << " format " << format << " layout "
                                          << layout << " " << m << " x " << n);
          const processor_path path(cpu);
          // One matrix more than twice the width, so that the count is not a multiple of the
          // width. The factors are later checked in all packs * p lanes.
          const compact_packs<T> a(layout, m, n, format, 2 * lapack_width<T>(format) + 1, 0);
          compact_packs<T> f = a;
          // Twice the lanes, which leaves room for the real and imaginary parts of complex
          // elements.
          std::vector<R> tau(a.packs * std::min(m, n) * 2 * a.p, sentinel<R>);
          std::vector<R> work(2 * n * a.p, sentinel<R>);
          geqrf(f, tau, work);
          ASSERT_TRUE(factors(a, f, tau));
        }
}

TYPED_TEST(compact_qr, gives_the_same_bits_in_both_layouts) {
  using T = TypeParam;
  for (const std::int32_t format : {181, 183}) {
    compact_packs<T> columns(102, 6, 4, format, 16, 0), rows = in_rows(columns);
    // Zero-filled, so that elements neither call writes compare equal too. Complex elements need
    // all 128 values of tau: 4 reflectors, 2 parts, 16 lanes.
    std::vector<real_t<T>> tau_c(8 * 16), tau_r(8 * 16), work(8 * 16);
    geqrf(columns, tau_c, work);
    geqrf(rows, tau_r, work);
    EXPECT_TRUE(same_bits(tau_c, tau_r));
    ASSERT_TRUE(same_elements(rows, columns));
  }
}

TYPED_TEST(compact_qr, leaves_a_zero_column_with_tau_zero_and_takes_the_sign_by_path) {
  using T = TypeParam;
  using R = real_t<T>;
  for (const std::int32_t cpu : {6, 4}) {
    const processor_path path(cpu);
    compact_packs<T> x(102, 3, 1, 183, 16, 0);
    // Lane 0 holds (-0, 3, 4), of norm 5, and the others (2, 0, 0), so that one pack mixes a lane
    // that needs a reflector with lanes that must be left alone.
    for (index q = 0; q < x.p; ++q) {
      x.set(q, 0, 0, make<T>(q == 0 ? -0.0 : 2));
      x.set(q, 1, 0, make<T>(q == 0 ? 3 : 0));
      x.set(q, 2, 0, make<T>(q == 0 ? 4 : 0));
    }
    std::vector<R> tau(32, sentinel<R>), work(32);
    geqrf(x, tau, work);
    // alpha = -0: the native path takes the sign of -0, the general one that of +0.
    EXPECT_EQ(x.get(0, 0, 0).real(), cpu == 6 ? 5 : -5);
    for (index q = 1; q < x.p; ++q) {
      EXPECT_TRUE(same_bits(tau_of(x, tau, q, 0), wide(0)));
      EXPECT_EQ(x.get(q, 0, 0).real(), 2);
    }
  }
}

TYPED_TEST(compact_qr, scales_a_column_whose_squares_leave_the_range) {
  using T = TypeParam;
  using R = real_t<T>;
  // The square of huge overflows and that of tiny, itself subnormal, vanishes, so a norm taken
  // from plain squares would be infinite or zero.
  const R huge = std::numeric_limits<R>::max() / 4, tiny = std::numeric_limits<R>::min() / 1024;
  for (const std::int32_t cpu : {6, 4})
    for (const std::int32_t format : {181, 183})
      for (const R size : {huge, tiny}) {
        const processor_path path(cpu);
        compact_packs<T> x(102, 3, 2, format, 16, 0);
        for (index q = 0; q < x.packs * x.p; ++q) {
          x.set(q, 0, 0, make<T>(3 * size / 4)),
              x.set(q, 1, 0, is_complex<T> ? make<T>(0, size) : make<T>(size));
          x.set(q, 2, 0, T{});
          x.set(q, 0, 1, make<T>(1)), x.set(q, 1, 1, make<T>(2)), x.set(q, 2, 1, make<T>(3));
        }
        const compact_packs<T> a = x;
        std::vector<R> tau(4 * 16), work(4 * 16);
        geqrf(x, tau, work);
        // |(3/4, 1)| = 5/4, with the sign against alpha.
        for (index q = 0; q < x.packs * x.p; ++q) {
          EXPECT_TRUE(within(x.get(q, 0, 0).real() / size, -1.25L, 4 * epsilon<T>)) << size;
          // tau = (beta - alpha) / beta = (-1.25 - 0.75) / -1.25 = 1.6; the scale cancels out.
          EXPECT_TRUE(within(tau_of(x, tau, q, 0), wide(1.6L), 4 * epsilon<T>));
        }
        // For tiny the bound follows the 3 in the second column and says little about the first,
        // which the two checks above cover.
        EXPECT_TRUE(factors(a, x, tau)) << size;
      }
}

TYPED_TEST(compact_qr, answers_the_workspace_on_every_call) {
  using T = TypeParam;
  using R = real_t<T>;
  const index group = is_complex<T> ? 2 : 1;
  for (const auto& [format, answer] :
       {std::pair<std::int32_t, index>{183, 5 * (is_single<T> ? 16 : 8)}, {184, -5}}) {
    compact_packs<T> x(102, 4, 5, 181, 4);
    // The packs keep the storage of format 181, so the query must answer from the format and n
    // alone.
    x.format = format;
    const std::vector<R> before = x.reals;
    std::vector<R> tau(10 * 16, sentinel<R>), work(4, sentinel<R>);
    geqrf(x, tau, work, -1);
    // For single complex and format 183 this is 5 columns * 16 lanes * 2 parts = 160. The unknown
    // format 184 yields -5, or -10 for complex, in work[0], while info stays 0.
    EXPECT_EQ(work[0], R(answer * group));
    EXPECT_EQ(work[1], sentinel<R>);
    EXPECT_TRUE(same_bits(x.reals, before));
    EXPECT_EQ(tau[0], sentinel<R>);
  }
}

}  // namespace
}  // namespace qel::test::compact
