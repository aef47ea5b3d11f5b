/*
 * Tests the symmetric and hermitian products and updates in two ways. The typed tests mostly use
 * small integers and compare values with test_matrix, or compare a whole run with the same work
 * done in slices of columns. The later tests compare bits with scalar models that repeat each
 * fused step, lane and summation order of the kernels. symv_slice_model, ssymv_upper_model and
 * ssymv_lower_model each cover one slice; symv_model adds the scaling, the copying and the strides
 * around them, and ssymv_strided_model covers the run without work memory.
 */
#include "tests/blas/level2/matrix.h"

#include <random>

namespace qel::test {
namespace {

// Real element types run here too. ONE_OF then picks the symmetric routine, and conjugation
// changes nothing.
template <class T>
class Hermitian : public testing::Test {};
TYPED_TEST_SUITE(Hermitian, element_types);

template <class T>
class Symmetric : public testing::Test {};
TYPED_TEST_SUITE(Symmetric, real_types);

template <class T>
void check_product(const test_matrix& a, index incx, T beta, index incy) {
  random_source random;
  const T alpha = make<T>(2, -1);
  const wide_vector u = integers(random, a.n, is_complex<T>);
  // With beta = 0 the old y is poisoned, since the routine must overwrite it without reading it.
  const wide_vector v =
      beta == T{} ? wide_vector(a.n, widen(poison<T>)) : integers(random, a.n, is_complex<T>);
  auto entries = stored<T>(a.storage), x = stored<T>(u, incx), y = stored<T>(v, incy);
  if (a.form == scheme::full)
    run(ONE_OF(xssymv, xdsymv, chemv, zhemv), a.uplo, a.n, alpha, entries, a.lda(), x, incx, beta,
        y, incy);
  else if (a.form == scheme::packed)
    run(ONE_OF(sspmv, dspmv, chpmv, zhpmv), a.uplo, a.n, alpha, entries, x, incx, beta, y, incy);
  else
    run(ONE_OF(ssbmv, dsbmv, chbmv, zhbmv), a.uplo, a.n, a.k(), alpha, entries, a.lda(), x, incx,
        beta, y, incy);
  EXPECT_TRUE(same_values(y, stored<T>(a.product('N', widen(alpha), u, widen(beta), v), incy)))
      << a << ", incx " << incx;
}

TYPED_TEST(Hermitian, Products) {
  using T = TypeParam;
  for (const test_matrix& a : triangles(structure::hermitian, is_complex<T>))
    for (const auto& [incx, incy] : increment_pairs)
      check_product(a, incx, incx == -1 ? T{} : make<T>(-1, 2), incy);
}

TYPED_TEST(Hermitian, Updates) {
  using T = TypeParam;
  random_source random;
  for (const test_matrix& before : triangles(structure::hermitian, is_complex<T>))
    for (const auto& [incx, incy] : increment_pairs) {
      // Only full and packed storage have rank-one and rank-two updates to call.
      if (before.form == scheme::band) continue;
      test_matrix a = before;
      const T alpha = make<T>(2, -1);
      wide_vector u = integers(random, a.n, is_complex<T>),
                  v = integers(random, a.n, is_complex<T>);
      // Elements 2, 7, 12 and so on are zero in both vectors, so whole columns of the update
      // vanish and the roads that skip them are taken.
      for (index i = 2; i < a.n; i += 5) u[i] = v[i] = 0;
      auto once = stored<T>(a.storage), twice = once, x = stored<T>(u, incx),
           y = stored<T>(v, incy);
      if (a.form == scheme::full) {
        run(ONE_OF(xssyr, xdsyr, cher, zher), a.uplo, a.n, 3, x, incx, once, a.lda());
        run(ONE_OF(xssyr2, xdsyr2, cher2, zher2), a.uplo, a.n, alpha, x, incx, y, incy, twice,
            a.lda());
      } else {
        run(ONE_OF(sspr, dspr, chpr, zhpr), a.uplo, a.n, 3, x, incx, once);
        run(ONE_OF(sspr2, dspr2, chpr2, zhpr2), a.uplo, a.n, alpha, x, incx, y, incy, twice);
      }
      a.add_outer(3, u, u);
      EXPECT_TRUE(same_values(once, stored<T>(a.storage))) << a << ", incx " << incx;
      // add_outer has changed the matrix for the rank-one check, so the rank-two check starts
      // again from the original.
      a = before;
      // Neither term is hermitian alone. Each call drops the imaginary part on the diagonal, which
      // is harmless because the two parts would cancel in the sum.
      a.add_outer(widen(alpha), u, v), a.add_outer(std::conj(widen(alpha)), v, u);
      EXPECT_TRUE(same_values(twice, stored<T>(a.storage))) << a << ", incx " << incx;
    }
}

test_matrix symmetric(random_source& random, char uplo, index n) {
  return test_matrix::triangle(scheme::full, structure::hermitian, uplo, n).fill(random, false);
}

TYPED_TEST(Symmetric, ProductNeedsNoMemory) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'})
    for (const T beta : {0, 2}) {
      const test_matrix a = symmetric(random, uplo, 41);
      // Neither stride is 1, and the count expected back is 2. check_product carries its own
      // comparison, so the result is checked while allocations are being refused.
      EXPECT_EQ(refuse_each_allocation([&] { check_product(a, 2, beta, -1); }), 2);
    }

