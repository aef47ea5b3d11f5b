/*
 * Checks the sparse products that create a new handle: `spmm` for op(A) B, `syrk` for the upper
 * triangle of X times its transpose, and `syrk_2s` for the same with a symmetric matrix in the
 * middle. Operands are built from small matrices, the result is expanded with `dense_of`, and the
 * expected values come from the dense `multiply`, through `gram` for the triangular products.
 * `expect_result_form` checks the fields that do not depend on the values. The remaining tests fix
 * the order of the entries and of the argument checks, and the outcome with several threads or
 * without memory.
 */
#include <limits>

#include "qel/core.h"
#include "tests/sparse/handle/fixture.h"

namespace qel::test {
namespace {

// Maps an integer type to the three functions of its width. The element type plays no part, as the
// functions find it in the handle. Only widths listed by `QEL_SPARSE_WIDTHS` are defined, so
// another type does not compile.
template <class I>
struct front_ends;
#define QEL_FRONT_ENDS(w, I)                                     \
  template <>                                                    \
  struct front_ends<I> {                                         \
    static constexpr auto spmm = QEL_SPARSE_NAME(spmm, w);       \
    static constexpr auto syrk = QEL_SPARSE_NAME(syrk, w);       \
    static constexpr auto syrk_2s = QEL_SPARSE_NAME(syrk_2s, w); \
  };
QEL_SPARSE_WIDTHS(QEL_FRONT_ENDS)

template <class Form>
class SparseResults : public testing::Test {};
TYPED_TEST_SUITE(SparseResults, all_forms);

/// The n x n matrix with only its upper triangle, diagonal included.
wide_vector upper(wide_vector c, index n) {
  for (index i = 0; i < n; ++i)
    for (index j = 0; j < i; ++j) c[i * n + j] = 0;
  return c;
}

sparse_matrix op_of(const sparse_matrix& a, int op) {
  // Operations other than the plain and the conjugate one count as a plain transpose.
  return op == QEL_SPARSE_PLAIN ? a : transposed(a, op == QEL_SPARSE_CONJUGATE_TRANSPOSE);
}

/// X Y with Y = X^T, or X^H for operation 12; with `middle`, X middle Y.
wide_vector gram(const sparse_matrix& x, int op, const sparse_matrix* middle = nullptr) {
  // X is m x k, so `middle` must be k x k and the product is m x m. The part below the diagonal is
  // cleared because the functions under test store only the upper triangle.
  const index m = x.size(), k = x.columns;
  const wide_vector y = dense(transposed(x, op == QEL_SPARSE_CONJUGATE_TRANSPOSE));
  const wide_vector left = middle ? multiply(dense(x), dense(*middle), m, k, k) : dense(x);
  return upper(multiply(left, y, m, k, m), m);
}

/// What every result shares: zero-based, three arrays, owned.
template <class Form>
void expect_result_form(const sparse_matrix_handle<typename Form::integer>& c, int data_type,
                        int storage, index rows, index cols) {
  EXPECT_EQ(c.data_type, data_type);
  EXPECT_EQ(c.storage, storage);
  EXPECT_EQ(c.index_base, 0);
  EXPECT_EQ(c.memory_hint, QEL_SPARSE_MAY_COPY);
  EXPECT_EQ(c.owns_arrays, 1);
  // For block storage the caller passes rows and columns counted in blocks, in the handle as well
  // as in its record.
  EXPECT_EQ(c.rows, rows);
  EXPECT_EQ(c.cols, cols);
  // The count of entries is left at -1 in the handle; it has to be taken from the row pointers.
  EXPECT_EQ(c.nnz, -1);
  EXPECT_EQ(c.reserved_a, 0);
  EXPECT_EQ(c.reserved_b, 1);
  const auto& record = *c.storage_record;
  EXPECT_EQ(record.rows, rows);
  EXPECT_EQ(record.one_based, 0);
  EXPECT_EQ(record.col_major_blocks, 0);
  EXPECT_EQ(record.starts[0], 0);
  EXPECT_EQ(record.ends, record.starts + 1);
  EXPECT_EQ(record.three_array, 1);
}

TYPED_TEST(SparseResults, SpmmMultipliesEveryOperationStorageAndBase) {
  using Form = TypeParam;
  constexpr auto spmm = front_ends<typename Form::integer>::spmm;
  const sparse_matrix b_matrix = small_matrix<Form>(4, 8);
  for (const source_kind kind : all_source_kinds()) {
    if (kind.storage != QEL_SPARSE_CSR && kind.storage != QEL_SPARSE_BSR) continue;
    if (kind.pattern) continue;
    for (const int op : {10, 11, 12}) {
      SCOPED_TRACE(testing::Message() << "storage " << kind.storage << ", base " << kind.base
                                      << ", scattered " << kind.scattered << ", op " << op);
      // The shape of A follows the operation so that op(A) is 6 x 4 in each case and fits the 4
      // rows of B.
      const sparse_matrix a_matrix = small_matrix<Form>(op == 10 ? 6 : 4, op == 10 ? 4 : 6);
      const source<Form> a(a_matrix, kind);
      // B in the other base, so that each operand's base is its own.
      const source<Form> b(b_matrix, {kind.storage, 1 - kind.base});
      ASSERT_EQ(a.status, 0);
      ASSERT_EQ(b.status, 0);
      owned_handle<Form> c;
      ASSERT_EQ(spmm(op, a, b, &c.handle), 0);
      const bool blocks = kind.storage == QEL_SPARSE_BSR;
      // The 6 x 8 result in blocks of 2 has 3 block rows and 4 block columns.
      expect_result_form<Form>(*c.handle, a->data_type, kind.storage, blocks ? 3 : 6,
                               blocks ? 4 : 8);
      EXPECT_EQ(c->storage_record->block_size, blocks ? source_block : 1);
      EXPECT_TRUE(same_values(dense_of<Form>(*c.handle),
                              multiply(dense(op_of(a_matrix, op)), dense(b_matrix), 6, 4, 8)));
      EXPECT_TRUE(same_values(dense_of<Form>(*a.handle), dense(a_matrix)));  // A as it was
    }
  }
}

TYPED_TEST(SparseResults, SpmmPlacesColumnsInTheOrderOfTheirFirstTerm) {
  using Form = TypeParam;
  using T = typename Form::element;
  using I = typename Form::integer;
  // Row 0 of A takes row 2 of B, then row 0; B's row 2 repeats column 1, and column 4 gets
  // infinities that cancel into NaN: neither may take a slot of its own.
  const T inf = narrow<T>(wide(std::numeric_limits<double>::infinity()));
  // Row 1 of B is empty, and row 2 runs from 3 to 7 with columns 5, 1, 1, 4.
  I a_starts[] = {0, 2}, a_cols[] = {2, 0}, b_starts[] = {0, 3, 3, 7};
  I b_cols[] = {1, 3, 4, 5, 1, 1, 4};
  T a_values[] = {narrow<T>(2), narrow<T>(3)};
  T b_values[] = {narrow<T>(1), narrow<T>(4), -inf, narrow<T>(5), narrow<T>(6), narrow<T>(7), inf};
  owned_handle<Form> a, b, c;
  ASSERT_EQ(Form::create_csr(&a.handle, 0, 1, 3, a_starts, a_starts + 1, a_cols, a_values), 0);
  ASSERT_EQ(Form::create_csr(&b.handle, 0, 3, 6, b_starts, b_starts + 1, b_cols, b_values), 0);
  ASSERT_EQ(front_ends<I>::spmm(10, a, b, &c.handle), 0);
  const auto& record = *c->storage_record;
  ASSERT_EQ(record.starts[1], 4);
  // Row 2 of B comes first and opens columns 5, 1 and 4; row 0 then adds to 1 and 4 and opens only
  // 3. The columns are therefore not sorted.
  EXPECT_EQ(std::vector<index>(record.indices, record.indices + 4),
            (std::vector<index>{5, 1, 4, 3}));
  const T* values = static_cast<const T*>(record.values);
  // Column 5 gets 2 * 5 = 10, column 1 gets 12 + 14 + 3 = 29 and column 3 gets 3 * 4 = 12. Column
  // 4 is tested by itself, since NaN equals nothing.
  EXPECT_TRUE(same_values(std::vector<T>{values[0], values[1], values[3]},
                          wide_vector{10, 2 * 6 + 2 * 7 + 3 * 1, 12}));
  EXPECT_TRUE(std::isnan(widen(values[2]).real()));
}

TYPED_TEST(SparseResults, SpmmRefusesInTheOrderOfItsChecks) {
  using Form = TypeParam;
  using I = typename Form::integer;
  constexpr auto spmm = front_ends<I>::spmm;
  const source<Form> a(small_matrix<Form>(6, 4), {QEL_SPARSE_CSR});
  const source<Form> b(small_matrix<Form>(4, 8), {QEL_SPARSE_CSR});
  const source<Form> square(small_matrix<Form>(6, 6), {QEL_SPARSE_CSR});
  const source<Form> pattern(small_matrix<Form>(4, 8), {QEL_SPARSE_CSR, 0, false, true});
  const source<Form> bsr_a(small_matrix<Form>(6, 4), {QEL_SPARSE_BSR});
  const source<Form> bsr_b(small_matrix<Form>(4, 8), {QEL_SPARSE_BSR});
  const source<Form> coo(small_matrix<Form>(4, 8), {QEL_SPARSE_COO});
  const source<Form> csc(small_matrix<Form>(4, 8), {QEL_SPARSE_CSC});
  // These are shallow copies that share the records of their sources. Changing a field in them
  // leaves the source intact, so it can still be destroyed normally.
  auto unknown_type = *a.handle, other_type = *b.handle, no_record = *b.handle;
  unknown_type.data_type = 7;
  // Adding one modulo 4 gives a type that is known but differs from that of A.
  other_type.data_type = (other_type.data_type + 1) % 4;
  no_record.storage_record = nullptr;
  auto other_blocks = *bsr_b.handle;
  // The record is copied before its block size changes, because the handle copy still points to
  // the record of `bsr_b`.
  auto blocks_of_3 = *bsr_b->storage_record;
  blocks_of_3.block_size = 3;
  other_blocks.storage_record = &blocks_of_3;
  struct refusal {
    int op;
    const sparse_matrix_handle<I>*x, *y;
    int status;
  };
  // clang-format off
  const refusal cases[] = {
      {99, a, nullptr, 1},
      {99, &unknown_type, b, 3},
      {10, &unknown_type, bsr_b, 5},
      {10, a, bsr_b, 6},
      {10, coo, coo, 6},
      {10, csc, csc, 6},
      {10, bsr_a, &other_blocks, 6},
      {10, a, &other_type, 6},      // B read as A's element type
      {10, a, &no_record, 5},
      {10, a, pattern, 6},
      {10, a, square, 3},
      {11, a, b, 3},
      {11, bsr_a, bsr_b, 3},
  };
  // clang-format on
  for (const refusal& r : cases) {
    SCOPED_TRACE(testing::Message() << "expected " << r.status << ", op " << r.op);
    // The address is only compared, not followed. It lets the test see that a refusal leaves the
    // caller's output as it was, which a null start would not tell from a reset to null.
    auto* untouched = reinterpret_cast<sparse_matrix_handle<I>*>(std::uintptr_t{8});
    auto* c = untouched;
    EXPECT_EQ(spmm(r.op, r.x, r.y, &c), r.status);
    EXPECT_EQ(c, untouched);
  }
  EXPECT_EQ(spmm(10, a, b, nullptr), 1);
}

TYPED_TEST(SparseResults, SyrkTakesTheUpperTriangleOfEachOperation) {
  using Form = TypeParam;
  using I = typename Form::integer;
  constexpr auto syrk = front_ends<I>::syrk;
  // Row 2 repeats a column, whose entries add up.
  sparse_matrix a_matrix = small_matrix<Form>(4, 7);
  a_matrix.rows[2].push_back({a_matrix.rows[2][0].column, wide(3, 1)});
  // Real forms have no imaginary part, so it is dropped from the reference too; otherwise the
  // expected values would differ from what the arrays hold.
  if (!is_complex<typename Form::element>) a_matrix.rows[2].back().value = 3;
  for (const int base : {0, 1})
    for (const int gap : {0, 2}) {
      // A gap leaves unused room between the rows, so the end of a row is no longer the start of
      // the next and a separate array of ends is passed. With no gap, `begins + 1` serves.
      csr_arrays<typename Form::element, I> arrays(a_matrix, {base, base, gap});
      owned_handle<Form> a;
      ASSERT_EQ(Form::create_csr(&a.handle, base, 4, 7, arrays.begins.data(),
                                 gap ? arrays.ends.data() : arrays.begins.data() + 1,
                                 arrays.columns.data(), arrays.values.data()),
                0);
      for (const int op : {10, 11, 12}) {
        SCOPED_TRACE(testing::Message() << "base " << base << ", gap " << gap << ", op " << op);
        owned_handle<Form> c;
        ASSERT_EQ(syrk(op, a, &c.handle), 0);
        // A is 4 x 7, so the plain product has order 4 and the transposed ones have order 7.
        const index m = op == 10 ? 4 : 7;
        expect_result_form<Form>(*c.handle, a->data_type, QEL_SPARSE_CSR, m, m);
        EXPECT_TRUE(same_values(dense_of<Form>(*c.handle), gram(op_of(a_matrix, op), op)));
        const auto& record = *c->storage_record;
        // The dense comparison cannot see a stored zero, so the column indices are checked as
        // well: no entry may lie below the diagonal, whatever its value.
        for (index r = 0; r < m; ++r)
          for (index p = record.starts[r]; p < record.starts[r + 1]; ++p)
            EXPECT_GE(record.indices[p], r) << "below the diagonal";
      }
    }
}

TYPED_TEST(SparseResults, Syrk2sMirrorsTheTriangleThatTheFillModeNames) {
  using Form = TypeParam;
  constexpr auto syrk_2s = front_ends<typename Form::integer>::syrk_2s;
  // B's two triangles differ, so that reading the wrong one shows.
  const sparse_matrix b_matrix = small_matrix<Form>(5, 5);
  const sparse_matrix a_matrix = small_matrix<Form>(3, 5);
  for (const int base : {0, 1})
    for (const int op : {10, 11, 12})
      for (const int fill : {QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL}) {
        SCOPED_TRACE(testing::Message() << "base " << base << ", op " << op << ", fill " << fill);
        // X = op(A) is `x`.
        const sparse_matrix& x = a_matrix;
        // A is stored as the matrix whose `op` gives back `x`, so the expected product is the same
        // X for all three operations. Its base also differs from that of B, so each must be read
        // with its own.
        const source<Form> a(op == 10 ? x : transposed(x, op == 12), {QEL_SPARSE_CSR, base, true});
        const source<Form> b(b_matrix, {QEL_SPARSE_CSR, 1 - base});
        // Only the lower fill mode selects the lower triangle; both the upper and the full mode
        // take the upper one.
        const sparse_matrix triangle = filtered(
            b_matrix, [&](index i, index j) { return fill == QEL_SPARSE_LOWER ? j <= i : j >= i; });
        // The mirror image leaves the diagonal out, because the triangle added next already holds
        // it and it would count twice.
        sparse_matrix full =
            filtered(transposed(triangle), [](index i, index j) { return i != j; });
        for (index i = 0; i < 5; ++i)
          for (const sparse_entry e : triangle.rows[i]) full.rows[i].push_back(e);
        const qel_sparse_structure_descr descr{QEL_SPARSE_SYMMETRIC, fill, QEL_SPARSE_NON_UNIT};
        owned_handle<Form> c;
        ASSERT_EQ(syrk_2s(op, a, b, &descr, &c.handle), 0);
        expect_result_form<Form>(*c.handle, a->data_type, QEL_SPARSE_CSR, 3, 3);
        EXPECT_TRUE(same_values(dense_of<Form>(*c.handle), gram(x, op, &full)));
      }
}

TYPED_TEST(SparseResults, SyrkRefusesInTheOrderOfItsChecks) {
  using Form = TypeParam;
  using I = typename Form::integer;
  constexpr auto syrk = front_ends<I>::syrk;
  constexpr auto syrk_2s = front_ends<I>::syrk_2s;
  const source<Form> a(small_matrix<Form>(4, 6), {QEL_SPARSE_CSR});
  const source<Form> b(small_matrix<Form>(6, 6), {QEL_SPARSE_CSR});
  const source<Form> wide_b(small_matrix<Form>(6, 8), {QEL_SPARSE_CSR});
  const source<Form> small_b(small_matrix<Form>(4, 4), {QEL_SPARSE_CSR});
  const source<Form> bsr_a(small_matrix<Form>(4, 6), {QEL_SPARSE_BSR});
  const source<Form> bsr_b(small_matrix<Form>(6, 6), {QEL_SPARSE_BSR});
  const source<Form> coo(small_matrix<Form>(4, 6), {QEL_SPARSE_COO});
  const source<Form> csc(small_matrix<Form>(4, 6), {QEL_SPARSE_CSC});
  const source<Form> pattern(small_matrix<Form>(4, 6), {QEL_SPARSE_CSR, 0, false, true});
  // As these are copies of the handle structures, each fault exists only in its copy, and the
  // sources are still released normally.
  auto unknown_type = *a.handle, other_type = *b.handle, no_record = *b.handle;
  unknown_type.data_type = 7;
  other_type.data_type = (other_type.data_type + 1) % 4;
  no_record.storage_record = nullptr;
  auto a_without_record = *a.handle;
  a_without_record.storage_record = nullptr;
  const qel_sparse_structure_descr lower{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER,
                                         QEL_SPARSE_NON_UNIT};
  struct refusal {
    int op;
    const sparse_matrix_handle<I>*x, *y;
    const qel_sparse_structure_descr* descr;
    int syrk_status, syrk_2s_status;
  };
  // clang-format off
  const refusal cases[] = {
      {99, nullptr, b, &lower, 1, 1},
      {99, a, nullptr, &lower, 3, 1},
      {99, a, b, nullptr, 3, 1},        // the description is tested for null
      {10, &unknown_type, b, &lower, 5, 5},
      {10, bsr_a, bsr_b, &lower, 6, 6}, // not a success without a result
      {10, coo, b, &lower, 6, 6},
      {10, csc, b, &lower, 6, 6},
      {10, a, bsr_b, &lower, 0, 6},
      {10, a, &other_type, &lower, 0, 6},
      {10, &a_without_record, b, &lower, 5, 5},
      {10, a, &no_record, &lower, 0, 5},
      {10, pattern, b, &lower, 6, 6},
      {10, a, wide_b, &lower, 0, 3},
      {11, a, b, &lower, 0, 3},
      {11, a, small_b, &lower, 0, 0},
  };
  // clang-format on
  for (const refusal& r : cases) {
    SCOPED_TRACE(testing::Message()
                 << "expected " << r.syrk_status << " and " << r.syrk_2s_status << ", op " << r.op);
    // Both handles start null for each case, so a result exists exactly when the status is 0.
    owned_handle<Form> c, c_2s;
    EXPECT_EQ(syrk(r.op, r.x, &c.handle), r.syrk_status);
    EXPECT_EQ(syrk_2s(r.op, r.x, r.y, r.descr, &c_2s.handle), r.syrk_2s_status);
    EXPECT_EQ(c.handle != nullptr, r.syrk_status == 0);
    EXPECT_EQ(c_2s.handle != nullptr, r.syrk_2s_status == 0);
  }
  EXPECT_EQ(syrk(10, a, nullptr), 1);
  EXPECT_EQ(syrk_2s(10, a, b, &lower, nullptr), 1);
}

TYPED_TEST(SparseResults, ShareTheRowsAmongThreadsWithoutChangingTheResult) {
  using Form = TypeParam;
  using I = typename Form::integer;
  // Enough rows for several members, whose cursors start in the middle of the matrix.
  random_source random;
  const sparse_matrix a_matrix =
      random_matrix(random, 300, 200, {is_complex<typename Form::element>}, {0, 3, 1, 6, 2});
  const sparse_matrix b_matrix = small_matrix<Form>(200, 200);
  const source<Form> a(a_matrix, {QEL_SPARSE_CSR, 1});
  const source<Form> b(b_matrix, {QEL_SPARSE_CSR});
  const qel_sparse_structure_descr lower{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER,
                                         QEL_SPARSE_NON_UNIT};
  sparse_matrix b_full = filtered(b_matrix, [](index i, index j) { return j <= i; });
  // The entries kept so far are the lower triangle with its diagonal. Each one strictly below the
  // diagonal, at row i and column c, is added again at row c and column i; the diagonal is not
  // doubled.
  for (index i = 0; i < 200; ++i)
    for (const sparse_entry e : b_matrix.rows[i])
      if (e.column < i) b_full.rows[e.column].push_back({i, e.value});
  // The setting holds until the end of the test, so all three products run with a team of 3.
  const core::scoped_settings team({.threads = 3});
  owned_handle<Form> product, squares, triple;
  ASSERT_EQ(front_ends<I>::spmm(10, a, b, &product.handle), 0);
  EXPECT_TRUE(same_values(dense_of<Form>(*product.handle),
                          multiply(dense(a_matrix), dense(b_matrix), 300, 200, 200)));
  ASSERT_EQ(front_ends<I>::syrk(10, a, &squares.handle), 0);
  EXPECT_TRUE(same_values(dense_of<Form>(*squares.handle), gram(a_matrix, 10)));
  ASSERT_EQ(front_ends<I>::syrk_2s(10, a, b, &lower, &triple.handle), 0);
  EXPECT_TRUE(same_values(dense_of<Form>(*triple.handle), gram(a_matrix, 10, &b_full)));
}

TYPED_TEST(SparseResults, LeaveNoLiveBlockWhenMemoryRunsOut) {
  using Form = TypeParam;
  using I = typename Form::integer;
  const sparse_matrix a_matrix = small_matrix<Form>(4, 6), b_matrix = small_matrix<Form>(4, 6),
                      square = small_matrix<Form>(4, 4);
  // Builds the full symmetric middle matrix that `upper` describes: the upper triangle with its
  // diagonal, then the mirror of each entry strictly above it.
  sparse_matrix square_full = filtered(square, [](index i, index j) { return j >= i; });
  for (index i = 0; i < 4; ++i)
    for (const sparse_entry e : square.rows[i])
      if (e.column > i) square_full.rows[e.column].push_back({i, e.value});
  const qel_sparse_structure_descr upper{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_UPPER,
                                         QEL_SPARSE_NON_UNIT};
  for (const int storage : {QEL_SPARSE_CSR, QEL_SPARSE_BSR})
    for (const int op : {10, 11}) {
      SCOPED_TRACE(testing::Message() << "storage " << storage << ", op " << op);
      // The operand is transposed for operation 10 and not for 11, so op(A) is the same 6 x 4
      // matrix and one expected product serves both.
      const source<Form> a(op == 10 ? transposed(a_matrix) : a_matrix, {storage});
      const source<Form> b(b_matrix, {storage});
      // The middle matrix is always CSR, as `syrk_2s` is reached only when the other operands are
      // CSR too.
      const source<Form> middle(square, {QEL_SPARSE_CSR});
      const int runs = refuse_each_allocation([&] {
        // The handles belong to the body, so a run releases its results before the next one
        // starts. The operands are built outside, so their allocations are not among those
        // refused.
        owned_handle<Form> c, squares, triple;
        const int status = front_ends<I>::spmm(op, a, b, &c.handle);
        EXPECT_EQ(status, refusal_met() ? QEL_SPARSE_NO_MEMORY : 0);
        if (status == 0) {
          EXPECT_TRUE(same_values(dense_of<Form>(*c.handle),
                                  multiply(dense(transposed(a_matrix)), dense(b_matrix), 6, 4, 6)));
        }
        // Block operands would be refused with 6 by the triangular products. After a refusal the
        // run ends too, since the failure it was meant to provoke has already happened.
        if (storage == QEL_SPARSE_BSR || refusal_met()) return;
        const int syrk_status = front_ends<I>::syrk(op, a, &squares.handle);
        EXPECT_EQ(syrk_status, refusal_met() ? QEL_SPARSE_NO_MEMORY : 0);
        if (refusal_met()) return;
        const int triple_status = front_ends<I>::syrk_2s(op, a, middle, &upper, &triple.handle);
        EXPECT_EQ(triple_status, refusal_met() ? QEL_SPARSE_NO_MEMORY : 0);
        if (triple_status == 0) {
          EXPECT_TRUE(same_values(dense_of<Form>(*triple.handle),
                                  gram(transposed(a_matrix), op, &square_full)));
        }
      });
      // Guards the test itself: if few allocations had been tried, the checks above would say
      // little about running out of memory.
      EXPECT_GT(runs, 3);
    }
}

}  // namespace
}  // namespace qel::test
