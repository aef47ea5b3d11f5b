/*
 * Checks the product of two sparse matrices with a dense result, C = op(A) B, for the listed
 * element and index types. dense_result owns C in a chosen layout with chosen padding and reads it
 * back by rows, so one reference product serves both layouts. The typed tests cover correct
 * results, refusals that must leave C alone, a result without rows, and refused allocations. The
 * last test passes raw arrays to one function and repeats the product in a forked child.
 */
#include "qel/core.h"
#include "tests/sparse/handle/fixture.h"
#include "tests/support/child_process.h"

namespace qel::test {
namespace {

// The null primary is replaced by a specialization for each listed form, so a typed test finds its
// function from the element and integer types. A pair that is not listed stays nullptr, and
// calling it does not compile.
template <class T, class I>
constexpr auto spmmd_of = nullptr;
#define QEL_SPMMD_OF(p, T, w, I) \
  template <>                    \
  constexpr auto spmmd_of<T, I> = QEL_SPARSE_NAME(p##_spmmd, w);
QEL_SPARSE_FORMS(QEL_SPMMD_OF)

template <class Form>
class DenseProductFront : public testing::Test {};
TYPED_TEST_SUITE(DenseProductFront, all_forms);

// Fills C before a call, so a slot that still holds it counts as not written.
constexpr double untouched = 7;

template <class Form>
struct dense_result {
  // ld counts the elements from one line to the next: 6 x 8 with a pad of 3 gives 11 by rows (66
  // elements) and 9 by columns (72).
  index m, n, ld;
  bool by_rows;
  // Must stay declared after ld, because its initializer reads ld and members are initialized in
  // the order of declaration.
  guarded_array<typename Form::element> c;

  dense_result(index rows, index cols, index pad, bool rows_first)
      : m(rows),
        n(cols),
        ld((rows_first ? cols : rows) + pad),
        by_rows(rows_first),
        c((rows_first ? rows : cols) * ld) {
    for (index e = 0; e < c.size(); ++e) c[e] = narrow<typename Form::element>(untouched);
  }
  /// The product by rows, and whether the padding kept its values.
  std::pair<wide_vector, bool> read() const {
    wide_vector out(m * n);
    bool padding_kept = true;
    for (index e = 0; e < c.size(); ++e) {
      const index line = e / ld, at = e % ld, i = by_rows ? line : at, j = by_rows ? at : line;
      if (at < (by_rows ? n : m))
        out[i * n + j] = widen(c[e]);
      else
        padding_kept = padding_kept && widen(c[e]) == wide(untouched);
    }
    return {out, padding_kept};
  }
};

TYPED_TEST(DenseProductFront, MultipliesEveryOperationStorageAndLayout) {
  using Form = TypeParam;
  constexpr auto spmmd = spmmd_of<typename Form::element, typename Form::integer>;
  // A is 6 x 4 for the plain product and 4 x 6 for the transposes; B is 4 x 8.
  const sparse_matrix b_matrix = small_matrix<Form>(4, 8);
  for (const source_kind kind : all_source_kinds()) {
    // The product is tested for these two storages; the refusal test below expects status 6 for
    // COO and CSC.
    if (kind.storage != QEL_SPARSE_CSR && kind.storage != QEL_SPARSE_BSR) continue;
    for (const int op : {10, 11, 12})
      for (const int layout : {QEL_SPARSE_ROW_MAJOR, QEL_SPARSE_COLUMN_MAJOR}) {
        SCOPED_TRACE(testing::Message()
                     << "storage " << kind.storage << ", base " << kind.base << ", scattered "
                     << kind.scattered << ", op " << op << ", layout " << layout);
        // The shape of A follows the operation so that op(A) is 6 x 4 in each case and the same B
        // and a 6 x 8 C fit.
        const sparse_matrix a_matrix = small_matrix<Form>(op == 10 ? 6 : 4, op == 10 ? 4 : 6);
        source<Form> a(a_matrix, kind);
        // B shares the storage and base of A, since a B of another storage is refused, but it does
        // not take the scattered flag.
        const source<Form> b(b_matrix, {kind.storage, kind.base});
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        // The padding of 3 makes ld larger than a line, so a kernel that ignored ld would write
        // into the padding or misplace values.
        dense_result<Form> c(6, 8, 3, layout == QEL_SPARSE_ROW_MAJOR);
        ASSERT_EQ(spmmd(op, a, b, layout, c.c.data(), c.ld), 0);
        const sparse_matrix op_a = op == 10 ? a_matrix : transposed(a_matrix, op == 12);
        const auto [product, padding_kept] = c.read();
        EXPECT_TRUE(same_values(product, multiply(dense(op_a), dense(b_matrix), 6, 4, 8)));
        EXPECT_TRUE(padding_kept);
        // A is read back after the call, as a transposed product must not leave its operand
        // changed.
        EXPECT_TRUE(same_values(dense_of<Form>(*a.handle), dense(a_matrix)));
      }
  }
}

TYPED_TEST(DenseProductFront, RefusesInTheOrderOfItsChecksWithoutWriting) {
  using Form = TypeParam;
  using I = typename Form::integer;
  constexpr auto spmmd = spmmd_of<typename Form::element, I>;
  const source<Form> a(small_matrix<Form>(6, 4), {QEL_SPARSE_CSR});
  const source<Form> b(small_matrix<Form>(4, 8), {QEL_SPARSE_CSR});
  // With 6 rows this B does not fit the 4 columns of the plain A, so the product has no inner
  // dimension in common.
  const source<Form> wrong_rows(small_matrix<Form>(6, 8), {QEL_SPARSE_CSR});
  const source<Form> bsr_b(small_matrix<Form>(4, 8), {QEL_SPARSE_BSR});
  const source<Form> coo(small_matrix<Form>(6, 4), {QEL_SPARSE_COO});
  const source<Form> csc(small_matrix<Form>(6, 4), {QEL_SPARSE_CSC});
  const source<Form> a_pattern(small_matrix<Form>(6, 4), {QEL_SPARSE_CSR, 0, false, true});
  const source<Form> b_pattern(small_matrix<Form>(4, 8), {QEL_SPARSE_CSR, 1, false, true});
  const source<Form> square_pattern(small_matrix<Form>(6, 6), {QEL_SPARSE_CSR, 0, true, true});
  // Has the 6 rows that the transposed cases need, so that the missing values of the pattern are
  // their one fault.
  const source<Form> tall_b(small_matrix<Form>(6, 8), {QEL_SPARSE_CSR});
  // Copies of the handle of B with one field changed, so that a refusal can be traced to that
  // field while b itself stays valid.
  auto other_type = *b.handle;
  // The remainder keeps the type within 0 to 3 and still different, for example 3 becomes 0.
  other_type.data_type = (other_type.data_type + 1) % 4;
  auto no_record = *b.handle;
  no_record.storage_record = nullptr;
  // Without padding ld equals the 8 columns, so read() returns all 48 elements and its padding
  // flag stays true.
  dense_result<Form> c(6, 8, 0, true);
  auto* data = c.c.data();
  struct refusal {
    int op, layout;
    sparse_matrix_handle<I>*x, *y;
    typename Form::element* c;
    I ldc;
    // Where a case has two faults, the status tells which check comes first: layout 103 with a COO
    // operand gives 3, not the 6 that COO gives alone.
    int status;
  };
  // clang-format off
  const refusal cases[] = {
      {10, 101, a, b, nullptr, 8, 1},
      {10, 101, nullptr, b, data, 8, 1},
      {13, 101, a, b, data, 8, 3},
      {10, 103, coo, b, data, 8, 3},
      {10, 101, a, b, data, -1, 3},
      {10, 101, coo, b, data, 8, 6},
      {10, 101, csc, b, data, 8, 6},
      {10, 101, a, coo, data, 8, 6},          // B of another storage, before its record
      {10, 101, a, bsr_b, data, 8, 6},        // B read as A's storage
      {10, 101, a, &other_type, data, 8, 6},  // B read as A's element type
      {10, 101, a, &no_record, data, 8, 5},
      {10, 101, a_pattern, b, data, 8, 6},    // a pattern has no values to read
      {10, 102, a, b_pattern, data, 6, 6},
      {11, 101, square_pattern, tall_b, data, 8, 6},  // nor has its transpose
      {12, 101, a_pattern, tall_b, data, 8, 6},
      {10, 101, a, wrong_rows, data, 8, 3},
      {11, 101, a, b, data, 8, 3},
      {10, 101, a, b, data, 7, 3},            // a row of C does not fit
      {10, 102, a, b, data, 5, 3},            // nor a column
  };
  // clang-format on
  for (const refusal& r : cases) {
    SCOPED_TRACE(testing::Message() << "expected " << r.status << ", op " << r.op << ", layout "
                                    << r.layout << ", ldc " << r.ldc);
    EXPECT_EQ(spmmd(r.op, r.x, r.y, r.layout, r.c, r.ldc), r.status);
    // All cases share C, so a stray write would also fail the cases after it.
    EXPECT_TRUE(c.read().second && same_values(c.read().first, wide_vector(48, untouched)));
  }
}

TYPED_TEST(DenseProductFront, AnEmptyResultTakesAnyLeadingDimension) {
  using Form = TypeParam;
  constexpr auto spmmd = spmmd_of<typename Form::element, typename Form::integer>;
  const source<Form> a(small_matrix<Form>(6, 4), {QEL_SPARSE_CSR});
  const source<Form> b(small_matrix<Form>(4, 8), {QEL_SPARSE_CSR});
  // Handles are never empty, so a view of A without rows stands for one.
  auto empty = *a.handle;
  // Changes the copy alone. C becomes 0 x 8, so a leading dimension of 0 is accepted even by rows,
  // where 8 columns would otherwise need 8.
  empty.rows = 0;
  // One element stands in for C, enough to show a write to its start.
  typename Form::element c = narrow<typename Form::element>(untouched);
  for (const int layout : {QEL_SPARSE_ROW_MAJOR, QEL_SPARSE_COLUMN_MAJOR})
    EXPECT_EQ(spmmd(10, &empty, b, layout, &c, 0), 0);
  EXPECT_EQ(widen(c), wide(untouched));
}

TYPED_TEST(DenseProductFront, ATransposeLeavesNoLiveBlockWhenMemoryRunsOut) {
  using Form = TypeParam;
  constexpr auto spmmd = spmmd_of<typename Form::element, typename Form::integer>;
  const sparse_matrix a_matrix = small_matrix<Form>(4, 6), b_matrix = small_matrix<Form>(4, 8);
  for (const int storage : {QEL_SPARSE_CSR, QEL_SPARSE_BSR})
    refuse_each_allocation([&] {
      // The operands are built inside the body, so their own allocations can be refused too; the
      // check below then leaves before the product is called.
      source<Form> a(a_matrix, {storage});
      const source<Form> b(b_matrix, {storage});
      if (a.status != 0 || b.status != 0) return;
      dense_result<Form> c(6, 8, 0, true);
      const int status = spmmd(11, a, b, QEL_SPARSE_ROW_MAJOR, c.c.data(), 8);
      // A refusal during the run must come back as the memory status, and a run without one must
      // succeed.
      EXPECT_EQ(status, refusal_met() ? QEL_SPARSE_NO_MEMORY : 0);
      if (status == 0) {
        EXPECT_TRUE(same_values(c.read().first,
                                multiply(dense(transposed(a_matrix)), dense(b_matrix), 6, 4, 8)));
      }
    });
}

#ifndef _WIN32
/// A child forked after a product on a team of threads gets the parent's bits within a time limit:
/// the child of a fork cannot count on the threads of the parent's teams.
TEST(DenseProductDriver, AChildForkedAfterAThreadedProductMultipliesAsItsParent) {
  // Set before the first product, so that the parent has used its threads by the time it forks.
  const core::scoped_settings four({.threads = 4});
  // A is 512 x 512 with two entries a row, B is 512 x 8 with one: C = A B, 512 x 8 by rows.
  constexpr std::int32_t rows = 512, n = 8;
  std::vector<double> a_values, b_values;
  std::vector<std::int32_t> a_cols, a_starts, a_ends, b_cols, b_starts, b_ends;
  for (std::int32_t i = 0; i < rows; ++i) {
    a_starts.push_back(std::int32_t(a_cols.size()));
    // Columns may be out of order, as in row 75 with 75 and then 13, and rows 0 and 256 name the
    // same column twice, since 256 * 7 % 512 is 256.
    for (const std::int32_t j : {i, i * 7 % rows})
      a_cols.push_back(j), a_values.push_back(1.0 / (i + j + 1));
    // Starts and ends are separate arrays; row i covers entries 2 i up to 2 i + 2.
    a_ends.push_back(std::int32_t(a_cols.size()));
    b_starts.push_back(i), b_cols.push_back(i % n), b_values.push_back(i + 0.25),
        b_ends.push_back(i + 1);
  }
  const auto multiply = [&] {
    std::vector<double> c(rows * n, 0.0);
    const auto status = qel_sparse_d_csr_ng_n_spmmd_i4(
        rows, 0, a_values.data(), a_cols.data(), a_starts.data(), a_ends.data(), n, 0,
        b_values.data(), b_cols.data(), b_starts.data(), b_ends.data(), c.data(),
        QEL_SPARSE_ROW_MAJOR, n);
    // An empty vector stands for failure, because a product that succeeds returns 4096 values.
    return status == QEL_SPARSE_SUCCESS ? c : std::vector<double>{};
  };
  const std::vector<double> parent = multiply();
  // Without this check, a failure in both processes would compare two empty vectors and pass.
  ASSERT_FALSE(parent.empty());
  // The exit status carries the verdict out of the child; the comparison has no tolerance, so the
  // child must reproduce each value exactly.
  EXPECT_TRUE(exits_with_zero_in_child([&] { return multiply() == parent ? 0 : 1; }));
}
#endif

}  // namespace
}  // namespace qel::test
