#include "tests/sparse/bsr_solve/system.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

template <class Form>
class BsrSolves : public testing::Test {
 protected:
  using T = typename Form::element;
  using I = typename Form::integer;
  using kernels = bsr_solves<T, I>;
};
TYPED_TEST_SUITE(BsrSolves, all_forms);

const std::vector<index> block_sizes{1, 2, 3, 4, 5, 8, 9, 16, 17};

/// Solves a whole system block row by block row, with y poisoned where it is not yet solved.
template <class T, class I, class Kernel>
guarded_array<T> solve_by_block_rows(Kernel kernel, const block_system& s, index base,
                                     bool column_major, std::int32_t matrix_type,
                                     const qel_sparse_block_lu_record* record, bool transposed) {
  const stored_system<T, I> a(s, base, column_major);
  const auto x = narrow_all<T>(s.rhs);
  const T alpha = narrow<T>(s.alpha);
  auto y = narrow_all<T>(wide_vector(s.length(), widen(poison<T>)));
  for (index k = 0; k < s.shape.block_rows; ++k) {
    EXPECT_EQ(
        kernel(I(s.shape.unit), I(k), I(s.shape.size), I(column_major), passed(alpha),
               a.values.data(), a.columns.data(), s.shape.lower ? a.begins.data() : a.ends.data(),
               a.order.data(), a.diagonals.data(), x.data(), y.data(), I(base), record, matrix_type,
               I(transposed)),
        0);
  }
  return y;
}

/// Substitution in triangular diagonal blocks is exact with these data; D's other triangle, and
/// its diagonal under a unit diagonal, are NaN.
TYPED_TEST(BsrSolves, SubstituteInTheDiagonalBlocks) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  for (const index b : block_sizes) {
    for (const bool lower : {true, false}) {
      for (const bool unit : {false, true}) {
        const block_system s({.block_rows = 9,
                              .size = b,
                              .lower = lower,
                              .complex = is_complex<T>,
                              .unit = unit,
                              .gaps = unit},
                             b);
        for (const index base : {0, 1}) {
          for (const bool column_major : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "b " << b << (lower ? " lower" : " upper") << " unit " << unit
                         << " base " << base << " by columns " << column_major);
            const auto y =
                solve_by_block_rows<T, I>(lower ? kernels::lower : kernels::upper, s, base,
                                          column_major, QEL_SPARSE_TRIANGULAR, nullptr, false);
            EXPECT_TRUE(same_values(y, s.solution));
          }
        }
      }
    }
  }
}

/// Block-triangular matrices go through the stored factors, which may be of D or of D^T; the
/// stored D itself is not read.
TYPED_TEST(BsrSolves, SolveWithTheStoredFactors) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  for (const index b : {1, 3, 5, 16}) {
    for (const bool lower : {true, false}) {
      block_system s({.block_rows = 7,
                      .size = b,
                      .lower = lower,
                      .complex = is_complex<T>,
                      .kind = diagonal_kind::general},
                     b + 20);
      for (const bool of_transpose : {false, true}) {
        const block_factors<T> f(s, of_transpose);
        block_system hidden = s;
        for (auto& d : hidden.diagonal) std::fill(d->begin(), d->end(), widen(poison<double>));
        for (const bool column_major : {false, true}) {
          for (const std::int32_t type : {QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_BLOCK_DIAGONAL}) {
            SCOPED_TRACE(testing::Message()
                         << "b " << b << (lower ? " lower" : " upper") << " of transpose "
                         << of_transpose << " by columns " << column_major << " type " << type);
            const bool transposed = of_transpose == column_major;
            const auto y =
                solve_by_block_rows<T, I>(lower ? kernels::lower : kernels::upper, hidden, 1,
                                          column_major, type, &f.record, transposed);
            EXPECT_TRUE(within(y, s.solution, lu_bound<T>()));
          }
        }
      }
    }
  }
}

/// Block row 1 of a lower triangle with one block left of its diagonal position.
template <class T, class I>
struct one_block_row {
  guarded_array<T> values;
  guarded_array<I> columns, begins = std::vector<I>{0, 0}, order = std::vector<I>{1},
                            diagonals = std::vector<I>{0, 1};
  guarded_array<T> x = narrow_all<T>(wide_vector{0, 0, 3, 4});
  guarded_array<T> y = narrow_all<T>(wide_vector{1, 2, 0, 0});