  core::report_log log;
  core::refuse_allocations(1);
  // Here x has unit stride and only y is strided. The one refusal must leave a correct product and
  // exactly one warning.
  check_product<T>(symmetric(random, 'U', 3), 1, 0, 2);
  core::allow_allocations();
  const core::report warning{core::report::out_of_memory, is_single<T> ? "SSYMV" : "DSYMV"};
  EXPECT_EQ(log.take(), std::vector{warning});
}

// Half-open column ranges that cover 0 to 45 without gap or overlap. The tests that use them need
// a matrix of order 45.
constexpr std::pair<index, index> slices[] = {{0, 3}, {3, 4}, {4, 22}, {22, 45}};

TYPED_TEST(Symmetric, SlicesOfTheProduct) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'}) {
    test_matrix a = symmetric(random, uplo, 45);
    const wide_vector x = integers(random, a.n, false);
    guarded_array<T> added(a.n), summed(a.n);
    for (const auto& [begin, end] : slices) {
      // The sentinel marks the rows that the storing call must leave alone.
      guarded_array<T> own(a.n, sentinel<T>);
      // With store 0 the slice is added to the running sum in `added`; with store 1 it overwrites
      // its rows of `own`. The kernel takes 1-based inclusive columns, hence begin + 1 and end.
      for (const index store : {0, 1})
        run(REAL(x, symv_kernel), uplo, a.n, begin + 1, end, 2, stored<T>(a.storage), a.lda(),
            stored<T>(x), store, store ? own : added);
      // An upper slice writes the rows before `end`, a lower one those from `begin` on. For slice
      // {3, 4} that is rows 0 to 3 or rows 3 to 44. Elsewhere `own` must still be the sentinel, so
      // that the difference adds 0; a stray write would spoil the sum.
      for (index i = 0; i < a.n; ++i)
        summed[i] += (uplo == 'U' ? i < end : i >= begin) ? own[i] : own[i] - sentinel<T>;
    }
    EXPECT_TRUE(same_values(added, a.product('N', 2, x)));
    EXPECT_TRUE(same_values(summed, added));

    // With elements that round, one slice of all columns must give the same bits as the driver
    // with beta = 0 and unit strides.
    const auto rough = stored<T>(a.roughen(random).storage), v = random.uniforms<T>(a.n);
    run(REAL(x, symv_kernel), uplo, a.n, 1, a.n, 0.7f, rough, a.lda(), v, 1, added);
    run(REAL(x, symv), uplo, a.n, 0.7f, rough, a.lda(), v, 1, 0, summed, 1);
    EXPECT_TRUE(same_bits(added, summed));
  }
}

TYPED_TEST(Symmetric, SlicesOfTheUpdates) {
  using T = TypeParam;
  random_source random;
  for (const char uplo : {'U', 'L'})
    for (const index inc : {1, -2}) {
      const test_matrix a = symmetric(random, uplo, 45);
      const auto rough = stored<T>(fractions<T>(random, a.n), inc);
      const auto x = stored<T>(integers(random, a.n, false), inc),
                 y = stored<T>(integers(random, a.n, false), inc);
      auto whole1 = stored<T>(a.storage), sliced1 = whole1, whole2 = whole1, sliced2 = whole1;
      run(REAL(x, syr), uplo, a.n, 0.7f, rough, inc, whole1, a.lda());
      run(REAL(x, syr2), uplo, a.n, 2, x, inc, y, inc, whole2, a.lda());
      for (const auto& [begin, end] : slices) {
        // The rows the slice touches: from the top of the matrix to the slice's last diagonal
        // element, or from its first diagonal element to the bottom.
        const index top = uplo == 'U' ? 0 : begin, bottom = uplo == 'U' ? end : a.n;
        // `extra` counts the rows outside the slice's own n x n triangle. Slice {4, 22} has n =
        // 18; extra is 22 - 0 - 18 = 4 for the upper triangle and 45 - 4 - 18 = 23 for the lower.
        const index corner = a.offset(top, begin), n = end - begin, extra = bottom - top - n;
        // The kernels get the lowest address of their part of a vector. With a negative stride
        // that is the last row's element: for rows 0 to 21 and stride -2 it is (22 - 45) * -2 =
        // 46, where element 21 lies.
        const index start = inc > 0 ? top * inc : (bottom - a.n) * inc;
        run(REAL(x, syr_in_thread), uplo, n, 0.7f, &rough[start], inc, &sliced1[corner], a.lda(),
            extra);
        run(REAL(x, syr2_in_thread), uplo, n, 2, &x[start], inc, &y[start], inc, &sliced2[corner],
            a.lda(), extra);
      }
      EXPECT_TRUE(same_bits(sliced1, whole1));
      EXPECT_TRUE(same_values(sliced2, whole2));
    }
}

TYPED_TEST(Symmetric, OnlyTheUpperContiguousSliceUpdatesZeroColumns) {
  using T = TypeParam;
  // Column 1 has the factor x[1] = 0, and a[2] is its element in row 0. Skipping the column leaves
  // 0 there, while computing it gives infinity times 0, which is NaN. So a[2] tells which of the
  // two a routine does.
  const std::vector<T> x{INFINITY, 0};
  std::vector<T> a(4);
  run(REAL(x, syr), 'U', 2, 1, x, 1, a, 2);
  run(REAL(x, syr2), 'U', 2, 1, x, 1, x, 1, a, 2);
  EXPECT_EQ(a[2], 0);
  run(REAL(x, syr_in_thread), 'U', 2, 1, x, 1, a, 2, 0);
  EXPECT_TRUE(std::isnan(a[2]));
}

