/*
 * Runs the conversions to CSR and BSR, the CSR export and the compaction of four-array storage,
 * and compares the results, spread out as dense matrices, with what the test matrix should give.
 * `for_each_route` pairs every source kind with every operation and hands each pair to a check as
 * a `route`. The definitions at the end plug `reblock` into the core's hook for changing block
 * sizes. It declines unless `core_reblocks` is set, so a test has to set the flag first and clear
 * it afterwards.
 */
#include "qel/core.h"
#include "tests/sparse/handle/fixture.h"

namespace qel::test {
namespace {

template <class Form>
class Conversion : public testing::Test {};
TYPED_TEST_SUITE(Conversion, all_forms);

// `op` is 10 for the matrix itself, 11 for its transpose and 12 for its conjugate transpose, and
// `expected` is what that makes of `a`.
struct route {
  sparse_matrix a, expected;
  source_kind kind;
  int op;
};

/// Every source kind and operation, for a wide and a tall matrix; and patterns.
void for_each_route(std::vector<sparse_matrix> matrices, const std::function<void(route)>& check) {
  std::vector<source_kind> kinds = all_source_kinds();
  kinds.push_back({QEL_SPARSE_CSR, 1, /*scattered*/ true, /*pattern*/ true});
  for (sparse_matrix& a : matrices)
    for (const source_kind kind : kinds) {
      // A pattern has no values and reads back as ones, so the matrix must hold ones too. The
      // change is made in place and lasts, so the pattern has to stay last in `kinds`, or later
      // kinds would be tested with ones alone.
      if (kind.pattern)
        for (auto& row : a.rows)
          for (auto& entry : row) entry.value = 1;
      for (const int op : {10, 11, 12}) {
        SCOPED_TRACE(testing::Message() << "storage " << kind.storage << ", base " << kind.base
                                        << ", op " << op << ", rows " << a.size());
        check({a, op == 10 ? a : transposed(a, op == 12), kind, op});
      }
    }
}

/// Converts to CSR (block size 0) or BSR. A refusal must be reported, and leave no result.
template <class Form>
void check_conversion(const route& r, int block, bool refusing = true) {
  const source<Form> a(r.a, r.kind);
  // When allocations are refused, the creation itself may fail, and then there is nothing to
  // convert.
  if (a.status != 0) return;
  owned_handle<Form> result;
  const int status =
      block == 0 ? Form::convert_csr(a, r.op, &result.handle)
                 : Form::convert_bsr(a, block, layout_for(r.kind.base), r.op, &result.handle);
  EXPECT_TRUE(same_values(dense_of<Form>(*a.handle), dense(r.a)));
  ASSERT_EQ(status, refusing && refusal_met() ? QEL_SPARSE_NO_MEMORY : 0) << "block size " << block;
  ASSERT_EQ(status == 0, result.handle != nullptr);
  if (status != 0) return;
  EXPECT_EQ(result->storage, block == 0 ? QEL_SPARSE_CSR : QEL_SPARSE_BSR);
  EXPECT_EQ(result->rows * max(block, 1), r.expected.size());
  // A plain conversion from CSR to CSR borrows the source's arrays. `result` is declared after
  // `a`, so it is destroyed while they still exist.
  EXPECT_EQ(!result->owns_arrays, block == 0 && r.kind.storage == QEL_SPARSE_CSR && r.op == 10);
  EXPECT_TRUE(same_values(dense_of<Form>(*result.handle), dense(r.expected))) << block;
}

template <class Form>
void check_export(const route& r) {
  const source<Form> a(r.a, r.kind);
  if (a.status != 0) return;
  typename Form::integer rows, cols, borrowed, *starts, *indices;
  typename Form::element* values;
  const int status =
      Form::export_csr_data(a, r.op, &rows, &cols, &starts, &indices, &values, &borrowed);
  ASSERT_EQ(status, refusal_met() ? QEL_SPARSE_NO_MEMORY : 0);
  if (status == 0) {
    EXPECT_EQ(borrowed, r.kind.storage == QEL_SPARSE_CSR && r.op == 10);
    EXPECT_EQ(values == nullptr, r.kind.pattern);
    // The exported arrays are read through a copy of the source's handle, with a record on the
    // stack in place of its own. The copy keeps the source's index base, so the export must keep
    // it too.
    auto view = *a.handle;
    sparse_storage_record<typename Form::integer> record{0,      0,          0,       1,      0,
                                                         starts, starts + 1, indices, values, 1};
    view.storage = QEL_SPARSE_CSR, view.rows = rows, view.cols = cols,
    view.storage_record = &record;
    EXPECT_TRUE(same_values(dense_of<Form>(view), dense(r.expected)));
  }
  // Borrowed arrays still belong to the source; only fresh ones are freed.
  if (!borrowed) qel_serv_free(starts), qel_serv_free(indices), qel_serv_free(values);
}

TYPED_TEST(Conversion, EveryRouteGivesTheMatrixOrReportsARefusal) {
  using Form = TypeParam;
  for_each_route({small_matrix<Form>(6, 12), small_matrix<Form>(12, 6)}, [](const route& r) {
    for (const int block : {0, source_block, 3})
      refuse_each_allocation([&] { check_conversion<Form>(r, block); });
    refuse_each_allocation([&] { check_export<Form>(r); });
  });
}

/// While this is set, the core takes on changes of the block size.
bool core_reblocks = false;

// Answers for the core by going through CSR. The first step applies `op`, so the second has to be
// plain, or the operation would be applied twice. The intermediate handle is released on return.
template <class Form, class Handle>
int reblock(const Handle* source, index size, int layout, int op, Handle** out) {
  if (!core_reblocks) return QEL_CORE_DECLINED;
  owned_handle<Form> csr;
  Form::convert_csr(const_cast<Handle*>(source), op, &csr.handle);
  return Form::convert_bsr(csr, size, layout, QEL_SPARSE_PLAIN, out);
}

TYPED_TEST(Conversion, BlocksFromTheCoreAreTransposedOnceAndReleased) {
  const index live = core::live_blocks();
  core_reblocks = true;
  for_each_route({small_matrix<TypeParam>()}, [](const route& r) {
    if (r.kind.storage == QEL_SPARSE_BSR) check_conversion<TypeParam>(r, 3, false);
  });
  core_reblocks = false;
  EXPECT_EQ(core::live_blocks(), live);
}

TYPED_TEST(Conversion, CompactionReplacesFourArraysOnce) {
  using Form = TypeParam;
  const typename Form::element zero{};
  const sparse_matrix matrix = small_matrix<Form>();
  const source<Form> a(matrix, {QEL_SPARSE_BSR, 1, /*scattered*/ true});
  const index live = core::live_blocks();
  {
    owned_handle<Form> copy;  // It owns the four arrays that are replaced.
    ASSERT_EQ(Form::copy(a, &general, &copy.handle), 0);
    ASSERT_EQ(Form::compact(copy, passed(zero)), 0);
    const auto* starts = copy->storage_record->starts;
    EXPECT_TRUE(copy->storage_record->three_array && starts[0] == 1);
    ASSERT_EQ(Form::compact(copy, passed(zero)), 0);
    EXPECT_EQ(copy->storage_record->starts, starts);
    EXPECT_TRUE(same_values(dense_of<Form>(*copy.handle), dense(matrix)));
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(ConversionArguments, RejectsBadRequests) {
  using Form = form<double, std::int32_t>;
  const source<Form> a(small_matrix<Form>(), {QEL_SPARSE_CSR});
  sparse_matrix_handle<std::int32_t>* out = nullptr;
  EXPECT_EQ(Form::convert_csr(nullptr, 10, &out), 1);
  EXPECT_EQ(Form::convert_csr(a, 13, &out), 3);
  EXPECT_EQ(Form::convert_bsr(a, 2, 101, 10, nullptr), 1);
  // Size 0, layout 103, operation 9 and a block size of 4, which does not divide the 6 rows, are
  // invalid. The last request has valid codes, but layout 102 goes with base 1 and this source has
  // base 0.
  for (const auto& [size, layout, op, status] : {std::array{0, 101, 10, 3},
                                                 {2, 103, 10, 3},
                                                 {2, 101, 9, 3},
                                                 {4, 101, 10, 3},
                                                 {2, 102, 10, 6}})
    EXPECT_EQ(Form::convert_bsr(a, size, layout, op, &out), status);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace qel::test

#define QEL_REBLOCK(p, T, w, I)                                                            \
  QEL_CORE_REBLOCK(p, T, w, I) {                                                           \
    return qel::test::reblock<qel::test::form<T, I>>(source, block_size, layout, op, out); \
  }
// Function definitions need no separator, hence the empty second argument.
QEL_SPARSE_FORMS(QEL_REBLOCK, )
