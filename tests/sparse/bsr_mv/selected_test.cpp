/*
 * Checks the products beta y + alpha A x that take only part of a block-sparse A: a triangle, the
 * blocks of a triangle, or the diagonal blocks. Each test builds a bsr_problem and passes it with
 * a choice to run, which stores it in the element type, integer width, block order and index base
 * asked for and calls the kernel that kernel_of picks. Depending on the test, the result is
 * compared with the dense oracle, the untouched y or the other integer width, or is checked for
 * NaN or infinity. Where entries are poisoned, the choice that steers the oracle also says what
 * becomes NaN.
 */
#include "qel/sparse/bsr_mv.h"
#include "tests/sparse/bsr_mv/problem.h"

namespace qel::test {
namespace {

// Left undefined, so that a pair of element and integer type without a specialization from the
// macro below does not compile.
template <class T, class I>
struct selected_kernels;
// clang-format off
#define QEL_SELECTED_KERNELS(p, T, w, I)                                                   \
  template <>                                                                              \
  struct selected_kernels<T, I> {                                                          \
    static constexpr auto triangular_by_rows = QEL_SPARSE_NAME(p##_bsr0nt_n_mv_ker, w);    \
    static constexpr auto triangular_by_columns = QEL_SPARSE_NAME(p##_bsr1nt_n_mv_ker, w); \
    static constexpr auto blocks_by_rows = QEL_SPARSE_NAME(p##_bsr0nblt_n_mv_ker, w);      \
    static constexpr auto blocks_by_columns = QEL_SPARSE_NAME(p##_bsr1nblt_n_mv_ker, w);   \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_SELECTED_KERNELS, ;)

constexpr index block_rows = 6;

// Block triangular and block diagonal share their kernels, so only the description can tell these
// two apart. Both returns must have the same function pointer type, or the return type could not
// be deduced.
template <class T, class I>
auto kernel_of(std::int32_t type, layout order) {
  using kernels = selected_kernels<T, I>;
  const bool by_rows = order == layout::row_major;
  if (type == QEL_SPARSE_TRIANGULAR)
    return by_rows ? kernels::triangular_by_rows : kernels::triangular_by_columns;
  return by_rows ? kernels::blocks_by_rows : kernels::blocks_by_columns;
}

/// The kernel's y, from arrays that end at a guard page. The diagonal code says unit, which the
/// kernels must not heed.
template <class T, class I>
std::vector<T> run(const bsr_problem& p, choice chosen, layout order, index base, range slice,
                   T alpha, T beta, const std::vector<T>& old_y, std::int32_t kernel = 0) {
  const auto a = p.stored<T, I>(order, base);
  const auto values = narrow_all<T>(a.values);
  const auto x = narrow_all<T>(p.x);
  // A copy, so that the caller's old_y stays unchanged for the comparison afterwards.
  auto y = narrow_all<T>(widen_all(old_y));
  const qel_sparse_structure_descr descr{chosen.type, chosen.fill, QEL_SPARSE_UNIT};
  // An empty range must not read the description.
  const auto* passed_descr = slice.empty() ? nullptr : &descr;
  // Kernel 0 means the one that fits the chosen type; another value can send a description of one
  // type to the kernel of another. The kernel takes beta before alpha, the reverse of this
  // function, and a swap would still compile because both are T.
  kernel_of<T, I>(kernel != 0 ? kernel : chosen.type, order)(
      I(slice.begin), I(slice.end), I(p.size), I(base), beta, alpha, y.data(), x.data(),
      values.data(), a.pointers.data(), a.columns.data(), passed_descr);
  return {y.data(), y.data() + old_y.size()};
}

template <class Form>
class BsrSelectedProduct : public testing::Test {};
TYPED_TEST_SUITE(BsrSelectedProduct, all_forms);

// Sizes 2 and 3 apply alpha at another point than the rest. 33 leaves a remainder of 1 after
// vectors of 2, 4, 8, 16 or 32 elements, and 7 leaves 3 after vectors of 4.
const index sizes[] = {1, 2, 3, 4, 5, 7, 8, 18, 33};
const std::int32_t selecting_types[] = {QEL_SPARSE_TRIANGULAR, QEL_SPARSE_BLOCK_TRIANGULAR,
                                        QEL_SPARSE_BLOCK_DIAGONAL};

// Small integers make every path exact. What must not be read is NaN: the blocks and triangles
// left out, y outside the slice, and the old y under a zero beta.
TYPED_TEST(BsrSelectedProduct, MatchesTheDenseProductOfTheChosenPart) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  const wide alpha(2, complex ? -1 : 0);
  // Negative zero must act as zero too: it compares equal to 0, so y stays NaN throughout and a
  // kernel that multiplied by it would return NaN.
  const wide betas[] = {wide(-3, complex ? 2 : 0), 0, -0.0L};
  for (index size : sizes)
    for (std::int32_t fill : {QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL})
      for (layout order : {layout::row_major, layout::column_major})
        for (index base : {0, 1})
          for (wide beta : betas) {
            SCOPED_TRACE(testing::Message()
                         << "size " << size << ", fill " << fill << ", base " << base << ", by "
                         << (order == layout::row_major ? "rows" : "columns") << ", beta " << beta);
            // Under the full fill the oracle takes the upper part, since choice treats all but
            // lower as upper. The block types meet the oracle in the infinite alpha test.
            const choice chosen{QEL_SPARSE_TRIANGULAR, fill};
            bsr_problem p(size, complex, true, 7, block_rows);
            p.poison_unread(chosen);
            // Leaves out block rows 0 and 5, whose y must come back as it went in, and takes in
            // the empty block row 2, where nothing but beta y remains.
            const range slice{1, 5};
            std::vector<wide> y(p.rows * size, widen(poison<T>));
            // A nonzero beta needs finite old values in the slice. At size 2 the real parts of
            // elements 2 to 9 become 0, 1, 2, -2, -1, 0, 1, 2.
            if (beta != wide(0))
              for (index e = slice.begin * size; e < slice.end * size; ++e)
                y[e] = wide(e % 5 - 2, complex);
            const auto actual = run<T, I>(p, chosen, order, base, slice, narrow<T>(alpha),
                                          narrow<T>(beta), narrow_vector<T>(y));
            EXPECT_TRUE(same_values(actual, p.expected(slice, alpha, beta, y, chosen)));
          }
}

// An infinite alpha gives infinities, not NaN, where a block or a triangle is narrower than the
// vectors: the lanes beyond must not carry 0 inf into a sum. Entries and x are positive. Rows
// without chosen entries hold NaN in y, where alpha meets 0 on one road and nothing on another.
TYPED_TEST(BsrSelectedProduct, InfiniteAlphaGivesInfinities) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  // Real types only: a complex product with an infinite part meets inf times 0 as soon as an
  // imaginary part is 0, and gives NaN by itself.
  if constexpr (!is_complex<T>) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const range slice{0, block_rows};
    for (index size : sizes)
      for (std::int32_t type : selecting_types)
        for (std::int32_t fill : {QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL})
          for (layout order : {layout::row_major, layout::column_major})
            for (index base : {0, 1}) {
              SCOPED_TRACE(testing::Message()
                           << "size " << size << ", type " << type << ", fill " << fill << ", base "
                           << base << ", by " << (order == layout::row_major ? "rows" : "columns"));
              const choice chosen{type, fill};
              bsr_problem p(size, false, true, 7, block_rows);
              // With one sign throughout, the infinite terms of a sum all have the sign of alpha.
              // Mixed signs would bring inf - inf and a NaN that says nothing about the lanes.
              for (auto& block : p.blocks) block = positive(block);
              p.x = positive(p.x);
              p.poison_unread(chosen);
              std::vector<wide> y(p.rows * size);
              for (index i = 0; i < p.rows; ++i)
                for (index r = 0; r < size; ++r) {
                  // The old y is finite only where a chosen entry lies in the row. Block row 2 has
                  // no blocks, so its y is NaN, and beta y keeps the result NaN whether or not
                  // alpha is multiplied by an empty sum.
                  bool taken = false;
                  for (index k = p.pointers[i]; k < p.pointers[i + 1]; ++k)
                    for (index q = 0; q < size; ++q) taken |= chosen(i, p.block_columns[k], r, q);
                  y[i * size + r] = taken ? wide(r % 5 - 2) : wide(NAN);
                }
              // Beta is nonzero so that a NaN in y reaches the result. Elsewhere beta y lies
              // between -6 and 6 and cannot change an infinity.
              const wide alpha = size % 2 ? -inf : inf, beta = -3;
              const auto actual = run<T, I>(p, chosen, order, base, slice, narrow<T>(alpha),
                                            narrow<T>(beta), narrow_vector<T>(y));
              EXPECT_TRUE(
                  same_values(actual, as_given(false, p.expected(slice, alpha, beta, y, chosen))));
            }
  }
}

// An empty range, a block size below 1 or a matrix of another type leave y as it was, even
// under a zero beta.
TYPED_TEST(BsrSelectedProduct, LeavesYForAnEmptyRangeOrAnotherType) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  for (index size : {0, 2, 3, 4}) {
    const bsr_problem p(size, is_complex<T>, true, 7, block_rows);
    // At size 0 y still has one element per block row, so that a stray write can show.
    const std::vector<T> y(p.rows * std::max<index>(size, 1), sentinel<T>);
    for (layout order : {layout::row_major, layout::column_major}) {
      // Beta 0 would replace the sentinel in the block rows a kernel worked on, with 0 in the
      // empty block row 2. The kernel and the described type are separate arguments so that they
      // can disagree.
      const auto same = [&](std::int32_t kernel, std::int32_t type, range slice) {
        const auto actual = run<T, I>(p, {type, QEL_SPARSE_LOWER}, order, 0, slice,
                                      narrow<T>(wide(1)), narrow<T>(wide(0)), y, kernel);
        return same_bits(actual, y);
      };
      for (std::int32_t kernel : {QEL_SPARSE_TRIANGULAR, QEL_SPARSE_BLOCK_TRIANGULAR}) {
        EXPECT_TRUE(same(kernel, kernel, {3, 3}));
        EXPECT_TRUE(same(kernel, kernel, {4, 2}));
        if (size == 0) {
          EXPECT_TRUE(same(kernel, kernel, {0, 6}));
        }
        for (std::int32_t other :
             {QEL_SPARSE_GENERAL, QEL_SPARSE_SYMMETRIC, QEL_SPARSE_TRIANGULAR, QEL_SPARSE_DIAGONAL,
              QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_BLOCK_DIAGONAL}) {
          // Served pairs are skipped, as they do write y. The comparison relies on the numbering:
          // of the types listed, only the two block types may be at or above block triangular.
          const bool served = kernel == QEL_SPARSE_TRIANGULAR ? other == kernel : other >= kernel;
          EXPECT_TRUE(served || same(kernel, other, {0, 6})) << "type " << other;
        }
      }
    }
  }
}

TYPED_TEST(BsrSelectedProduct, TakesABetaWithANanPartAsNonzero) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  for (index size : {2, 3, 4})
    for (layout order : {layout::row_major, layout::column_major}) {
      const bsr_problem p(size, is_complex<T>, true, 7, block_rows);
      // For complex types beta becomes 0 + NaN i. A zero test that looked at the real part alone
      // would drop beta y and leave finite numbers.
      T beta = narrow<T>(wide(0));
      if constexpr (is_complex<T>)
        beta.im = poison<real_t<T>>;
      else
        beta = poison<T>;
      const auto y =
          run<T, I>(p, {QEL_SPARSE_TRIANGULAR, QEL_SPARSE_UPPER}, order, 0, {0, 6},
                    narrow<T>(wide(2)), beta, std::vector<T>(p.rows * size, narrow<T>(wide(1))));
      // Only a value with a NaN part differs from itself. The old y is 1, so beta y must bring NaN
      // even into the empty block row 2.
      for (const T& e : y) EXPECT_TRUE(widen(e) != widen(e));
    }
}

// Real data: the sums round, and both widths must round them alike.
TYPED_TEST(BsrSelectedProduct, GivesTheSameBitsInBothWidths) {
  using T = typename TypeParam::element;
  // The body runs both widths itself, so one instantiation per element type is enough.
  if constexpr (std::is_same_v<typename TypeParam::integer, std::int32_t>) {
    for (index size : {1, 2, 3, 4, 5, 6, 9, 17, 33})
      for (std::int32_t fill : {QEL_SPARSE_LOWER, QEL_SPARSE_UPPER})
        for (layout order : {layout::row_major, layout::column_major}) {
          SCOPED_TRACE(testing::Message() << "size " << size << ", fill " << fill);
          const bsr_problem p(size, is_complex<T>, false, 11, block_rows);
          const T alpha = narrow<T>(wide(0.75, is_complex<T> ? 0.5 : 0));
          const T beta = narrow<T>(wide(0.5, is_complex<T> ? -0.25 : 0));
          const std::vector<T> y(p.rows * size, narrow<T>(wide(0.375, 0.125 * is_complex<T>)));
          const choice chosen{QEL_SPARSE_TRIANGULAR, fill};
          EXPECT_TRUE(same_bits(run<T, std::int32_t>(p, chosen, order, 1, {0, 6}, alpha, beta, y),
                                run<T, index>(p, chosen, order, 1, {0, 6}, alpha, beta, y)));
        }
  }
}

// Where alpha enters shows when A x overflows but alpha (A x) need not: sizes 2 and 3 scale the
// sum, the others scale x first, also for real blocks stored by columns.
TEST(BsrSelectedProductAlpha, EntersWhereTheFormPutsIt) {
  for (std::int32_t type : selecting_types)
    for (index size : {2, 4})
      for (layout order : {layout::row_major, layout::column_major}) {
        bsr_problem p(size, false, true, 7, block_rows);
        // One term of A x is 1e300 * 1e10 = 1e310, beyond the largest double of about 1.8e308, and
        // stays infinite when scaled by 1e-300 afterwards. With x scaled first it is 1e-290 *
        // 1e300 = 1e10.
        for (auto& block : p.blocks)
          for (auto& entry : block) entry = 1e300L;
        for (auto& e : p.x) e = 1e10L;
        const choice chosen{type, QEL_SPARSE_UPPER};
        const auto y = run<double, index>(p, chosen, order, 0, {0, block_rows}, 1e-300, 0.0,
                                          std::vector<double>(p.rows * size));
        for (index i = 0; i < p.rows; ++i) {
          // Entry (0, 0) decides for the first element of the block row: it belongs to every
          // chosen block, also to a diagonal block cut to its upper triangle. Rows with no chosen
          // block give 0, not infinity.
          bool taken = false;
          for (index k = p.pointers[i]; k < p.pointers[i + 1]; ++k)
            taken = taken || chosen(i, p.block_columns[k], 0, 0);
          EXPECT_EQ(std::isinf(y[i * size]), taken && size == 2)
              << "type " << type << ", size " << size << ", row " << i;
        }
      }
}

}  // namespace
}  // namespace qel::test
