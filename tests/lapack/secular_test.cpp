// The secular-equation root finder against bisection in long double, and the SVD merge step
// against the matrix it must rebuild; then the argument checks and the special cases.
#include <algorithm>
#include <numeric>

#include "lapack/secular/merge.h"
#include "qel/core/lapack.h"
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

template <class R>
class Secular : public testing::Test {};
TYPED_TEST_SUITE(Secular, real_types);

template <class R>
constexpr auto lasd4 = by_type<R>(qel_lapack_ps_avx512_kor_slasd4, qel_lapack_ps_avx512_kor_dlasd4,
                                  nullptr, nullptr);
template <class R>
constexpr auto lasd3 = by_type<R>(qel_lapack_ps_avx512_kor_slasd3, qel_lapack_ps_avx512_kor_dlasd3,
                                  nullptr, nullptr);
template <class R>
constexpr auto lasd5 = by_type<R>(qel_lapack_slasd5, qel_lapack_dlasd5, nullptr, nullptr);

/// The root of index i (from 1) by bisection on the squared offset from the nearer pole, where
/// the secular function rises from -inf to +inf.
template <class R>
long double bisected_root(const std::vector<R>& d, const std::vector<R>& z, R rho, index i) {
  const index n = index(d.size());
  long double zz = 0;
  for (R x : z) zz += (long double)x * x;
  const long double low = d[i - 1];
  const long double high = i < n ? (long double)d[i] : std::sqrt(low * low + rho * zz) + 1;
  long double a = low * low, b = high * high;  // sigma^2 lies between them
  const auto f = [&](long double s2) {
    long double sum = 1 / (long double)rho;
    for (index j = 0; j < n; ++j) sum += (long double)z[j] * z[j] / ((long double)d[j] * d[j] - s2);
    return sum;
  };
  for (int step = 0; step < 300; ++step) {
    const long double middle = a + (b - a) / 2;
    if (middle == a || middle == b) break;
    (f(middle) < 0 ? a : b) = middle;
  }
  return std::sqrt(a + (b - a) / 2);
}

template <class R>
struct secular_problem {
  std::vector<R> d, z;
  R rho;
};

/// Poles 0 <= d1 < ... < dn and nonzero z, spread, clustered or with a tiny first pole.
template <class R>
secular_problem<R> make_problem(index n, int kind, random_source& random) {
  secular_problem<R> p{std::vector<R>(n), std::vector<R>(n),
                       R(0.5) + std::abs(random.uniform<R>())};
  R pole = kind == 2 ? R(1e-3) * epsilon<R> : R(0);
  for (index j = 0; j < n; ++j) {
    p.d[j] = pole;
    const R gap = kind == 1 && j % 3 != 2 ? R(64) * epsilon<R> * (1 + R(j))
                                          : R(0.1) + std::abs(random.uniform<R>());
    pole = j == 0 && kind == 2 ? R(1) : pole + gap;
    R zj = random.uniform<R>();
    p.z[j] = zj == 0 ? R(0.25) : zj;
  }
  if (kind == 2) p.z[0] = std::sqrt(epsilon<R>) / 8;
  return p;
}

/// Root i of p: between its poles, near the bisected root, with delta and work near the exact
/// differences and sums, and nothing written past n.
template <class R>
void expect_right_root(const secular_problem<R>& p, index i, const std::string& label) {
  const index n = index(p.d.size());
  std::vector<R> delta(n + 40, sentinel<R>), work(n + 40, sentinel<R>);
  R sigma = sentinel<R>;
  index info = -7;
  lasd4<R>(&n, &i, p.d.data(), p.z.data(), delta.data(), &p.rho, &sigma, work.data(), &info);
  ASSERT_EQ(info, 0) << label;
  const long double exact = bisected_root(p.d, p.z, p.rho, i);
  EXPECT_GE(sigma, p.d[i - 1]) << label;  // A root within an ulp of a pole may round onto it.
  if (i < n) {
    EXPECT_LE(sigma, p.d[i]) << label;
  }
  EXPECT_TRUE(within(sigma, exact, 8 * epsilon<R> * exact)) << label;
  if (n == 1) {
    EXPECT_EQ(delta[0], 1);
    EXPECT_EQ(work[0], 1);
  } else {
    for (index j = 0; j < n; ++j) {
      // The differences carry the root's error, but no cancellation on top of it.
      const long double gap = p.d[j] - exact, sum = p.d[j] + exact;
      EXPECT_TRUE(within(delta[j], gap, 8 * epsilon<R> * exact + 4 * epsilon<R> * std::abs(gap)))
          << label << " " << j;
      EXPECT_TRUE(within(work[j], sum, 8 * epsilon<R> * sum)) << label << " " << j;
    }
  }
  for (index j = n; j < n + 40; ++j) {
    ASSERT_TRUE(same_bits(delta[j], sentinel<R>));
    ASSERT_TRUE(same_bits(work[j], sentinel<R>));
  }
}

