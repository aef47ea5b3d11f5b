/*
 * Checks kernels that multiply two block-sparse matrices and write one block row of the product
 * into a dense C. Random block matrices are laid out as BSR arrays in the base and block layout of
 * each form, and the kernel is called once per block row of A, always with the whole of C. The
 * result is compared with a product summed block by block in wide values. A last test covers block
 * sizes of zero and below.
 */
#include "qel/sparse.h"
#include "tests/sparse/forms.h"

namespace qel::test {
namespace {

template <class T, class I>
struct block_dense_forms;

// The specialization is itself the type parameter of the suite, so it carries its element and
// integer types beside the two kernels.
#define QEL_BLOCK_DENSE_FORMS(p, T, w, I)                                                       \
  template <>                                                                                   \
  struct block_dense_forms<T, I> {                                                              \
    using element = T;                                                                          \
    using integer = I;                                                                          \
    static constexpr auto by_rows = QEL_SPARSE_NAME(p##_bsr_ng_n_spmmd_row_major_ker, w);       \
    static constexpr auto by_columns = QEL_SPARSE_NAME(p##_bsr_ng_n_spmmd_column_major_ker, w); \
  }
QEL_SPARSE_FORMS(QEL_BLOCK_DENSE_FORMS, ;)

template <class Form>
class BlockRowsIntoDense : public testing::Test {};
TYPED_TEST_SUITE(BlockRowsIntoDense, each_form<block_dense_forms>);

/// A block-sparse matrix: for each block row, its block columns and blocks (stored by rows).
template <class T>
struct block_matrix {
  // Kept apart because the entries alone cannot show trailing block columns that hold nothing.
  index block_columns;
  std::vector<std::vector<std::pair<index, std::vector<T>>>> rows;
};

template <class T>
block_matrix<T> random_blocks(random_source& random, index rows, index columns, index b) {
  block_matrix<T> m{columns, std::vector<std::vector<std::pair<index, std::vector<T>>>>(rows)};
  for (auto& row : m.rows) {
    const index count = random.between(0, 3);  // Some rows empty, some columns repeated.
    for (index t = 0; t < count; ++t) {
      std::vector<T> block(b * b);
      for (T& x : block) x = random.small_integer<T>(3);
      row.push_back({random.between(0, columns - 1), block});
    }
  }
  return m;
}

/// The BSR arrays with the given base (also of the row pointers) and block layout, and a gap of
/// one unused block of NaN between rows.
template <class T, class I>
struct bsr_arrays {
  std::vector<T> values;
  std::vector<I> columns, begins, ends;

  // Begins and ends count blocks, not elements, so the values of block p start at p * b * b.
  bsr_arrays(const block_matrix<T>& m, index b, index base, bool by_columns) {
    for (const auto& row : m.rows) {
      begins.push_back(I(columns.size() + base));
      for (const auto& [column, block] : row) {
        columns.push_back(I(column + base));
        for (index r = 0; r < b; ++r)
          for (index u = 0; u < b; ++u)
            values.push_back(by_columns ? block[u * b + r] : block[r * b + u]);
      }
      ends.push_back(I(columns.size() + base));
      // The gap needs a column of its own to keep columns and values in step. It makes each row
      // begin one block after the last one ends, so a kernel that ran on to the next begin would
      // pull NaN into its sums.
      columns.push_back(I(base));
      values.insert(values.end(), b * b, poison<T>);
    }
  }
};

template <class T>
std::vector<wide> dense_of_product(const block_matrix<T>& a, const block_matrix<T>& bm, index b) {
  const index n = bm.block_columns * b;
  // Starts at zero and only adds, so repeated block columns in either matrix accumulate.
  std::vector<wide> c(a.rows.size() * b * n);
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    for (const auto& [k, x] : a.rows[i])
      for (const auto& [j, y] : bm.rows[k])
        for (index r = 0; r < b; ++r)
          for (index m = 0; m < b; ++m)
            for (index u = 0; u < b; ++u)
              c[(i * b + r) * n + j * b + m] += widen(x[r * b + u]) * widen(y[u * b + m]);
  return c;
}

// Small integers make the sums exact: all four pairs of block layouts and both dense layouts give
// the dense product, from blocks of one element to sizes past two vectors; what lies beyond the
// columns of C is left alone.
TYPED_TEST(BlockRowsIntoDense, BlockRowsOfTheProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(13);
  for (const index b : {1, 2, 3, 7, 8, 9, 16, 17, 33}) {
    const index rows = 5, inner = 4, block_columns = 3;
    // Block columns of A index the block rows of the second matrix, so both must use the same
    // inner count.
    const auto a = random_blocks<T>(random, rows, inner, b);
    const auto bm = random_blocks<T>(random, inner, block_columns, b);
    const std::vector<wide> product = dense_of_product(a, bm, b);
    const index m = rows * b, n = block_columns * b;
    for (int form = 0; form < 8; ++form) {
      // Three bits choose the form: bit 0 the layout and base of A, bit 1 those of B, bit 2 the
      // layout of C. Form 5, for example, has A by columns with base 1, B by rows with base 0, and
      // C by rows.
      const bool a_columns = form & 1, b_columns = form & 2, by_rows = form & 4;
      const index base_a = form & 1, base_b = (form >> 1) & 1;
      SCOPED_TRACE(testing::Message() << "b " << b << " form " << form);
      const bsr_arrays<T, I> ax(a, b, base_a, a_columns), bx(bm, b, base_b, b_columns);
      // One element more than a row or column of C needs, which leaves a sentinel after each to
      // catch writes past the end.
      const index ld = (by_rows ? n : m) + 1;
      guarded_array<T> c((by_rows ? m : n) * ld, sentinel<T>);
      const auto at = [&](index i, index j) { return by_rows ? i * ld + j : j * ld + i; };
      // The product area starts as NaN: the kernel must overwrite it, including block rows of A
      // without entries, which have to become zero.
      for (index i = 0; i < m; ++i)
        for (index j = 0; j < n; ++j) c[at(i, j)] = poison<T>;
      for (index i = 0; i < rows; ++i) {
        // The columns and values of A are passed from the row's first block on, while B is passed
        // whole with its begins and ends.
        const index first = ax.begins[i] - base_a;
        const auto kernel = by_rows ? TypeParam::by_rows : TypeParam::by_columns;
        // Layout code 0 stands for blocks by rows; -1 for A and 2 for B both ask for blocks by
        // columns, so the sign of the code must not matter.
        EXPECT_EQ(kernel(-1, I(ax.ends[i] - ax.begins[i]), I(i), I(base_a), I(b),
                         a_columns ? I(-1) : I(0), ax.columns.data() + first,
                         ax.values.data() + first * b * b, I(block_columns), I(base_b),
                         b_columns ? I(2) : I(0), bx.values.data(), bx.begins.data(),
                         bx.ends.data(), bx.columns.data(), c.data(), I(ld)),
                  0);
      }
      std::vector<wide> expected(c.size(), widen(sentinel<T>));
      for (index i = 0; i < m; ++i)
        for (index j = 0; j < n; ++j) expected[at(i, j)] = product[i * n + j];
      EXPECT_TRUE(same_values(c, expected));
    }
  }
}

TYPED_TEST(BlockRowsIntoDense, EmptyBlocksWriteNothing) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  guarded_array<T> c(4, sentinel<T>);
  const I none = 0;
  // The square of -1 is positive, so a check on b * b alone would let that size through. The value
  // arrays are null, as there is no block to read.
  for (const I b : {I{0}, I{-1}})
    TypeParam::by_rows(0, 0, 0, 0, b, 0, &none, nullptr, 2, 0, 0, nullptr, &none, &none, &none,
                       c.data(), 2);
  EXPECT_TRUE(same_bits(c, std::vector<T>(4, sentinel<T>)));
}

}  // namespace
}  // namespace qel::test
