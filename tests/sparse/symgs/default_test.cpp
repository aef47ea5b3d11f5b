/*
 * Tests kernels that take one symmetric Gauss-Seidel step, a forward and then a backward sweep
 * starting from alpha x, on a matrix of which one stored triangle counts, with variants that also
 * return y = A x for the new x, and a dot product. A problem holds a random matrix and solves it
 * by dense substitution in wide arithmetic, gapped_csr lays the matrix out in the arrays that the
 * kernels read, and the results must agree within a bound. sequential_step walks the same arrays
 * one entry at a time, and there the kernels must match it to the last bit. The remaining tests
 * cover early returns, the work arrays, a single entry and extreme quotients.
 */
#include "sparse/symgs/arithmetic.h"
#include "tests/sparse/forms.h"

namespace qel::test {
namespace {

// Declared without a body, so that a pair of types for which the macro below makes no
// specialization fails to compile.
template <class T, class I>
struct gauss_seidel;

// The body ends without a semicolon because the second argument of QEL_SPARSE_FORMS supplies it
// after each expansion.
#define QEL_GAUSS_SEIDEL(p, T, w, I)                          \
  template <>                                                 \
  struct gauss_seidel<T, I> {                                 \
    QEL_ALIAS(step, p##_csr__g_n_symgs_def, w)                \
    QEL_ALIAS(step_and_product, p##_csr__g_n_symgs_mv_def, w) \
    QEL_ALIAS(dot, p##_dot_ker, w)                            \
  }
QEL_SPARSE_FORMS(QEL_GAUSS_SEIDEL, ;)

template <class Form>
class GaussSeidel : public testing::Test {
 protected:
  using T = typename Form::element;
  using I = typename Form::integer;
  using kernels = gauss_seidel<T, I>;
};
TYPED_TEST_SUITE(GaussSeidel, all_forms);

// For the tests that do not vary the descriptor. Its NON_UNIT changes nothing: StepAndProduct
// passes UNIT and still expects division by the stored diagonal.
constexpr qel_sparse_structure_descr lower_descr{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER,
                                                 QEL_SPARSE_NON_UNIT};

/// A symmetric matrix whose `lower` or upper triangle is the one that counts. Its rows also hold
/// the other triangle and an earlier copy of the diagonal, both NaN, and name one column twice.
struct problem {
  // False stands for the full fill as well as the upper one, since both are expected to read the
  // upper triangle.
  bool lower;
  sparse_matrix stored;
  // The value of the last copy of each diagonal entry, which is the one that must win.
  wide_vector diagonal;
  std::vector<std::vector<wide>> a;  ///< Dense, with both triangles.
  wide alpha;
  wide_vector b, x;

  // The NaN entries act as tripwires: a kernel that uses the wrong triangle or an earlier diagonal
  // copy carries NaN into x and fails the comparison with expected().
  problem(bool complex, bool lower_triangle, index n = 41) : lower(lower_triangle) {
    random_source random(3 + lower);
    stored = random_matrix(random, n, n, {complex, digits::all});
    a.assign(n, wide_vector(n));
    const wide nan = widen(poison<double>);
    for (index i = 0; i < n; ++i) {
      auto& row = stored.rows[i];
      std::erase_if(row, [&](const sparse_entry& e) { return e.column == i; });
      // Small off-diagonal entries keep the sweeps tame.
      for (auto& e : row) e.value = (lower ? e.column < i : e.column > i) ? e.value / 8.0L : nan;
      // Copied after the scaling, so a counted entry appears twice with the same value and its
      // column must receive the sum: 0.5 stored twice acts as 1. If the front entry lies in the
      // other triangle, its copy is one more NaN to ignore.
      if (!row.empty() && i % 3 == 0) row.push_back(row.front());
      // The real part runs from 4 to 8, as in row 7 with 4 + 2 = 6, so no division comes near
      // zero.
      diagonal.push_back(wide(4 + i % 5, complex ? 1 : 0));
      // The NaN copy goes in first and the true diagonal somewhere after it, so the last copy is
      // the valid one. With four entries and at = 2, the NaN takes position 2 and the true value
      // one of 3 to 5, where 5 is the end of the row.
      const index at = random.between(0, index(row.size()));
      row.insert(row.begin() + at, {i, nan});
      row.insert(row.begin() + random.between(at + 1, index(row.size())), {i, diagonal[i]});
      // Adding rather than assigning sums the repeated columns. The mirrored entry is not
      // conjugated, as the matrix is symmetric and not Hermitian. The strict comparisons pass over
      // both diagonal copies, so the diagonal is set separately below.
      for (const auto& e : row)
        if (lower ? e.column < i : e.column > i) {
          a[i][e.column] += e.value;
          a[e.column][i] += e.value;
        }
      a[i][i] = diagonal[i];
    }
    // Both values are exact in binary, so narrowing alpha to single precision does not change it.
    alpha = complex ? wide(0.5, -0.25) : wide(-0.75);
    b = random_vector(random, n, {complex, digits::all});
    x = random_vector(random, n, {complex, digits::all});
  }

  index order() const { return stored.size(); }

  /// The step, by dense substitution.
  wide_vector expected() const {
    const index n = order();
    wide_vector x0(n), x1(n), result(n);
    for (index i = 0; i < n; ++i) x0[i] = alpha * x[i];
    // Forward sweep: columns before i already have their new values in x1, while those after i
    // still hold the scaled start x0.
    for (index i = 0; i < n; ++i) {
      wide s = b[i];
      for (index j = 0; j < n; ++j)
        if (j != i) s -= a[i][j] * (j < i ? x1[j] : x0[j]);
      x1[i] = s / a[i][i];
    }
    // Backward sweep: columns after i have their final values, and those before i come from the
    // forward sweep. x1 is kept apart so that neither sweep overwrites what the other formula
    // reads.
    for (index i = n - 1; i >= 0; --i) {
      wide s = b[i];
      for (index j = 0; j < n; ++j)
        if (j != i) s -= a[i][j] * (j > i ? result[j] : x1[j]);
      result[i] = s / a[i][i];
    }
    return result;
  }

  wide_vector product(const wide_vector& v) const {
    wide_vector y(order());
    for (index i = 0; i < order(); ++i)
      for (index j = 0; j < order(); ++j) y[i] += a[i][j] * v[j];
    return y;
  }
};

/// The arrays of a matrix with the base and a gap of unused NaN entries between rows.
template <class T, class I>
struct gapped_csr {
  guarded_array<T> values;
  guarded_array<I> starts, ends, columns;

  // Because of the gap, a row's end is not the next row's start, so a kernel must read both
  // arrays. Rows of two and three entries with base 1 give starts 1 and 4 and ends 3 and 7.
  gapped_csr(const sparse_matrix& a, index base) {
    wide_vector v;
    std::vector<index> c, s, e;
    for (index i = 0; i < a.size(); ++i) {
      s.push_back(index(v.size()) + base);
      for (const auto& entry : a.rows[i]) {
        v.push_back(entry.value);
        c.push_back(entry.column + base);
      }
      e.push_back(index(v.size()) + base);
      // The gap entry names column i, so a loop that runs one entry too far takes this NaN for the
      // last copy of the row's diagonal.
      v.push_back(widen(poison<double>));
      c.push_back(i + base);
    }
    values = narrow_all<T>(v);
    columns = guarded_array<I>(c);
    starts = guarded_array<I>(s);
    ends = guarded_array<I>(e);
  }
};

TYPED_TEST(GaussSeidel, StepAndProduct) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  const long double bound = 64 * epsilon<T>;
  // The full fill builds the same problem as the upper one, with NaN in the lower triangle, so it
  // must not read both triangles.
  for (const auto fill : {QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL}) {
    const problem p(is_complex<T>, fill == QEL_SPARSE_LOWER);
    const wide_vector expected = p.expected();
    // UNIT is passed although the diagonal is 4 or more: the expected result divides by the stored
    // values, so the flag must have no effect.
    const qel_sparse_structure_descr descr{QEL_SPARSE_SYMMETRIC, fill, QEL_SPARSE_UNIT};
    for (const index base : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "fill " << fill << " base " << base);
      const gapped_csr<T, I> a(p.stored, base);
      const auto b = narrow_all<T>(p.b);
      const T alpha = narrow<T>(p.alpha);
      auto x = narrow_all<T>(p.x);
      EXPECT_EQ(kernels::step(I(p.order()), a.values.data(), a.starts.data(), a.ends.data(),
                              a.columns.data(), alpha, b.data(), x.data(), &descr),
                0);
      EXPECT_TRUE(within(x, expected, bound));
      auto x2 = narrow_all<T>(p.x);
      // Starting y as NaN shows that the product overwrites it and does not add to it.
      auto y = narrow_all<T>(wide_vector(p.order(), widen(poison<T>)));
      EXPECT_EQ(
          kernels::step_and_product(I(p.order()), a.values.data(), a.starts.data(), a.ends.data(),
                                    a.columns.data(), alpha, b.data(), x2.data(), y.data(), &descr),
          0);
      // Asking for the product as well must not change a single bit of the step.
      EXPECT_TRUE(same_bits(x2, x));
      // The reference multiplies the computed x, not the expected one, so the step's own error is
      // not charged to y.
      EXPECT_TRUE(within(y, p.product(widen_all(x)), 8 * bound));
    }
  }
}

/// The step and product as the sequential loops take them, entry by entry in storage order: the
/// bits that the vector loops must give.
template <class T, class I>
void sequential_step(const gapped_csr<T, I>& a, index n, bool lower, T alpha, const T* b, T* x,
                     T* y) {
  using namespace sparse;
  // The scatter steps round the product first, but single precision with 64-bit indices fuses them.
  constexpr step_form scatter_step =
      std::is_same_v<T, float> && sizeof(I) == 8 ? fused_across : across;
  // The first row begins at slot 0 in gapped_csr, so its start is the base itself.
  const index base = a.starts[0];
  std::vector<T> products(n), diagonal(n);
  // Passes on the counted triangle's entries in storage order, repeats included. The bits of every
  // sum depend on that order.
  const auto entries = [&](index i, auto f) {
    for (index k = a.starts[i] - base; k < a.ends[i] - base; ++k) {
      const index j = a.columns[k] - base;
      if (lower ? j < i : j > i) f(j, a.values[k]);
    }
  };
  for (index i = 0; i < n; ++i) {
    // Later copies overwrite earlier ones, so the last diagonal entry of the row is kept.
    for (index k = a.starts[i] - base; k < a.ends[i] - base; ++k)
      if (a.columns[k] - base == i) diagonal[i] = a.values[k];
    x[i] = scale_start(alpha, x[i]);
  }
  // Sets x to b minus one strict triangle times x. Scattering applies the transpose of the stored
  // triangle and gathering the triangle itself. The new x is written in a second loop because the
  // sums still need the old values of all rows.
  const auto product = [&](bool scatter) {
    for (index i = 0; i < n; ++i)
      entries(i, [&](index j, T v) {
        if (scatter)
          products[j] = step<scatter_step>(products[j], v, x[i]);
        else
          products[i] = step<along>(products[i], v, x[j]);
      });
    for (index i = 0; i < n; ++i) x[i] = b[i] - products[i];
  };
  // Solves for one row. Gathering subtracts the terms of rows already solved and then divides;
  // scattering divides first and then takes the row's terms out of the rows still to come. Hence
  // the order of the rows must suit the stored triangle.
  const auto take_row = [&](index i, bool gather) {
    if (gather) {
      T s = x[i];
      entries(i, [&](index j, T v) { s = step<less_along>(s, v, x[j]); });
      x[i] = wide_quotient(s, diagonal[i]);
    } else {
      x[i] = wide_quotient(x[i], diagonal[i]);
      entries(i, [&](index j, T v) { x[j] = step<less_across>(x[j], v, x[i]); });
    }
  };
  // The forward sweep needs the upper triangle times the old x on the right-hand side. With the
  // lower triangle stored that means scattering here and gathering in the solve; with the upper
  // one stored, the reverse.
  product(lower);
  for (index i = 0; i < n; ++i) take_row(i, lower);
  // Without this reset the second product would still contain the sums of the first.
  std::fill(products.begin(), products.end(), T{});
  product(!lower);
  // The roles of gathering and scattering are swapped for the backward sweep, and the rows must
  // run from last to first.
  for (index i = n - 1; i >= 0; --i) take_row(i, !lower);
  std::fill(y, y + n, T{});
  // Each stored entry serves twice, once for its own row and once mirrored into row j. The
  // diagonal term comes after the row's entries, and moving it would change the rounding.
  for (index i = 0; i < n; ++i) {
    entries(i, [&](index j, T v) {
      y[i] = step<along>(y[i], v, x[j]);
      y[j] = step<fused_across>(y[j], v, x[i]);
    });
    y[i] = step<along>(y[i], diagonal[i], x[i]);
  }
}

/// The vector loops give the bits of the sequential ones: rows of every length around the blocks,
/// the tails and the step to an aligned value, with columns that repeat within one vector and
/// values of mixed magnitudes, so that any other order of the terms shows in the last bits.
TYPED_TEST(GaussSeidel, VectorLoopsKeepTheSequentialOrder) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  constexpr index n = 90;
  // Each row adds i mod 5 to the length, so length 3 covers rows of 3 to 7 entries before the
  // diagonal is appended.
  for (const index length : {3, 9, 16, 17, 31, 47, 48, 63, 85}) {
    random_source random(7 + length);
    sparse_matrix m;
    m.columns = n;
    m.rows.resize(n);
    for (index i = 0; i < n; ++i) {
      auto& row = m.rows[i];
      // Few distinct columns on each side, so that a vector holds runs and scattered repeats.
      for (index e = 0; e < length + i % 5; ++e) {
        // About half of the columns fall in the five from i - 4 to i, which forces repeats even in
        // short rows.
        const index column = random.between(0, 1) ? random.between(max(index{0}, i - 4), i)
                                                  : random.between(0, n - 1);
        const long double scale = random.between(0, 3) == 0 ? 1e6L : 1;
        row.push_back({column, widen(random.uniform<T>()) * scale / (8 * length * scale)});
      }
      row.push_back({i, wide(4 + i % 3, is_complex<T> ? 1 : 0)});
      // Moves the diagonal to a random place, so it can stand between entries of either triangle.
      std::swap(row.back(), row[random.between(0, index(row.size()) - 1)]);
      // The random columns may have hit i as well. Every such entry gets the diagonal's value, so
      // this test does not depend on which copy is used.
      for (auto& e : row)
        if (e.column == i) e.value = wide(4 + i % 3, is_complex<T> ? 1 : 0);
    }
    const auto b = narrow_all<T>(random_vector(random, n, {is_complex<T>}));
    const auto start = narrow_all<T>(random_vector(random, n, {is_complex<T>}));
    const T alpha = make<T>(0.75, -0.5);
    for (const auto fill : {QEL_SPARSE_LOWER, QEL_SPARSE_UPPER})
      for (const index base : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << "length " << length << " fill " << fill << " base " << base);
        const gapped_csr<T, I> a(m, base);
        const qel_sparse_structure_descr descr{QEL_SPARSE_SYMMETRIC, fill, QEL_SPARSE_NON_UNIT};
        auto x = start, expected_x = start;
        std::vector<T> y(n), expected_y(n);
        ASSERT_EQ(kernels::step_and_product(I(n), a.values.data(), a.starts.data(), a.ends.data(),
                                            a.columns.data(), alpha, b.data(), x.data(), y.data(),
                                            &descr),
                  0);
        sequential_step(a, n, fill == QEL_SPARSE_LOWER, alpha, b.data(), expected_x.data(),
                        expected_y.data());
        EXPECT_TRUE(same_bits(x, expected_x));
        EXPECT_TRUE(same_bits(y, expected_y));
      }
  }
}

/// A row without a diagonal stops the step there, with the rows up to it already scaled.
TYPED_TEST(GaussSeidel, MissingDiagonal) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  // Rows 0 and 2 hold their diagonals and row 1 only column 0; row 0 also holds column 2, so that
  // either triangle has an entry before the missing diagonal.
  const auto values = narrow_all<T>(wide_vector{2, 1, 1, 2});
  // Row 0 is slots 0 and 1, row 1 slot 2 and row 2 slot 3.
  const guarded_array<I> starts(std::vector<I>{0, 2, 3}), ends(std::vector<I>{2, 3, 4}),
      columns(std::vector<I>{0, 2, 0, 2});
  const auto b = narrow_all<T>(wide_vector{1, 1, 1});
  const T alpha = make<T>(2);
  const qel_sparse_structure_descr upper_descr{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_UPPER,
                                               QEL_SPARSE_NON_UNIT};
  for (const auto* descr : {&lower_descr, &upper_descr})
    for (const bool product : {false, true}) {
      auto x = narrow_all<T>(wide_vector{1, 3, 5});
      auto y = narrow_all<T>(wide_vector(3, widen(poison<T>)));
      const auto status = product ? kernels::step_and_product(3, values.data(), starts.data(),
                                                              ends.data(), columns.data(), alpha,
                                                              b.data(), x.data(), y.data(), descr)
                                  : kernels::step(3, values.data(), starts.data(), ends.data(),
                                                  columns.data(), alpha, b.data(), x.data(), descr);
      EXPECT_EQ(status, QEL_SPARSE_INVALID_VALUE);
      // With alpha = 2, the start 1, 3, 5 becomes 2, 6, 5: row 1 is scaled before its missing
      // diagonal is noticed, and row 2 is never reached.
      EXPECT_TRUE(same_values(x, wide_vector{2, 6, 5}));
      EXPECT_TRUE(same_values(y, wide_vector(3, widen(poison<T>))));
    }
}