/// Problems whose weights and poles lie so far apart that the iteration takes its rare roads.
template <class R>
struct rare_root {
  const char* road;
  index i;
  secular_problem<R> p;
};

const rare_root<float> rare_float_roots[] = {
    // A pole so small that the start is geometric, and a step that leaves the bracket from below
    // is a geometric mean with its upper end.
    {"geometric step up", 1, {{0x1.8p-44f, 0.25f, 1}, {0x1p-21f, 1.75f, -1.5f}, 0.5f}},
    // Weights so small beside 1/rho that in a later step from the left the two-pole model loses
    // its two leading coefficients, and a replacement serves.
    {"degenerate two-pole model",
     1,
     {{0, 0.125f, 0.625f}, {-0x1.6p-45f, -0x1.ep-45f, -0x1p-48f}, 0x1.ep+91f}},
    // The same from the right, with one weight that outweighs the others by far.
    {"degenerate two-pole model from the right",
     3,
     {{0, 0.125f, 0.375f, 0.625f}, {-768, 0x1p+22f, 0.5f, -0x1.cp-1f}, 0x1.8p-46f}},
};

const rare_root<double> rare_double_roots[] = {
    {"geometric step up", 1, {{0x1.cp-96, 1.625, 3.125}, {0x1p-63, -0.875, 1.75}, 2.5}},
    // The geometric mean with the lower end of the bracket.
    {"geometric step down", 2, {{0, 0x1.2p-42, 2.875}, {-0x1.8p-19, 0x1.cp-50, -1.75}, 0x1.6p-36}},
    // A weight so large that the model of the last root's first step loses its leading
    // coefficient, and the step goes for rho.
    {"last root from rho",
     3,
     {{0, 0x1.4p-96, 0x1.ep-95}, {-0x1.6p-48, -0x1p+21, 0x1.cp-3}, 0x1p-18}},
    // Poles two ulps apart, at which the three-pole step fails and two-pole steps take over.
    {"three-pole step fails",
     3,
     {{0, 0.375, 0x1.8000000000002p-2, 3.375, 0x1.b00001cp+1},
      {-0x1.ap-33, 1.125, 0x1.ep-32, 1.875, -1.625},
      0x1.cp-53}},
};

TYPED_TEST(Secular, RootsInterlaceAndMatchBisection) {
  using R = TypeParam;
  random_source random;
  for (int kind : {0, 1, 2})
    for (index n : {1, 3, 4, 5, 9, 17, 33, 40}) {
      const secular_problem<R> p = make_problem<R>(n, kind, random);
      for (index i = 1; i <= n; ++i)
        expect_right_root(p, i,
                          std::to_string(kind) + " " + std::to_string(n) + " " + std::to_string(i));
    }
  if constexpr (std::is_same_v<R, float>) {
    for (const rare_root<R>& r : rare_float_roots) expect_right_root(r.p, r.i, r.road);
  } else {
    for (const rare_root<R>& r : rare_double_roots) expect_right_root(r.p, r.i, r.road);
  }
}

