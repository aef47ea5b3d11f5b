/*
 * Checks skyline products and triangular solves against sums written out element by element. The
 * fixture builds one random lower profile L, whose rows end in their diagonal; with upper set, the
 * same arrays stand for L^T by columns. Products are compared with expected, while the solve runs
 * on the output of skymmgk and must return the vector it started from.
 */
#include "qel/spblas/skyline.h"

#include "tests/spblas/convert/forms.h"

namespace qel::test::forms {
namespace {

class Skyline : public each_form {
 protected:
  QEL_TEST_ROUTINE(, skymmgk)
  QEL_TEST_ROUTINE(, skymmkk)
  QEL_TEST_ROUTINE(, skymmsk)
  QEL_TEST_ROUTINE(, skysvk)

  static constexpr index n = 40, columns = 2, ldb = n + 1, ldc = n + 3, base = 5;
  ints pointers{base};
  numbers values;

  Skyline() {
    for (index i = 0; i < n; ++i) {
      for (const wide x : draw(random_.between(0, i))) values.push_back(x);
      values.push_back(number(2, i % 2 * 2));  // Quotients by these are exact.
      pointers.push_back(base + values.size());
    }
  }

  /// Element (i, j) of the lower triangle, without the diagonal unless `nonunit`.
  wide lower(index i, index j, bool nonunit) const {
    // Column j lies i - j places before the diagonal that ends row i. With pointers 5, 6, 8,
    // element (1, 0) has p = 8 - 1 - 1 = 6, which is values[1]; a p before the row's start is a
    // zero outside the profile.
    const index p = pointers[i + 1] - 1 - (i - j);
    return j < i + nonunit && p >= pointers[i] ? values[p - base] : 0;
  }

  /// The values, with NaN on a diagonal that is not to be read.
  numbers stored(bool nonunit) const {
    numbers all = values;
    for (index i = 1; i <= n && !nonunit; ++i) all[pointers[i] - 1 - base] = widen(poison<cfloat>);
    return all;
  }

  /// C + alpha M B, for M = `as_rows` L + `as_columns` L^T with the diagonal counted once.
  numbers expected(numbers c, wide alpha, int as_rows, int as_columns, bool nonunit,
                   const numbers& b) const {
    for (index k = 0; k < columns; ++k)
      for (index i = 0; i < n; ++i)
        for (index j = 0; j < n; ++j) {
          const wide weight = i == j ? 1 : i > j ? as_rows : as_columns;
          c[i + k * ldc] +=
              alpha * weight * lower(std::max(i, j), std::min(i, j), nonunit) * b[j + k * ldb];
        }
    return c;
  }
};
QEL_TEST_EACH_FORM(Skyline);

TEST_P(Skyline, ProductsAddToC) {
  const wide alpha = number(-2, 1);
  const numbers b = draw(ldb + n), start = draw(ldc + n);
  for (const index transposed : {0, 3})
    for (const index upper : {0, 1})
      for (const index nonunit : {0, 2}) {
        // Upper storage already stands for L^T, so transposing it gives L back.
        const bool rows = (transposed != 0) == (upper != 0);
        numbers general = start, skew = start, symmetric = start;
        skymmgk(transposed, nullptr, n, columns, upper, nonunit, alpha, stored(nonunit), pointers,
                b, ldb, general, ldc);
        EXPECT_EQ(general, expected(start, alpha, rows, !rows, nonunit, b));
        skymmkk(transposed, nullptr, n, columns, upper, alpha, stored(false), pointers, b, ldb,
                skew, ldc);
        // Either flag alone turns L - L^T into its negative; both together cancel.
        EXPECT_EQ(skew, expected(start, rows ? alpha : -alpha, 1, -1, false, b));
        skymmsk(nullptr, n, columns, nonunit, alpha, stored(nonunit), pointers, b, ldb, symmetric,
                ldc);
        EXPECT_EQ(symmetric, expected(start, alpha, 1, 1, nonunit, b));
      }
}

TEST_P(Skyline, SolveUndoesTheProduct) {
  const numbers solution = draw(n);
  for (const index transposed : {0, 3})
    for (const index upper : {0, 1})
      for (const index nonunit : {0, 2}) {
        // Without nonunit, skymmgk adds only the strict triangle's product, so x starts as the
        // solution to supply the unit diagonal's share.
        numbers x = nonunit ? numbers(n) : solution;
        skymmgk(transposed, nullptr, n, 1, upper, nonunit, wide(1), values, pointers, solution, n,
                x, n);
        skysvk(transposed, nullptr, upper, nonunit, n, stored(nonunit), pointers, x);
        EXPECT_EQ(x, solution);
      }
}

TEST_P(Skyline, AHugePivotDoesNotOverflow) {
  const long double huge = is_single_form() ? 0x1p100 : 0x1p1000;
  // In the complex forms the pivot's squared modulus is 2^201 or 2^2001, beyond float or double,
  // though the quotient is just 3.
  wide x = 3 * huge * number(1, 1);
  skysvk(0, nullptr, 0, 1, 1, huge * number(1, 1), ints{0, 1}, x);
  EXPECT_EQ(x, wide(3));
}

}  // namespace
}  // namespace qel::test::forms