/// A refused work array leaves x and y alone and nothing behind; with n = 0 nothing is read.
TYPED_TEST(GaussSeidel, RefusedWork) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  const problem p(is_complex<T>, false, 9);
  const gapped_csr<T, I> a(p.stored, 0);
  const auto b = narrow_all<T>(p.b);
  const auto start = narrow_all<T>(p.x);
  const int refusals = refuse_each_allocation([&] {
    // The body runs once for each refused request, so x and y must be made afresh in each run.
    auto x = start;
    auto y = narrow_all<T>(wide_vector(p.order(), widen(sentinel<T>)));
    const auto status = kernels::step_and_product(
        I(p.order()), a.values.data(), a.starts.data(), a.ends.data(), a.columns.data(),
        narrow<T>(p.alpha), b.data(), x.data(), y.data(), &lower_descr);
    // In a run where no request was refused the step completes, and the checks below would not
    // apply.
    if (!refusal_met()) return;
    EXPECT_EQ(status, QEL_SPARSE_NO_MEMORY);
    // Unlike a missing diagonal, a refusal must come before any scaling of x.
    EXPECT_TRUE(same_bits(x, start));
    EXPECT_TRUE(same_bits(y, wide_vector(p.order(), widen(sentinel<T>))));
  });
  // One refusal for each of the two work arrays.
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(
      kernels::step(0, nullptr, nullptr, nullptr, nullptr, T{}, nullptr, nullptr, &lower_descr), 0);
}