TYPED_TEST(Secular, SmallOrdersTakeTheirClosedForms) {
  using R = TypeParam;
  const index one = 1, two = 2;
  const R d1[] = {R(3)}, z1[] = {R(0.5)}, rho = R(2);
  R delta[2], work[2], sigma;
  index info = 9;
  lasd4<R>(&one, &one, d1, z1, delta, &rho, &sigma, work, &info);
  EXPECT_EQ(info, 0);
  EXPECT_TRUE(same_bits(sigma, std::sqrt(std::fma(R(3), R(3), (R(0.5) * rho) * R(0.5)))));
  // The second pair's first weight is so much the larger that its first root, too, is found from
  // the second pole.
  const std::array<R, 2> pairs[][2] = {{{R(0.25), R(1.5)}, {R(0.6), R(-0.8)}},
                                       {{R(0), R(1)}, {R(0.625), R(0.125)}}};
  for (const auto& [d2, z2] : pairs)
    for (index i : {1, 2}) {
      R pd[2], pw[2], ps;
      lasd5<R>(&i, d2.data(), z2.data(), pd, &rho, &ps, pw);
      info = 9;
      lasd4<R>(&two, &i, d2.data(), z2.data(), delta, &rho, &sigma, work, &info);
      EXPECT_EQ(info, 0);
      EXPECT_TRUE(same_bits(sigma, ps));
      EXPECT_TRUE(same_bits(std::vector<R>(delta, delta + 2), std::vector<R>(pd, pd + 2)));
      EXPECT_TRUE(same_bits(std::vector<R>(work, work + 2), std::vector<R>(pw, pw + 2)));
      EXPECT_TRUE(
          within(sigma, bisected_root<R>({d2[0], d2[1]}, {z2[0], z2[1]}, rho, i), 4 * epsilon<R>))
          << d2[0] << " " << i;
    }
}

TYPED_TEST(Secular, ANanRunsToTheIterationLimit) {
  using R = TypeParam;
  const index n = 4;
  const R d[] = {0, 1, 2, 3}, z[] = {R(0.5), std::numeric_limits<R>::quiet_NaN(), R(0.5), R(0.5)};
  const R rho = 1;
  for (index i : {2, 4}) {
    R delta[n], work[n], sigma;
    index info = 0;
    lasd4<R>(&n, &i, d, z, delta, &rho, &sigma, work, &info);
    EXPECT_EQ(info, 1);
  }
}

TYPED_TEST(Secular, SignTransferKeepsZerosUnderANegativeSign) {
  using R = TypeParam;
  using lapack::sign_transfer;
  const R nan = std::numeric_limits<R>::quiet_NaN();
  EXPECT_TRUE(same_bits(sign_transfer(R(0), R(-1)), R(0)));
  EXPECT_TRUE(same_bits(sign_transfer(R(-0.0), R(5)), R(0)));
  EXPECT_TRUE(same_bits(sign_transfer(R(2), R(-0.0)), R(2)));
  EXPECT_TRUE(same_bits(sign_transfer(R(2), R(-3)), R(-2)));
  EXPECT_TRUE(same_bits(sign_transfer(R(-2), nan), R(2)));
  EXPECT_TRUE(std::signbit(sign_transfer(nan, R(-1))) != std::signbit(nan));
}

/// A merge problem whose sub-problem vectors hold the zeros that the column groups promise.
template <class R>
struct merge_problem {
  index nl, nr, sqre, k, n, m;
  std::vector<index> ctot, idxc;
  std::vector<R> dsigma, z, u2, vt2;
  index ld;  // of every matrix, with padding rows

  merge_problem(index nl_, index nr_, index sqre_, std::array<index, 3> groups,
                random_source& random)
      : nl(nl_),
        nr(nr_),
        sqre(sqre_),
        k(1 + groups[0] + groups[1] + groups[2]),
        n(nl + nr + 1),
        m(n + sqre),
        ctot{groups[0], groups[1], groups[2], 0},
        idxc(n),
        ld(m + 3) {
    dsigma.resize(k), z.resize(k);
    R pole = 0;
    for (index j = 0; j < k; ++j) {
      dsigma[j] = pole, pole += R(0.05) + std::abs(random.uniform<R>());
      z[j] = random.uniform<R>() + (j % 2 == 0 ? R(1.25) : R(-1.25));
    }
    std::iota(idxc.begin(), idxc.end(), index{1});
    for (index j = k - 1; j > 1; --j) std::swap(idxc[j], idxc[random.between(1, j)]);
    u2.assign(ld * n, 0), vt2.assign(ld * m, 0);
    const index g1 = 1 + ctot[0], g2 = g1 + ctot[1];  // ends of the groups, from 0
    for (index j = 0; j < n; ++j)
      for (index r = 0; r < n; ++r) {
        const bool upper = r < nl, middle = r == nl;
        bool nonzero = j >= k || (j == 0 ? middle
                                         : !middle && (j < g1   ? upper
                                                       : j < g2 ? !upper
                                                                : true));
        if (nonzero) u2[r + j * ld] = j == 0 ? R(1) : random.uniform<R>();
      }
    for (index r = 0; r < m; ++r)
      for (index c = 0; c < m; ++c) {
        const bool left = c <= nl;
        bool nonzero = r == 0 || r >= g2 || (r < g1 ? left : !left);
        if (nonzero) vt2[r + c * ld] = random.uniform<R>();
      }
  }