TEST(Symmetric, Dsyr2OrdersItsTermsByRoadAndPlace) {
  random_source random;
  const index n = 21;
  const auto x = random.uniforms<double>(n), y = random.uniforms<double>(n);
  for (const index incy : {1, 2}) {
    auto a = random.uniforms<double>(n * n), model = a;
    for (index j = 0; j < n; ++j)
      for (index i = 0; i <= j; ++i) {
        // True where the x[i] * y[j] term is added first, which is the inner fma. With n = 21 and
        // incy = 1 that is the whole of column 20 and the diagonal elements of columns 1, 3, up to
        // 19. With incy = 2 the other term is first throughout.
        const bool x_first = incy == 1 && (j == n - 1 || (j % 2 == 1 && i == j));
        double& e = model[i + j * n];
        e = x_first ? std::fma(y[i], 0.7 * x[j], std::fma(x[i], 0.7 * y[j], e))
                    : std::fma(x[i], 0.7 * y[j], std::fma(y[i], 0.7 * x[j], e));
      }
    run(KERNEL(xdsyr2), 'U', n, 0.7, x, 1, stored<double>(widen_all(y), incy), incy, a, n);
    EXPECT_TRUE(same_bits(a, model));
  }
}

/// The sum of an 8-lane vector: lanes four apart first, then (w1 + w2) + (w0 + w3).
double fold8(const double (&e)[8]) {
  double w[4];
  for (int i = 0; i < 4; ++i) w[i] = e[i] + e[i + 4];
  return (w[1] + w[2]) + (w[0] + w[3]);
}

/// The double kernels' steps for one slice: the panels of eight columns, their row blocks from
/// the matrix's row grid, and the diagonal block's column part T and dot products D.
void symv_slice_model(bool upper, index m, index n, double alpha, const double* a, index lda,
                      const double* x, double* y, index off, bool store) {
  // For an upper slice a starts at row 0 of the slice's first column, and x and y are whole. For a
  // lower one the caller has moved all three to row `off`, and `off` is not used again.
  const auto at = [&](index i, index j) { return a[i + j * lda]; };
  for (index k = 0; k < n; k += 8) {
    const int w = int(std::min<index>(8, n - k));
    // Only the first panel may overwrite rows outside its diagonal block. Later panels meet rows
    // that already hold its share and must add.
    const bool first = store && k == 0;
    const index g = upper ? off + k : k;  // The first row of the diagonal block.
    const index col = upper ? k : k;      // The first column, in the slice's own count.
    // acc[t] holds the dot product of column t with x in eight lanes. t_part[l] holds what the
    // block's other columns add to row l.
    double acc[8][8] = {}, t_part[8] = {};
    // Handles up to eight rows off the diagonal block in one pass. Each element is used twice: in
    // s for its own row of y, and in acc for the mirrored element, which belongs to row g + t of
    // y.
    const auto rows = [&](index r0, int lanes, bool stores) {
      double s[8];
      for (int l = 0; l < lanes; ++l) {
        s[l] = x[g + 0] * at(r0 + l, col);
        for (int t = 1; t < w; ++t) s[l] = std::fma(x[g + t], at(r0 + l, col + t), s[l]);
        y[r0 + l] = stores ? alpha * s[l] : std::fma(alpha, s[l], y[r0 + l]);
        for (int t = 0; t < w; ++t) acc[t][l] = std::fma(x[r0 + l], at(r0 + l, col + t), acc[t][l]);
      }
    };
    // The upper triangle reaches this block last and fuses into sums that hold the rows above. The
    // lower starts with it, so its first term is a plain product, rounded by itself.
    const auto diagonal_block = [&](bool fused) {
      for (int t = 0; t < w; ++t)
        for (int l = 0; l < 8; ++l) {
          const bool in = l < w && (upper ? l <= t : l >= t);
          // `strict` leaves out the diagonal element, which would otherwise count twice, in acc
          // and in t_part.
          const double seg = in ? at(g + l, col + t) : 0, strict = l == t ? 0 : seg;
          const double xl = l < w ? x[g + l] : 0;
          acc[t][l] = fused ? std::fma(xl, seg, acc[t][l]) : xl * seg;
          t_part[l] = std::fma(x[g + t], strict, t_part[l]);
        }
    };
    if (upper) {
      // Row blocks start at row 0 of the matrix, not at the slice. With off = 11 and k = 8, big is
      // 16: two blocks cover rows 0 to 15, three rows follow, and the diagonal block begins at row
      // 19.
      const index big = off - off % 8 + k;
      for (index r0 = 0; r0 < big; r0 += 8) rows(r0, 8, first);
      if (off % 8) rows(big, int(off % 8), first);
      diagonal_block(true);
    } else {
      diagonal_block(false);
      // Row blocks start right under the diagonal block, so the short one comes last. With m = 42,
      // k = 16 and w = 3 they start at rows 19 and 27, and seven rows from 35 are left.
      index r = k + w;
      for (; r + 8 <= m; r += 8) rows(r, 8, first);
      if (m > r) rows(r, int(m - r), first);
    }
    for (int l = 0; l < w; ++l) {
      double d = fold8(acc[l]), total = t_part[l] + d;
      // A block of two columns has one product off its diagonal. It is fused straight onto the dot
      // product instead of being rounded in t_part first.
      if (w == 2) {
        const int t = upper ? 1 : 0;
        const bool in = upper ? l < t : l > t;
        total = std::fma(x[g + t], in ? at(g + l, col + t) : 0, d);
      }
      if (w == 1) total = d;
      // An upper slice meets the rows of each diagonal block here for the first time, so it may
      // overwrite them in every panel. In a lower slice the first panel has already written the
      // rows of the later blocks.
      y[g + l] = store && (upper || k == 0) ? alpha * total : std::fma(alpha, total, y[g + l]);
    }
  }
}

struct symv_slice_case {
  char uplo;
  index n, first, last;  // 1-based columns, as the threaded caller passes them.
  bool store;
};

