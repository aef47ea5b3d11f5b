/*
 * Calls the matrix-vector kernels for CSR, pattern and sliced matrices directly on raw arrays. For
 * exact results, a `problem` holds the operands in wide precision, `check_csr` and `run_esb`
 * narrow them to the types of the form and call a kernel, and `problem::expect` compares the
 * widened output with a reference product. Other tests use uniform random values and compare bits,
 * which pins down the order in which a kernel adds its terms.
 */
#include "support/range.h"
#include "tests/sparse/forms.h"
#include "tests/support/complex_model.h"
#include "tests/support/lane_model.h"

namespace qel::test {
namespace {

template <class Form>
class HandleProducts : public testing::Test {};
TYPED_TEST_SUITE(HandleProducts, all_forms);

constexpr index order = 75;

// One product y = alpha A x + beta y of order 75, in wide precision, so that the same numbers
// serve the forms of one kind, real or complex.
struct problem {
  sparse_matrix a;
  wide alpha, beta;
  wide_vector x, y;

  problem(bool complex, bool reads_y, const std::vector<index>& lengths = edge_lengths)
      : alpha(2, -1.0L * complex), beta(reads_y ? wide(-3, 2.0L * complex) : 0) {
    random_source random;
    a = random_matrix(random, order, order, {complex}, lengths);
    x = random_vector(random, order, {complex});
    y = reads_y ? random_vector(random, order, {complex})
                : wide_vector(order, complex ? widen(poison<cfloat>) : widen(poison<float>));
  }

