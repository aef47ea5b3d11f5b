#include <cmath>

#include "qel/sparse.h"
#include "support/range.h"
#include "tests/sparse/forms.h"
#include "tests/sparse/spmm/product_rows.h"

namespace qel::test {
namespace {

template <class T, class I>
struct product_passes;

#define QEL_PRODUCT_PASSES(p, T, w, I)                                                   \
  template <>                                                                            \
  struct product_passes<T, I> {                                                          \
    using element = T;                                                                   \
    using integer = I;                                                                   \
    using marker = QEL_SPARSE_SPMM_MARKER_##p##_##w;                                     \
    static constexpr auto count = QEL_SPARSE_NAME(p##_csr__g_n_spmm_notr_row_struct, w); \
    static constexpr auto fill = QEL_SPARSE_NAME(p##_csr__g_n_spmm_notr_row, w);         \
  }
QEL_SPARSE_FORMS(QEL_PRODUCT_PASSES, ;)

template <class Form>
class ProductPasses : public testing::Test {};
TYPED_TEST_SUITE(ProductPasses, each_form<product_passes>);

/// The fixture of first appearance: A's row takes B's rows 2 and 0, which share column 1; row 1
/// of A repeats a column, and row 2's terms cancel; row 3 is empty.
std::pair<sparse_matrix, sparse_matrix> ordered_pair() {
  sparse_matrix a{3, {{{2, 1}, {0, 2}}, {{1, 1}, {1, 3}}, {{0, 1}, {1, -1}}, {}}};
  sparse_matrix b{6, {{{1, 3}, {3, 4}}, {{1, 3}, {3, 4}}, {{5, -1}, {1, 2}}}};
  return {a, b};
}

// Small integers make the sums exact. Both passes run in two ranges of rows; the counts, the order
// of first appearance, the sums and the marker's state on return are all checked.
TYPED_TEST(ProductPasses, PassesBuildTheProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  using M = typename TypeParam::marker;
  const M absent = std::is_same_v<M, float> ? M(INFINITY) : M(-1);
  random_source random(17);
  const bool complex = is_complex<T>;
  std::vector cases{ordered_pair(), std::pair{random_matrix(random, 40, 30, {complex}),
                                              random_matrix(random, 30, 70, {complex})}};
  for (const auto& [a, b] : cases)
    for (const index base_a : {0, 1})
      for (const index base_b : {0, 1})
        for (const index base_c : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "bases " << base_a << base_b << base_c);
          const csr_arrays<T, I> ax(a, {base_a, base_a, 1}), bx(b, {base_b, base_b, 0});
          std::vector<built_row> expected;
          for (const auto& row : a.rows) expected.push_back(product_row(row, b));
          const index rows = a.size(), split = rows / 3;
          // The single-precision 32-bit pass stamps zero-based columns, the others stored ones.
          const bool zero_based = std::is_same_v<M, float>;
          guarded_array<I> stamps(b.columns + (zero_based ? 0 : base_b), I{-1});
          guarded_array<I> counts(rows + 1, I{-5});
          for (const range part : {range{0, split}, range{split, rows}, range{rows, 2}})
            TypeParam::count(stamps.data(), I(part.begin), I(part.end), 0, 0, I(base_a),
                             ax.values.data(), ax.columns.data(), ax.begins.data(), ax.ends.data(),
                             I(base_b), bx.values.data(), bx.columns.data(), bx.begins.data(),
                             bx.ends.data(), counts.data());
          EXPECT_EQ(counts[0], I{-5});
          guarded_array<I> pointers(rows + 1);
          pointers[0] = I(base_c);
          for (index r = 0; r < rows; ++r) {
            EXPECT_EQ(counts[r + 1], I(expected[r].entries.size())) << "row " << r;
            pointers[r + 1] = pointers[r] + counts[r + 1];
          }
          const index slots = pointers[rows] - base_c;
          guarded_array<T> values(slots, poison<T>);
          guarded_array<I> columns(slots, I{-7});
          guarded_array<M> marker(b.columns, absent);
          for (const range part : {range{0, split}, range{split, rows}})
            TypeParam::fill(marker.data(), I(part.begin), I(part.end), 0, 0, I(base_a),
                            ax.values.data(), ax.columns.data(), ax.begins.data(), ax.ends.data(),
                            I(base_b), bx.values.data(), bx.columns.data(), bx.begins.data(),
                            bx.ends.data(), I(base_c), values.data(), columns.data(),
                            pointers.data());
          std::vector<wide> want_values;
          std::vector<I> want_columns;
          for (const auto& row : expected)
            for (const auto& [j, v] : row.entries)
              want_values.push_back(v), want_columns.push_back(I(j + base_c));
          EXPECT_TRUE(same_values(values, want_values));
          EXPECT_TRUE(std::ranges::equal(columns, want_columns));
          EXPECT_TRUE(std::ranges::all_of(marker, [&](M m) { return m == absent; }));
        }
}

/// One value pass over zero-based operands whose rows follow each other, into slots that start
/// `offset` slots into C's arrays. Returns C's columns and values from the offset on; `marker`
/// must be in its entry state.
template <class Passes>
auto fill_rows(const std::vector<std::vector<index>>& a_rows, const std::vector<wide>& a_values,
               const std::vector<std::vector<index>>& b_rows, const std::vector<wide>& b_values,
               const std::vector<index>& counts, index offset,
               guarded_array<typename Passes::marker>& marker) {
  using T = typename Passes::element;
  using I = typename Passes::integer;
  const auto pack = [](const std::vector<std::vector<index>>& rows, const std::vector<wide>& x) {
    std::vector<I> begins, ends, columns;
    std::vector<T> values;
    for (const auto& row : rows) {
      begins.push_back(I(columns.size()));
      for (const index j : row)
        columns.push_back(I(j)), values.push_back(narrow<T>(x[values.size()]));
      ends.push_back(I(columns.size()));
    }
    return std::tuple{begins, ends, columns, values};
  };
  const auto [ab, ae, ac, av] = pack(a_rows, a_values);
  const auto [bb, be, bc, bv] = pack(b_rows, b_values);
  std::vector<I> pointers{I(offset)};
  for (const index n : counts) pointers.push_back(pointers.back() + I(n));
  guarded_array<T> values(pointers.back(), poison<T>);
  guarded_array<I> columns(pointers.back(), I{-7});
  Passes::fill(marker.data(), 0, I(a_rows.size()), 0, 0, 0, av.data(), ac.data(), ab.data(),
               ae.data(), 0, bv.data(), bc.data(), bb.data(), be.data(), 0, values.data(),
               columns.data(), pointers.data());
  return std::pair{std::vector<I>(columns.begin() + offset, columns.end()),
                   std::vector<T>(values.begin() + offset, values.end())};
}

// Rows about the lengths where the marker's reset changes its steps, starting at slots of every
// alignment to a line: the columns and sums stay, and the marker is back in its entry state.
TYPED_TEST(ProductPasses, LongRowsRestoreTheMarker) {
  using I = typename TypeParam::integer;
  using M = typename TypeParam::marker;
  const M absent = std::is_same_v<M, float> ? M(INFINITY) : M(-1);
  constexpr index width = 1500;
  for (const index n : {7, 15, 16, 17, 33, 1104, 1105, 1456, 1457})
    for (const index offset : {0, 1, 5, 16}) {
      SCOPED_TRACE(testing::Message() << n << " entries at slot " << offset);
      std::vector<index> b_row;
      std::vector<wide> b_values;
      for (index q = 0; q < n; ++q) b_row.push_back(7 * q % width), b_values.push_back(q % 9 + 1);
      guarded_array<M> marker(width, absent);
      const auto [columns, values] =
          fill_rows<TypeParam>({{0}}, {2}, {b_row}, b_values, {n}, offset, marker);
      std::vector<wide> want;
      for (const wide v : b_values) want.push_back(wide(2) * v);
      EXPECT_TRUE(std::ranges::equal(columns, b_row, {}, {}, [](index j) { return I(j); }));
      EXPECT_TRUE(same_values(values, want));
      EXPECT_TRUE(std::ranges::all_of(marker, [&](M m) { return m == absent; }));
    }
}

// Single precision with 32-bit integers fuses each term into its sum (x below), where the others
// round the product first (y). A sum that reaches +infinity keeps its slot and later terms; a
// column repeated within one step of B's row is one entry, its terms added in order.
TYPED_TEST(ProductPasses, SumsFollowTheirMembersRounding) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  using M = typename TypeParam::marker;
  const bool fused = std::is_same_v<M, float>;
  const M absent = fused ? M(INFINITY) : M(-1);
  const long double e = std::ldexp(1.0L, -12), inf = INFINITY;
  // Row 0: -1, then (1 + e)^2, in column 3. Row 1 walks B's row 2 twice in a whole step, which
  // takes columns 2 and 4 to +infinity, then -inf (NaN) and 5 more. Row 2: column 6 three times
  // within a step, 1, 2 and 4.
  std::vector<index> wide_row{2, 4};
  std::vector<wide> b_values{-1, 1 + e, 1e308, 1e308};
  for (index j = 16; j < 30; ++j) wide_row.push_back(j), b_values.push_back(1);
  for (const long double v : {-inf, 5.0L, 1.0L, 3.0L, 2.0L, 4.0L}) b_values.push_back(v);
  const std::vector<std::vector<index>> b_rows{{3}, {3}, wide_row, {2, 4}, {6, 9, 6, 6}};
  guarded_array<M> marker(30, absent);
  const auto [columns, values] = fill_rows<TypeParam>(
      {{0, 1}, {2, 2, 3}, {4}}, {1, 1 + e, 1, 1, 1, 1}, b_rows, b_values, {1, 16, 2}, 0, marker);
  std::vector<I> want_columns{3};
  for (const index j : wide_row) want_columns.push_back(I(j));
  want_columns.insert(want_columns.end(), {6, 9});
  EXPECT_TRUE(std::ranges::equal(columns, want_columns));
  if constexpr (!is_complex<T>) {
    const long double x = 2 * e + e * e, y = std::is_same_v<T, float> ? 2 * e : x;
    EXPECT_EQ(values[0], fused ? x : y);
    EXPECT_TRUE(std::isnan(values[1]));
    EXPECT_EQ(values[2], inf);
    EXPECT_TRUE(std::all_of(values.begin() + 3, values.begin() + 17, [](T v) { return v == 2; }));
    EXPECT_EQ(values[17], 7);
    EXPECT_EQ(values[18], 3);
  }
  EXPECT_TRUE(std::ranges::all_of(marker, [&](M m) { return m == absent; }));
}

// The product is not conjugated: i times i is -1.
TYPED_TEST(ProductPasses, ComplexTermsAreNotConjugated) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  using M = typename TypeParam::marker;
  if constexpr (is_complex<T>) {
    const T unit{0, 1};
    const I column = 0, begin = 0, end = 1, pointer = 0;
    M marker = M(-1);
    T value = poison<T>;
    I written = -1;
    TypeParam::fill(&marker, 0, 1, 0, 0, 0, &unit, &column, &begin, &end, 0, &unit, &column, &begin,
                    &end, 0, &value, &written, &pointer);
    EXPECT_TRUE(same_bits(value, T{-1, 0}));
    EXPECT_EQ(written, 0);
  }
}

}  // namespace
}  // namespace qel::test
