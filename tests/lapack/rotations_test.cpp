// The vector rotations and the reflectors of order 2 and 3 against plain loops.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// Three groups of kernels are compared with their defining formulas: rotations of vector pairs,
// reflectors of order 2 and 3 applied to separate vectors, and reflectors of short order applied
// to a matrix from either side. Inputs are random but shaped so that the exact result is known or
// easily summed in long double. Lengths lie around multiples of the block sizes, so that blocked
// loops and their tails both run, and sentinels in gaps and past the ends reveal stray writes.
template <class T>
class Rotations : public testing::Test {};
TYPED_TEST_SUITE(Rotations, element_types);

template <class T>
constexpr auto lartv = by_type<T>(qel_lapack_ps_avx512_kor_slartv, qel_lapack_ps_avx512_kor_dlartv,
                                  qel_lapack_ps_avx512_kor_clartv, qel_lapack_ps_avx512_kor_zlartv);
template <class T>
constexpr auto rot2 = by_type<T>(qel_lapack_ps_avx512_kor_srot2, qel_lapack_ps_avx512_kor_drot2,
                                 qel_lapack_ps_avx512_kor_crot2, qel_lapack_ps_avx512_kor_zrot2);
template <class T>
constexpr auto rot3 = by_type<T>(qel_lapack_ps_avx512_kor_srot3, qel_lapack_ps_avx512_kor_drot3,
                                 qel_lapack_ps_avx512_kor_crot3, qel_lapack_ps_avx512_kor_zrot3);

TYPED_TEST(Rotations, RotationsAgreeWithTheirFormulaOnEveryPath) {
  using T = TypeParam;
  using R = real_t<T>;
  random_source random;
  for (index n : {1, 15, 16, 17, 40})
    for (index step : {1, 2}) {
      // With step 2 every other element is a gap that keeps the sentinel, and the kernel must pass
      // over it.
      std::vector<T> x(n * step, sentinel<T>), y = x, s(n * step, sentinel<T>);
      std::vector<R> c(n * step, -1);
      for (index k = 0; k < n; ++k) {
        x[k * step] = random.uniform<T>(), y[k * step] = random.uniform<T>();
        const wide sine = widen(random.uniform<T>());
        // Makes c^2 + |s|^2 = 1: for sine = 0.6 + 0.8i, |sine|^2 is 1, so c and |s| are both
        // sqrt(0.5). Dividing the sine by sqrt(2) leaves room for a complex value whose parts are
        // both near 1.
        const long double cosine = std::sqrt(1 - std::norm(sine) / 2);
        s[k * step] = narrow<T>(sine / std::sqrt(2.0L)), c[k * step] = R(cosine);
      }
      std::vector<T> rx = x, ry = y;
      lartv<T>(&n, rx.data(), &step, ry.data(), &step, c.data(), s.data(), &step);
      for (index k = 0; k < n * step; ++k) {
        if (k % step != 0) {
          EXPECT_TRUE(same_bits(rx[k], sentinel<T>));
          continue;
        }
        // A rotation keeps |x|^2 + |y|^2.
        const wide xo = widen(x[k]), yo = widen(y[k]), sk = widen(s[k]);
        // Both results are formed from the old x and y, using c and s as rounded for the kernel.
        const wide xe = (long double)c[k] * xo + sk * yo,
                   ye = (long double)c[k] * yo - std::conj(sk) * xo;
        EXPECT_TRUE(within(rx[k], xe, 4 * epsilon<T>)) << n << " " << step << " " << k;
        EXPECT_TRUE(within(ry[k], ye, 4 * epsilon<T>)) << n << " " << step << " " << k;
      }
    }
}