/// The work arrays are asked for as n elements at 128 bytes, the product's first, and released in
/// the same order; an empty matrix asks for zero bytes each, and reads nothing.
TYPED_TEST(GaussSeidel, WorkArraysInOrder) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  using event = core::memory_event;
  const problem p(is_complex<T>, false, 3);
  const gapped_csr<T, I> a(p.stored, 0);
  const auto b = narrow_all<T>(p.b);
  for (const index n : {index{3}, index{0}})
    for (const bool product : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n " << n << (product ? ", with the product" : ""));
      auto x = narrow_all<T>(p.x), y = x;
      core::memory_log log;
      const auto status =
          product ? kernels::step_and_product(I(n), a.values.data(), a.starts.data(), a.ends.data(),
                                              a.columns.data(), narrow<T>(p.alpha), b.data(),
                                              x.data(), y.data(), &lower_descr)
                  : kernels::step(I(n), a.values.data(), a.starts.data(), a.ends.data(),
                                  a.columns.data(), narrow<T>(p.alpha), b.data(), x.data(),
                                  &lower_descr);
      EXPECT_EQ(status, QEL_SPARSE_SUCCESS);
      const auto calls = log.take();
      ASSERT_EQ(calls.size(), 4u);
      const std::size_t bytes = n * sizeof(T);
      // The block's address cannot be known beforehand, so it is copied from the logged call. The
      // releases below are then tied to these same blocks.
      EXPECT_EQ(calls[0], (event{event::request, bytes, 128, calls[0].block}));
      EXPECT_EQ(calls[1], (event{event::request, bytes, 128, calls[1].block}));
      EXPECT_EQ(calls[2], (event{.kind = event::release, .block = calls[0].block}));
      EXPECT_EQ(calls[3], (event{.kind = event::release, .block = calls[1].block}));
      if (n == 0) {
        EXPECT_TRUE(same_bits(x, narrow_all<T>(p.x)));
      }
    }
}

