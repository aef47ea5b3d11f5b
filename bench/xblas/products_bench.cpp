// No peer offers these routines: they race against scalar loops in the same arithmetic.
#include "bench/support/race.h"
#include "qel/xblas.h"
#include "support/range.h"

namespace qel::bench {
namespace {

// Sums in double with one rounding a step. Products of two floats are exact in double, so for
// float data just the additions round.
struct plain_sum {
  double head = 0;
  void add(double u, double v) { head = fma(u, v, head); }
};

/// With the cheapest exact product, one fused step.
struct extra_sum {
  // The sum is head + tail, where tail holds what head is too short for.
  double head = 0, tail = 0;
  void add(double u, double v) {
    // Gives the rounded sum and its exact error, whichever argument is larger. For a = 1 and b =
    // 2^-60, the sum is 1, from_b is 0 and the error is 2^-60.
    const auto two_sum = [](double a, double b) {
      const double sum = a + b, from_b = sum - a;
      return std::pair{sum, (b - from_b) + (a - (sum - from_b))};
    };
    const auto [s, s_error] = two_sum(head, u * v);
    // The fused step gives what rounding u * v lost, and that joins the tail.
    const auto [t, t_error] = two_sum(tail, fms(u, v, u * v));
    // Folds the errors back in and renormalizes, so that head is again the rounded total and tail
    // the small remainder that the next call expects.
    const double e = s_error + t, h = s + e, rest = t_error + (e - (h - s));
    head = h + rest;
    tail = rest - (head - h);
  }
};

/// y := A (x[0] + ...), where row i has the given columns and A(i, j) is `element(i, j)`.
template <class Sum, int Vectors, class T>
void scalar_product(array<T>& y, const array<T>& x, auto columns, auto element) {
  const index n = index(y.size());
  for (index i = 0; i < n; ++i) {
    // Each vector has its own sums, which start at zero for every row. Real types leave the
    // imaginary ones at zero.
    Sum re[Vectors], im[Vectors];
    const range row = columns(i);
    for (index j = row.begin; j < row.end; ++j) {
      const T a = element(i, j);
      QEL_UNROLL for (int v = 0; v < Vectors; ++v) {
        const T b = x[v * n + j];
        // The four real products of a complex one: (a.re b.re - a.im b.im) and (a.re b.im + a.im
        // b.re).
        re[v].add(real_part(a), real_part(b));
        if constexpr (is_complex<T>)
          re[v].add(-a.im, b.im), im[v].add(a.re, b.im), im[v].add(a.im, b.re);
      }
    }
    // Holds for one or two vectors, where the last is also the second. Tails are dropped here, as
    // the result has working precision.
    y[i] = make<T>(Vectors == 1 ? re[0].head : re[0].head + re[Vectors - 1].head,
                   Vectors == 1 ? im[0].head : im[0].head + im[Vectors - 1].head);
  }
}

/// `entry(alpha, a, x, step, beta, y)` against the scalar loop over `element(a, i, j)`.
template <class T, class Sum, int Vectors>
void add_race(const std::string& name, index n, index lda, index reach, auto entry, auto element) {
  // Captures by value, because the case runs long after this function has returned.
  add("products/" + name, [=](race& race) {
    const array<T> a = uniforms<T>(lda * n, 1), x = uniforms<T>(Vectors * n, 2);
    array<T> y(n), loop_y(n);
    // With alpha one and beta zero, the entry computes the plain product that the loop does, and
    // repeated calls do not build up in y.
    const T alpha = one<T>, beta{};
    const index step = 1;
    const auto ours = [&] { entry(&alpha, a.data(), x.data(), &step, &beta, y.data()); };
    const auto loop = [&] {
      scalar_product<Sum, Vectors>(
          loop_y, x,
          [=](index i) {
            // Clips the band to the matrix: with n = 10000 and a reach of 16, row 5 has columns 0
            // to 21. A reach of n gives full rows.
            return range{max<index>(0, i - reach), min(n, i + reach + 1)};
          },
          [&](index i, index j) { return element(a, i, j); });
    };
    ours();
    loop();
    race.agree(y, loop_y, 8 * epsilon<T>);
    race.run({.ours = ours, .peers = {{"scalar loop", loop}}});
  });
}

template <class Sum>
void add_dgemv(std::int32_t trans, std::int32_t prec) {
  static constexpr index n = 1000;
  // Strides in column-major storage: A(i, j) is a[i + 1000 j] as it stands and a[1000 i + j]
  // transposed.
  const index down = trans == xblas_no_trans ? 1 : n, along = n / down;
  add_race<double, Sum, 1>(
      std::string(down == 1 ? "dgemv N" : "dgemv T") + " n=1000 prec " + std::to_string(prec), n, n,
      n,
      [=](auto alpha, auto a, auto x, auto step, auto beta, auto y) {
        qel_xblas_avx512_kor_blas_dgemv_x(&trans, &n, &n, alpha, a, &n, x, step, beta, y, step,
                                          &prec);
      },
      [=](const auto& a, index i, index j) { return a[i * down + j * along]; });
}

const cases products([] {
  static constexpr std::int32_t plain = xblas_no_trans, upper = xblas_upper,
                                wide = xblas_prec_double, extra = xblas_prec_extra;
  static constexpr index n = 1000, order = 500, length = 10'000, reach = 16, band = 2 * reach + 1;
  for (const std::int32_t trans : {xblas_no_trans, xblas_trans}) {
    add_dgemv<plain_sum>(trans, wide);
    add_dgemv<extra_sum>(trans, extra);
  }
  // The two vectors lie one after the other in x, so the second starts at x + n.
  add_race<float, plain_sum, 2>(
      "sgemv2 N n=1000 prec 212", n, n, n,
      [](auto alpha, auto a, auto x, auto step, auto beta, auto y) {
        qel_xblas_avx512_kor_blas_sgemv2_x(&plain, &n, &n, alpha, a, &n, x, x + n, step, beta, y,
                                           step, &wide);
      },
      [](const auto& a, index i, index j) { return a[i + j * n]; });
  // Band storage keeps column j in 33 entries with the diagonal at 16: A(0, 2) is a[16 - 2 + 66],
  // or a[80].
  add_race<cdouble, extra_sum, 1>(
      "zgbmv N n=10000 band 33 prec 214", length, band, reach,
      [](auto alpha, auto a, auto x, auto step, auto beta, auto y) {
        qel_xblas_avx512_kor_blas_zgbmv_x(&plain, &length, &length, &reach, &reach, alpha, a, &band,
                                          x, step, beta, y, step, &extra);
      },
      [](const auto& a, index i, index j) { return a[reach + i - j + j * band]; });
  add_race<cdouble, extra_sum, 2>(
      "zhemv2 n=500 prec 214", order, order, order,
      [](auto alpha, auto a, auto x, auto step, auto beta, auto y) {
        qel_xblas_avx512_kor_blas_zhemv2_x(&upper, &order, alpha, a, &order, x, x + order, step,
                                           beta, y, step, &extra);
      },
      [](const auto& a, index i, index j) {
        // The random data has imaginary parts on the diagonal and values below it, which a
        // Hermitian matrix given by its upper triangle does not use. A(3, 1) is the conjugate of
        // a[1 + 3 * 500].
        if (i == j) return cdouble{a[i + j * order].re, 0};
        return i < j ? a[i + j * order] : conj(a[j + i * order]);
      });
});

}  // namespace
}  // namespace qel::bench
