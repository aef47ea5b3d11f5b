/*
 * Checks sparse products and sums, with rows and columns counted from 1, against slow reference
 * versions built on row lists. product_of and sum_of give the expected matrix, and a pass_runner
 * hides the argument list of one routine, so that check_passes can take it through count, fill and
 * single pass and refusal_statuses can refuse its allocations. The count has to run before the
 * fill, which starts from the pointers it leaves. The fixture's runners read a and b when they are
 * called, not when they are made, so a test may alter the operands first.
 */
#include "qel/spblas/algebra.h"

#include <numeric>

#include "tests/spblas/convert/forms.h"

namespace qel::test::forms {
namespace {

constexpr index single_pass = 0, count_pass = 1, fill_pass = 2;

/// Adds x to the row's entry in column j, which is appended if there is none.
void accumulate(entry_list& row, index j, wide x) {
  // Searching from the front and appending at the back keeps columns in the order in which they
  // first appear, which the tests of unsorted products depend on.
  const auto held = std::ranges::find(row, j, &entry_list::value_type::first);
  if (held == row.end())
    row.emplace_back(j, x);
  else
    held->second += x;
}

// Multiplies row by row: each entry (k, x) of a row of a adds x times row k of b, where k counts
// from 1. Sums that cancel stay as stored zeros, so the result has the full structure of the
// product.
sparse product_of(const sparse& a, const sparse& b) {
  const row_lists b_rows = rows_of(b);
  row_lists c;
  for (const entry_list& row : rows_of(a)) {
    entry_list& sums = c.emplace_back();
    for (const auto& [k, x] : row)
      for (const auto& [j, y] : b_rows[k - 1]) accumulate(sums, j, x * y);
  }
  return from_rows(c);
}

// Starts from the rows of a and adds beta times those of b, which must not have more rows than a.
// Columns found only in b land at the end of a row, hence the final sort.
sparse sum_of(const sparse& a, wide beta, const sparse& b) {
  row_lists c = rows_of(a);
  for (index i = 0; const entry_list& row : rows_of(b)) {
    for (const auto& [j, y] : row) accumulate(c[i], j, beta * y);
    ++i;
  }
  return sorted(from_rows(c));
}

sparse reversed_rows(const sparse& a) {
  row_lists rows = rows_of(a);
  for (entry_list& row : rows) std::ranges::reverse(row);
  return from_rows(rows);
}

/// Runs one pass into C, and returns the status.
using pass_runner = std::function<index(index request, sparse& c, index capacity)>;

enum class count_leaves { lengths, pointer };

/// Count, fill and single pass all give `expected`; a single pass that is short of room names the
/// row and completes those before it; and no refused allocation goes unreported.
void check_passes(const pass_runner& run, count_leaves counted, const sparse& expected) {
  const index rows = expected.pointers.size() - 1, entries = expected.columns.size();
  sparse c = blank(rows, 0);
  EXPECT_EQ(run(count_pass, c, 0), 0);
  // A routine that counts lengths leaves pointers[0] alone and puts the length of row i in
  // pointers[i]. Setting the first to 1 and summing gives pointers: lengths 2, 0, 3 become 1, 3,
  // 3, 6.
  if (counted == count_leaves::lengths) {
    EXPECT_EQ(std::exchange(c.pointers[0], 1), unset);
    std::partial_sum(c.pointers.begin(), c.pointers.end(), c.pointers.begin());
  }
  // The arrays get their size only now, so the count pass has run with no room for entries.
  c.values.resize(entries), c.columns.resize(entries);
  EXPECT_EQ(run(fill_pass, c, 0), 0);
  EXPECT_EQ(c, expected);

  c = blank(rows, entries);
  EXPECT_EQ(run(single_pass, c, entries), 0);
  EXPECT_EQ(c, expected);

  // The row that fails is the first whose end pointer exceeds room + 1. With pointers 1, 3, 3, 6
  // and room for 2, upper_bound looks for a pointer above 3 and finds index 3, so rows 1 and 2 fit
  // and row 3 is reported.
  for (const index room : {entries - 1, entries / 2, index{0}}) {
    c = blank(rows, room);
    const index row =
        std::ranges::upper_bound(expected.pointers, room + 1) - expected.pointers.begin();
    EXPECT_EQ(run(single_pass, c, room), row);
    row_lists complete = rows_of(expected);
    // Keeping row pointers leaves the row - 1 finished rows and their end; what lies behind them
    // is not compared.
    complete.resize(row - 1), c.pointers.resize(row);
    EXPECT_EQ(rows_of(c), complete);
  }
}

/// The status after each allocation of a single pass has been refused in turn. With the rest
/// refused too, a run still fails.
ints refusal_statuses(const pass_runner& run, const sparse& expected) {
  ints statuses;
  refuse_each_allocation([&] {
    sparse c = blank_like(expected);
    const index status = run(single_pass, c, c.columns.size());
    // A run that met no refusal says nothing about failure, so its status is not recorded.
    if (!refusal_met()) return;
    if (refusing_the_rest())
      EXPECT_NE(status, 0);
    else
      statuses.push_back(status);
  });
  return statuses;
}

class Algebra : public each_form {
 protected:
  QEL_TEST_ROUTINE(, csrmultd_ker)
  QEL_TEST_ROUTINE(, csrmultd_ker_t)
  QEL_TEST_ROUTINE(, mcsr_notr)
  QEL_TEST_ROUTINE(, multcsr_tr)
  QEL_TEST_ROUTINE(, multcsr_trom)
  QEL_TEST_ROUTINE(, mcsradd_notr)
  QEL_TEST_ROUTINE(, mcsradd_tr)

