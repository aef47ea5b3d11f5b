/*
 * Checks the matrix-vector products gemv, gbmv, symv and hemv, with one x vector or with two that
 * are summed, against references computed element by element. A problem keeps its random matrix
 * twice, as the routines store it and dense, and its run method works on a copy of y, so that one
 * problem serves many calls. The typed tests take problems through a list of shapes, while the
 * others use 1 by 1 matrices or null data for zero scalars, cancellation and argument checks.
 */
#include "tests/support/check.h"
#include "tests/support/complex_model.h"
#include "xblas/workers.h"

namespace qel::test {
namespace {

using namespace xblas;

// The order counts: kind >= symv picks the two families that store a single triangle.
enum family { gemv, gbmv, symv, hemv };

struct shape {
  family kind;
  std::int32_t code;  ///< trans or uplo
  index m, n, kl = 0, ku = 0;

  bool transposes() const { return code == xblas_trans || code == xblas_conj_trans; }
  index rows() const { return transposes() ? n : m; }
  index columns() const { return transposes() ? m : n; }
  // For a band with kl = 3 and ku = 2, column 4 stores rows 2 to 7.
  bool stores(index i, index j) const {
    if (kind == gbmv) return i - j <= kl && j - i <= ku;
    return kind == gemv || (code == xblas_upper ? i <= j : i >= j);
  }
};

/// A problem with NaN in every slot that must not be read.
template <class T>
struct problem {
  // A band line needs kl + ku + 1 slots and lda has one more, as it has in the other families, so
  // NaN also lies between the lines.
  problem(shape s, int vectors, std::int32_t order = column_major)
      : s(s),
        vectors(vectors),
        order(order),
        lda(s.kind == gbmv ? s.kl + s.ku + 2 : max(s.m, s.n) + 1),
        a(lda * (order == row_major ? s.m : s.n), poison<T>),
        dense(s.m * s.n) {
    // The fixed seed and a loop that does not depend on the storage order give a row-major and a
    // column-major problem of one shape the same matrix and vectors.
    random_source random(7);
    for (index j = 0; j < s.n; ++j)
      for (index i = 0; i < s.m; ++i) {
        if (!s.stores(i, j)) continue;
        const index line = order == row_major ? i : j, place = order == row_major ? j : i;
        // A band line starts at its outermost diagonal. With kl = 3, ku = 2 and lda = 7, element
        // (4, 3) lies at 3 * 7 + 3 + (2 - 3) = 23 by columns and at 4 * 7 + 3 + (3 - 4) = 30 by
        // rows.
        const index shift = s.kind != gbmv ? 0 : (order == row_major ? s.kl : s.ku) - line;
        T& stored = a[line * lda + place + shift];
        dense[i + j * s.m] = stored = random.uniform<T>();
        if (s.kind >= symv) dense[j + i * s.m] = s.kind == hemv ? conj(stored) : stored;
        // A Hermitian diagonal is real, so the dense copy drops the imaginary part and the stored
        // one becomes NaN, which would spoil the result if it were read.
        if (s.kind == hemv && i == j) {
          dense[i + j * s.m] = from_real<T>(real_part(stored));
          stored = make<T>(real_part(stored), NAN);
        }
      }
    head = random.uniforms<T>(span_of(s.columns(), incx));
    tail = random.uniforms<T>(head.size());
    y = random.uniforms<T>(span_of(s.rows(), incy));
  }

  T op(index i, index j) const {
    const T x = s.transposes() ? dense[j + i * s.m] : dense[i + j * s.m];
    return s.code == xblas_conj_trans ? conj(x) : x;
  }
  T x(int vector, index j) const {
    return blas_vector((vector ? tail : head).data(), s.columns(), incx)[j];
  }