  /// u2 P M P^T vt2 over the first k columns and rows, M the arrow matrix of z and dsigma.
  std::vector<long double> expected(bool bound) const {
    std::vector<long double> pm(k * k, 0), left(n * k, 0), all(n * m, 0);
    const auto arrow = [&](index a, index b) -> long double {
      if (a == 0) return bound ? std::abs((long double)z[b]) : z[b];
      return a == b ? (long double)dsigma[a] : 0;
    };
    for (index a = 0; a < k; ++a)
      for (index b = 0; b < k; ++b) pm[a + b * k] = arrow(idxc[a] - 1, idxc[b] - 1);
    for (index r = 0; r < n; ++r)
      for (index b = 0; b < k; ++b)
        for (index a = 0; a < k; ++a) {
          const long double x = u2[r + a * ld];
          left[r + b * n] += (bound ? std::abs(x) : x) * pm[a + b * k];
        }
    for (index r = 0; r < n; ++r)
      for (index c = 0; c < m; ++c)
        for (index b = 0; b < k; ++b) {
          const long double x = vt2[b + c * ld];
          all[r + c * n] += left[r + b * n] * (bound ? std::abs(x) : x);
        }
    return all;
  }
};

TYPED_TEST(Secular, MergeRebuildsTheMergedMatrix) {
  using R = TypeParam;
  random_source random;
  struct case_type {
    index nl, nr, sqre;
    std::array<index, 3> groups;
  };
  const case_type cases[] = {{2, 2, 0, {1, 0, 0}},   {3, 2, 1, {1, 1, 1}},   {4, 5, 0, {2, 3, 3}},
                             {5, 4, 1, {0, 2, 4}},   {3, 3, 0, {0, 2, 0}},   {6, 6, 1, {3, 0, 4}},
                             {12, 11, 1, {8, 7, 7}}, {20, 20, 0, {9, 9, 18}}};
  for (const case_type& c : cases) {
    merge_problem<R> p(c.nl, c.nr, c.sqre, c.groups, random);
    const index k = p.k, ld = p.ld;
    std::vector<R> d(k, sentinel<R>), q(ld * k, sentinel<R>), u(ld * p.n, sentinel<R>),
        vt(ld * p.m, sentinel<R>), dsigma = p.dsigma, z = p.z, vt2 = p.vt2;
    index info = -9;
    lasd3<R>(&p.nl, &p.nr, &p.sqre, &k, d.data(), q.data(), &ld, dsigma.data(), u.data(), &ld,
             p.u2.data(), &ld, vt.data(), &ld, vt2.data(), &ld, p.idxc.data(), p.ctot.data(),
             z.data(), &info);
    ASSERT_EQ(info, 0) << c.nl << " " << c.nr << " " << k;
    for (index j = 0; j + 1 < k; ++j) EXPECT_LT(d[j], d[j + 1]);
    const std::vector<long double> exact = p.expected(false), size = p.expected(true);
    const long double bound = 64 * k * epsilon<R> * *std::max_element(size.begin(), size.end());
    for (index r = 0; r < p.n; ++r)
      for (index col = 0; col < p.m; ++col) {
        long double sum = 0;
        for (index j = 0; j < k; ++j) sum += (long double)u[r + j * ld] * d[j] * vt[j + col * ld];
        EXPECT_TRUE(within(sum, exact[r + col * p.n], bound))
            << c.nl << " " << c.nr << " " << k << " " << r << " " << col;
      }
    // Columns of u and rows of vt past k are not written.
    for (index j = k * ld; j < ld * p.n; ++j) EXPECT_TRUE(same_bits(u[j], sentinel<R>));
    for (index c = 0; c < p.m; ++c)
      for (index r = k; r < ld; ++r) EXPECT_TRUE(same_bits(vt[r + c * ld], sentinel<R>));
    if (p.ctot[0] == 0) {  // The right factor of the modified matrix stays in q, orthonormal.
      for (index a = 0; a < k; ++a)
        for (index b = 0; b < k; ++b) {
          long double dot = 0;
          for (index j = 0; j < k; ++j) dot += (long double)q[a + j * ld] * q[b + j * ld];
          EXPECT_TRUE(within(dot, a == b ? 1.0L : 0.0L, 16 * k * epsilon<R>));
        }
    }
  }
}