TYPED_TEST(Rotations, ComplexTailsMultiplyByTheCosineAsAComplexNumber) {
  using T = TypeParam;
  using R = real_t<T>;
  if constexpr (std::is_same_v<T, cfloat>) {
    const R inf = std::numeric_limits<R>::infinity();
    // Seventeen elements make one block of 16 and a tail of one, so x[15] and x[16] take different
    // paths.
    const index n = 17, step = 1;
    std::vector<T> x(n, T{inf, 1}), y(n, T{0, 0}), s(n, T{0, 0});
    std::vector<R> c(n, 1);
    lartv<T>(&n, x.data(), &step, y.data(), &step, c.data(), s.data(), &step);
    EXPECT_TRUE(same_bits(x[15], T{inf, 1}));  // The blocked form keeps the finite part.
    // The imaginary part is 1 * 1 + 0 * inf, which is NaN, whereas scaling each part by a real
    // cosine would keep the 1.
    EXPECT_TRUE(std::isnan(x[16].im));         // (1 + 0i)(inf + i) has a NaN part.
  }
}

TYPED_TEST(Rotations, ReflectorsAnnihilateTheirVector) {
  using T = TypeParam;
  random_source random;
  for (index n : {1, 7, 8, 16, 17, 33}) {
    // H = I - tau u u^H with tau = 2 / |u|^2 is a reflection: H u = -u.
    const T u2 = random.uniform<T>(), u3 = random.uniform<T>();
    // u has an implied leading 1, hence the 1 in the squared length.
    const long double norm2 = 1 + std::norm(widen(u2)), norm3 = norm2 + std::norm(widen(u3));
    const T tau2 = make<T>(2 / norm2), tau3 = make<T>(2 / norm3);
    std::vector<T> x(n + 1, sentinel<T>), y = x, z = x;
    // Each (x[k], y[k]) is k + 1 times u^H, so H must flip its sign. With u2 = 0.5, tau2 is 1.6;
    // for k = 0 the pair (1, 0.5) has the product 1.25 with u, and subtracting 1.6 * 1.25 = 2
    // times (1, 0.5) gives (-1, -0.5).
    for (index k = 0; k < n; ++k) x[k] = make<T>(k + 1), y[k] = real_t<T>(k + 1) * conj(u2);
    // The vectors are contiguous. If a kernel did use this increment, it would step far outside
    // their n + 1 elements.
    const index unread = 12345;
    std::vector<T> x2 = x, y2 = y;
    rot2<T>(&n, x2.data(), &unread, y2.data(), &unread, &tau2, &u2);
    for (index k = 0; k < n; ++k) {
      // The entries grow like k + 1, and the bound grows with them.
      EXPECT_TRUE(within(x2[k], -widen(x[k]), 8 * (k + 1) * epsilon<T>)) << n << " " << k;
      EXPECT_TRUE(within(y2[k], -widen(y[k]), 8 * (k + 1) * epsilon<T>)) << n << " " << k;
    }
    EXPECT_TRUE(same_bits(x2[n], sentinel<T>));
    // The third component extends the same multiple of u^H to order 3; x and y are reused
    // unchanged because rot2 worked on copies.
    for (index k = 0; k < n; ++k) z[k] = real_t<T>(k + 1) * conj(u3);
    std::vector<T> x3 = x, y3 = y, z3 = z;
    rot3<T>(&n, x3.data(), &unread, y3.data(), &unread, z3.data(), &unread, &tau3, &u2, &u3);
    for (index k = 0; k < n; ++k) {
      EXPECT_TRUE(within(x3[k], -widen(x[k]), 8 * (k + 1) * epsilon<T>)) << n << " " << k;
      EXPECT_TRUE(within(z3[k], -widen(z[k]), 8 * (k + 1) * epsilon<T>)) << n << " " << k;
    }
    EXPECT_TRUE(same_bits(z3[n], sentinel<T>));
  }
}

template <class T>
class ShortReflectors : public testing::Test {};
using reflector_types = testing::Types<double, cfloat>;
TYPED_TEST_SUITE(ShortReflectors, reflector_types);