/// One entry: x = b / a whatever alpha and x were, and y = a x.
TYPED_TEST(GaussSeidel, OneByOne) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  // The complex quotient (3 - i) / (4 + 2i) is 0.5 - 0.5i, and the real one 3 / 4 = 0.75.
  const T a = make<T>(4, 2), b = make<T>(3, -1);
  const I zero = 0, one = 1;
  T x = poison<T>, y = poison<T>;
  // With no off-diagonal entries nothing of the old x enters the result, so a NaN start and a zero
  // alpha must leave no trace.
  EXPECT_EQ(kernels::step_and_product(1, &a, &zero, &one, &zero, T{}, &b, &x, &y, &lower_descr), 0);
  EXPECT_TRUE(within(x, widen(b) / widen(a), epsilon<T>));
  EXPECT_TRUE(within(y, widen(a) * widen(x), 4 * epsilon<T>));
}

/// The complex quotients go through a wider format, in which no squared modulus overflows.
TEST(ComplexGaussSeidel, NoOverflowInTheQuotient) {
  const std::int32_t zero = 0, one = 1;
  // The squared modulus would be 1e400, beyond the largest double of about 1.8e308, although the
  // quotient is 1.
  const cdouble a{1e200, 0}, b{1e200, 0};
  cdouble x{};
  EXPECT_EQ(qel_sparse_z_csr__g_n_symgs_def_i4_avx512_kor(1, &a, &zero, &one, &zero, {1, 0}, &b, &x,
                                                          &lower_descr),
            0);
  EXPECT_TRUE(within(x, wide(1), 1e-15L));
  // Likewise in single precision: 1e60 exceeds the largest float of about 3.4e38.
  const cfloat c{1e30f, 0}, d{1e30f, 0};
  cfloat y{};
  EXPECT_EQ(qel_sparse_c_csr__g_n_symgs_def_i4_avx512_kor(1, &c, &zero, &one, &zero, {1, 0}, &d, &y,
                                                          &lower_descr),
            0);
  EXPECT_TRUE(within(y, wide(1), 1e-7L));
}

