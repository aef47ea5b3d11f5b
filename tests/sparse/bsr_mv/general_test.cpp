#include "qel/sparse/bsr_mv.h"
#include "tests/sparse/bsr_mv/problem.h"

namespace qel::test {
namespace {

template <class T, class I>
struct bsr_kernels;
// clang-format off
#define QEL_BSR_KERNELS(p, T, w, I)                                             \
  template <>                                                                   \
  struct bsr_kernels<T, I> {                                                    \
    static constexpr auto by_rows = QEL_SPARSE_NAME(p##_bsr0ng_n_mv_ker, w);    \
    static constexpr auto by_columns = QEL_SPARSE_NAME(p##_bsr1ng_n_mv_ker, w); \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_BSR_KERNELS, ;)

template <class Form>
class BsrGeneralProduct : public testing::Test {};
TYPED_TEST_SUITE(BsrGeneralProduct, all_forms);

/// The kernel's y, from arrays that end at a guard page.
template <class T, class I>
std::vector<T> run(const bsr_problem& p, layout order, index base, range slice, T alpha, T beta,
                   const std::vector<T>& old_y, index size) {
  const auto a = p.stored<T, I>(order, base);
  const auto values = narrow_all<T>(a.values);
  const auto x = narrow_all<T>(p.x);
  auto y = narrow_all<T>(widen_all(old_y));
  const auto kernel =
      order == layout::row_major ? bsr_kernels<T, I>::by_rows : bsr_kernels<T, I>::by_columns;
  kernel(I(slice.begin), I(slice.end), I(size), I(base), beta, alpha, y.data(), x.data(),
         values.data(), a.pointers.data(), a.columns.data());
  return {y.data(), y.data() + old_y.size()};
}

// Small integers make every path exact, whatever the order of its sums.
TYPED_TEST(BsrGeneralProduct, MatchesTheDenseProductOnEveryPath) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  std::vector<index> sizes{1, 2, 3, 4, 5, 7, 8, 18, 33};
  if (std::is_same_v<T, double>) sizes.insert(sizes.end(), {6, 10, 14});
  const wide alphas[] = {wide(2, complex ? -1 : 0), 1};
  const wide betas[] = {wide(-3, complex ? 2 : 0), 0, -0.0L};
  for (index size : sizes)
    for (layout order : {layout::row_major, layout::column_major})
      for (index base : {0, 1})
        for (wide alpha : alphas)
          for (wide beta : betas) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", base " << base << ", by "
                                            << (order == layout::row_major ? "rows" : "columns")
                                            << ", alpha " << alpha << ", beta " << beta);
            const bsr_problem p(size, complex, true);
            const range slice{1, 5};
            // Unread: the old y under a zero beta, and all of y outside the slice.
            std::vector<wide> y(p.rows * size, widen(poison<T>));
            if (beta != wide(0))
              for (index e = slice.begin * size; e < slice.end * size; ++e)
                y[e] = wide(e % 5 - 2, complex);
            const auto actual = run<T, I>(p, order, base, slice, narrow<T>(alpha), narrow<T>(beta),
                                          narrow_vector<T>(y), size);
            EXPECT_TRUE(same_values(actual, p.expected(slice, alpha, beta, y)));
          }
}

TYPED_TEST(BsrGeneralProduct, WritesNothingForAnEmptySliceOrBlockSize) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const bsr_problem p(4, is_complex<T>, true);
  const std::vector<T> y(p.rows * 4, sentinel<T>);
  for (layout order : {layout::row_major, layout::column_major}) {
    EXPECT_TRUE(same_bits(run<T, I>(p, order, 0, {3, 3}, make<T>(1), T{}, y, 4), y));
    EXPECT_TRUE(same_bits(run<T, I>(p, order, 0, {4, 2}, make<T>(1), T{}, y, 4), y));
    EXPECT_TRUE(same_bits(run<T, I>(p, order, 0, {0, 6}, make<T>(1), T{}, y, 0), y));
  }
}

TYPED_TEST(BsrGeneralProduct, TakesABetaWithANanPartAsNonzero) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  for (index size : {2, 4})
    for (layout order : {layout::row_major, layout::column_major}) {
      const bsr_problem p(size, is_complex<T>, true);
      const auto y = run<T, I>(p, order, 0, {0, 6}, make<T>(2), poison<T>,
                               std::vector<T>(p.rows * size, make<T>(1)), size);
      for (const T& e : y) EXPECT_TRUE(widen(e) != widen(e));
    }
}