TYPED_TEST(Secular, MergeOfOneRootCopiesWithTheSignOfZ) {
  using R = TypeParam;
  const index nl = 1, nr = 1, sqre = 1, k = 1, n = 3, m = 4, ld = 4;
  const R nan = std::numeric_limits<R>::quiet_NaN();
  for (R z0 : {R(-2), R(-0.0), nan, R(3)}) {
    std::vector<R> u2(ld * n), vt2(ld * m), u(ld * n, sentinel<R>), vt(ld * m, sentinel<R>);
    for (index j = 0; j < ld * n; ++j) u2[j] = R(j + 1);
    for (index j = 0; j < ld * m; ++j) vt2[j] = R(-j);
    R d = sentinel<R>, q = sentinel<R>, dsigma = R(0.75), z = z0;
    const index idxc[3] = {1, 2, 3}, ctot[4] = {0, 0, 0, 0};
    index info = 5;
    lasd3<R>(&nl, &nr, &sqre, &k, &d, &q, &ld, &dsigma, u.data(), &ld, u2.data(), &ld, vt.data(),
             &ld, vt2.data(), &ld, idxc, ctot, &z, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(same_bits(d, std::abs(z0)));
    for (index r = 0; r < n; ++r) EXPECT_TRUE(same_bits(u[r], z0 > 0 ? u2[r] : -u2[r]));
    for (index c = 0; c < m; ++c) EXPECT_TRUE(same_bits(vt[c * ld], vt2[c * ld]));
    EXPECT_TRUE(same_bits(q, sentinel<R>));
    EXPECT_TRUE(same_bits(dsigma, R(0.75)));
  }
}

TYPED_TEST(Secular, MergeChecksItsArguments) {
  using R = TypeParam;
  const char* name = by_type<R>("SLASD3", "DLASD3", nullptr, nullptr);
  struct case_type {
    index nl, nr, sqre, k, ldq, ldu, ldu2, ldvt, ldvt2, position;
  };
  // n = 5 and m = 5 + sqre for nl = nr = 2. The last two make n and m larger than an index.
  constexpr index big = std::numeric_limits<index>::max();
  const case_type cases[] = {
      {0, 2, 0, 3, 3, 5, 5, 5, 5, 1},
      {2, 0, 0, 3, 3, 5, 5, 5, 5, 2},
      {2, 2, 2, 3, 3, 5, 5, 7, 7, 3},
      {0, 0, 0, 0, 3, 5, 5, 5, 5, 4},
      {2, 2, 0, 6, 6, 5, 5, 5, 5, 4},
      {2, 2, 0, 3, 2, 5, 5, 5, 5, 7},
      {2, 2, 0, 3, 3, 4, 5, 5, 5, 10},
      {2, 2, 0, 3, 3, 5, 4, 5, 5, 12},
      {2, 2, 1, 3, 3, 5, 5, 5, 6, 14},
      {2, 2, 1, 3, 3, 5, 5, 6, 5, 16},
      {0, 2, 9, 3, 3, 5, 5, 12, 4, 16},
      {big, 1, 0, 3, 3, 5, 5, 5, 5, 10},
      {big - 2, 1, 1, 3, 3, big, big, big, big, 14},
  };
  for (const case_type& c : cases) {
    core::report_log log;
    R d = sentinel<R>, z = sentinel<R>, any = sentinel<R>;
    index info = 0;
    const index idxc[1] = {1}, ctot[4] = {0, 0, 0, 0};
    lasd3<R>(&c.nl, &c.nr, &c.sqre, &c.k, &d, &any, &c.ldq, &any, &any, &c.ldu, &any, &c.ldu2, &any,
             &c.ldvt, &any, &c.ldvt2, idxc, ctot, &z, &info);
    EXPECT_EQ(info, -c.position);
    EXPECT_EQ(log.take(),
              (std::vector<core::report>{{core::report::bad_argument, name, c.position}}));
    EXPECT_TRUE(same_bits(d, sentinel<R>));
    EXPECT_TRUE(same_bits(any, sentinel<R>));
  }
}

}  // namespace
}  // namespace qel::test