  /// With D = [[2, 0], [1, 4]] or without any, and A(1, 0) = [[1, 0], [0, 1]].
  explicit one_block_row(bool stored, T d00 = make<T>(2)) {
    wide_vector v{1, 0, 0, 1};
    std::vector<I> c{0};
    if (stored) {
      v.insert(v.end(), {widen(d00), 0, 1, 4});
      c.push_back(1);
    } else {
      c.push_back(7);
    }
    values = narrow_all<T>(v);
    columns = guarded_array<I>(c);
  }

  template <class Kernel>
  guarded_array<T> solve(Kernel kernel, bool unit, std::int32_t type,
                         const qel_sparse_block_lu_record* record = nullptr) {
    const T alpha = make<T>(1);
    kernel(I(unit), I(0), I(2), I(0), passed(alpha), values.data(), columns.data(), begins.data(),
           order.data(), diagonals.data(), x.data(), y.data(), I(0), record, type, I(0));
    return y;
  }
};

TYPED_TEST(BsrSolves, DiagonalRoads) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  const auto kernel = kernels::lower;
  const wide_vector t{1, 2, 2, 2};  // alpha x_1 - A(1, 0) y_0, with y_0 = (1, 2).
  // Without D: t / 1, or t / 0, whatever the matrix type.
  for (const auto type : {QEL_SPARSE_TRIANGULAR, QEL_SPARSE_BLOCK_TRIANGULAR}) {
    EXPECT_TRUE(same_values(one_block_row<T, I>(false).solve(kernel, true, type), t));
    // A zero imaginary part becomes NaN.
    const T inf = make<T>(std::numeric_limits<real_t<T>>::infinity(),
                          std::numeric_limits<real_t<T>>::quiet_NaN());
    EXPECT_TRUE(same_values(one_block_row<T, I>(false).solve(kernel, false, type),
                            widen_all(std::vector<T>{make<T>(1), make<T>(2), inf, inf})));
  }
  // Zero parts become NaN.
  one_block_row<T, I> zeros(false);
  zeros.x[2] = make<T>(1, 0);
  const auto y = zeros.solve(kernel, false, QEL_SPARSE_TRIANGULAR);
  EXPECT_TRUE(std::isnan(real_part(y[2])));
  if constexpr (is_complex<T>) {
    EXPECT_TRUE(std::isnan(imag_part(y[2])));
    EXPECT_TRUE(std::isinf(real_part(y[3])) && std::isnan(imag_part(y[3])));
  }
  // A unit diagonal with the triangular type still applies D's strict triangle; with the block
  // types it skips D and its factors, both NaN here.
  EXPECT_TRUE(
      same_values(one_block_row<T, I>(true, poison<T>).solve(kernel, true, QEL_SPARSE_TRIANGULAR),
                  wide_vector{1, 2, 2, 0}));
  const qel_sparse_block_lu_record nothing{nullptr, nullptr};
  EXPECT_TRUE(same_values(
      one_block_row<T, I>(true, poison<T>).solve(kernel, true, QEL_SPARSE_BLOCK_DIAGONAL, &nothing),
      t));
  // Non-unit substitution: y = (2 / 2, (2 - 1) / 4); a zero D(0, 0) makes the rest NaN too.
  EXPECT_TRUE(same_values(one_block_row<T, I>(true).solve(kernel, false, QEL_SPARSE_TRIANGULAR),
                          wide_vector{1, 2, 1, 0.25}));
  const auto singular = one_block_row<T, I>(true, T{}).solve(kernel, false, QEL_SPARSE_TRIANGULAR);
  EXPECT_TRUE(std::isinf(real_part(singular[2])) || std::isnan(real_part(singular[2])));
  EXPECT_FALSE(std::isfinite(real_part(singular[3])));
}

/// x may be y.
TYPED_TEST(BsrSolves, InPlace) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  for (const index b : {2, 7}) {
    const block_system s({.block_rows = 6, .size = b, .lower = false, .complex = is_complex<T>});
    const stored_system<T, I> a(s, 0, true);
    auto y = narrow_all<T>(s.rhs);
    const T alpha = narrow<T>(s.alpha);
    for (index k = 0; k < s.shape.block_rows; ++k)
      kernels::upper(I(0), I(k), I(b), I(1), passed(alpha), a.values.data(), a.columns.data(),
                     a.ends.data(), a.order.data(), a.diagonals.data(), y.data(), y.data(), I(0),
                     nullptr, QEL_SPARSE_TRIANGULAR, I(0));
    EXPECT_TRUE(same_values(y, s.solution)) << b;
  }
}

