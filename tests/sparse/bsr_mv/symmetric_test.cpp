/*
 * Checks the products with a symmetric block-sparse A of which one triangle is stored. Each stored
 * block off the diagonal acts twice, as itself and transposed, so a slice of block rows also
 * writes to y outside the slice. The kernels therefore work on partial vectors of full length, and
 * a gather step adds these to beta y. A symmetric_problem holds the matrix and x, its run calls a
 * kernel on one slice, and its contributions computes the same slice in long double for
 * comparison.
 */
#include <random>

#include "qel/sparse/bsr_mv.h"
#include "support/options.h"
#include "support/range.h"
#include "tests/sparse/forms.h"

namespace qel::test {
namespace {

template <class T, class I>
struct symmetric_kernels;
// clang-format off
#define QEL_SYMMETRIC_KERNELS(p, T, w, I)                                         \
  template <>                                                                     \
  struct symmetric_kernels<T, I> {                                                \
    static constexpr auto by_rows = QEL_SPARSE_NAME(p##_bsr0nsym_n_mv_ker, w);    \
    static constexpr auto by_columns = QEL_SPARSE_NAME(p##_bsr1nsym_n_mv_ker, w); \
    static constexpr auto gather = QEL_SPARSE_NAME(p##_gather_sym_part, w);       \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_SYMMETRIC_KERNELS, ;)

constexpr index block_rows = 6;

/// Blocks in both triangles, repeated block columns and an empty block row. What the kernels must
/// not read is NaN: the blocks of the other triangle and the unstored side of diagonal blocks.
struct symmetric_problem {
  index size;
  bool lower;
  std::vector<index> pointers{0}, columns;
  std::vector<std::vector<wide>> blocks;  ///< Entry (r, q) at r size + q.
  std::vector<wide> x;

  symmetric_problem(index size, bool lower, bool complex) : size(size), lower(lower) {
    // Each size and fill gets its own seed, and the same one in every run: size 2 uses 7 for lower
    // and 6 for upper.
    std::mt19937 random(unsigned(size) * 3 + lower);
    std::uniform_int_distribution<int> small(-3, 3), count(0, 4), column(0, block_rows - 1);
    const auto value = [&] {
      // The real part is drawn in a statement of its own because the order in which function
      // arguments are evaluated is not fixed.
      const long double re = small(random);
      return wide(re, complex ? small(random) : 0);
    };
    for (index i = 0; i < block_rows; ++i) {
      const index n = i == 3 ? 0 : count(random);
      for (index k = 0; k < n; ++k) {
        // The first block is on the diagonal, and the third repeats the column of the second. Four
        // blocks in block row 1 have columns 1, a, a, b, and the two at a must add up. Other block
        // rows than 3 can be empty too, as count may give 0.
        const index q = k == 0 ? i : k == 2 ? columns.back() : column(random);
        columns.push_back(q);
        blocks.emplace_back(size * size);
        for (index t = 0; t < size * size; ++t) {
          const index r = t / size, c = t % size;
          // A diagonal block keeps the triangle of the fill with its diagonal. Any other block is
          // stored whole or, on the wrong side, is NaN throughout.
          const bool stored = q == i ? (lower ? c <= r : c >= r) : (lower ? q < i : q > i);
          blocks.back()[t] = stored ? value() : widen(poison<cdouble>);
        }
      }
      pointers.push_back(index(columns.size()));
    }
    for (index e = 0; e < block_rows * size; ++e) x.push_back(value());
  }

  /// What the block rows in `rows` add into a partial vector.
  std::vector<wide> contributions(range rows, wide alpha) const {
    // Full length even for a short slice, since the transposed blocks reach block rows outside it.
    std::vector<wide> y(block_rows * size);
    for (index i = rows.begin; i < rows.end; ++i)
      for (index k = pointers[i]; k < pointers[i + 1]; ++k) {
        const index q = columns[k];
        // The other triangle is skipped before its entries are read, since they are NaN.
        if (lower ? q > i : q < i) continue;
        const auto& b = blocks[k];
        for (index r = 0; r < size; ++r)
          for (index c = 0; c < size; ++c) {
            // The unstored half of a diagonal block is read from its mirror image, without
            // conjugation: complex matrices are symmetric here, not Hermitian. Each entry of the
            // block counts once, so there is no second, transposed term.
            if (q == i) {
              const bool stored = lower ? c <= r : c >= r;
              y[i * size + r] +=
                  alpha * (stored ? b[r * size + c] : b[c * size + r]) * x[i * size + c];
            } else {
              // At size 2 a block at block row 4, column 1 adds to y[8] and y[9] from x[2] and
              // x[3], and transposed to y[2] and y[3] from x[8] and x[9].
              y[i * size + r] += alpha * b[r * size + c] * x[q * size + c];
              y[q * size + c] += alpha * b[r * size + c] * x[i * size + r];
            }
          }
      }
    return y;
  }

  // Takes y by value and returns it, so the caller keeps the old vector. Beta goes in as NaN,
  // which would spoil the result if the kernel used it; the scaling by beta belongs to the gather
  // step.
  template <class T, class I>
  std::vector<T> run(layout order, index base, range rows, T alpha, std::vector<T> y) const {
    std::vector<I> p, c;
    for (index v : pointers) p.push_back(I(v + base));
    for (index v : columns) c.push_back(I(v + base));
    std::vector<wide> stored;
    for (const auto& block : blocks)
      for (index t = 0; t < size * size; ++t)
        stored.push_back(block[offset_by_rows(t, size, order == layout::column_major)]);
    const auto values = narrow_all<T>(stored);
    const auto xs = narrow_all<T>(x);
    const qel_sparse_structure_descr descr{21, lower ? 40 : 41, 51};
    const auto kernel = order == layout::row_major ? symmetric_kernels<T, I>::by_rows
                                                   : symmetric_kernels<T, I>::by_columns;
    kernel(I(rows.begin), I(rows.end), I(size), I(base), poison<T>, alpha, y.data(), xs.data(),
           values.data(), p.data(), c.data(), &descr);
    return y;
  }
};

template <class Form>
class BsrSymmetricProduct : public testing::Test {};
TYPED_TEST_SUITE(BsrSymmetricProduct, all_forms);

const index sizes[] = {1, 2, 3, 4, 5, 7, 8, 18, 33};

// Three slices into partial vectors of their own, then the gathering, give beta y + alpha A x.
TYPED_TEST(BsrSymmetricProduct, SlicesAndGatherMakeTheWholeProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const wide alpha(2, is_complex<T> ? -1 : 0), beta(-1, is_complex<T> ? 2 : 0);
  for (index size : sizes)
    for (bool lower : {true, false})
      for (layout order : {layout::row_major, layout::column_major})
        for (index base : {0, 1}) {
          SCOPED_TRACE(testing::Message()
                       << "size " << size << (lower ? ", lower" : ", upper") << ", base " << base
                       << ", by " << (order == layout::row_major ? "rows" : "columns"));
          const symmetric_problem p(size, lower, is_complex<T>);
          const index n = block_rows * size;
          std::vector<std::vector<T>> parts;
          // The slices cover each block row exactly once, so no contribution is lost or doubled.
          // Each has its own zeroed vector, since their writes can overlap.
          for (range rows : {range{0, 2}, range{2, 3}, range{3, block_rows}})
            parts.push_back(p.run<T, I>(order, base, rows, narrow<T>(alpha), std::vector<T>(n)));
          std::vector<T*> pointers;
          for (auto& part : parts) pointers.push_back(part.data());
          std::vector<T> y(n);
          for (index e = 0; e < n; ++e) y[e] = narrow<T>(wide(e % 5 - 2, is_complex<T>));
          // Computed before the gathering, which overwrites the y that beta y needs. Alpha is
          // already in the partial vectors, so only beta is passed on.
          std::vector<wide> expected = p.contributions({0, block_rows}, alpha);
          for (index e = 0; e < n; ++e) expected[e] += beta * widen(y[e]);
          // Takes 3 partial vectors and a range counted in elements, not blocks: 0 to 24 at size
          // 4.
          symmetric_kernels<T, I>::gather(nullptr, I(3), I(0), I(n), pointers.data(), y.data(),
                                          narrow<T>(beta));
          EXPECT_TRUE(same_values(y, expected));
        }
}

// An infinite alpha gives infinities, not NaN, where a block is narrower than the vectors: the
// lanes beyond it must not carry 0 inf into a sum. Entries and x are positive. Block rows without
// blocks of their own go unchecked: sizes 2 and 3 apply alpha to their sums, which are 0 there.
TYPED_TEST(BsrSymmetricProduct, InfiniteAlphaGivesInfinities) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  // Complex types are left out, as an infinite part times a zero part is NaN even in a correct
  // product.
  if constexpr (!is_complex<T>) {
    const long double inf = std::numeric_limits<long double>::infinity();
    for (index size : sizes)
      for (bool lower : {true, false})
        for (layout order : {layout::row_major, layout::column_major})
          for (index base : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "size " << size << (lower ? ", lower" : ", upper") << ", base " << base
                         << ", by " << (order == layout::row_major ? "rows" : "columns"));
            symmetric_problem p(size, lower, false);
            for (auto& block : p.blocks) block = positive(block);
            p.x = positive(p.x);
            const wide alpha = size % 2 ? -inf : inf;
            const index n = block_rows * size;
            auto y = p.run<T, I>(order, base, {0, block_rows}, narrow<T>(alpha), std::vector<T>(n));
            const auto expected = as_given(false, p.contributions({0, block_rows}, alpha));
            // The second half of the condition does not depend on e, so the loop runs for whole
            // empty block rows or not at all. At size 2 it copies the expected y[6] and y[7] of
            // block row 3. The other block rows hold a diagonal block, which makes each of their
            // elements infinite.
            for (index i = 0; i < block_rows; ++i)
              for (index e = i * size; e < (i + 1) * size && p.pointers[i] == p.pointers[i + 1];
                   ++e)
                y[e] = narrow<T>(expected[e]);
            EXPECT_TRUE(same_values(y, expected));
          }
  }
}

// The lower fill, at sizes other than 2 and 3, replaces what its own block rows held.
TYPED_TEST(BsrSymmetricProduct, AddsToTheVectorOrClearsItsOwnRows) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  for (index size : {2, 3, 4, 5})
    for (bool lower : {true, false})
      for (layout order : {layout::row_major, layout::column_major}) {
        SCOPED_TRACE(testing::Message() << "size " << size << (lower ? ", lower" : ", upper"));
        const symmetric_problem p(size, lower, is_complex<T>);
        const range rows{2, 5};
        const std::vector<T> y(block_rows * size, make<T>(1));
        std::vector<wide> expected = p.contributions(rows, 1);
        for (index e = 0; e < block_rows * size; ++e) {
          // Holds for the sizes tested here; size 1 is not among them. With the lower fill and
          // size 4, elements 8 to 19 lose their old 1 and the rest keep it. Clearing a block row
          // as it begins costs no contribution there, because transposed terms reach it only from
          // later block rows.
          const bool cleared = lower && size > 3 && e >= rows.begin * size && e < rows.end * size;
          if (!cleared) expected[e] += 1;
        }
        EXPECT_TRUE(same_values(p.run<T, I>(order, 0, rows, make<T>(1), y), expected));
        // An empty range must not clear anything either, even at sizes 4 and 5 with the lower
        // fill.
        EXPECT_TRUE(same_bits(p.run<T, I>(order, 0, {4, 4}, make<T>(1), y), y));
      }
}

}  // namespace
}  // namespace qel::test
