#include <cstring>
#include <numeric>

#include "tests/sparse/forms.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

template <class T, class I>
struct row_solves;

// clang-format off
#define QEL_ROW_SOLVES(p, T, w, I)                     \
  template <>                                          \
  struct row_solves<T, I> {                            \
    QEL_ALIAS(lower, p##_csr_ntl_sv_ker, w)            \
    QEL_ALIAS(upper, p##_csr_ntu_sv_ker, w)            \
    QEL_ALIAS(diagonal, p##_csr_ntd_sv_ker, w)         \
    QEL_ALIAS(conjugate_diagonal, p##_csr_ctd_sv_ker, w) \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_ROW_SOLVES, ;)

template <class Form>
class RowSolves : public testing::Test {
 protected:
  using T = typename Form::element;
  using I = typename Form::integer;
  using kernels = row_solves<T, I>;
};
TYPED_TEST_SUITE(RowSolves, all_forms);

/// A matrix stored as the solves read it: each row's entries left of the diagonal, its diagonal
/// entry, then those right of it, each side in no order. Positions carry the base.
struct split_matrix {
  index base;
  wide_vector values;
  std::vector<index> columns, begins, ends, diagonals;

  /// Appends a row; a null `diagonal` stores none.
  void add_row(const std::vector<sparse_entry>& left, const wide* diagonal,
               const std::vector<sparse_entry>& right, index row) {
    const auto store = [&](index column, wide value) {
      columns.push_back(column + base);
      values.push_back(value);
    };
    begins.push_back(index(values.size()) + base);
    for (const auto& e : left) store(e.column, e.value);
    diagonals.push_back(index(values.size()) + base);
    if (diagonal) store(row, *diagonal);
    for (const auto& e : right) store(e.column, e.value);
    ends.push_back(index(values.size()) + base);
  }
};

/// A full matrix with the triangle's rows of every length, power-of-two diagonals, and a right-hand
/// side computed from a solution of small integers, so that every order of sums is exact.
struct system {
  split_matrix a;
  wide alpha;
  wide_vector diagonal, solution, rhs;

  system(bool complex, bool lower, index base, index order = 150) {
    a.base = base;
    random_source random(7 + base + 2 * lower);
    alpha = complex ? wide(0, 2) : wide(2);
    const std::vector<wide> divisors = complex ? std::vector<wide>{{2, 0}, {0, 4}, {2, -2}, {-1, 1}}
                                               : std::vector<wide>{1, 2, -4, 0.5};
    solution = random_vector(random, order, {complex});
    for (index r = 0; r < order; ++r) {
      const index length = edge_lengths[r % edge_lengths.size()];
      auto side = [&](index low, index high) {
        std::vector<sparse_entry> entries;
        std::vector<index> columns;
        for (index j = low; j < high; ++j) columns.push_back(j);
        for (index k = 0; k < index(columns.size()); ++k)
          std::swap(columns[k], columns[random.between(k, index(columns.size()) - 1)]);
        const wide_vector values = random_vector(random, index(columns.size()), {complex});
        for (index k = 0; k < min(length, index(columns.size())); ++k)
          entries.push_back({columns[k], values[k]});
        return entries;
      };
      const auto left = side(0, r), right = side(r + 1, order);
      diagonal.push_back(divisors[r % divisors.size()]);
      a.add_row(left, &diagonal[r], right, r);
      wide sum = diagonal[r] * solution[r];
      for (const auto& e : lower ? left : right) sum += e.value * solution[e.column];
      rhs.push_back(sum / alpha);
    }
  }

  index order() const { return index(rhs.size()); }
};

template <class T, class I>
struct narrowed {
  guarded_array<T> values;
  guarded_array<I> columns, begins, ends, diagonals;
  explicit narrowed(const split_matrix& a)
      : values(narrow_all<T>(a.values)),
        columns(a.columns),
        begins(a.begins),
        ends(a.ends),
        diagonals(a.diagonals) {}
};

/// Solves whole systems row by row, with y poisoned where it is not yet solved: a kernel that read
/// the other triangle, or an entry it was not given, would leave a NaN.
TYPED_TEST(RowSolves, SolveWholeTriangles) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  for (const index base : {0, 1}) {
    for (const bool lower : {true, false}) {
      SCOPED_TRACE(testing::Message() << "base " << base << (lower ? " lower" : " upper"));
      const system s(is_complex<T>, lower, base);
      const narrowed<T, I> a(s.a);
      const auto x = narrow_all<T>(s.rhs);
      const T alpha = narrow<T>(s.alpha);
      guarded_array<I> order(s.order());
      for (index k = 0; k < s.order(); ++k) order[k] = I(lower ? k : s.order() - 1 - k);
      auto y = narrow_all<T>(wide_vector(s.order(), widen(poison<T>)));
      for (index k = 0; k < s.order(); ++k) {
        const auto kernel = lower ? kernels::lower : kernels::upper;
        EXPECT_EQ(kernel(0, I(k), passed(alpha), a.values.data(), a.columns.data(),
                         lower ? a.begins.data() : a.ends.data(), order.data(), a.diagonals.data(),
                         x.data(), y.data(), I(base)),
                  0);
      }
      EXPECT_TRUE(same_values(y, s.solution));
    }
  }
}

/// The diagonal kernels read no other row; for real data the conjugated diagonal is the diagonal.
TYPED_TEST(RowSolves, DivideByTheDiagonal) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  const system s(is_complex<T>, true, 1, 40);
  const narrowed<T, I> a(s.a);
  const auto x = narrow_all<T>(s.rhs);
  const T alpha = narrow<T>(s.alpha);
  for (const bool conjugate : {false, true}) {
    auto y = narrow_all<T>(wide_vector(s.order(), widen(sentinel<T>)));
    wide_vector expected(s.order());
    for (index r = s.order() - 1; r >= 0; r -= 2) {
      const auto kernel = conjugate ? kernels::conjugate_diagonal : kernels::diagonal;
      EXPECT_EQ(kernel(0, I(r), passed(alpha), a.values.data(), a.columns.data(), nullptr,
                       a.diagonals.data(), x.data(), y.data(), I(1)),
                0);
      expected[r] = s.alpha * s.rhs[r] / (conjugate ? std::conj(s.diagonal[r]) : s.diagonal[r]);
      if (r > 0) expected[r - 1] = widen(sentinel<T>);
    }
    EXPECT_TRUE(same_values(y, expected)) << "conjugate " << conjugate;
  }
}

/// One row of three entries left of the diagonal position and two right of it, in base 0.
template <class T, class I>
struct one_row {
  wide_vector values;
  std::vector<index> columns;
  guarded_array<T> x = narrow_all<T>(wide_vector{{1, 1}, 2, 3, 4, 5, 6});
  guarded_array<T> y = narrow_all<T>(wide_vector{1, 2, 3, 0, 5, 6});
  I begin = 0, diagonal = 3, end;
  I row = 3;

  one_row(bool stored_diagonal, T d = make<T>(4, 0)) : values{1, 2, 3}, columns{0, 1, 2} {
    if (stored_diagonal) {
      values.push_back(widen(d));
      columns.push_back(3);
    }
    values.insert(values.end(), {10, 20});
    columns.insert(columns.end(), {4, 5});
    end = I(values.size());
  }

  template <class Kernel>
  T solve(Kernel kernel, bool unit, bool lower, T alpha = make<T>(1)) {
    const auto v = narrow_all<T>(values);
    // Indexed by row.
    const guarded_array<I> c(columns), order(std::vector<I>{row}),
        pointers(std::vector<I>{9, 9, 9, lower ? begin : end}),
        diagonals(std::vector<I>{9, 9, 9, diagonal});
    kernel(I(unit), I(0), passed(alpha), v.data(), c.data(), pointers.data(), order.data(),
           diagonals.data(), x.data(), y.data(), I(0));
    return y[row];
  }
};

TYPED_TEST(RowSolves, DiagonalRoads) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using kernels = typename TestFixture::kernels;
  const T x3 = make<T>(4);
  const T lower_sum = make<T>(1 + 4 + 9), upper_sum = make<T>(50 + 120);
  // A unit diagonal ignores the stored one, which the upper sum leaves out.
  EXPECT_TRUE(same_values(one_row<T, I>(true).solve(kernels::lower, true, true), x3 - lower_sum));
  EXPECT_TRUE(same_values(one_row<T, I>(true).solve(kernels::upper, true, false), x3 - upper_sum));
  // Without a stored diagonal, the entry at its position belongs to the upper sum.
  EXPECT_TRUE(same_values(one_row<T, I>(false).solve(kernels::upper, true, false), x3 - upper_sum));
  EXPECT_TRUE(same_values(one_row<T, I>(false).solve(kernels::lower, true, true), x3 - lower_sum));
  // A stored diagonal divides, and alpha = 0 takes no short cut.
  EXPECT_TRUE(
      same_values(one_row<T, I>(true).solve(kernels::lower, false, true, T{}), make<T>(-14.0 / 4)));
  // A missing or zero diagonal gives NaN in every kernel.
  for (const bool stored : {false, true}) {
    one_row<T, I> zero(stored, T{});
    EXPECT_TRUE(same_values(zero.solve(kernels::lower, false, true), poison<T>));
    EXPECT_TRUE(same_values(zero.solve(kernels::upper, false, false), poison<T>));
    for (const auto kernel : {kernels::diagonal, kernels::conjugate_diagonal}) {
      const auto v = narrow_all<T>(zero.values);
      const guarded_array<I> c(zero.columns), diagonals(std::vector<I>{9, 9, 9, 3});
      const T alpha = make<T>(1);
      kernel(I(0), I(3), passed(alpha), v.data(), c.data(), nullptr, diagonals.data(),
             zero.x.data(), zero.y.data(), I(0));
      EXPECT_TRUE(same_values(zero.y[3], poison<T>));
    }
  }
}

TEST(ComplexRowSolves, ConjugatedDiagonal) {
  const std::int32_t diagonal = 0, column = 0;
  const std::int64_t diagonal64 = 0, column64 = 0;
  const cfloat d{2, 1}, x{1, 0};
  cfloat y{};
  qel_sparse_c_csr_ctd_sv_ker_i4_avx512_kor(0, 0, {1, 0}, &d, &column, nullptr, &diagonal, &x, &y,
                                            0);
  EXPECT_TRUE(same_bits(y, cfloat{float(0.4L), float(0.2L)}));
  const cdouble wd{2, 1}, wx{1, 0}, alpha{1, 0};
  cdouble wy{};
  qel_sparse_z_csr_ctd_sv_ker_i8_avx512_kor(0, 0, &alpha, &wd, &column64, nullptr, &diagonal64, &wx,
                                            &wy, 0);
  EXPECT_TRUE(within(wy, wide(0.4L, 0.2L), 1e-16L));
}

/// In c the order of the sum is fixed: blocks of 16 entries in two accumulators of 8 lanes with the
/// value leading, the rest in masked steps into the first with x leading, then the upper halves of
/// the lanes onto the lower ones. Rows shorter than a block take apart the entry that names the row
/// solved just before, the last one of a lower row and the first one of an upper row, and it lies
/// in every lane of either step.
TEST(ComplexRowSolves, OrderOfTheSum) {
  random_source random(11);
  std::vector<index> lengths(17);
  std::iota(lengths.begin(), lengths.end(), 1);
  lengths.push_back(40);
  for (const bool lower : {true, false}) {
    for (const index n : lengths) {
      // The summed entries are k = 0, ..., n - 1, in columns k + shift; the diagonal, row `row`,
      // stands after them in a lower row and before them in an upper one.
      const index shift = lower ? 0 : 1, row = lower ? n : 0, at = lower ? n : 0;
      std::vector<cfloat> values(n + 1), y(n + 1);
      std::vector<std::int32_t> columns(n + 1);
      for (index k = 0; k < n; ++k) {
        values[k + shift] = random.uniform<cfloat>();
        y[k + shift] = random.uniform<cfloat>();
        columns[k + shift] = std::int32_t(k + shift);
      }
      values[at] = {3, -1};
      columns[at] = std::int32_t(row);
      const cfloat x{0.75f, -0.5f}, alpha{1.5f, 0.25f};
      cfloat lanes[2][8] = {};
      const index blocked = n / 16 * 16;
      for (index k = 0; k < n; ++k) {
        const cfloat v = values[k + shift], w = y[k + shift];
        cfloat& lane = k < blocked ? lanes[k / 8 % 2][k % 8] : lanes[0][k % 8];
        lane += k < blocked ? led_product(v, w) : led_product(w, v);
      }
      for (int l = 0; l < 8; ++l) lanes[0][l] += lanes[1][l];
      for (int half = 4; half >= 1; half /= 2)
        for (int l = 0; l < half; ++l) lanes[0][l] += lanes[0][l + half];
      const cfloat t = led_product(x, alpha) - lanes[0][0];
      const cdouble wide_t{t.re, t.im}, d{3, -1};
      const double norm = 10;
      const cdouble numerator = led_product(conj(d), wide_t);
      const cfloat expected{float(numerator.re / norm), float(numerator.im / norm)};
      std::vector<cfloat> solution = y, rhs(n + 1);
      rhs[row] = x;
      const std::int32_t order = std::int32_t(row);
      std::vector<std::int32_t> begins(n + 1, 0), ends(n + 1, std::int32_t(n + 1)),
          diagonals(n + 1, std::int32_t(at));
      (lower ? qel_sparse_c_csr_ntl_sv_ker_i4_avx512_kor
             : qel_sparse_c_csr_ntu_sv_ker_i4_avx512_kor)(
          0, 0, alpha, values.data(), columns.data(), lower ? begins.data() : ends.data(), &order,
          diagonals.data(), rhs.data(), solution.data(), 0);
      EXPECT_TRUE(same_bits(solution[row], expected)) << n << (lower ? " lower" : " upper");
    }
  }
}

/// In c a unit diagonal still divides, by 1 + 0i, so that an infinite part of alpha x[row] makes
/// the other one NaN; z takes no quotient.
TEST(ComplexRowSolves, UnitDiagonalDivides) {
  const std::int32_t diagonal = 0, column = 0;
  const cfloat d{3, 0}, x{3e38f, 0};
  cfloat y{};
  qel_sparse_c_csr_ntd_sv_ker_i4_avx512_kor(1, 0, {10, 0}, &d, &column, nullptr, &diagonal, &x, &y,
                                            0);
  EXPECT_EQ(y.re, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(y.im));
  const cdouble wd{3, 0}, wx{1e308, 0}, alpha{10, 0};
  cdouble wy{};
  qel_sparse_z_csr_ntd_sv_ker_i4_avx512_kor(1, 0, &alpha, &wd, &column, nullptr, &diagonal, &wx,
                                            &wy, 0);
  EXPECT_TRUE(same_bits(wy, cdouble{std::numeric_limits<double>::infinity(), 0}));
}

/// The last row of a c lower triangle: entries 0 to n - 1 at shuffled columns below it, then the
/// diagonal, with its column array `offset` bytes into a 64-byte line. The column numbers are
/// copied in byte by byte, so that the array may start at any address.
struct c_row {
  std::vector<cfloat> values, y;
  std::vector<index> columns;
  cfloat x{0.75f, -0.5f}, alpha{1.5f, 0.25f}, diagonal{3, -1};

  c_row(index n, random_source& random) : values(n), y(n + 1), columns(n) {
    for (index k = 0; k < n; ++k) {
      values[k] = random.uniform<cfloat>();
      y[k] = random.uniform<cfloat>();
      columns[k] = k;
    }
    for (index k = 0; k < n; ++k) std::swap(columns[k], columns[random.between(k, n - 1)]);
  }
  index size() const { return index(values.size()); }

  /// The solution of a lower row, whose diagonal follows its entries, or of an upper one, whose
  /// diagonal comes first and names row 0; `offset` places the first summed entry's column.
  template <class I>
  cfloat solve(index offset, bool upper = false) const {
    const index n = size(), width = sizeof(I), shift = upper;
    std::vector<unsigned char> bytes(128 + offset + (n + 1) * width);
    unsigned char* start = bytes.data() +
                           (64 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 64) % 64 + 64 +
                           offset - shift * width;
    std::vector<cfloat> v(n + 1), solution(n + 1);
    const index at = upper ? 0 : n;
    for (index k = 0; k <= n; ++k) {
      const index position = k < n ? k + shift : at;
      const I column = I(k < n ? columns[k] + shift : at);
      std::memcpy(start + position * width, &column, sizeof column);
      v[position] = k < n ? values[k] : diagonal;
      if (k < n) solution[k + shift] = y[k];
    }
    const I row = I(at), position = I(at);
    const std::vector<I> pointers(n + 1, I(upper ? n + 1 : 0)), diagonals(n + 1, position);
    const std::vector<cfloat> rhs(n + 1, x);
    const auto kernel = upper ? row_solves<cfloat, I>::upper : row_solves<cfloat, I>::lower;
    kernel(0, 0, alpha, v.data(), reinterpret_cast<const I*>(start), pointers.data(), &row,
           diagonals.data(), rhs.data(), solution.data(), 0);
    return solution[at];
  }

  /// The solution as the steps of the sum make it. The lanes of two accumulators of 8 take every
  /// product away: whole blocks of 16 with the value leading, the first 8 into A, the others into
  /// B; the entries before the first block and after the last in masked steps of 8 into A, with x
  /// leading. Long rows start their blocks at the column array's first 64-byte boundary, or, when
  /// it does not start on a multiple of the integer width, have none. Then A + B, the upper halves
  /// of A's lanes onto the lower ones, A[0] added to x alpha, and the quotient in double.
  template <class I>
  cfloat expected(index offset) const {
    const index n = size(), width = sizeof(I), threshold = width == 4 ? 2385 : 2400;
    index head = 0, blocked = n / 16 * 16;
    if (n >= threshold && offset % width != 0) {
      blocked = 0;
    } else if (n >= threshold && offset != 0) {
      head = min((64 - offset) / width, n);
      blocked = n - (n - head) % 16;
    }
    cfloat lanes[2][8] = {};
    for (index k = 0; k < n; ++k) {
      const cfloat v = values[k], u = y[columns[k]];
      const bool whole = k >= head && k < blocked;
      const index step = whole ? k - head : k < head ? k : k - blocked;
      cfloat& lane = lanes[whole ? step / 8 % 2 : 0][step % 8];
      lane -= whole ? led_product(v, u) : led_product(u, v);
    }
    for (int l = 0; l < 8; ++l) lanes[0][l] += lanes[1][l];
    for (int half = 4; half >= 1; half /= 2)
      for (int l = 0; l < half; ++l) lanes[0][l] += lanes[0][l + half];
    const cfloat s = led_product(x, alpha) + lanes[0][0];
    const cdouble wide_s{s.re, s.im}, d{diagonal.re, diagonal.im};
    const double norm = d.re * d.re + d.im * d.im;
    const cdouble numerator = led_product(conj(d), wide_s);
    return {float(numerator.re / norm), float(numerator.im / norm)};
  }
};

/// Long c rows change the order of the sum by their column array's address: rows just below and at
/// the lengths from which they align, with the column array at every byte of a line, and a row of a
/// block and a half at a few.
TEST(ComplexRowSolves, LongRowsAlignTheirColumns) {
  random_source random(11);
  const c_row block_and_a_half(24, random);
  for (const index offset : {0, 4, 8, 36})
    EXPECT_TRUE(same_bits(block_and_a_half.solve<std::int32_t>(offset),
                          block_and_a_half.expected<std::int32_t>(offset)))
        << offset;
  // Only long rows are read where their column array does not start on a whole column number.
  const auto check = [](const c_row& row, index offset, auto width) {
    using I = decltype(width);
    if (offset % index{sizeof(I)} != 0 && row.size() < (sizeof(I) == 4 ? 2385 : 2400)) return;
    for (const bool upper : {false, true})
      EXPECT_TRUE(same_bits(row.solve<I>(offset, upper), row.expected<I>(offset)))
          << row.size() << " entries at " << offset << ", " << 8 * sizeof(I) << "-bit"
          << (upper ? ", upper" : ", lower");
  };
  for (const index n : {2384, 2385, 2399, 2400, 2409}) {
    const c_row row(n, random);
    for (index offset = 0; offset < 64; ++offset) {
      check(row, offset, std::int32_t{});
      check(row, offset, std::int64_t{});
    }
  }
}

/// c adds the negated sum, whose lanes subtracted the products, to x alpha: where the products
/// cancel and x alpha has a part -0, that part becomes +0 (0 - 0), where subtracting the sum would
/// keep -0. A divisor with an imaginary part of -0 carries the sign through the quotient.
TEST(ComplexRowSolves, CancelledSumsAreAddedNegated) {
  random_source random(12);
  for (const index n : {2, 20, 2385, 2400}) {
    c_row row(n, random);
    for (index k = 0; k < n; ++k) {
      row.values[k] = k + 1 == n && n % 2 ? cfloat{} : cfloat{k % 2 ? -1.0f : 1.0f, 0};
      row.y[k] = {1, 1};
    }
    row.x = {-0.0f, 0};
    row.alpha = {1, 0};
    row.diagonal = {1, -0.0f};
    const cfloat positive_zero{0, 0};
    EXPECT_TRUE(same_bits(row.expected<std::int32_t>(0), positive_zero)) << n;
    for (const bool upper : {false, true}) {
      for (const index offset : {0, 4, 8})
        EXPECT_TRUE(same_bits(row.solve<std::int32_t>(offset, upper), positive_zero))
            << n << " at " << offset << (upper ? ", upper" : ", lower");
      EXPECT_TRUE(same_bits(row.solve<std::int64_t>(8, upper), positive_zero)) << n;
    }
  }
}

}  // namespace
}  // namespace qel::test
