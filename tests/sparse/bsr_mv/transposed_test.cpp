/*
 * Checks the products that add alpha A^T x, or its conjugated form, for the chosen whole blocks of
 * A into a vector y. A block in block row i and block column j reads x_i and writes y_j, so slices
 * of block rows can write to the same elements and need partial vectors, which a gather step adds
 * to beta y. The function run calls a kernel on one slice, and expected repeats the work in long
 * double, including the rule by which some cases clear a block row of y before adding to it.
 */
#include "qel/sparse/bsr_mv.h"
#include "tests/sparse/bsr_mv/problem.h"

namespace qel::test {
namespace {

template <class T, class I>
struct transposed_kernels;
// clang-format off
#define QEL_TRANSPOSED_KERNELS(p, T, w, I)                                        \
  template <>                                                                     \
  struct transposed_kernels<T, I> {                                               \
    static constexpr auto by_rows = QEL_SPARSE_NAME(p##_bsr0tblt_n_mv_ker, w);    \
    static constexpr auto by_columns = QEL_SPARSE_NAME(p##_bsr1tblt_n_mv_ker, w); \
    static constexpr auto gather = QEL_SPARSE_NAME(p##_gather_sym_part, w);       \
  }
QEL_SPARSE_FORMS(QEL_TRANSPOSED_KERNELS, ;)

template <class T, class I>
struct conjugated_kernels;
// Specialized for complex element types only, so code that names these kernels must not be
// instantiated for a real type.
#define QEL_CONJUGATED_KERNELS(p, T, w, I)                                        \
  template <>                                                                     \
  struct conjugated_kernels<T, I> {                                               \
    static constexpr auto by_rows = QEL_SPARSE_NAME(p##_bsr0cblt_n_mv_ker, w);    \
    static constexpr auto by_columns = QEL_SPARSE_NAME(p##_bsr1cblt_n_mv_ker, w); \
  }
// clang-format on
QEL_SPARSE_BSR_COMPLEX_FORMS(QEL_CONJUGATED_KERNELS, ;)

constexpr index block_rows = 6;

// The block diagonal type needs a single fill, because choice ignores the fill for it. The empty
// range test picks entries 0 and 3 by position, so the order matters.
const choice whole_blocks[] = {{QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_LOWER},
                               {QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_UPPER},
                               {QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_FULL},
                               {QEL_SPARSE_BLOCK_DIAGONAL, QEL_SPARSE_LOWER}};

/// y + alpha op(A)^T x over the chosen blocks of the block rows in `slice`, with y_i cleared as
/// block row i begins where the kernels clear it.
std::vector<wide> expected(const bsr_problem& p, choice chosen, bool conjugate, range slice,
                           wide alpha, std::vector<wide> y) {
  const index b = p.size;
  // The full fill counts as upper and does not clear. Sizes 2 and 3 add to the old y in every
  // case.
  const bool clears = b != 2 && b != 3 &&
                      (chosen.type == QEL_SPARSE_BLOCK_DIAGONAL || chosen.fill == QEL_SPARSE_LOWER);
  for (index i = slice.begin; i < slice.end; ++i) {
    // Clearing here loses nothing: the chosen blocks have j <= i, so earlier block rows have not
    // written to y_i yet. With the upper fill they may have, and their sums would be wiped out. At
    // size 4, block row 3 clears y[12] to y[15] and may then add to y[4] to y[7] through a block
    // in column 1. An empty block row is cleared as well.
    if (clears) std::fill(y.begin() + i * b, y.begin() + (i + 1) * b, wide(0));
    for (index k = p.pointers[i]; k < p.pointers[i + 1]; ++k) {
      const index j = p.block_columns[k];
      // Position (0, 0) answers for the whole block, as the types in whole_blocks never split one.
      if (!chosen(i, j, 0, 0)) continue;
      for (index c = 0; c < b; ++c)
        for (index e = 0; e < b; ++e) {
          // The row e of the entry pairs with x and its column c with y, which makes the product
          // transposed. Only the entry is conjugated, not alpha or x.
          const wide entry = p.blocks[k][e * b + c];
          y[j * b + c] += alpha * (conjugate ? std::conj(entry) : entry) * p.x[i * b + e];
        }
    }
  }
  return y;
}

/// The kernel's y, from arrays that end at a guard page. Beta is NaN: it must not be read.
template <class T, class I>
std::vector<T> run(const bsr_problem& p, choice chosen, bool conjugate, layout order, index base,
                   range slice, T alpha, const std::vector<T>& old_y) {
  const auto a = p.stored<T, I>(order, base);
  const auto values = narrow_all<T>(a.values);
  const auto x = narrow_all<T>(p.x);
  auto y = narrow_all<T>(widen_all(old_y));
  const qel_sparse_structure_descr descr{chosen.type, chosen.fill, QEL_SPARSE_UNIT};
  const bool by_rows = order == layout::row_major;
  // Not const, because the conjugated kernels may replace it below. Both sets must have the same
  // function pointer type.
  auto kernel = by_rows ? transposed_kernels<T, I>::by_rows : transposed_kernels<T, I>::by_columns;
  // Must be decided at compile time, since conjugated_kernels has no definition for real types.
  // For these, conjugate has no effect.
  if constexpr (is_complex<T>) {
    if (conjugate)
      kernel = by_rows ? conjugated_kernels<T, I>::by_rows : conjugated_kernels<T, I>::by_columns;
  }
  kernel(I(slice.begin), I(slice.end), I(p.size), I(base), poison<T>, alpha, y.data(), x.data(),
         values.data(), a.pointers.data(), a.columns.data(), slice.empty() ? nullptr : &descr);
  return {y.data(), y.data() + old_y.size()};
}

template <class Form>
class BsrTransposedProduct : public testing::Test {};
TYPED_TEST_SUITE(BsrTransposedProduct, all_forms);

// Conjugation changes nothing for real numbers, so real types run the plain transposed kernels
// only.
std::vector<bool> operations(bool complex) {
  return complex ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// Small integers make every path exact. y is nonzero on entry, which shows the clearing rule. NaN
// stands where nothing may be read: blocks left out, x outside the slice's block rows, and beta.
TYPED_TEST(BsrTransposedProduct, AddsTheDenseProductAndClearsItsOwnRows) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  const wide alpha(2, complex ? -1 : 0);
  // Block rows 0 and 5 are outside the slice but can still change: a block at block row 1, column
  // 0 adds to y_0. They are not cleared, so their old values must remain in the sum.
  const range slice{1, 5};
  for (bool conjugate : operations(complex))
    for (choice chosen : whole_blocks)
      for (index size : {1, 2, 3, 4, 5, 7, 8, 18, 33})
        for (layout order : {layout::row_major, layout::column_major})
          for (index base : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << (conjugate ? "conjugated" : "transposed") << ", type " << chosen.type
                         << ", fill " << chosen.fill << ", size " << size << ", base " << base
                         << ", by " << (order == layout::row_major ? "rows" : "columns"));
            bsr_problem p(size, complex, true, 5, block_rows);
            p.poison_unread(chosen);
            // The product reads x by block row, so poisoning x outside the slice leaves the oracle
            // finite while a kernel that read x by block column would pick up NaN.
            for (index e = 0; e < p.rows * size; ++e)
              if (e < slice.begin * size || e >= slice.end * size) p.x[e] = widen(poison<cdouble>);
            std::vector<wide> y(p.rows * size);
            for (index e = 0; e < p.rows * size; ++e) y[e] = wide(e % 5 - 2, complex ? 1 : 0);
            const auto actual = run<T, I>(p, chosen, conjugate, order, base, slice,
                                          narrow<T>(alpha), narrow_vector<T>(y));
            EXPECT_TRUE(same_values(actual, expected(p, chosen, conjugate, slice, alpha, y)));
          }
}

// An infinite alpha gives infinities, not NaN, where a block is narrower than the vectors: the
// lanes beyond it must not carry 0 inf into a sum. Entries and x are positive.
TYPED_TEST(BsrTransposedProduct, InfiniteAlphaGivesInfinities) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  // Complex types are left out, since inf times a zero part gives NaN without any fault of the
  // lanes.
  if constexpr (!is_complex<T>) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const range slice{0, block_rows};
    for (choice chosen : whole_blocks)
      for (index size : {1, 2, 3, 4, 5, 7, 8, 18, 33})
        for (layout order : {layout::row_major, layout::column_major})
          for (index base : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "type " << chosen.type << ", fill " << chosen.fill
                                            << ", size " << size << ", base " << base << ", by "
                                            << (order == layout::row_major ? "rows" : "columns"));
            bsr_problem p(size, false, true, 5, block_rows);
            for (auto& block : p.blocks) block = positive(block);
            p.x = positive(p.x);
            // Has to come after the blocks are made positive, so that the NaN is written last.
            p.poison_unread(chosen);
            std::vector<wide> y(p.rows * size);
            // Finite everywhere, unlike in the test of the untransposed product: the oracle adds
            // nothing to a block of y that no chosen block reaches, so alpha never meets an empty
            // sum there.
            for (index e = 0; e < p.rows * size; ++e) y[e] = wide(e % 5 - 2);
            const wide alpha = size % 2 ? -inf : inf;
            const auto actual = run<T, I>(p, chosen, false, order, base, slice, narrow<T>(alpha),
                                          narrow_vector<T>(y));
            EXPECT_TRUE(
                same_values(actual, as_given(false, expected(p, chosen, false, slice, alpha, y))));
          }
  }
}

// Three slices into zeroed vectors of their own, and the gathering, give beta y + alpha op(A)^T x.
TYPED_TEST(BsrTransposedProduct, SlicesAndGatherMakeTheWholeProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  const wide alpha(-1, complex ? 2 : 0), beta(3, complex ? -1 : 0);
  for (bool conjugate : operations(complex))
    for (choice chosen : whole_blocks)
      for (index size : {2, 4, 5})
        for (layout order : {layout::row_major, layout::column_major}) {
          SCOPED_TRACE(testing::Message()
                       << "type " << chosen.type << ", fill " << chosen.fill << ", size " << size);
          const bsr_problem p(size, complex, true, 9, block_rows);
          const index n = block_rows * size;
          std::vector<std::vector<T>> parts;
          // Each slice has a zeroed vector of its own. In a shared one, a later slice with the
          // lower fill at size 4 or 5 would clear its block rows, and concurrent slices would
          // write to the same elements.
          for (range rows : {range{0, 2}, range{2, 3}, range{3, block_rows}})
            parts.push_back(run<T, I>(p, chosen, conjugate, order, 1, rows, narrow<T>(alpha),
                                      std::vector<T>(n)));
          std::vector<T*> partials;
          for (auto& part : parts) partials.push_back(part.data());
          std::vector<wide> y(n);
          for (index e = 0; e < n; ++e) y[e] = wide(e % 3 - 1, complex);
          // One pass over all block rows matches the sum of the three slices because both start
          // from zeros, where clearing has no effect.
          std::vector<wide> wanted =
              expected(p, chosen, conjugate, {0, block_rows}, alpha, std::vector<wide>(n));
          for (index e = 0; e < n; ++e) wanted[e] += beta * y[e];
          // The gathering overwrites this copy; wanted was finished from the wide y before.
          auto actual = narrow_vector<T>(y);
          transposed_kernels<T, I>::gather(nullptr, I(3), I(0), I(n), partials.data(),
                                           actual.data(), narrow<T>(beta));
          EXPECT_TRUE(same_values(actual, wanted));
        }
}

TYPED_TEST(BsrTransposedProduct, LeavesYForAnEmptyRangeOrAnotherType) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  for (bool conjugate : operations(is_complex<T>))
    for (index size : {0, 2, 4}) {
      const bsr_problem p(size, is_complex<T>, true, 5, block_rows);
      // At size 0 the vector still has one element per block row, so there is something to
      // compare.
      const std::vector<T> y(p.rows * std::max<index>(size, 1), sentinel<T>);
      for (layout order : {layout::row_major, layout::column_major}) {
        // The type reaches the kernel through the description alone, as the same kernels serve
        // both block types.
        const auto same = [&](choice chosen, range slice) {
          return same_bits(run<T, I>(p, chosen, conjugate, order, 0, slice, narrow<T>(wide(1)), y),
                           y);
        };
        // Block triangular lower and block diagonal are the cases that clear y at size 4, so a
        // kernel that began a block row would wipe the sentinel there.
        EXPECT_TRUE(same(whole_blocks[0], {3, 3}));
        EXPECT_TRUE(same(whole_blocks[3], {4, 2}));
        if (size == 0) {
          EXPECT_TRUE(same(whole_blocks[3], {0, 6}));
        }
        // Types that do not select whole blocks must be turned away before y is cleared or added
        // to.
        for (std::int32_t other : {QEL_SPARSE_GENERAL, QEL_SPARSE_TRIANGULAR, QEL_SPARSE_DIAGONAL})
          EXPECT_TRUE(same({other, QEL_SPARSE_LOWER}, {0, 6})) << "type " << other;
      }
    }
}

// Real data: the sums round, and both widths must round them alike.
TYPED_TEST(BsrTransposedProduct, GivesTheSameBitsInBothWidths) {
  using T = typename TypeParam::element;
  // One instantiation per element type suffices, as the body compares both widths itself.
  if constexpr (std::is_same_v<typename TypeParam::integer, std::int32_t>) {
    for (bool conjugate : operations(is_complex<T>))
      for (index size : {1, 2, 3, 4, 5, 9, 17, 33})
        for (choice chosen : whole_blocks)
          for (layout order : {layout::row_major, layout::column_major}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", type " << chosen.type);
            const bsr_problem p(size, is_complex<T>, false, 11, block_rows);
            const T alpha = narrow<T>(wide(0.75, is_complex<T> ? 0.5 : 0));
            // Alpha and y are exact binary fractions, so narrowing does not round them. The
            // nonzero y also takes part in the rounding at the sizes and fills that do not clear
            // it.
            const std::vector<T> y(p.rows * size, narrow<T>(wide(0.375, 0.125 * is_complex<T>)));
            EXPECT_TRUE(
                same_bits(run<T, std::int32_t>(p, chosen, conjugate, order, 1, {0, 6}, alpha, y),
                          run<T, index>(p, chosen, conjugate, order, 1, {0, 6}, alpha, y)));
          }
  }
}

}  // namespace
}  // namespace qel::test