TEST(Symmetric, DoubleSlicesTakeTheirPanelsOrder) {
  constexpr symv_slice_case cases[] = {
      {'L', 1, 1, 1, true},    {'U', 1, 1, 1, false},   {'L', 2, 1, 2, true},
      {'U', 2, 1, 2, true},    {'L', 7, 1, 7, false},   {'U', 9, 1, 9, true},
      {'L', 17, 1, 17, true},  {'U', 17, 1, 17, false}, {'L', 45, 4, 22, true},
      {'L', 45, 5, 14, false}, {'U', 45, 4, 22, true},  {'U', 45, 12, 45, false},
      {'U', 40, 3, 35, true},  {'L', 64, 1, 64, false}, {'U', 64, 1, 64, true},
      {'L', 30, 29, 30, true},
  };
  std::mt19937_64 bits(7);
  for (const auto& c : cases) {
    const index lda = c.n + 3, off = c.first - 1, w = c.last - c.first + 1;
    const auto a = order_probes(bits, std::size_t(lda * c.n));
    const auto x = order_probes(bits, std::size_t(c.n));
    auto y = order_probes(bits, std::size_t(c.n));
    auto model = y;
    // The low bit makes products with alpha round, so a change in the order of steps can show.
    const double alpha = 0.75 + 0x1p-40;
    const bool upper = c.uplo == 'U';
    // For columns 4 to 22 of order 45, off is 3 and lda is 48. The upper model starts at a[144]
    // and x[0]; the lower starts at a[147] and x[3] and has 42 rows.
    const index m = upper ? c.last : c.n - off;
    const index shift = upper ? off * lda : off + off * lda, start = upper ? 0 : off;
    symv_slice_model(upper, m, w, alpha, a.data() + shift, lda, x.data() + start,
                     model.data() + start, off, c.store);
    const int64_t store = c.store;
    qel_blas_avx512_kor_xdsymv_kernel(&c.uplo, &c.n, &c.first, &c.last, &alpha, a.data(), &lda,
                                      x.data(), &store, y.data());
    EXPECT_TRUE(same_bits(y, model)) << c.uplo << " " << c.n << " " << c.first << ".." << c.last;
  }
}

// One call of a driver. A stride of 0 means that all n steps use the same element.
template <class T>
struct symv_case {
  char uplo;
  index n;
  T alpha, beta;
  index incx, incy;
};

/// y beta^n as the driver forms it where alpha = 0 and y is one element: in double precision the
/// last n mod 16 factors one by one, then beta^(2 (n / 16)) squared three times; in single
/// precision in 16 lanes, each taking two factors a step of 32 and one more for each of its
/// elements left, the lanes then multiplied as a tree.
template <class T>
T beta_power_times(T beta, index n, T y) {
  if constexpr (std::is_same_v<T, double>) {
    // For n = 47 this takes 15 factors; p then takes 2 * 2 = 4, and its eighth power supplies the
    // other 32.
    for (index i = 0; i < n % 16; ++i) y *= beta;
    double p = 1;
    for (index i = 0; i < 2 * (n / 16); ++i) p *= beta;
    return y * (p * p * (p * p) * (p * p * (p * p)));
  } else {
    float lane[16];
    std::fill(lane, lane + 16, 1.0f);
    // For n = 47 one step puts two factors in each of the 16 lanes, 32 in all, and the 15 left go
    // to lanes 0 to 14. For n = 31 no step runs: the lanes take one factor each, and the first 15
    // a second one.
    if (n >= 32)
      for (index i = 0; i < n / 32; ++i)
        for (float& l : lane) l = beta * (l * beta);
    const index r = n >= 32 ? n % 32 : n;
    for (index l = 0; l < std::min<index>(r, 16); ++l) lane[l] *= beta;
    for (index l = 0; l < r - 16; ++l) lane[l] *= beta;
    float p[8];
    for (int k = 0; k < 8; ++k) p[k] = lane[k + 8] * lane[k];
    return (((p[7] * p[1]) * (p[5] * p[3])) * ((p[6] * p[0]) * (p[4] * p[2]))) * y;
  }
}

void ssymv_upper_model(index n, float alpha, const float* a, index lda, const float* x, float* y,
                       index off, bool store);
void ssymv_lower_model(index m, index n, float alpha, const float* a, index lda, const float* x,
                       float* y, bool store);

/// The driver's steps: alpha = 0 touches only y, else the kernels on unit-stride copies; a letter
/// that names neither triangle runs no kernel.
template <class T>
void symv_model(const symv_case<T>& c, const T* a, index lda, const T* x, T* y) {
  // With a negative stride element 0 lies at the far end: for n = 21 and stride -2 it is at 40,
  // and element 20 is at 0.
  const auto at = [&](index i, index inc) { return (inc < 0 ? (1 - c.n) * inc : 0) + i * inc; };
  // A negative zero compares equal to 0 and also ends here. Neither a nor x is read.
  if (c.alpha == 0) {
    if (c.incy == 0 && c.beta != 0) {
      y[0] = beta_power_times(c.beta, c.n, y[0]);
    } else {
      // beta = 0 assigns zero, so the old y has no influence, not even through its sign.
      for (index i = 0; i < c.n; ++i)
        y[at(i, c.incy)] = c.beta == 0 ? 0 : y[at(i, c.incy)] * c.beta;
    }
    return;
  }
  std::vector<T> xv(std::size_t(c.n)), yv(std::size_t(c.n));
  for (index i = 0; i < c.n; ++i) xv[i] = x[at(i, c.incx)], yv[i] = y[at(i, c.incy)];
  // The copies are scaled, not the caller's y. With incy = 0 each copy of the one element
  // therefore takes beta once, not n times.
  if (c.beta != 0 && c.beta != 1)
    for (T& e : yv) e *= c.beta;
  const char letter = char(std::toupper(c.uplo));
  // With any other letter the copies go back as they are. So beta = 0 leaves y unchanged, because
  // it is handled only by the kernel's store flag.
  if (letter == 'U' || letter == 'L') {
    if constexpr (std::is_same_v<T, double>)
      symv_slice_model(letter == 'U', c.n, c.n, c.alpha, a, lda, xv.data(), yv.data(), 0,
                       c.beta == 0);
    else if (letter == 'U')
      ssymv_upper_model(c.n, c.alpha, a, lda, xv.data(), yv.data(), 0, c.beta == 0);
    else
      ssymv_lower_model(c.n, c.n, c.alpha, a, lda, xv.data(), yv.data(), c.beta == 0);
  }
  // With incy = 0 each pass writes the same element, and the value of row n - 1 remains.
  for (index i = 0; i < c.n; ++i) y[at(i, c.incy)] = yv[i];
}