template <class T>
constexpr auto larfx = by_type<T>(nullptr, qel_lapack_ps_avx512_kor_dlarfx,
                                  qel_lapack_ps_avx512_kor_clarfx, nullptr);

TYPED_TEST(ShortReflectors, MatchTheReflectorApplied) {
  using T = TypeParam;
  random_source random;
  for (index k = 1; k <= 12; ++k)
    for (index other : {1, 3, 17})
      for (bool left : {true, false}) {
        // The reflector's order k is the number of rows when it acts from the left and of columns
        // when it acts from the right.
        const index m = left ? k : other, n = left ? other : k, ldc = m + 1;
        std::vector<T> v(k), c(ldc * n, sentinel<T>), work(max(m, n), sentinel<T>);
        for (T& x : v) x = random.uniform<T>();
        for (index j = 0; j < n; ++j)
          for (index i = 0; i < m; ++i) c[i + j * ldc] = random.uniform<T>();
        // This tau is not tied to v, so H need not be unitary; only the formula I - tau v v^H is
        // tested.
        const T tau = random.uniform<T>();
        std::vector<wide> expected;  // H C or C H with H = I - tau v v^H
        const auto h = [&](index i, index j) {
          return wide(i == j) - widen(tau) * widen(v[i]) * std::conj(widen(v[j]));
        };
        for (index j = 0; j < n; ++j)
          for (index i = 0; i < m; ++i) {
            wide sum = 0;
            for (index l = 0; l < k; ++l)
              sum += left ? h(i, l) * widen(c[l + j * ldc]) : widen(c[i + l * ldc]) * h(l, j);
            // Values are appended column by column, the same order in which got is filled below.
            expected.push_back(sum);
          }
        std::vector<T> out = c;
        larfx<T>(left ? "l" : "R", &m, &n, v.data(), &tau, out.data(), &ldc, work.data());
        std::vector<T> got;
        for (index j = 0; j < n; ++j) {
          for (index i = 0; i < m; ++i) got.push_back(out[i + j * ldc]);
          EXPECT_TRUE(same_bits(out[m + j * ldc], sentinel<T>));
        }
        EXPECT_TRUE(within(got, expected, 16 * (k + 1) * epsilon<T>))
            << k << " " << other << " " << left;
      }
  // tau = 0 reads nothing else; ldc = 0 on the left applies H once per column, in turn.
  const T zero{}, half = make<T>(0.5);
  T x = sentinel<T>;
  // The null pointers prove the early return: even the side and the sizes must not be read when
  // tau is zero.
  larfx<T>(nullptr, nullptr, nullptr, nullptr, &zero, &x, nullptr, nullptr);
  EXPECT_TRUE(same_bits(x, sentinel<T>));
  for (index k : {1, 6, 7, 8, 9, 10}) {
    // With ldc = 0 all three columns share one address, so the same column is reflected three
    // times. That matches the reference only if the kernel finishes a column before it loads the
    // next.
    const index n = 3, ldc = 0;
    std::vector<T> v(k), column(k);
    for (auto* part : {&v, &column})
      for (T& e : *part) e = random.uniform<T>();
    std::vector<wide> expected;
    for (T e : column) expected.push_back(widen(e));
    for (index pass = 0; pass < n; ++pass) {
      wide s = 0;
      // The full product v^H x must be taken before any element of this pass changes.
      for (index l = 0; l < k; ++l) s += std::conj(widen(v[l])) * expected[l];
      for (index i = 0; i < k; ++i) expected[i] -= widen(half) * widen(v[i]) * s;
    }
    // The work pointer is null here, so these orders must get by without workspace.
    larfx<T>("L", &k, &n, v.data(), &half, column.data(), &ldc, nullptr);
    EXPECT_TRUE(within(column, expected, 16 * (k + 1) * epsilon<T>)) << k;
  }
}

}  // namespace
}  // namespace qel::test