  /// The new y, through the entry, or through the worker for row-major data.
  guarded_array<T> run(T alpha, T beta, std::int32_t prec) const {
    guarded_array<T> out = y;
    if (order == row_major) {
      // The lists are named because a braced list's array lives only as long as the list it
      // initializes, and the workers run later.
      const auto one_x = {head.data()}, two_x = {head.data(), tail.data()};
      const operands<T> o{alpha,      a.data(), lda, vectors == 1 ? one_x : two_x, incx, beta,
                          out.data(), incy,     prec};
      if (s.kind == gemv) BLAS_gemv_x(order, s.code, s.m, s.n, o);
      if (s.kind == gbmv) BLAS_gbmv_x(order, s.code, s.m, s.n, s.kl, s.ku, o);
      if (s.kind == symv) BLAS_symv_x(order, s.code, s.n, o);
      if (s.kind == hemv) BLAS_hemv_x(order, s.code, s.n, o);
      return out;
    }
    const auto call = [&](auto one_vector, auto two_vectors, auto... sizes) {
      if (vectors == 1)
        one_vector(&s.code, sizes..., &alpha, a.data(), &lda, head.data(), &incx, &beta, out.data(),
                   &incy, &prec);
      else
        two_vectors(&s.code, sizes..., &alpha, a.data(), &lda, head.data(), tail.data(), &incx,
                    &beta, out.data(), &incy, &prec);
    };
#define NAME(p, stem) qel_xblas_avx512_kor_blas_##p##stem##_x
#define ENTRY(stem) by_type<T>(NAME(s, stem), NAME(d, stem), NAME(c, stem), NAME(z, stem))
// There is no hemv for real types. The zeros only fill their places and cannot be called, hence
// the if constexpr around the call.
#define COMPLEX_ENTRY(stem) by_type<T>(0, 0, NAME(c, stem), NAME(z, stem))
    if (s.kind == gemv) call(ENTRY(gemv), ENTRY(gemv2), &s.m, &s.n);
    if (s.kind == gbmv) call(ENTRY(gbmv), ENTRY(gbmv2), &s.m, &s.n, &s.kl, &s.ku);
    if (s.kind == symv) call(ENTRY(symv), ENTRY(symv2), &s.n);
    if constexpr (is_complex<T>)
      if (s.kind == hemv) call(COMPLEX_ENTRY(hemv), COMPLEX_ENTRY(hemv2), &s.n);
    return out;
  }