/// The cases of both drivers, then those of one precision's own steps. `big` and `small` are betas
/// near 1.5 and 0.75 with low bits set, so that their powers round.
template <class T>
std::vector<symv_case<T>> driver_cases(T big, T small, std::initializer_list<symv_case<T>> own) {
  // The cases with alpha = 0, a nonzero beta and incy = 0 have orders 16, 47, 40 and 64, which
  // leave 0, 15, 8 and 0 factors beyond multiples of 16.
  std::vector<symv_case<T>> cases = {
      {'L', 37, 1.25, 0.5, 1, 1},  {'U', 37, -0.5, 0, -2, 3}, {'l', 19, 2, 1, 0, -1},
      {'u', 33, 0.5, small, 2, 0}, {'L', 16, 0, small, 1, 0}, {'U', 47, 0, 1.1, 1, 0},
      {'L', 40, 0, -0.9, 2, 0},    {'U', 64, 0, big, -1, 0},  {'U', 35, 0, 0, 1, 0},
      {'L', 21, -0.0, big, 1, -2}, {'x', 20, 0.5, 0, 1, 1},   {'Q', 20, 0.5, small, 1, 0},
      {'0', 9, -2, big, -2, 3},
  };
  cases.insert(cases.end(), own);
  return cases;
}

/// Each case through the driver `symv`, bit for bit against the model.
template <class T, class Symv>
void check_driver(const std::vector<symv_case<T>>& cases, std::uint64_t seed, Symv symv) {
  std::mt19937_64 bits(seed);
  for (const auto& c : cases) {
    // A zero stride still needs one element, hence the lower bound of 1.
    const index lda = c.n + 1, sx = std::max<index>(1, std::abs(c.incx) * c.n),
                sy = std::max<index>(1, std::abs(c.incy) * c.n);
    const auto a = order_probes<T>(bits, std::size_t(lda * c.n));
    const auto x = order_probes<T>(bits, std::size_t(sx));
    auto y = order_probes<T>(bits, std::size_t(sy));
    auto model = y;
    symv_model(c, a.data(), lda, x.data(), model.data());
    symv(&c.uplo, &c.n, &c.alpha, a.data(), &lda, x.data(), &c.incx, &c.beta, y.data(), &c.incy);
    EXPECT_TRUE(same_bits(y, model)) << c.uplo << " " << c.n << " " << c.alpha << " " << c.beta;
  }
}

TEST(Symmetric, DoubleProductTakesItsDriversSteps) {
  constexpr double big = 1.5 + 0x1p-30, small = 0.75 - 0x1p-40;
  const auto cases = driver_cases(
      big, small,
      {{'u', 33, 0.5, small, 2, 1}, {'u', 33, 0.5, small, 1, 0}, {'L', 33, 0.5, small, 1, 0}});
  check_driver(cases, 11, qel_blas_avx512_kor_xdsymv);
}

/// The dot products of a single panel's w columns from their 16 lanes into D: the two halves
/// added, then ((h[o0] + h[o1]) + (h[o2] + h[o3])) + ((h[o4] + h[o5]) + (h[o6] + h[o7])).
void fold_panel(const float (&lanes)[8][16], int w, const int (&o)[8], float* D) {
  for (int t = 0; t < w; ++t) {
    // Lane i always joins lane i + 8 first. The order `o` of the eight sums is a parameter because
    // the upper and lower kernels add them differently.
    float h[8];
    for (int i = 0; i < 8; ++i) h[i] = lanes[t][i] + lanes[t][i + 8];
    D[t] =
        ((h[o[0]] + h[o[1]]) + (h[o[2]] + h[o[3]])) + ((h[o[4]] + h[o[5]]) + (h[o[6]] + h[o[7]]));
  }
}

/// The sums S(l) of a diagonal block's `lanes` rows into y, alpha times each where `first`, else
/// added; then T and D cleared for the next block.
template <class Sum>
void store_block(int lanes, float alpha, bool first, Sum S, float* y, float* T, float* D) {
  for (int l = 0; l < lanes; ++l) {
    const float sum = S(l);
    y[l] = first ? alpha * sum : std::fma(sum, alpha, y[l]);
  }
  std::fill(T, T + 16, 0.0f), std::fill(D, D + 16, 0.0f);
}

/// The panels of a slice of n columns, as panel(first column, width, block, lanes, odd, last):
/// blocks of 16 as two panels of eight, the remainder as one, or as two from nine columns on.
template <class Panel>
void walk_panels(index n, Panel panel) {
  // For n = 26 the panels start at columns 0, 8, 16 and 24, the last two sharing a block of ten
  // rows with widths 8 and 2. For n = 19 the remainder is one panel of three. `last` marks the
  // panel after which the block's rows can be finished.
  const index f = n - n % 16;
  for (index b = 0; b < f; b += 16)
    panel(b, 8, b, 16, false, false), panel(b + 8, 8, b, 16, true, true);
  const int r = int(n - f);
  if (r > 0 && r <= 8) panel(f, r, f, r, false, true);
  if (r > 8) panel(f, 8, f, r, false, false), panel(f + 8, r - 8, f, r, true, true);
}

