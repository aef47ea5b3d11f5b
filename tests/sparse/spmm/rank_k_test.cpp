#include <tuple>

#include "qel/sparse.h"
#include "support/range.h"
#include "tests/sparse/forms.h"
#include "tests/sparse/spmm/product_rows.h"

namespace qel::test {
namespace {

template <class T, class I>
struct rank_k_passes;

#define QEL_RANK_K_PASSES(p, T, w, I)                                                              \
  template <>                                                                                      \
  struct rank_k_passes<T, I> {                                                                     \
    using element = T;                                                                             \
    using integer = I;                                                                             \
    static constexpr auto count = QEL_SPARSE_NAME(p##_csr__g_n_syrk_notr_row_struct, w);           \
    static constexpr auto fill = QEL_SPARSE_NAME(p##_csr__g_n_syrk_notr_row, w);                   \
    static constexpr auto count_triple = QEL_SPARSE_NAME(p##_csr__g_n_syrk_2s_notr_row_struct, w); \
    static constexpr auto fill_triple = QEL_SPARSE_NAME(p##_csr__g_n_syrk_2s_notr_row, w);         \
  }
QEL_SPARSE_FORMS(QEL_RANK_K_PASSES, ;)

template <class Form>
class RankKPasses : public testing::Test {};
TYPED_TEST_SUITE(RankKPasses, each_form<rank_k_passes>);

template <class Form>
struct operands {
  using T = typename Form::element;
  using I = typename Form::integer;
  csr_arrays<T, I> arrays;
  index base;
  auto group() const {
    return std::tuple{I(base), arrays.values.data(), arrays.columns.data(), arrays.begins.data(),
                      arrays.ends.data()};
  }
};

/// Checks the counts, then fills the rows and checks them and the marker. `count` and `fill` run
/// the two passes over a range with a marker and the result's arrays.
template <class Form, class Count, class Fill>
void check_passes(const std::vector<built_row>& expected, index columns, index base_c, Count count,
                  Fill fill) {
  using T = typename Form::element;
  using I = typename Form::integer;
  const index rows = index(expected.size()), split = rows / 2;
  guarded_array<I> marker(columns, I{-1}), nnz(rows + 1, I{3}), work(rows + 1, I{3});
  for (const range part : {range{0, split}, range{split, rows}, range{rows, rows}})
    count(part, marker.data(), nnz.data(), work.data());
  EXPECT_EQ(nnz[0], I{3});
  guarded_array<I> begins(rows + 1);
  begins[0] = I(base_c);
  for (index r = 0; r < rows; ++r) {
    EXPECT_EQ(nnz[r + 1], I(3 + expected[r].entries.size())) << "row " << r;
    EXPECT_EQ(work[r + 1], I(3 + expected[r].terms)) << "row " << r;
    begins[r + 1] = I(begins[r] + expected[r].entries.size());
  }
  const index slots = begins[rows] - base_c;
  guarded_array<T> values(slots, poison<T>);
  guarded_array<I> result_columns(slots, I{-9});
  for (index j = 0; j < columns; ++j) marker[j] = I(j % 2 ? -1 : -7);  // Any negative is absent.
  for (const range part : {range{0, split}, range{split, rows}})
    fill(part, marker.data(), base_c, values.data(), result_columns.data(), begins.data());
  std::vector<wide> want_values;
  std::vector<I> want_columns;
  for (const auto& row : expected)
    for (const auto& [j, v] : row.entries)
      want_values.push_back(v), want_columns.push_back(I(j + base_c));
  EXPECT_TRUE(same_values(values, want_values));
  EXPECT_TRUE(std::ranges::equal(result_columns, want_columns));
  EXPECT_TRUE(std::ranges::all_of(marker, [](I m) { return m < 0; }));
}

/// cursor[k] for a range starting at `first`: the entries of row k left of column `first`.
template <class I>
guarded_array<I> cursors(const sparse_matrix& y, index first) {
  guarded_array<I> cursor(y.size(), I{0});
  for (index k = 0; k < y.size(); ++k)
    for (const auto& e : y.rows[k]) cursor[k] += e.column < first;
  return cursor;
}

/// The passes of X Y, given X's and Y's arrays; Y's cursors start at each range's first row.
template <class Form, class Arrays>
void check_pair_passes(const std::vector<built_row>& expected, index columns, index base_c,
                       const sparse_matrix& y, const Arrays& arrays) {
  using T = typename Form::element;
  using I = typename Form::integer;
  check_passes<Form>(
      expected, columns, base_c,
      [&](range part, I* marker, I* nnz, I* work) {
        auto cursor = cursors<I>(y, part.begin);
        std::apply(
            [&](auto... xy) {
              Form::count(marker, cursor.data(), I(part.begin), I(part.end), xy..., nnz, work);
            },
            arrays);
      },
      [&](range part, I* marker, index c_base, T* values, I* columns_out, const I* begins) {
        auto cursor = cursors<I>(y, part.begin);
        std::apply(
            [&](auto... xy) {
              Form::fill(marker, cursor.data(), I(part.begin), I(part.end), xy..., I(c_base),
                         values, columns_out, begins);
            },
            arrays);
      });
}

/// The passes of X Y Z, given X's, Y's and Z's arrays, over an intermediate row of at most
/// `middle` columns; Z's cursors start at zero.
template <class Form, class Arrays>
void check_triple_passes(const std::vector<built_row>& expected, index columns, index middle,
                         index z_rows, const Arrays& arrays) {
  using T = typename Form::element;
  using I = typename Form::integer;
  guarded_array<I> t_cols(middle);
  guarded_array<T> t_values(middle);
  check_passes<Form>(
      expected, columns, 0,
      [&](range part, I* marker, I* nnz, I* work) {
        guarded_array<I> cursor(z_rows, I{0});
        std::apply(
            [&](auto... xyz) {
              Form::count_triple(marker, t_cols.data(), cursor.data(), I(part.begin), I(part.end),
                                 xyz..., nnz, work);
            },
            arrays);
      },
      [&](range part, I* marker, index c_base, T* values, I* columns_out, const I* begins) {
        guarded_array<I> cursor(z_rows, I{0});
        std::apply(
            [&](auto... xyz) {
              Form::fill_triple(marker, t_cols.data(), t_values.data(), cursor.data(),
                                I(part.begin), I(part.end), xyz..., I(c_base), values, columns_out,
                                begins);
            },
            arrays);
      });
}

// X X^T on the upper triangle, in two ranges of rows with their own cursors: counts are added,
// columns stand in order of first appearance, values are exact for small integers.
TYPED_TEST(RankKPasses, UpperTriangleOfXXt) {
  using T = typename TypeParam::element;
  random_source random(23);
  const index n = 30;
  sparse_matrix x = random_matrix(random, n, 20, {is_complex<T>});
  x.rows[4].clear();
  const sparse_matrix y = transposed(x);
  std::vector<built_row> expected;
  for (index r = 0; r < n; ++r) expected.push_back(product_row(x.rows[r], y, r));
  for (const index base : {0, 1})
    for (const index base_c : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "bases " << base << base_c);
      const operands<TypeParam> xo{{x, {base, base, 1}}, base}, yo{{y, {base, base, 0}}, base};
      // Base, values, columns, begins and ends of x, then of y.
      const auto arrays = std::tuple_cat(xo.group(), yo.group());
      check_pair_passes<TypeParam>(expected, n, base_c, y, arrays);
    }
}

// X Y Z on the upper triangle through the intermediate row X(r, :) Y; the cursors start at zero
// and the passes move them over Z's columns left of each row.
TYPED_TEST(RankKPasses, UpperTriangleOfXYZ) {
  using T = typename TypeParam::element;
  random_source random(29);
  const bool complex = is_complex<T>;
  const index n = 25, inner = 18, middle = 22;
  const sparse_matrix x = random_matrix(random, n, inner, {complex});
  const sparse_matrix y = random_matrix(random, inner, middle, {complex});
  const sparse_matrix z = transposed(random_matrix(random, n, middle, {complex}));
  std::vector<built_row> expected;
  for (index r = 0; r < n; ++r)
    expected.push_back(product_row(product_row(x.rows[r], y).entries, z, r));
  const index marks = std::max(n, middle);
  for (const index base : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "base " << base);
    const operands<TypeParam> xo{{x, {base, base, 0}}, base}, yo{{y, {base, base, 1}}, base},
        zo{{z, {base, base, 0}}, base};
    const auto arrays = std::tuple_cat(xo.group(), yo.group(), zo.group());
    check_triple_passes<TypeParam>(expected, marks, middle, z.size(), arrays);
  }
}

// Rows of every length up to past where the marker's resets change their steps: X is one column
// of ones, so row r of X X^T holds the columns r and on; in X Y Z the intermediate row is Y's one
// row of 3700 columns, and Z's row t meets column t mod 4.
TYPED_TEST(RankKPasses, LongRowsRestoreTheMarker) {
  const auto ones = [](index rows, index columns, auto column_of) {
    sparse_matrix m{columns, {}};
    for (index r = 0; r < rows; ++r) m.rows.push_back({{column_of(r), 1}});
    return m;
  };
  {
    const index n = 1460;
    const sparse_matrix x = ones(n, 1, [](index) { return 0; }), y = transposed(x);
    std::vector<built_row> expected(n);
    for (index r = 0; r < n; ++r) {
      for (index j = r; j < n; ++j) expected[r].entries.push_back({j, 1});
      expected[r].terms = n - r;
    }
    const operands<TypeParam> xo{{x, {0, 0, 1}}, 0}, yo{{y, {0, 0, 0}}, 0};
    const auto arrays = std::tuple_cat(xo.group(), yo.group());
    check_pair_passes<TypeParam>(expected, n, 0, y, arrays);
  }
  const index n = 4, middle = 3700;
  const sparse_matrix x = ones(n, 1, [](index) { return 0; });
  sparse_matrix y{middle, {{}}};
  for (index t = 0; t < middle; ++t) y.rows[0].push_back({t, 1});
  const sparse_matrix z = ones(middle, n, [&](index t) { return t % n; });
  std::vector<built_row> expected(n);
  for (index r = 0; r < n; ++r)
    for (index t = 0; t < middle; ++t)
      if (t % n >= r) expected[r].add(t % n, 1);
  const operands<TypeParam> xo{{x, {0, 0, 0}}, 0}, yo{{y, {0, 0, 0}}, 0}, zo{{z, {0, 0, 0}}, 0};
  const auto arrays = std::tuple_cat(xo.group(), yo.group(), zo.group());
  check_triple_passes<TypeParam>(expected, middle, middle, z.size(), arrays);
}

}  // namespace
}  // namespace qel::test