  /// Only the `rows` may have changed. `dot` started as the sentinel, and is null if not asked for.
  void expect(range rows, const wide_vector& actual, const wide* dot) const {
    const wide_vector all = product(alpha, a, x, beta, y);
    // Starting from the old y and replacing only `rows` makes a write outside the range fail the
    // comparison.
    wide_vector expected = y;
    long double sum = 0;
    // The dot takes the new y, not the old one, and adds the real parts of x times y without
    // conjugation.
    for (index i = rows.begin; i < rows.end; ++i) sum += (x[i] * (expected[i] = all[i])).real();
    EXPECT_TRUE(same_values(actual, expected));
    if (!dot) return;
    EXPECT_EQ(dot->real(), sum);
    // A kernel may set the imaginary part to 0 or leave it untouched.
    EXPECT_TRUE(dot->imag() == 0 || dot->imag() == sentinel<double>);
  }
};

enum class kind { product, dot, pattern };

template <class Form>
void check_csr(problem p, range rows, kind what) {
  using T = typename Form::element;
  if (what == kind::pattern)
    for (auto& row : p.a.rows)
      for (auto& entry : row) entry.value = 1;
  const csr_arrays<T, typename Form::integer> a(p.a, {.base = 0, .origin = 1});
  const auto x = narrow_all<T>(p.x);
  auto y = narrow_all<T>(p.y);
  const T alpha = narrow<T>(p.alpha), beta = narrow<T>(p.beta);
  auto dot = sentinel<typename Form::dot_result>;
  // The kernel gets columns and values that begin at the first row of the range, but the full
  // array of row pointers. Pointers count from 1 here, so the entries to skip number one less than
  // the first row's pointer.
  const index skipped = a.begins[rows.begin] - 1;
  const auto call = [&](auto kernel, auto... inputs) {
    kernel(rows.begin, rows.end, 1, passed(beta), passed(alpha), y.data(), inputs...,
           a.begins.data(), a.columns.data() + skipped);
  };
  if (what == kind::product) call(Form::csr_mv, x.data(), a.values.data() + skipped);
  if (what == kind::dot) call(Form::csr_dotmv, &dot, x.data(), a.values.data() + skipped);
  if (what == kind::pattern) call(Form::pattern_mv, x.data());
  const wide stored = widen(dot);
  p.expect(rows, widen_all(y), what == kind::dot ? &stored : nullptr);
}

TYPED_TEST(HandleProducts, CsrOnShortAndLongRows) {
  for (const bool reads_y : {false, true})
    for (const auto& lengths : {edge_lengths, {0, 3, 9, 1}}) {
      const problem p(is_complex<typename TypeParam::element>, reads_y, lengths);
      // The empty range {9, 9} must leave y alone and still set the dot, to 0.
      for (const range rows : {range{0, order}, {13, 40}, {9, 9}})
        for (const kind what : {kind::product, kind::dot, kind::pattern})
          check_csr<TypeParam>(p, rows, what);
    }
}

/// How a call sums its rows, with W terms to a vector. With 32-bit integers, real data sum one term
/// at a time when the mean row length of the call is at most 4 (8 for the products of floats), and
/// otherwise into W lanes, the rest one at a time into a sum of its own; complex single precision
/// fills two accumulators in turn, the rest into the first. With 64-bit integers real data and
/// complex double precision sum as real data do with long rows, and complex single precision
/// puts the rest into the lanes. Values lead their products with x.
template <class T, class I>
lane_model handle_order(kind what, index n, index rows) {
  constexpr index lanes = simd::vec<T>::lanes;
  const bool narrow = sizeof(I) == 4;
  // Comparing n with `short_row * rows` tests the mean length without division: 40 entries in 10
  // rows are short at a limit of 4, 41 are not.
  const index short_row = is_single<T> && what == kind::product ? 8 : 4;
  if (narrow && !is_complex<T> && n <= short_row * rows) return {0, 1, 0};
  if (std::is_same_v<T, cfloat>)
    return narrow ? lane_model{2 * lanes, 2 * lanes, lanes} : lane_model{lanes, lanes, lanes};
  return {lanes, lanes, 0};
}

/// Calls whose last row holds n entries and the others none. A mean length at a threshold is short.
const std::pair<index, index> last_rows[] = {{3, 1},   {7, 1},  {9, 1},   {17, 1},
                                             {27, 1},  {69, 1}, {69, 20}, {40, 10},
                                             {41, 10}, {45, 8}, {64, 8},  {65, 8}};

TYPED_TEST(HandleProducts, CsrRowsKeepTheirOrder) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(3);
  const auto x = random.uniforms<T>(order);
  for (const kind what : {kind::product, kind::pattern})
    for (const auto& [n, rows] : last_rows) {
      SCOPED_TRACE(std::to_string(n) + " " + std::to_string(rows));
      const auto values = random.uniforms<T>(n);
      // Every row starts at 5 and only the last pointer moves, to 5 + n, so all the entries belong
      // to the last row. The arrays are passed unshifted, so pointers matter only relative to the
      // first.
      std::vector<I> pointers(rows + 1, 5), columns(n);
      pointers.back() += n;
      for (I& c : columns) c = I(random.between(0, order - 1));
      std::vector<T> y(rows, poison<T>);
      // With alpha 1 and beta 0 the last element of y is the bare sum, so its bits show the order
      // of the additions.
      const T one = make<T>(1), zero{};
      if (what == kind::product)
        TypeParam::csr_mv(0, rows, 1, passed(zero), passed(one), y.data(), x.data(), values.data(),
                          pointers.data(), columns.data());
      else
        TypeParam::pattern_mv(0, rows, 1, passed(zero), passed(one), y.data(), x.data(),
                              pointers.data(), columns.data());
      const lane_model model = handle_order<T, I>(what, n, rows);
      const T sum = modelled_sum<T>(model, n, T{}, [&](index k, bool, T partial) {
        const T term = x[columns[k]];
        return what == kind::pattern ? partial + term : led_product_sum(values[k], term, partial);
      });
      EXPECT_TRUE(same_bits(y.back(), sum));
    }
}

/// The slices as the rows of a CSR matrix. Lanes beyond the last row hold what must not be read.
wide_csr esb_arrays(const sparse_matrix& a, index height) {
  sparse_matrix slices{a.columns, {}};
  for (index first = 0; first < a.size(); first += height) {
    auto& slice = slices.rows.emplace_back();
    for (index r = 0; r < height && first + r < a.size(); ++r) {
      const auto& row = a.rows[first + r];
      // A slice grows to its longest row times the height and never shrinks, with zeros in column
      // 0 as padding. Entry k of row r lies at k * height + r: at height 4, entry 2 of row 1 is at
      // 9.
      slice.resize(max(slice.size(), row.size() * height), {0, 0});
      for (std::size_t k = 0; k < row.size(); ++k) slice[k * height + r] = row[k];
    }
    for (index k = 0; k < std::ssize(slice); ++k)
      if (first + k % height >= a.size()) slice[k] = {1 << 30, widen(poison<cdouble>)};
  }
  return {slices, {.base = 0, .origin = 1}};
}

// With `fixed`, the kernel built for height 8 or 4 is called, so `height` must then be one of
// these; otherwise the general kernel takes it as an argument.
struct esb_call {
  index height;
  bool fixed, with_dot;
  range slices;
  index rows = order;
};

/// Returns y and the dot.
template <class Form>
std::pair<wide_vector, wide> run_esb(const problem& p, esb_call c) {
  using T = typename Form::element;
  const csr_arrays<T, typename Form::integer> a(esb_arrays(p.a, c.height));
  const auto x = narrow_all<T>(p.x);
  auto y = narrow_all<T>(p.y);
  const T alpha = narrow<T>(p.alpha), beta = narrow<T>(p.beta);
  auto dot = sentinel<typename Form::dot_result>;
  const auto call = [&](auto generic, auto eight, auto four, auto... result) {
    // Only the general kernel has a leading height argument, so the pack is empty for the fixed
    // ones. `result` is likewise empty unless a dot is wanted, and the dot then keeps its
    // sentinel.
    const auto with = [&](auto kernel, auto... height) {
      kernel(height..., c.slices.begin, c.slices.end, c.rows, a.ends.size(), a.values.data(),
             a.columns.data(), a.begins.data(), a.ends.data(), x.data(), y.data(), result..., 1,
             passed(alpha), passed(beta));
    };
    c.fixed ? with(c.height == 8 ? eight : four) : with(generic, c.height);
  };
  if (c.with_dot)
    call(Form::esb_dotmv, Form::esb_dotmv_8, Form::esb_dotmv_4, &dot);
  else
    call(Form::esb_mv, Form::esb_mv_8, Form::esb_mv_4);
  return {widen_all(y), widen(dot)};
}

TYPED_TEST(HandleProducts, EsbAtEveryHeightAndRange) {
  for (const bool reads_y : {false, true}) {
    const problem p(is_complex<typename TypeParam::element>, reads_y, {0, 0, 0, 0, 5, 1, 9, 2, 3});
    for (const auto& [height, fixed] : {std::pair{8, true},
                                        {4, true},
                                        {8, false},
                                        {1, false},
                                        {5, false},
                                        {19, false},
                                        {32, false}}) {
      const index slices = ceil_div(order, height), last_row = (slices - 1) * height;
      // Each range of slices is paired with the rows it must change. A range that begins and ends
      // at the slice count still handles the last slice: at height 8, {10, 10} changes rows 72 to
      // 74, while {1, 1} changes none.
      for (const auto& [slice_range, rows] : {std::pair{range{0, slices}, range{0, order}},
                                              {{1, 2}, {height, 2 * height}},
                                              {{1, 1}, {0, 0}},
                                              {{slices, slices}, {last_row, order}}})
        for (const bool with_dot : {false, true}) {
          SCOPED_TRACE(height);
          const auto [y, dot] = run_esb<TypeParam>(p, {height, fixed, with_dot, slice_range});
          p.expect(rows, y, with_dot ? &dot : nullptr);
        }
    }
  }
}

TYPED_TEST(HandleProducts, EsbLeavesAnOverfullLastSliceOut) {
  const problem p(is_complex<typename TypeParam::element>, true);
  // Ten slices of 8 hold 80 rows, so 81 would put 9 into the last slice. The kernel then updates
  // only the first 72 rows and does not write the dot.
  const auto [y, dot] = run_esb<TypeParam>(p, {8, true, true, {0, 10}, /*rows*/ 81});
  p.expect({0, 72}, y, nullptr);
  EXPECT_EQ(dot.real(), sentinel<double>);
}

TEST(EsbDot, NarrowDoubleSumsInLanes) {
  problem p(false, true);
  random_source random;
  // Uniform values make the rounding depend on the order of the additions, so equal bits mean an
  // equal order.
  p.x = widen_all(random.uniforms<double>(order));
  const auto [y, dot] = run_esb<form<double, std::int32_t>>(p, {8, true, true, {0, 10}});
  double l[8] = {};
  // Row i adds to lane i mod 8 with one rounding, and the three rows of the last slice go into
  // lanes 0 to 2. The lanes are then joined in the order written below.
  for (index i = 0; i < order; ++i)
    l[i % 8] = fma(narrow<double>(p.x[i]), narrow<double>(y[i]), l[i % 8]);
  EXPECT_TRUE(same_bits(dot, ((l[2] + l[6]) + (l[1] + l[5])) + ((l[3] + l[7]) + (l[0] + l[4]))));
}

}  // namespace
}  // namespace qel::test