/// The single kernels' steps for one slice of the upper triangle: blocks of 16 columns, each as two
/// panels of eight that share the diagonal block, the column part T and the dot products D; the
/// remainder as one panel, or as two from nine columns on. `a` is column `off` of the matrix, x and
/// y are whole.
void ssymv_upper_model(index n, float alpha, const float* a, index lda, const float* x, float* y,
                       index off, bool store) {
  const auto at = [&](index i, index j) { return a[i + j * lda]; };
  // p_rows is the number of rows between the last full block of 16 and the diagonal block.
  const index f = n - n % 16, p_rows = off % 16;
  float T[16] = {}, D[16] = {};
  const auto panel = [&](index k, int w, index b, int lanes, bool odd, bool last) {
    float acc[8][16] = {};
    const auto rows = [&](index r0, int count) {
      for (int l = 0; l < count; ++l) {
        const index i = r0 + l;
        float s = x[off + k] * at(i, k);
        for (int t = 1; t < w; ++t) s = std::fma(x[off + k + t], at(i, k + t), s);
        // Only the first panel overwrites. The second panel of the same block already finds its
        // sums there.
        y[i] = store && k == 0 ? alpha * s : std::fma(s, alpha, y[i]);
        for (int t = 0; t < w; ++t) acc[t][l] = std::fma(x[i], at(i, k + t), acc[t][l]);
      }
    };
    // With off = 3 and b = 16, `above` is 16: one block covers rows 0 to 15, three rows follow,
    // and the diagonal block starts at row 19.
    const index above = off - p_rows + b;
    for (index r0 = 0; r0 < above; r0 += 16) rows(r0, 16);
    if (p_rows) rows(above, int(p_rows));
    for (int t = 0; t < w; ++t) {
      // p is the column's place in the block of 16, so a second panel also takes the eight rows
      // above its own triangle here, not in `rows`.
      const index p = k + t - b;
      for (int l = 0; l < 16; ++l) {
        const float seg = l < lanes && l <= p ? at(off + b + l, k + t) : 0;
        const float xl = l < lanes ? x[off + b + l] : 0;
        acc[t][l] = std::fma(xl, seg, acc[t][l]);
        T[l] = std::fma(x[off + k + t], l == p ? 0 : seg, T[l]);
      }
    }
    fold_panel(acc, w, {7, 1, 5, 3, 6, 0, 4, 2}, D + (odd ? 8 : 0));
    // The first of two panels leaves y alone for the block's rows. T and D are complete only after
    // the second, whose dot products fill D from element 8.
    if (!last) return;
    // As in the double kernels, a remainder of two columns fuses its one product off the diagonal
    // with the dot product and does not use T.
    const bool two = b == f && lanes == 2;
    const auto S = [&](int l) {
      return two ? std::fma(x[off + f + 1], l == 0 ? at(off + f, f + 1) : 0, D[l]) : T[l] + D[l];
    };
    // `store` applies to every block, because no earlier panel has reached these rows.
    store_block(lanes, alpha, store, S, y + off + b, T, D);
  };
  walk_panels(n, panel);
}

/// The same for the lower triangle: `a` is the diagonal element of the slice's first column, x and
/// y start at its row, and m rows reach down to the matrix's last.
void ssymv_lower_model(index m, index n, float alpha, const float* a, index lda, const float* x,
                       float* y, bool store) {
  const auto at = [&](index i, index j) { return a[i + j * lda]; };
  const index f = n - n % 16;
  float T[16] = {}, D[16] = {};
  const auto panel = [&](index k, int w, index b, int lanes, bool odd, bool last) {
    float d[8][16] = {};
    // The diagonal block comes before the rows below it, so the lanes of d start as plain products
    // and the rows are fused on top.
    for (int t = 0; t < w; ++t) {
      const index p = k + t - b;
      for (int l = 0; l < 16; ++l) {
        const float seg = l < lanes && l >= p ? at(b + l, k + t) : 0;
        const float xl = l < lanes ? x[b + l] : 0;
        d[t][l] = xl * seg;
        T[l] = std::fma(x[k + t], l > p ? seg : 0, T[l]);
      }
    }
    const auto rows = [&](index r0, int count) {
      for (int l = 0; l < count; ++l) {
        const index i = r0 + l;
        float s = x[k] * at(i, k);
        for (int t = 1; t < w; ++t) s = std::fma(x[k + t], at(i, k + t), s);
        y[i] = store && k == 0 ? alpha * s : std::fma(alpha, s, y[i]);
        for (int t = 0; t < w; ++t) d[t][l] = std::fma(x[i], at(i, k + t), d[t][l]);
      }
    };
    // Both panels of a block start their rows under the whole block, since the part inside it was
    // handled above. With m = 67, n = 26 and b = 0 the row blocks start at 16, 32 and 48, and q =
    // 3 rows from 64 are left.
    const index below = b < f ? b + 16 : n;
    index r0 = below;
    for (; r0 + 16 <= m; r0 += 16) rows(r0, 16);
    const int q = int((m - below) % 16);
    if (q) rows(m - q, q);
    fold_panel(d, w, {0, 6, 2, 4, 1, 7, 3, 5}, D + (odd ? 8 : 0));
    if (!last) return;
    const bool two = b == f && lanes == 2;
    const auto S = [&](int l) {
      return two ? std::fma(x[f], l == 1 ? at(f + 1, f) : 0, D[l]) : T[l] + D[l];
    };
    // The first panel has written every row below its block, so the later blocks must add even
    // when the slice stores.
    store_block(lanes, alpha, store && b == 0, S, y + b, T, D);
  };
  walk_panels(n, panel);
}