// The kernel returns the real part of the unconjugated product. The lengths include a negative one
// and zero, for which the sentinel must be replaced by 0. The bits are compared with a long double
// sum, so the operands must be ones whose sums are exact in any order.
TYPED_TEST(GaussSeidel, DotProduct) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  random_source random(5);
  for (const index n : {-5, 0, 1, 7, 15, 16, 17, 31, 32, 33, 100}) {
    const auto u = narrow_all<T>(random_vector(random, max(n, index{0}), {is_complex<T>}));
    const auto v = narrow_all<T>(random_vector(random, max(n, index{0}), {is_complex<T>}));
    long double expected = 0;
    for (index i = 0; i < n; ++i) expected += (widen(u[i]) * widen(v[i])).real();
    real_t<T> result = sentinel<real_t<T>>;
    kernels::dot(I(n), u.data(), v.data(), &result);
    EXPECT_TRUE(same_bits(result, real_t<T>(expected))) << n;
  }
  // (1 + 2i)(3 + 4i) has the real part 3 - 8 = -5, where conjugating one factor would give 11. The
  // real types keep only 1 times 3.
  const T a = make<T>(1, 2), b = make<T>(3, 4);
  real_t<T> result = 0;
  kernels::dot(1, &a, &b, &result);
  EXPECT_EQ(result, is_complex<T> ? -5 : 3);
}

}  // namespace
}  // namespace qel::test
