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