TEST(Symmetric, SingleSlicesTakeTheirPanelsOrder) {
  constexpr symv_slice_case cases[] = {
      {'L', 1, 1, 1, true},     {'U', 1, 1, 1, false},   {'L', 2, 1, 2, true},
      {'U', 2, 1, 2, false},    {'L', 9, 1, 9, false},   {'U', 15, 1, 15, true},
      {'L', 16, 1, 16, true},   {'U', 16, 1, 16, false}, {'L', 17, 1, 17, false},
      {'U', 18, 1, 18, true},   {'L', 33, 1, 33, true},  {'U', 40, 1, 40, false},
      {'L', 70, 4, 29, true},   {'L', 70, 5, 22, false}, {'U', 70, 4, 29, true},
      {'U', 70, 19, 70, false}, {'U', 64, 3, 60, true},  {'L', 64, 1, 64, false},
      {'u', 47, 1, 47, true},   {'l', 50, 33, 50, true}, {'U', 41, 23, 41, false},
      {'L', 41, 8, 41, true},   {'L', 34, 1, 34, false}, {'L', 60, 9, 26, false},
      {'L', 40, 23, 40, true},  {'L', 2, 1, 2, false},   {'U', 34, 1, 34, true},
      {'U', 50, 3, 20, false},  {'U', 2, 1, 2, true},
  };
  std::mt19937_64 bits(13);
  for (const auto& c : cases) {
    const index lda = c.n + 3, off = c.first - 1, w = c.last - c.first + 1;
    auto a = order_probes<float>(bits, std::size_t(lda * c.n));
    auto x = order_probes<float>(bits, std::size_t(c.n));
    auto y = order_probes<float>(bits, std::size_t(c.n));
    const bool upper = std::toupper(c.uplo) == 'U';
    if (w % 16 == 2) {
      // A remainder of two columns has one product off its diagonal, which is fused with the
      // dot product beside it: here (1 + 2^-12)^2 - 1, which rounds if formed apart. Nothing
      // else reaches that row of y.
      const index g = off + w - 2, near = upper ? g : g + 1, far = upper ? g + 1 : g;
      const auto at = [&](index i, index j) -> float& { return a[std::size_t(i + j * lda)]; };
      for (index i = upper ? 0 : g + 2; i < (upper ? g : c.n); ++i) at(i, near) = 0;
      if (!upper)
        for (index j = off; j < g; ++j) at(near, j) = 0;
      // The row `near` of y gets (1 + 2^-12)^2 - 1 before alpha. Fused, that is 2^-11 + 2^-24.
      // Formed apart, the square rounds to 1 + 2^-11 and the last term is lost.
      at(near, near) = -1, x[near] = 1, x[far] = at(g, g + 1) = at(g + 1, g) = 1 + 0x1p-12f;
      y[near] = 0;
    }
    auto model = y;
    const float alpha = 0.75f + 0x1p-20f;
    if (upper)
      ssymv_upper_model(w, alpha, a.data() + off * lda, lda, x.data(), model.data(), off, c.store);
    else
      ssymv_lower_model(c.n - off, w, alpha, a.data() + off + off * lda, lda, x.data() + off,
                        model.data() + off, c.store);
    const int64_t store = c.store;
    qel_blas_avx512_kor_xssymv_kernel(&c.uplo, &c.n, &c.first, &c.last, &alpha, a.data(), &lda,
                                      x.data(), &store, y.data());
    EXPECT_TRUE(same_bits(y, model)) << c.uplo << " " << c.n << " " << c.first << ".." << c.last;
  }
}

TEST(Symmetric, SingleProductTakesItsDriversSteps) {
  constexpr float big = 1.5f + 0x1p-20f, small = 0.75f - 0x1p-22f;
  // Orders 34 and 18 end in a remainder of two columns. With alpha = 0, orders 20, 31 and 70 leave
  // 20, 31 and 6 factors after the steps of 32.
  const auto cases = driver_cases(big, small,
                                  {{'L', 34, 0.5f, small, 1, 0},
                                   {'U', 18, 0.5f, big, 1, 1},
                                   {'L', 20, 0, small, 1, 0},
                                   {'U', 31, 0, -big, 1, 0},
                                   {'L', 70, 0, small, 1, 0}});
  check_driver(cases, 17, qel_blas_avx512_kor_xssymv);
}

