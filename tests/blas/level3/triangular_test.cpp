/*
 * Checks triangular products and solves, in full and packed storage, against dense integer models.
 * One case holds A, X and B = op(A) X or X op(A), so the same data serve both directions: a
 * product starts from X and must give alpha B, a solve starts from B and must give alpha X. Most
 * tests vary letters, sizes and the supply of memory through check(), which wraps call() and
 * compares the padding too. The others change the case or its operands by hand, or run a driver
 * with a blocking of their own.
 */
#include "blas/gemm/buffers.h"
#include "blas/level3/drivers.h"
#include "tests/blas/level3/matrices.h"

namespace qel::test {
namespace {

enum class routine { trmm, trsm, ptrmm };

/// B = op(A) X or X op(A). The diagonal has exact reciprocals, so a solve gives X back exactly.
struct triangular_case {
  std::string letters;  ///< side, uplo, transa and diag.
  dense a, x, b;

  triangular_case(const std::string& letters, index order, index across, bool complex)
      : letters(letters) {
    const bool left = is_letter(letters[0], 'L'), unit = is_letter(letters[3], 'U');
    // The diagonal is replaced by 1, -2, 1-i or 2i. Their reciprocals 1, -1/2, (1+i)/2 and -i/2
    // are exact in binary, so a solve by reciprocals does not round.
    const dense full = with_diagonal(integer_matrix(order, order, complex, 1), [&](cdouble d) {
      if (unit) return one<cdouble>;
      return d.im > 1 ? cdouble{1, -1} : d.im < -1 ? cdouble{0, 2} : cdouble{d.re < 0 ? -2. : 1, 0};
    });
    const dense factor = transformed(letters[2], triangle_only(letters[1], full, {}));
    x = integer_matrix(left ? order : across, left ? across : order, complex, 2);
    b = left ? factor * x : x * factor;
    // The model factor was formed with zeros outside the triangle; the stored A gets poison there,
    // and on a unit diagonal too, because neither may be read.
    a = triangle_only(letters[1], full, poison<cdouble>);
    if (unit) a = with_diagonal(a, [](cdouble) { return poison<cdouble>; });
  }

  template <class T>
  void call(routine which, T alpha, stored_matrix<T>& result) const {
    const char* l = letters.data();
    if constexpr (!is_complex<T>) {
      if (which == routine::ptrmm) {
        std::vector<T> columns;
        // Packed storage runs down the columns of the triangle without gaps. For an upper A of
        // order 3 the order is (0,0), (0,1), (1,1), (0,2), (1,2), (2,2). A unit diagonal keeps its
        // places, filled with poison.
        for (index j = 0; j < a.cols; ++j) {
          for (index i = 0; i < a.rows; ++i)
            if (is_letter(l[1], 'U') ? i <= j : i >= j) columns.push_back(T(a(i, j).re));
        }
        return REAL_LEVEL3(T, x, ptrmm)(l, l + 1, l + 2, l + 3, &x.rows, &x.cols, &alpha,
                                        guarded_array<T>(columns).data(), result.data(),
                                        &result.ld);
      }
    }
    // Complex types have no packed routine, so for them ptrmm ends up here and runs trmm.
    stored_matrix<T> factor(a, poison<T>);
    (which == routine::trsm ? LEVEL3(T, x, trsm) : LEVEL3(T, x, trmm))(
        l, l + 1, l + 2, l + 3, &x.rows, &x.cols, &alpha, factor.data(), &factor.ld, result.data(),
        &result.ld);
  }