  static constexpr index depth = 35, rows = 22, columns = 70;
  // a is held transposed, with depth rows and one column for each row of the product, so the
  // expected results use transposed(a) times b.
  sparse a = draw(depth, rows, 6, order::sorted),
         b = draw(depth, columns, 9, order::any_with_repeats);
  index status = unset;

  pass_runner by_dense_windows(index conjugate, index width) {
    return [=, this](index request, sparse& c, index capacity) {
      multcsr_tr(conjugate, depth, rows, columns, request, width, a, b, c, capacity, status);
      return status;
    };
  }

  // Takes hint by reference because the routine writes to it and tests read it afterwards; it must
  // outlive the runner.
  pass_runner by_transposed_windows(index conjugate, index sort, index width, index& hint) {
    return [=, this, &hint](index request, sparse& c, index capacity) {
      // The row count comes from the pointers and not from depth, as one test puts thousands of
      // empty rows in front.
      const index a_rows = a.pointers.size() - 1;
      multcsr_trom(conjugate, a_rows, rows, columns, request, sort, width, a, b, c, capacity, hint,
                   status);
      return status;
    };
  }
};
QEL_TEST_EACH_FORM(Algebra);

TEST_P(Algebra, DenseProductsWriteOnlyTheirOwnRows) {
  // Two more than the rows in use, so each column ends in two elements that must stay unset.
  constexpr index ld = rows + 2;
  // Lays out rows first to last, counted from 1 and both included, by columns. Those rows are zero
  // where the product has no entry, and the others stay unset.
  const auto dense = [](const sparse& c, index first, index last) {
    numbers all(ld * columns, unset);
    const row_lists lists = rows_of(c);
    for (index i = first - 1; i < last; ++i) {
      for (index j = 0; j < columns; ++j) all[i + j * ld] = 0;
      for (const auto& [j, x] : lists[i]) all[i + (j - 1) * ld] = x;
    }
    return all;
  };
  for (const index conjugate : {0, 2}) {
    const sparse expected = product_of(transposed(a, rows, conjugate), b);
    numbers slice(ld * columns, unset), whole = slice;
    csrmultd_ker(conjugate, 3, rows - 1, columns, transposed(a, rows), b, slice, ld);
    EXPECT_EQ(slice, dense(expected, 3, rows - 1));
    csrmultd_ker_t(conjugate, depth, rows, columns, a, b, whole, ld);
    EXPECT_EQ(whole, dense(expected, 1, rows));
  }
}

TEST_P(Algebra, ProductKeepsTheOrderOfAppearanceAndItsZeros) {
  const sparse left = draw(rows, depth, 8, order::any_with_repeats), expected = product_of(left, b);
  // The fill pass is requested as 7 here, so a value other than 0 and 1 has to fill as well.
  const pass_runner run = [&](index request, sparse& c, index capacity) {
    mcsr_notr(1, rows, columns, request == fill_pass ? 7 : request, nullptr, left, b, c, capacity,
              0, nullptr, status);
    return status;
  };
  check_passes(run, count_leaves::lengths, expected);
  EXPECT_EQ(refusal_statuses(run, expected), ints{-1});
}

TEST_P(Algebra, ProductOfLaterRowsStartsAtItsOffset) {
  const sparse left{{9, 1, 2, 1}, {1, 2, 1, 1}, {1, 2, 4, 5}},
      right{{1, 2, 3, -2}, {3, 4, 5, 3}, {1, 3, 5}};
  // Row 2 of the product is 1 times row 2 of right plus 2 times its row 1: column 5 gets 3, column
  // 3 gets -2 + 2 = 0 and column 4 gets 4. The offset of 1 leaves the first place unset and makes
  // the first pointer 2.
  sparse c = blank(3, 6);
  mcsr_notr(2, 3, 5, single_pass, nullptr, left, right, c, 6, 1, nullptr, status);
  EXPECT_EQ(c, (sparse{{unset, 3, 0, 4, 1, 2}, {unset, 5, 3, 4, 3, 4}, {2, unset, 5, 7}}));
  // Without a capacity the first row asked for already fails, and the status is its number in the
  // whole matrix, 2 and not 1.
  mcsr_notr(2, 3, 5, single_pass, nullptr, left, right, c, nullptr, 0, nullptr, status);
  EXPECT_EQ(status, 2);
}

TEST_P(Algebra, LaterProductsAndSumsOfRealsAreFused) {
  // (1 + e)(1 - e) - 1 is -e^2 in one rounding, and 0 in two.
  const long double e = is_single_form() ? 0x1p-15 : 0x1p-30,
                    expected = is_complex_form() ? 0 : -e * e;
  // The entry -1 comes first, so the product (1 + e)(1 - e) is added to a sum that already holds
  // it. Complex forms are expected to round twice and give 0.
  const sparse row{{-1, 1 + e}, {1, 2}, {1, 3}}, column{{1, 1 - e}, {1, 1}, {1, 2, 3}};
  sparse c = blank(1, 1);
  mcsr_notr(1, 1, 1, single_pass, nullptr, row, column, c, 1, 0, nullptr, status);
  EXPECT_EQ(c.values[0], expected);
  mcsradd_notr(1, 1, single_pass, 0, sparse{{-1}, {1}, {1, 2}}, wide(1 + e),
               sparse{{1 - e}, {1}, {1, 2}}, c, 1, status);
  EXPECT_EQ(c.values[0], expected);
}

TEST_P(Algebra, DenseWindowsSortAndDropZerosButCountThem) {
  for (const auto& [conjugate, width] : {std::pair{0, 1}, {2, 4}, {1, 100}}) {
    const sparse reached = sorted(product_of(transposed(a, rows, conjugate), b));
    const sparse expected = filtered(reached, [](index, index, wide x) { return x != wide{}; });
    const pass_runner run = by_dense_windows(conjugate, width);
    check_passes(run, count_leaves::pointer, expected);
    EXPECT_EQ(refusal_statuses(run, expected), ints(3, -1));
    // Request 3 must leave the pointers of the product with its cancelled entries still counted.
    sparse c = blank(rows, 0);
    run(3, c, 0);
    EXPECT_EQ(c.pointers, reached.pointers);
  }

  sparse c = blank(1, 0);
  // The only entry is 1 * 1 + 1 * -1 = 0. The count reserves a place for it, with pointers 1, 2,
  // and the fill drops it and rewrites them to 1, 1.
  const sparse ones{{1, 1}, {1, 1}, {1, 2, 3}}, opposites{{1, -1}, {1, 1}, {1, 2, 3}};
  for (const index request : {count_pass, fill_pass}) {
    multcsr_tr(0, 2, 1, 1, request, 1, ones, opposites, c, nullptr, status);
    EXPECT_EQ(c.pointers, (ints{1, request == count_pass ? 2 : 1}));
  }
}

TEST_P(Algebra, TransposedWindowsKeepZerosAndSortOnRequest) {
  a = filtered(a, [](index, index j, wide) { return j < 4 || j >= 8; });  // An empty window.
  for (const auto& [conjugate, sort, width, windows] :
       {std::array{0, 0, 1, 16}, {1, 4, 4, 5}, {2, 3, 8, 2}, {1, -1, 100, 1}}) {
    // Only a flag of 1 conjugates here; 2 is expected to act like 0, unlike in the dense windows.
    const sparse product = product_of(transposed(a, rows, conjugate == 1), b);
    index hint = 16;
    check_passes(by_transposed_windows(conjugate, sort, width, hint), count_leaves::pointer,
                 sort >= 0 && sort <= 3 ? sorted(product) : product);
    // The expected counts equal 22 rows over the width, rounded down and kept between 1 and 16:
    // width 4 gives 5, and width 100 gives 1.
    EXPECT_EQ(hint, windows);
  }
  index hint = 1;
  EXPECT_EQ(
      refusal_statuses(by_transposed_windows(0, 0, 8, hint), product_of(transposed(a, rows), b)),
      (ints{-1, -1, -1, -1, -3, -1, -3}));
}

TEST_P(Algebra, TheSplitRouteRespectsTheCapacity) {
  // Repeating the pointer 1 puts 8000 empty rows before both operands. Their row numbers shift
  // together, so the product stays the same while a grows to 8035 rows.
  for (sparse* operand : {&a, &b}) operand->pointers.insert(operand->pointers.begin(), 8000, 1);
  index hint = 4;
  check_passes(by_transposed_windows(0, 0, 5, hint), count_leaves::pointer,
               sorted(product_of(transposed(a, rows), b)));
}

TEST_P(Algebra, SumsMergeRowsAndColumns) {
  const wide beta = number(2, -1);
  const sparse first = draw(rows, columns, 40, order::sorted),
               second = draw(columns, rows, 14, order::sorted);
  for (const auto& [conjugate, width] : {std::pair{0, 1}, {2, 5}, {1, 100}}) {
    const sparse second_rows = transposed(second, rows, conjugate),
                 expected = sum_of(first, beta, second_rows);
    // The rows are numbered 101 to 122, but the arrays begin at the first of them, and a row that
    // does not fit is still reported counting from 1.
    const pass_runner plain = [&](index request, sparse& c, index capacity) {
      mcsradd_notr(101, 100 + rows, request, 0, first, beta, second_rows, c, capacity, status);
      return status;
    };
    const pass_runner by_windows = [&, conjugate = conjugate, width = width](
                                       index request, sparse& c, index capacity) {
      mcsradd_tr(conjugate, rows, columns, request, 0, first, beta, second, c, capacity, width,
                 status);
      return status;
    };
    for (const pass_runner& run : {plain, by_windows}) {
      check_passes(run, count_leaves::lengths, expected);
      // Request 5 is none of the three passes and must succeed even with a result that has no
      // arrays.
      sparse absent;
      EXPECT_EQ(run(5, absent, 0), 0);
    }
    EXPECT_EQ(refusal_statuses(by_windows, expected), ints(4, -1));
  }
}

TEST_P(Algebra, ALongRemainderIsWrittenWholeOrNotAtAll) {
  const wide beta = number(2, -1);
  const sparse short_row{{1}, {1}, {1, 2}};
  sparse long_row{draw(37), ints(37), {1, 38}};
  std::iota(long_row.columns.begin(), long_row.columns.end(), 1);
  for (const auto& [x, y] : {std::pair{short_row, long_row}, {long_row, short_row}}) {
    sparse c = blank(1, 37);
    mcsradd_notr(1, 1, single_pass, 0, x, beta, y, c, 36, status);
    // Column 1 is merged and written, then 36 columns remain for 35 places, so none of them may be
    // written.
    EXPECT_EQ((ints{status, c.columns[0], c.columns[1]}), (ints{1, 1, unset}));
    mcsradd_notr(1, 1, single_pass, 0, x, beta, y, c, 37, status);
    EXPECT_EQ(c, sum_of(x, beta, y));
  }
}

TEST_P(Algebra, SumsSortTheOperandsThatTheyAreToldTo) {
  const sparse first = draw(rows, rows, 9, order::sorted),
               second = draw(rows, rows, 9, order::sorted);
  for (const index sort : {1, 2, 3, 7})
    for (const bool transposes : {false, true}) {
      sparse x = reversed_rows(first), y = reversed_rows(second), c = blank(rows, 20 * rows);
      if (transposes)
        mcsradd_tr(0, rows, rows, count_pass, sort, x, nullptr, y, c, nullptr, 5, status);
      else
        mcsradd_notr(1, rows, single_pass, sort, x, wide(1), y, c, 20 * rows, status);
      // Sorting happens in place: 1 sorts the first operand, 2 the second, 3 both, and 7 leaves
      // both as they were.
      EXPECT_EQ(x, sort == 1 || sort == 3 ? first : reversed_rows(first));
      EXPECT_EQ(y, sort == 2 || sort == 3 ? second : reversed_rows(second));
      // A sum is compared only when both operands were sorted and entries were written; the
      // transposed call merely counts.
      if (sort != 3 || transposes) continue;
      EXPECT_EQ(rows_of(c), rows_of(sum_of(first, 1, second)));
    }
}

TEST_P(Algebra, DisorderedRowsStayInsideTheArrays) {
  a = draw(depth, rows, 9, order::any_with_repeats);
  sparse c = blank(rows, rows * columns);
  index hint = 1;
  EXPECT_EQ(by_dense_windows(0, 4)(single_pass, c, rows * columns), 0);
  EXPECT_EQ(by_transposed_windows(0, 0, 4, hint)(single_pass, c, rows * columns), 0);

  const sparse nothing{{}, {}, {1, 1, 1}}, repeats{{1, 2, 3, 4}, {2, 2, 1, 2}, {1, 5}};
  c = blank(2, 1);
  mcsradd_tr(0, 2, 1, single_pass, 0, nothing, wide(1), repeats, c, 1, 1, status);
  // The columns of repeats run 2, 2, 1, 2. The expected sum has an empty first row and keeps just
  // the first value, 1, in the second, which stays within the room for one entry.
  EXPECT_EQ(c, (sparse{{1}, {1}, {1, 1, 2}}));
}

}  // namespace
}  // namespace qel::test::forms