/// The single product without work memory, on the caller's strided vectors: one column at a time,
/// but for column 0 of the lower triangle with beta = 0, whose rows go in blocks of 32 into two
/// 16-lane sums (the rest one by one, or with y one element, sixteen at a time into the first).
void ssymv_strided_model(const symv_case<float>& c, const float* a, index lda, const float* x,
                         float* y) {
  const index n = c.n;
  const auto elem = [&](index i, index inc) { return (inc < 0 ? (1 - n) * inc : 0) + i * inc; };
  const auto at = [&](index i, index j) { return a[i + j * lda]; };
  const auto X = [&](index i) { return x[elem(i, c.incx)]; };
  const auto Y = [&](index i) -> float& { return y[elem(i, c.incy)]; };
  const float alpha = c.alpha, beta = c.beta;
  // This scales the caller's y itself, so with incy = 0 the one element takes beta n times.
  // symv_model scales each copy once.
  if (beta != 0 && beta != 1)
    for (index i = 0; i < n; ++i) Y(i) *= beta;
  const char letter = char(std::toupper(c.uplo));
  if (letter == 'U') {
    for (index j = 0; j < n; ++j) {
      const float t1 = alpha * X(j);
      float t2 = 0;
      for (index i = 0; i < j; ++i) {
        Y(i) = std::fma(at(i, j), t1, Y(i));
        t2 = std::fma(at(i, j), X(i), t2);
      }
      t2 = std::fma(at(j, j), X(j), t2);
      // With beta = 0 row j is first written here, in its own column; the loop above only adds to
      // rows that earlier columns have set. Column 0 multiplies alpha by the matrix element first,
      // which can round differently.
      if (beta != 0)
        Y(j) = std::fma(alpha, t2, Y(j));
      else
        Y(j) = j == 0 ? (alpha * at(0, 0)) * X(0) : alpha * t2;
    }
  } else if (letter == 'L') {
    for (index j = 0; j < n; ++j) {
      float t2 = X(j) * at(j, j);
      const float t1 = alpha * X(j);
      if (beta == 0 && j == 0) {
        // These writes set every later row, so the old y is never read. With incy = 0 they would
        // all hit the element that Y(0) overwrites below, and they are left out.
        if (c.incy != 0)
          for (index i = 1; i < n; ++i) Y(i) = t1 * at(i, 0);
        float first[16] = {}, second[16] = {};
        // For n = 70 two blocks cover rows 1 to 64, and rows 65 to 69 are left over.
        const index blocks = (n - 1) / 32;
        for (index b = 0; b < blocks; ++b)
          for (int l = 0; l < 16; ++l) {
            const index i = 1 + 32 * b + l, k = i + 16;
            first[l] = std::fma(at(i, 0), X(i), first[l]);
            second[l] = std::fma(at(k, 0), X(k), second[l]);
          }
        for (index i = 1 + 32 * blocks; i < n; ++i) {
          // The rows left over are fused onto the diagonal product in t2, or with incy = 0 into
          // the lanes of `first`, from lane 0 on.
          float& sum = c.incy == 0 ? first[(i - 1 - 32 * blocks) % 16] : t2;
          sum = std::fma(at(i, 0), X(i), sum);
        }
        float w[8];
        for (int l = 0; l < 8; ++l) w[l] = (first[l + 8] + second[l + 8]) + (first[l] + second[l]);
        t2 = t2 + (((w[7] + w[1]) + (w[5] + w[3])) + ((w[6] + w[0]) + (w[4] + w[2])));
        Y(0) = alpha * t2;
        // Column 0 is finished. The later columns can add, because y now holds its values.
        continue;
      }
      for (index i = j + 1; i < n; ++i) {
        Y(i) = std::fma(at(i, j), t1, Y(i));
        t2 = std::fma(at(i, j), X(i), t2);
      }
      Y(j) = std::fma(alpha, t2, Y(j));
    }
  }
}

TEST(Symmetric, SingleProductWithoutMemoryTakesItsSteps) {
  constexpr float small = 0.75f - 0x1p-22f;
  // With `column`, A is 0 but for column 0 of the lower triangle, where the lanes 0, 2, 4 and 6 of
  // the first sum take 1, 2^-24, -1 and 2^-24, and the row after the blocks 2^-24: their order
  // shows in the bits of y_0.
  constexpr struct {
    symv_case<float> c;
    bool column = false;
  } cases[] = {
      {{'L', 33, 1.25f, 0, 2, 1}},       {{'L', 70, -0.5f, 0, 1, -2}},
      {{'L', 70, 0.5f, 0, -3, 0}},       {{'l', 20, 2, 0, 2, 0}},
      {{'L', 17, 0.5f, small, 2, 3}},    {{'L', 40, 0.5f, 1, 2, 1}},
      {{'U', 37, -0.5f, 0, -2, 3}},      {{'u', 33, 0.5f, small, 2, 0}},
      {{'U', 1, 0.5f, 0, 2, 1}},         {{'x', 21, 0.5f, small, 2, -1}},
      {{'Q', 21, 0.5f, 0, 2, 1}},        {{'L', 38, 0.5f, 0, 2, 1}, true},
      {{'L', 38, 0.5f, 0, -2, 0}, true},
  };
  std::mt19937_64 bits(19);
  for (const auto& [c, column] : cases) {
    const index lda = c.n + 1, sx = std::abs(c.incx) * c.n,
                sy = std::max<index>(1, std::abs(c.incy) * c.n);
    auto a = order_probes<float>(bits, std::size_t(lda * c.n));
    auto x = order_probes<float>(bits, std::size_t(sx));
    auto y = order_probes<float>(bits, std::size_t(sy));
    if (column) {
      std::fill(a.begin(), a.end(), 0.0f);
      std::fill(x.begin(), x.end(), 1.0f);
      // With y strided the lanes sum to 2^-24 and t2 holds another 2^-24, so y_0 is 0.5 * 2^-23.
      // With incy = 0 the row after the blocks joins the 1 in lane 0 and is rounded away, which
      // leaves 0.5 * 2^-24.
      a[1] = 1, a[3] = 0x1p-24f, a[5] = -1, a[7] = 0x1p-24f, a[33] = 0x1p-24f;
    }
    auto model = y;
    ssymv_strided_model(c, a.data(), lda, x.data(), model.data());
    core::report_log log;
    core::refuse_allocations(1);
    qel_blas_avx512_kor_xssymv(&c.uplo, &c.n, &c.alpha, a.data(), &lda, x.data(), &c.incx, &c.beta,
                               y.data(), &c.incy);
    // In every case at least one stride differs from 1, so the driver has a vector to copy and
    // asks for memory. The count of 1 confirms that the refusal took place and the strided road
    // was tested.
    EXPECT_EQ(core::allow_allocations(), 1);
    EXPECT_TRUE(same_bits(y, model)) << c.uplo << " " << c.n << " " << c.alpha << " " << c.beta;
  }
}

}  // namespace
}  // namespace qel::test
