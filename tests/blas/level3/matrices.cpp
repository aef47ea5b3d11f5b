/*
 * Builds small reference matrices for the level 3 tests and does plain arithmetic on them, with
 * elements held as cdouble, column after column, even for real data. Two further helpers list
 * letter combinations for options and run a call while watching its allocations and reports.
 */
#include "tests/blas/level3/matrices.h"

#include "tests/support/complex_model.h"

namespace qel::test {

// The same seed and arguments give the same matrix; a real one draws a single number per element
// and keeps the imaginary part zero.
dense integer_matrix(index rows, index cols, bool complex, std::uint64_t seed) {
  random_source random(seed);
  dense x{rows, cols};
  for (cdouble& value : x.values)
    value = complex ? random.small_integer<cdouble>() : cdouble{random.small_integer<double>(), 0};
  return x;
}

// A letter other than N or C gives the plain transpose.
dense transformed(char letter, const dense& x) {
  if (is_letter(letter, 'N')) return x;
  dense result{x.cols, x.rows};
  for (index j = 0; j < x.cols; ++j)
    for (index i = 0; i < x.rows; ++i)
      result(j, i) = is_letter(letter, 'C') ? conj(x(i, j)) : x(i, j);
  return result;
}

// Most of the tests' time is spent here, and there is nothing in it for the sanitizers to find.
__attribute__((no_sanitize("address", "undefined"))) static void add_column(index n,
                                                                            const cdouble* x,
                                                                            double re, double im,
                                                                            cdouble* y) {
  // x and y must be different columns, since y[i].re is written before x[i].re is read again.
  for (index i = 0; i < n; ++i) {
    y[i].re += x[i].re * re - x[i].im * im;
    y[i].im += x[i].re * im + x[i].im * re;
  }
}

// Adds up multiples of the columns of a, so a.cols must equal b.rows; this is not checked.
dense operator*(const dense& a, const dense& b) {
  dense product{a.rows, b.cols};
  for (index j = 0; j < b.cols; ++j) {
    for (index l = 0; l < a.cols; ++l)
      add_column(a.rows, &a.values[l * a.rows], b(l, j).re, b(l, j).im, &product(0, j));
  }
  return product;
}

dense operator*(cdouble factor, dense x) {
  for (cdouble& value : x.values) value = unfused_product(factor, value);
  return x;
}

dense operator+(dense a, const dense& b) {
  for (std::size_t i = 0; i < a.values.size(); ++i) a.values[i] += b.values[i];
  return a;
}

dense triangle_only(char uplo, dense x, cdouble outside) {
  for (index j = 0; j < x.cols; ++j) {
    for (index i = 0; i < x.rows; ++i)
      if (is_letter(uplo, 'U') ? i > j : i < j) x(i, j) = outside;
  }
  return x;
}

dense with_diagonal(dense x, const std::function<cdouble(cdouble)>& change) {
  for (index i = 0; i < x.rows; ++i) x(i, i) = change(x(i, i));
  return x;
}

// The sets "LR" and "UL" give LU, LL, RU, RL. No sets give one empty word, and an empty set gives
// no words.
std::vector<std::string> combinations(std::initializer_list<std::string_view> sets) {
  std::vector<std::string> words{""};
  for (const std::string_view letters : sets) {
    // The exchange hands the old list to the loop, so pushing into words does not disturb the
    // iteration.
    for (const std::string& start : std::exchange(words, {}))
      for (const char letter : letters) words.push_back(start + letter);
  }
  return words;
}

std::vector<std::string> with_memory(bool refuse, const std::function<void()>& call) {
  core::report_log log;
  const std::int64_t live = core::live_blocks();
  if (refuse) core::refuse_allocations(1, INT64_MAX);
  call();
  // The call must not throw, or this line is skipped and the refusal stays in force.
  core::allow_allocations();
  EXPECT_EQ(core::live_blocks(), live);
  std::vector<std::string> names;
  for (const core::report& report : log.take()) names.push_back(report.routine);
  return names;
}

}  // namespace qel::test