  /// Returns the reports.
  template <class T>
  std::vector<std::string> check(routine which, bool refuse = false,
                                 T alpha = make<T>(-2, 1)) const {
    stored_matrix<T> result(which == routine::trsm ? b : x);
    const auto reports = with_memory(refuse, [&] { call(which, alpha, result); });
    EXPECT_TRUE(result.holds(model_of(alpha) * (which == routine::trsm ? x : b)))
        << letters << " " << x.rows << " x " << x.cols << ", routine " << int(which)
        << (refuse ? ", without memory" : "");
    return reports;
  }
};

template <class T>
class triangular : public testing::Test {};
TYPED_TEST_SUITE(triangular, element_types);

TYPED_TEST(triangular, every_option_on_both_roads) {
  using T = TypeParam;
  // Between them the sizes have every width of micro-panel, on both sides.
  for (const auto& [order, across] : {std::pair{1, 3}, {11, 47}, {47, 15}}) {
    for (const std::string& letters : combinations({"Lr", "Ul", "NtC", "nU"})) {
      const triangular_case c(letters, order, across, is_complex<T>);
      for (const bool refuse : {false, true}) {
        c.check<T>(routine::trmm, refuse);
        // This is the constructor with a count: no report if memory is there, and exactly one with
        // the routine's name if it is refused. The solution must be right either way.
        const std::vector<std::string> reports(refuse,
                                               by_type<T>("STRSM", "DTRSM", "CTRSM", "ZTRSM"));
        EXPECT_EQ(c.check<T>(routine::trsm, refuse), reports);
      }
    }
  }
}

TYPED_TEST(triangular, several_blocks) {
  using T = TypeParam;
  // At order 350 there are two blocks of depth, and a block of columns straddles their border.
  const index wide = by_type<T>(229, 143, 143, 143);
  for (const auto& [order, across] : {std::pair<index, index>{350, 3}, {50, wide}, {20, wide}}) {
    for (const std::string& letters : combinations({"LR", "UL", "N", "N"})) {
      const triangular_case c(letters, order, across, is_complex<T>);
      c.check<T>(routine::trmm);
      c.check<T>(routine::trsm);
    }
  }
}

TYPED_TEST(triangular, zero_alpha_reads_nothing) {
  using T = TypeParam;
  for (const index order : {5, 12}) {
    triangular_case c("LUNN", order, 6, false);
    // The diagonal and the triangle are poison now, and so is the operand below. The result must
    // still be all zeros, so neither may be read or scaled.
    c.a = poison<cdouble> * c.a;
    for (const routine which : {routine::trmm, routine::trsm, routine::ptrmm}) {
      stored_matrix<T> result(poison<cdouble> * c.x);
      c.call(which, T{}, result);
      EXPECT_TRUE(result.holds({order, 6}));
    }
  }
}

TYPED_TEST(triangular, unknown_letters_transpose_and_mean_lower) {
  for (const std::string& letters : combinations({"LR", "UX", "NX", "N"})) {
    const triangular_case c(letters, 13, 12, is_complex<TypeParam>);
    for (const routine which : {routine::trmm, routine::trsm})
      EXPECT_TRUE(c.check<TypeParam>(which).empty());
  }
}

TYPED_TEST(triangular, subnormal_diagonal_is_divided_by) {
  using T = TypeParam;
  // The smallest normal number over 64 is 2^-132 in single and 2^-1028 in double precision. Its
  // reciprocal overflows, so the solve has to divide by the element itself.
  const double tiny = std::numeric_limits<real_t<T>>::min() / 64;
  for (const std::string& letters : combinations({"LR", "UL", "N", "N"})) {
    triangular_case c(letters, 1, 20, is_complex<T>);
    c.a(0, 0) = {tiny, 0};
    c.b = c.a(0, 0) * c.x;
    // A solve of order 1 must not even ask for memory, so the count of requests stays the same.
    const std::int64_t requests = core::allocation_requests();
    c.check<T>(routine::trsm, false, one<T>);
    EXPECT_EQ(core::allocation_requests(), requests);
  }
}

TEST(triangular, infinity_stays_out_of_the_lines_that_do_not_use_it) {
  for (const std::string& letters : combinations({"LR", "UL", "N", "N"})) {
    const triangular_case c(letters, 31, 31, false);
    const bool left = letters[0] == 'L';
    // No other line takes anything from the longest one.
    const index longest = left == (letters[1] == 'L') ? 30 : 0;
    for (const routine which : {routine::trmm, routine::trsm}) {
      stored_matrix<double> result(which == routine::trsm ? c.b : c.x);
      // Infinity times a zero standing in for the other triangle would be NaN. The count below
      // therefore shows if the longest line leaked into another line or into the padding.
      double& spoilt = left ? result(longest, 7) : result(7, longest);
      spoilt = std::numeric_limits<double>::infinity();
      c.call(which, 1.0, result);
      EXPECT_TRUE(is_infinite(spoilt));
      EXPECT_EQ(std::ranges::count_if(result.array, [](double x) { return !is_finite(x); }), 1);
    }
  }
}

TEST(triangular, packed_storage) {
  for (const std::string& letters : combinations({"LR", "UL", "NT", "NU"})) {
    for (const auto& [order, across] : {std::pair{3, 19}, {19, 3}, {4, 4}, {133, 5}}) {
      const triangular_case c(letters, order, across, false);
      c.check<float>(routine::ptrmm);
      c.check<double>(routine::ptrmm);
      EXPECT_TRUE(c.check<double>(routine::ptrmm, true).empty());
    }
  }
  // More than one pass over the columns, and more than one chunk of finished or of other rows.
  triangular_case("LUNN", 12, 1003, false).check<double>(routine::ptrmm);
  triangular_case("LLNN", 650, 4, false).check<double>(routine::ptrmm);
  triangular_case("RUTN", 130, 515, false).check<double>(routine::ptrmm);
}

TEST(triangular, small_orders_need_no_memory) {
  for (const std::string& letters : combinations({"LR", "UL", "NT", "NU"})) {
    for (index order = 1; order <= 10; ++order) {
      const triangular_case c(letters, order, order % 3 == 1 ? 83 : 19, false);
      for (const float alpha : {1, 3}) {
        // Memory is refused, so an empty list of reports shows that none was wanted.
        EXPECT_TRUE(c.check<float>(routine::trmm, true, alpha).empty());
        EXPECT_TRUE(c.check<double>(routine::trmm, true, alpha).empty());
      }
    }
  }
}

/// The entries have no way to set the blocking, and their own needs thousands of rows to split.
TEST(triangular, callers_blocking_splits_the_rows_inside_a_block_of_depth) {
  for (const std::string& letters : combinations({"LR", "UL", "N", "N"})) {
    for (const gemm_op_type type : {gemm_op_trmm, gemm_op_trsm}) {
      const triangular_case c(letters, 100, 75, false);
      const bool left = letters[0] == 'L', upper = letters[1] == 'U';
      stored_matrix<double> a(c.a), b(type == gemm_op_trsm ? c.b : c.x);
      const char* l = letters.data();
      // The record takes diag before transa, while the letters have them the other way round.
      auto op = blas::describe_operation(type, {l, l + 1, l + 3, l + 2}, 2.0, 1.0);
      gemm_matrix_desc a_view = blas::describe_operand('N', a.data(), 100, 100, a.ld);
      a_view.flags |= upper ? gemm_flag_upper : gemm_flag_lower;
      const gemm_matrix_desc b_view = blas::describe_matrix(b.data(), c.x.rows, c.x.cols, b.ld);
      const gemm_kernel_info info = blas::default_kernel_info(op, a_view, b_view, nullptr);
      gemm_buffers buffers{};
      // None of these block sizes divides 100 or 75, so blocks of unequal size occur.
      blas::describe_buffers<double>({40, 28, left ? 32 : 56}, info.map, buffers);
      // The result replaces B, so there is no C to pass.
      with_memory(false, [&] { info.driver(&op, &a_view, &b_view, nullptr, &buffers, &info); });
      EXPECT_TRUE(b.holds(cdouble{2, 0} * (type == gemm_op_trsm ? c.x : c.b))) << letters << type;
    }
  }
}

}  // namespace
}  // namespace qel::test