/// No conjugation in the products or in the quotient: A = i, D = i.
TEST(ComplexBsrSolves, NothingConjugated) {
  const cdouble i{0, 1}, alpha{1, 0};
  const cdouble values[] = {i, i};
  const std::int64_t columns[] = {0, 1}, begins[] = {0, 0}, order[] = {1}, diagonals[] = {0, 1};
  const cdouble x[] = {{0, 0}, {0, 0}};
  cdouble y[] = {{1, 0}, {0, 0}};
  qel_sparse_z_bsr_ntl_sv_ker_i8_avx512_kor(0, 0, 1, 0, &alpha, values, columns, begins, order,
                                            diagonals, x, y, 0, nullptr, QEL_SPARSE_TRIANGULAR, 0);
  // (0 - i 1) / i = -1.
  EXPECT_TRUE(same_values(y[1], cdouble{-1, 0}));
}

/// The z quotient is formed in the 80-bit format, where the squared modulus of 1e200 + 1e200 i
/// does not overflow.
TEST(ComplexBsrSolves, HugeDiagonal) {
  const cdouble alpha{1, 0}, d{1e200, 1e200}, x{2e200, 0};
  const std::int32_t columns[] = {0}, begins[] = {0}, order[] = {0}, diagonals[] = {0};
  cdouble y{};
  qel_sparse_z_bsr_ntl_sv_ker_i4_avx512_kor(0, 0, 1, 0, &alpha, &d, columns, begins, order,
                                            diagonals, &x, &y, 0, nullptr, QEL_SPARSE_TRIANGULAR,
                                            0);
  EXPECT_TRUE(within(y, wide(1, -1), 1e-15L));
}

/// In c the order of each row's sum is fixed: blocks of 16 entries in two accumulators, the rest
/// into the first, the lanes folded, the entry leading; sizes 2 and 3 sum from the left with the
/// solution leading.
TEST(ComplexBsrSolves, OrderOfTheBlockSums) {
  random_source random(5);
  for (const index b : {3, 20, 40}) {
    std::vector<cfloat> values(2 * b * b), y(2 * b), x(2 * b);
    for (auto& v : values) v = random.uniform<cfloat>();
    for (index r = 0; r < b; ++r)
      y[r] = random.uniform<cfloat>(), x[b + r] = random.uniform<cfloat>();
    const std::int32_t columns[] = {0, 1}, begins[] = {0, 0}, order[] = {1}, diagonals[] = {0, 1};
    const cfloat alpha{1.5f, -0.25f};
    std::vector<cfloat> expected(b);
    for (index r = 0; r < b; ++r) {
      const cfloat* line = values.data() + r * b;
      cfloat t = led_product(x[b + r], alpha), sum{};
      if (b == 3) {
        sum = led_product(y[0], line[0]) + led_product(y[1], line[1]) + led_product(y[2], line[2]);
      } else {
        cfloat lanes[2][8] = {};
        const index blocked = b / 16 * 16;
        for (index q = 0; q < b; ++q) {
          cfloat& lane = q < blocked ? lanes[q / 8 % 2][q % 8] : lanes[0][q % 8];
          lane += led_product(line[q], y[q]);
        }
        for (int l = 0; l < 8; ++l) lanes[0][l] += lanes[1][l];
        for (int half = 4; half >= 1; half /= 2)
          for (int l = 0; l < half; ++l) lanes[0][l] += lanes[0][l + half];
        sum = lanes[0][0];
      }
      expected[r] = t - sum;
    }
    qel_sparse_c_bsr_ntl_sv_ker_i4_avx512_kor(1, 0, std::int32_t(b), 0, alpha, values.data(),
                                              columns, begins, order, diagonals, x.data(), y.data(),
                                              0, nullptr, QEL_SPARSE_BLOCK_DIAGONAL, 0);
    EXPECT_TRUE(same_bits(std::vector<cfloat>(y.begin() + b, y.end()), expected)) << b;
  }
}

}  // namespace
}  // namespace qel::test