  // The tests index y as y[i * incy], which needs a positive incy. With a negative incx, BLAS puts
  // element 0 at the far end, so x is read through blas_vector.
  static constexpr index incx = -2, incy = 3;
  shape s;
  int vectors;
  std::int32_t order;
  // Must stay declared before a, whose initializer uses it to compute the size.
  index lda;
  guarded_array<T> a, head, tail, y;
  // Column-major with m rows and no padding: the whole matrix, with mirrored triangles and zeros
  // outside the band.
  std::vector<T> dense;
};

template <class T>
std::vector<shape> shapes() {
  std::vector<shape> all;
  // The last band leaves out a single element: with m = 5, n = 19 and ku = 17, only (0, 18) has j
  // - i = 18.
  for (const int trans : {xblas_no_trans, xblas_trans, xblas_conj_trans})
    all.insert(all.end(),
               {{gemv, trans, 17, 7}, {gbmv, trans, 21, 9, 3, 2}, {gbmv, trans, 5, 19, 0, 17}});
  for (const int uplo : {xblas_upper, xblas_lower}) {
    all.push_back({symv, uplo, 19, 19});
    if (is_complex<T>) all.push_back({hemv, uplo, 19, 19});
  }
  return all;
}

template <class T>
class Products : public testing::Test {};
TYPED_TEST_SUITE(Products, element_types);

/// The result in quadruple precision, rounded once.
template <class T>
guarded_array<T> rounded_exact(const problem<T>& p, T alpha, T beta) {
  using quad = complex<__float128>;
  // Widening is exact, and so is each real product: two doubles need at most 106 bits and a quad
  // holds 113.
  const auto up = [](T z) { return quad{real_part(z), imag_part(z)}; };
  guarded_array<T> y = p.y;
  for (index i = 0; i < p.s.rows(); ++i) {
    quad sum{};
    for (index j = 0; j < p.s.columns(); ++j)
      for (int v = 0; v < p.vectors; ++v) sum += unfused_product(up(p.op(i, j)), up(p.x(v, j)));
    sum = unfused_product(up(alpha), sum) + unfused_product(up(beta), up(y[i * p.incy]));
    y[i * p.incy] = make<T>(double(sum.re), double(sum.im));
  }
  return y;
}

TYPED_TEST(Products, WideSumsAreRoundedOnceAndNarrowOnesAreClose) {
  using T = TypeParam;
  const T some = make<T>(0.3, -0.7), other = make<T>(-1.1, 0.2);
  for (const shape s : shapes<T>())
    for (const int vectors : {1, 2}) {
      SCOPED_TRACE(testing::Message()
                   << s.kind << " " << s.code << " m " << s.m << " x" << vectors);
      const problem<T> p(s, vectors), by_rows(s, vectors, row_major);
      for (const auto& [alpha, beta] :
           {std::pair{some, other}, {one<T>, other}, {some, T{}}, {one<T>, T{}}, {T{}, other}}) {
        const auto exact = rounded_exact(p, alpha, beta),
                   working = p.run(alpha, beta, xblas_prec_single);
        EXPECT_TRUE(same_values(p.run(alpha, beta, xblas_prec_extra), exact));
        EXPECT_TRUE(within(working, exact, 40 * epsilon<T>));
        // Double is wider than the working precision only for single-precision types. For the
        // others it must give the same values as a working-precision run.
        EXPECT_TRUE(
            same_values(p.run(alpha, beta, xblas_prec_double), is_single<T> ? exact : working));
        EXPECT_TRUE(same_bits(by_rows.run(alpha, beta, xblas_prec_single), working));
      }
    }
}

TYPED_TEST(Products, WorkingPrecisionFollowsEachFamilysFormula) {
  using T = TypeParam;
  const T alpha = make<T>(0.3, -0.7), beta = make<T>(-1.1, 0.2);
  for (const shape s : shapes<T>())
    for (const int vectors : {1, 2}) {
      const problem<T> p(s, vectors);
      // In gbmv the element of x, or beta, leads the product; in the other families the element of
      // the matrix, or y, does.
      const auto plus = [&](T sum, T matrix_or_y, T x_or_beta) {
        return s.kind == gbmv ? led_product_sum(x_or_beta, matrix_or_y, sum)
                              : led_product_sum(matrix_or_y, x_or_beta, sum);
      };
      guarded_array<T> expected = p.y;
      for (index i = 0; i < s.rows(); ++i) {
        // Each vector has its own sum, added up in rising j because the order shows in the
        // rounding. With one vector sum[1] stays zero.
        T sum[2] = {};
        for (int v = 0; v < vectors; ++v)
          for (index j = 0; j < s.columns(); ++j)
            sum[v] = s.kind == hemv && i == j ? chained_product_sum(p.op(i, j), p.x(v, j), sum[v])
                                              : plus(sum[v], p.op(i, j), p.x(v, j));
        T& y = expected[i * p.incy];
        // True for gemv and gbmv with one vector and for symv and hemv with two. Then beta * y is
        // rounded first and alpha times the total is fused onto it; otherwise the alpha products
        // come first and beta * y is fused last.
        const bool fuses_alpha = (s.kind >= symv) == (vectors == 2);
        if (fuses_alpha)
          y = led_product_sum(sum[0] + sum[1], alpha, plus(T{}, y, beta));
        else
          y = plus(led_product_sum(sum[0], alpha, led_product(sum[1], alpha)), y, beta);
      }
      EXPECT_TRUE(same_values(p.run(alpha, beta, xblas_prec_single), expected))
          << s.kind << " " << s.code << " x" << vectors;
    }
}

TEST(Products, ZeroScalarsSpareTheirOperandsInSomeFamilies) {
  // A flag says whether the result stays finite when the operand under a zero scalar is NaN. In
  // the hemv case a zero beta spares y if alpha is 1, but not if alpha is 2 or 0.
  const struct {
    shape s;
    int vectors;
    bool spares_x, spares_y, spares_y_for_unit_alpha;
  } cases[] = {{{gemv, xblas_no_trans, 1, 1}, 1, true, true, true},
               {{gemv, xblas_trans, 1, 1}, 2, true, true, true},
               {{gbmv, xblas_no_trans, 1, 1}, 1, false, false, false},
               {{hemv, xblas_upper, 1, 1}, 1, true, false, true},
               {{symv, xblas_upper, 1, 1}, 2, false, false, false}};
  for (const auto& c : cases)
    for (const int prec : {xblas_prec_indigenous, xblas_prec_extra}) {
      problem<cdouble> bad_x(c.s, c.vectors), bad_y = bad_x;
      // At 1 by 1, element 0 is the whole vector, and bad_y was copied before this line, so each
      // problem has just one bad operand.
      bad_x.head[0] = bad_y.y[0] = poison<cdouble>;
      EXPECT_EQ(is_finite(bad_x.run({}, {2, 0}, prec)[0].re), c.spares_x);
      EXPECT_TRUE(same_values(bad_x.run({}, {1, 0}, prec), bad_x.y));
      EXPECT_EQ(is_finite(bad_y.run({2, 0}, {}, prec)[0].re), c.spares_y);
      EXPECT_EQ(is_finite(bad_y.run({}, {}, prec)[0].re), c.spares_y);
      EXPECT_EQ(is_finite(bad_y.run({1, 0}, {}, prec)[0].re), c.spares_y_for_unit_alpha);
    }
}

// The exact result is 1 + 2^-80 - 1 = 2^-80, which plain doubles lose. The usual splitting of a
// double multiplies it by 2^27 + 1, and 1.4e300 times that is about 1.88e308, beyond the largest
// double, so NaN is expected.
TEST(Products, ATailSurvivesCancellationAndAHugeValueCannotBeSplit) {
  const auto result = [](double a, std::int32_t prec) {
    const double head = 1, tail = 0x1p-80;
    double y = -1;
    BLAS_gemv_x<double>(column_major, xblas_no_trans, 1, 1,
                        {1, &a, 1, {&head, &tail}, 1, 1, &y, 1, prec});
    return y;
  };
  EXPECT_EQ(result(1, xblas_prec_double), 0);
  EXPECT_EQ(result(1, xblas_prec_extra), 0x1p-80);
  EXPECT_TRUE(is_nan(result(1.4e300, xblas_prec_extra)));
}

TEST(Checks, NameTheFirstBadArgumentAndTouchNothing) {
  const std::initializer_list<const cfloat*> one_x{nullptr}, two_x{nullptr, nullptr};
  const auto with = [](auto x, index lda, index incx, index incy,
                       std::int32_t prec = xblas_prec_extra) {
    // The matrix, y and the entries of x are null, so a worker that touched them would crash the
    // test instead of passing.
    return operands<cfloat>{{2, 0}, nullptr, lda, x, incx, {}, nullptr, incy, prec};
  };
  const auto fine = with(one_x, 9, 1, 1);
  constexpr index big = std::numeric_limits<index>::max();
  // Each pair holds the position of the bad argument and its value; an empty one means no fault. A
  // second x vector moves the later positions up by one: incx is 8 in gemv's list with one vector
  // and 9 with two.
  const std::pair<fault, fault> cases[] = {
      {BLAS_gemv_x(0, 111, 2, 2, fine), {1, 0}},
      {BLAS_gemv_x(102, 111, 2, 0, fine), {4, 0}},
      {BLAS_gemv_x(101, 111, 2, 10, fine), {7, 9}},
      {BLAS_gemv_x(102, 111, 2, 2, with(two_x, 1, 1, 0)), {13, 0}},
      {BLAS_gemv_x(102, 111, -1, 2, with(one_x, 9, 1, 1, 215)), {}},
      {BLAS_gbmv_x(102, 110, 2, 2, 0, 0, fine), {2, 110}},
      {BLAS_gbmv_x(102, 111, 0, 2, 0, 0, fine), {5, 0}},
      {BLAS_gbmv_x(102, 111, 9, 9, 4, 5, fine), {9, 9}},
      {BLAS_gbmv_x(102, 111, 2, 2, 0, 0, with(one_x, 1, 0, 0)), {11, 0}},
      // kl + ku does not fit in an index, and is still more than lda.
      {BLAS_gbmv_x(102, 111, big, big, big - 1, big - 1, fine), {9, 9}},
      {BLAS_symv_x(102, 121, 10, fine), {3, 10}},
      {BLAS_symv_x(102, 121, 10, with(two_x, 9, 1, 1)), {6, 10}},
      {BLAS_symv_x(102, 121, 0, with(one_x, 0, 0, 0)), {}},
      {BLAS_hemv_x(102, 0, 2, fine), {2, 0}},
      {BLAS_hemv_x(102, 121, 0, with(one_x, 9, 1, 1, 216)), {12, 216}},
      {BLAS_hemv_x(102, 0, 2, with(two_x, 9, 0, 1)), {9, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second) << "case " << &c - cases;
}

}  // namespace
}  // namespace qel::test
