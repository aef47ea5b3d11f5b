#include <algorithm>
#include <cmath>
#include <map>

#include "qel/sparse.h"
#include "tests/sparse/forms.h"
#include "tests/support/check.h"
#include "tests/support/complex_model.h"
#include "tests/support/guarded_array.h"

namespace qel::test {
namespace {

template <class T, class I>
struct adders;

#define QEL_ADDERS(p, T, w, I)                                       \
  template <>                                                        \
  struct adders<T, I> {                                              \
    using element = T;                                               \
    using integer = I;                                               \
    static constexpr auto merge = QEL_SPARSE_NAME(p##_add_ker1, w);  \
    static constexpr auto marked = QEL_SPARSE_NAME(p##_add_ker2, w); \
  }
QEL_SPARSE_FORMS(QEL_ADDERS, ;)

template <class Form>
class RowAddition : public testing::Test {};
TYPED_TEST_SUITE(RowAddition, each_form<adders>);

/// alpha x as the kernels form it: the products of x's imaginary part rounded first.
template <class T>
T scaled(T alpha, T x) {
  return led_product(x, alpha);
}

/// One operand row: its columns (zero-based) and its blocks, stored as its base says.
template <class T>
struct operand_row {
  std::vector<index> columns;
  std::vector<std::vector<T>> blocks;  ///< Each by rows; `stored` lays it out.
  index base;

  std::vector<T> stored(index b, index k) const {
    std::vector<T> out(b * b);
    for (index i = 0; i < b; ++i)
      for (index j = 0; j < b; ++j) out[base ? j * b + i : i * b + j] = blocks[k][i * b + j];
    return out;
  }
};

/// The arrays of a matrix whose row of interest starts after `before` other entries.
template <class T, class I>
struct operand_arrays {
  guarded_array<I> columns;
  guarded_array<T> values;
  I begin, end;

  operand_arrays(const operand_row<T>& row, index b, index before)
      : columns(before + index(row.columns.size()), I(row.base)),
        values((before + index(row.columns.size())) * b * b, poison<T>),
        begin(I(before + row.base)),
        end(I(before + row.base + index(row.columns.size()))) {
    for (index k = 0; k < index(row.columns.size()); ++k) {
      columns[before + k] = I(row.columns[k] + row.base);
      std::ranges::copy(row.stored(b, k), values.begin() + (before + k) * b * b);
    }
  }
};

template <class T>
operand_row<T> random_row(random_source& random, index b, index columns, index base,
                          bool ascending) {
  operand_row<T> row{{}, {}, base};
  for (index c = 0; c < columns; ++c)
    if (random.between(0, 2) == 0) row.columns.push_back(c);
  if (!ascending)
    for (index k = index(row.columns.size()) - 1; k > 0; --k)
      std::swap(row.columns[k], row.columns[random.between(0, k)]);
  for (std::size_t k = 0; k < row.columns.size(); ++k) {
    std::vector<T> block(b * b);
    for (T& x : block) x = random.uniform<T>();
    row.blocks.push_back(block);
  }
  return row;
}

/// The expected result: A's entries scaled, B's added into A's of the same column (into the last,
/// if it repeats) or appended; sorted by column for the merge.
template <class T>
std::pair<std::vector<index>, std::vector<T>> expected_sum(index b, T alpha,
                                                           const operand_row<T>& a,
                                                           const operand_row<T>& bb, bool sort) {
  std::vector<index> columns;
  std::vector<std::vector<T>> blocks;
  std::map<index, index> position;
  for (std::size_t k = 0; k < a.columns.size(); ++k) {
    std::vector<T> block(b * b);
    for (index e = 0; e < b * b; ++e) block[e] = scaled(alpha, a.blocks[k][e]);
    position[a.columns[k]] = index(columns.size());
    columns.push_back(a.columns[k]);
    blocks.push_back(block);
  }
  for (std::size_t k = 0; k < bb.columns.size(); ++k) {
    const auto found = position.find(bb.columns[k]);
    if (found == position.end()) {
      columns.push_back(bb.columns[k]);
      blocks.push_back(bb.blocks[k]);
    } else {
      for (index e = 0; e < b * b; ++e) blocks[found->second][e] += bb.blocks[k][e];
    }
  }
  std::vector<index> order(columns.size());
  for (std::size_t t = 0; t < order.size(); ++t) order[t] = index(t);
  if (sort) std::ranges::sort(order, {}, [&](index t) { return columns[t]; });
  std::pair<std::vector<index>, std::vector<T>> result;
  for (index t : order) {
    result.first.push_back(columns[t]);
    result.second.insert(result.second.end(), blocks[t].begin(), blocks[t].end());
  }
  return result;
}

template <class Form>
void check_sum(index b, index ncols, typename Form::element alpha,
               const operand_row<typename Form::element>& a,
               const operand_row<typename Form::element>& bb, bool merge) {
  using T = typename Form::element;
  using I = typename Form::integer;
  const auto [columns, blocks] = expected_sum(b, alpha, a, bb, merge);
  const index count = index(columns.size()), first = 2;
  const operand_arrays<T, I> ao(a, b, merge ? 0 : 3), bo(bb, b, merge ? 0 : 1);
  guarded_array<I> c_columns(count);
  if (merge) {
    guarded_array<T> c_blocks(count * b * b, poison<T>);
    Form::merge(I(b), I(ncols), I(a.base), I(bb.base), &ao.begin, &ao.end, ao.columns.data(),
                ao.values.data(), &bo.begin, &bo.end, bo.columns.data(), bo.values.data(), nullptr,
                c_columns.data(), c_blocks.data(), alpha);
    EXPECT_TRUE(same_bits(c_blocks, blocks));
  } else {
    guarded_array<I> marker(ncols, 0);
    const I c_first = I(first);
    guarded_array<T> c_blocks((first + count) * b * b, sentinel<T>);
    Form::marked(I(b), 0, I(a.base), I(bb.base), marker.data(), &ao.begin, &ao.end,
                 ao.columns.data(), ao.values.data(), &bo.begin, &bo.end, bo.columns.data(),
                 bo.values.data(), &c_first, c_columns.data(), c_blocks.data(), alpha);
    std::vector<T> whole(first * b * b, sentinel<T>);
    whole.insert(whole.end(), blocks.begin(), blocks.end());
    EXPECT_TRUE(same_bits(c_blocks, whole));
    EXPECT_TRUE(std::ranges::all_of(marker, [](I m) { return m == 0; }));
  }
  EXPECT_TRUE(std::ranges::equal(c_columns, columns));
}

// All digits in use: the scaled products and the sums must have the stated bits, through the
// whole-block runs of blocks stored by rows and the row-by-row strided reads of the others.
TYPED_TEST(RowAddition, RandomRowsGiveTheDefinedSums) {
  using T = typename TypeParam::element;
  random_source random(11);
  for (const bool merge : {true, false})
    for (const index b : {1, 2, 3, 4, 10, 11, 14, 15})
      for (int bases = 0; bases < 4; ++bases) {
        SCOPED_TRACE(testing::Message()
                     << (merge ? "merge" : "marked") << " b " << b << " bases " << bases);
        const index ncols = 9;
        const auto a = random_row<T>(random, b, ncols, bases & 1, merge);
        const auto bb = random_row<T>(random, b, ncols, bases >> 1, merge);
        check_sum<TypeParam>(b, ncols, random.uniform<T>(), a, bb, merge);
      }
}

/// A row of 1 x 1 blocks with the given columns and values.
template <class T>
operand_row<T> scalar_row(std::vector<index> columns, std::vector<int> values, index base = 0) {
  operand_row<T> row{columns, {}, base};
  for (int v : values) row.blocks.push_back({make<T>(v, 0)});
  return row;
}

TYPED_TEST(RowAddition, FixedRows) {
  using T = typename TypeParam::element;
  const T one = make<T>(1, 0), zero = make<T>(0, 0);
  // Out of order: columns 5, 2, 7, 0, with column 2 summed at A's place.
  check_sum<TypeParam>(1, 8, make<T>(2, 0), scalar_row<T>({5, 2}, {1, 2}),
                       scalar_row<T>({7, 2, 0}, {3, 4, 5}), false);
  // A column twice in A: B is added into the later entry. Twice in B only: two entries.
  check_sum<TypeParam>(1, 8, one, scalar_row<T>({3, 1, 3}, {1, 2, 3}),
                       scalar_row<T>({3, 6, 6}, {10, 20, 30}), false);
  // Empty rows, alone or both; alpha 0 keeps A's entries.
  for (const bool merge : {true, false}) {
    check_sum<TypeParam>(1, 4, one, scalar_row<T>({}, {}), scalar_row<T>({}, {}), merge);
    check_sum<TypeParam>(1, 4, one, scalar_row<T>({}, {}), scalar_row<T>({1, 3}, {1, 2}, 1), merge);
    check_sum<TypeParam>(1, 4, zero, scalar_row<T>({0, 2}, {1, 2}, 1), scalar_row<T>({}, {}),
                         merge);
  }
}

// The base selects the layout: A = 1, 2, 3, 4 by columns and a zero block of B by rows give the
// result 1, 3, 2, 4 by rows; both by columns with B = 10, 20, 30, 40 give 11, 33, 22, 44.
TYPED_TEST(RowAddition, BaseSelectsTheBlockLayout) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const std::vector<T> a_block{make<T>(1, 0), make<T>(2, 0), make<T>(3, 0), make<T>(4, 0)};
  for (const auto& [b_base, b_block, expected] :
       {std::tuple{I{0}, std::vector<T>(4),
                   std::vector<T>{make<T>(1, 0), make<T>(3, 0), make<T>(2, 0), make<T>(4, 0)}},
        std::tuple{
            I{1}, std::vector<T>{make<T>(10, 0), make<T>(20, 0), make<T>(30, 0), make<T>(40, 0)},
            std::vector<T>{make<T>(11, 0), make<T>(33, 0), make<T>(22, 0), make<T>(44, 0)}}}) {
    const I a_col = 1, b_col = b_base, begin_a = 1, end_a = 2, begin_b = b_base, end_b = b_base + 1;
    guarded_array<I> c_col(1);
    guarded_array<T> c_val(4, poison<T>);
    TypeParam::merge(2, 4, 1, b_base, &begin_a, &end_a, &a_col, a_block.data(), &begin_b, &end_b,
                     &b_col, b_block.data(), nullptr, c_col.data(), c_val.data(), make<T>(1, 0));
    EXPECT_TRUE(same_bits(c_val, expected));
    EXPECT_EQ(c_col[0], 0);
  }
}

}  // namespace
}  // namespace qel::test