// Real data: the sums round, and both widths must round them alike.
TYPED_TEST(BsrGeneralProduct, GivesTheSameBitsInBothWidths) {
  using T = typename TypeParam::element;
  if constexpr (std::is_same_v<typename TypeParam::integer, std::int32_t>) {
    for (index size : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 17, 18, 33})
      for (layout order : {layout::row_major, layout::column_major})
        for (T alpha : {make<T>(1), narrow<T>(wide(0.75, is_complex<T> ? 0.5 : 0))}) {
          SCOPED_TRACE(testing::Message() << "size " << size);
          const bsr_problem p(size, is_complex<T>, false, 11);
          const T beta = narrow<T>(wide(0.5, is_complex<T> ? -0.25 : 0));
          const std::vector<T> y(p.rows * size, narrow<T>(wide(0.375, 0.125 * is_complex<T>)));
          EXPECT_TRUE(same_bits(run<T, std::int32_t>(p, order, 1, {0, 6}, alpha, beta, y, size),
                                run<T, index>(p, order, 1, {0, 6}, alpha, beta, y, size)));
        }
  }
}

// Where alpha enters shows when A x overflows but alpha (A x) need not: s and d by columns, and
// sizes 2 and 3, scale the sum; the others scale x first.
TEST(BsrGeneralProductAlpha, EntersWhereEachDesignPutsIt) {
  for (index size : {2, 4})
    for (layout order : {layout::row_major, layout::column_major}) {
      bsr_problem p(size, false, true);
      for (auto& block : p.blocks)
        for (auto& entry : block) entry = 1e300L;
      for (auto& e : p.x) e = 1e10L;
      const auto y = run<double, index>(p, order, 0, {0, 6}, 1e-300, 0.0,
                                        std::vector<double>(p.rows * size), size);
      const bool alpha_last = size == 2 || order == layout::column_major;
      for (index i = 0; i < p.rows; ++i)
        if (p.pointers[i + 1] > p.pointers[i]) {
          EXPECT_EQ(std::isinf(y[i * size]), alpha_last) << "size " << size << ", row " << i;
        }
    }
}

// An infinite alpha gives infinities, not NaN, where a block's row is narrower than the vectors
// of x: the lanes beyond it must not carry alpha 0 into the row's sum. (A block row without
// blocks is cleared by rows; by columns it takes alpha 0, NaN.)
TEST(BsrGeneralProductAlpha, InfiniteGivesInfinities) {
  const auto check = [](auto zero, index size, layout order) {
    using T = decltype(zero);
    bsr_problem p(size, false, true);
    for (auto& block : p.blocks)
      for (auto& entry : block) entry = 1;
    for (auto& e : p.x) e = 1;
    const T inf = std::numeric_limits<T>::infinity();
    const auto y =
        run<T, index>(p, order, 0, {0, 6}, inf, zero, std::vector<T>(p.rows * size), size);
    for (index i = 0; i < 6; ++i) {
      const bool blocks = p.pointers[i + 1] > p.pointers[i];
      if (!blocks && order == layout::column_major) continue;
      for (index r = 0; r < size; ++r)
        EXPECT_EQ(y[i * size + r], blocks ? inf : zero)
            << (sizeof(T) == 4 ? "s" : "d") << " size " << size << ", row " << i << "." << r;
    }
  };
  for (index size : {1, 4, 5, 9, 17})
    for (layout order : {layout::row_major, layout::column_major}) {
      check(0.0, size, order);
      check(0.0f, size, order);
    }
}

}  // namespace
}  // namespace qel::test
