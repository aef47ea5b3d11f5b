/*
 * Follows sparse matrix handles from creation through copying, value changes, export, hints and
 * optimisation to destruction. The tests reach the library through the static members of `Form`,
 * which fixes the element and integer types, and compare the returned status and then the fields
 * of the handle. Contents are compared by expanding a handle with `dense_of` and setting it
 * against the dense form of the matrix it was built from. Some tests refuse allocations on
 * purpose, and the last one compares the count of live blocks before and after, so records hung on
 * a handle by hand must come from the library's allocator.
 */
#include "qel/core.h"
#include "tests/sparse/handle/fixture.h"

namespace qel::test {
namespace {

template <class Form>
class Handle : public testing::Test {};
TYPED_TEST_SUITE(Handle, all_forms);

// Kept apart from `Handle` only to run over another list of types: these tests take `both_widths`,
// those of `Handle` take `all_forms`.
template <class Form>
class Life : public testing::Test {};
TYPED_TEST_SUITE(Life, both_widths);

TYPED_TEST(Handle, CopyIsIndependentOrReportsARefusal) {
  using Form = TypeParam;
  const sparse_matrix matrix = small_matrix<Form>();
  for (const source_kind kind : all_source_kinds())
    refuse_each_allocation([&] {
      owned_handle<Form> copy;
      // The inner scope ends the life of the source before the copy is looked at, so a copy that
      // still pointed into the source's memory would not pass unnoticed as a good one.
      int status = 0;
      {
        const source<Form> a(matrix, kind);
        Form::memory_hint(a, QEL_SPARSE_NEVER_COPY);
        // Creating the source can itself meet the refusal, so its status stands in for that of the
        // copy, which is then not attempted.
        status = a.status != 0 ? a.status : Form::copy(a, &general, &copy.handle);
      }
      ASSERT_EQ(status, refusal_met() ? QEL_SPARSE_NO_MEMORY : 0);
      // The handle is set exactly when the call succeeded; a refused copy must leave the null it
      // started with.
      ASSERT_EQ(status == 0, copy.handle != nullptr);
      if (status != 0) return;
      EXPECT_TRUE(copy->storage == kind.storage && copy->memory_hint == QEL_SPARSE_NEVER_COPY);
      EXPECT_TRUE(same_values(dense_of<Form>(*copy.handle), dense(matrix)));
    });
}

TYPED_TEST(Handle, SetValueReachesExactlyTheStoredEntries) {
  using Form = TypeParam;
  const sparse_matrix matrix = small_matrix<Form>();
  for (const source_kind kind : all_source_kinds()) {
    const source<Form> a(matrix, kind);
    // A block handle stores whole blocks, so a position can be set there as soon as its block
    // holds one entry, even where the matrix has none.
    const index b = kind.storage == QEL_SPARSE_BSR ? source_block : 1;
    wide_vector expected = dense(matrix);
    // Both loops go one step past each edge, so positions outside the matrix are tried too and
    // must be refused like entries that are not stored.
    for (index i = -1; i <= matrix.size(); ++i)
      for (index j = -1; j <= matrix.columns; ++j) {
        const auto same_block = [=](index row, index column) {
          // The signs are tested because integer division rounds towards zero: with b = 2, -1 / 2
          // is 0, and row -1 would otherwise pass for a row of block 0.
          return i >= 0 && j >= 0 && row / b == i / b && column / b == j / b;
        };
        const bool stored = !wide_csr(filtered(matrix, same_block), {}).values.empty();
        // The value encodes its position, 100 i + j with fewer than 100 columns, so a write that
        // lands on the wrong entry shows in the dense comparison after the loops.
        const auto value = make<typename Form::element>(100 * i + j, 1);
        ASSERT_EQ(Form::set_value(a, i + kind.base, j + kind.base, value), stored ? 0 : 3);
        if (stored) expected[i * matrix.columns + j] = widen(value);
      }
    EXPECT_TRUE(same_values(dense_of<Form>(*a.handle), expected)) << kind.storage;
  }
  // A pattern has no values to set. The position asked for is a stored one, so the refusal cannot
  // come from a missing entry.
  const source<Form> pattern(matrix, {.storage = QEL_SPARSE_CSR, .pattern = true});
  EXPECT_EQ(Form::set_value(pattern, 0, matrix.rows[0][0].column, {}), QEL_SPARSE_NOT_SUPPORTED);
}

TYPED_TEST(Handle, AccessorsHandOutTheCallersArrays) {
  using Form = TypeParam;
  const source<Form> csr(small_matrix<Form>(), {QEL_SPARSE_CSR, 0, /*scattered*/ true});
  const source<Form> bsr(small_matrix<Form>(), {QEL_SPARSE_BSR, 1});
  // Both lambdas below write to these same variables, so the results of one export have to be
  // checked before the next call.
  std::int32_t base, layout;
  typename Form::integer rows, cols, size, *starts, *ends, *indices;
  typename Form::element* values;
  const auto as_csr = [&](auto* a) {
    return Form::export_csr(a, &base, &rows, &cols, &starts, &ends, &indices, &values);
  };
  const auto as_bsr = [&](auto* a, std::int32_t* code) {
    return Form::export_bsr(a, &base, code, &rows, &cols, &size, &starts, &ends, &indices, &values);
  };
  ASSERT_EQ(as_csr(csr.handle), 0);
  // The pointers are compared by address: export hands back the arrays given at creation. The
  // scattered source has an array of ends of its own, while the block source below uses `starts +
  // 1`.
  EXPECT_TRUE(base == 0 && rows == 6 && cols == 12 && ends == csr.arrays.ends.data() &&
              indices == csr.arrays.columns.data() && values == csr.arrays.values.data());
  ASSERT_EQ(as_bsr(bsr.handle, &layout), 0);
  // The 6 x 12 matrix in blocks of 2 is reported as 3 x 6, since rows and columns count blocks
  // here.
  EXPECT_TRUE(base == 1 && layout == 102 && rows == 3 && cols == 6 && size == 2 &&
              starts == bsr.arrays.begins.data() && ends == starts + 1);
  // Asking for the wrong storage gives 3 in both directions, and a null place for the layout gives
  // 1.
  EXPECT_EQ(
      (std::array{as_csr(bsr.handle), as_bsr(csr.handle, &layout), as_bsr(bsr.handle, nullptr)}),
      (std::array{3, 3, 1}));
}

TYPED_TEST(Life, CreationAndCopyCheckTheirArguments) {
  using Form = TypeParam;
  typename Form::integer p[2] = {0, 0};
  typename Form::element v[1] = {};
  owned_handle<Form> a, copy;
  auto** out = &a.handle;
  // This call has both a base of 2 and null values. It gives 1, so the null test comes before that
  // of the base, which the next line shows alone.
  EXPECT_EQ(Form::create_coo(out, 2, 1, 1, 1, p, p, nullptr), 1);
  EXPECT_EQ(Form::create_coo(out, 2, 1, 1, 1, p, p, v), 3);
  EXPECT_EQ(Form::create_coo(out, 0, 1, 1, 0, p, p, v), 3);
  EXPECT_EQ(Form::create_csr(out, 0, 0, 1, p, p, p, v), 3);
  EXPECT_EQ(Form::create_csc(out, 0, 1, 1, p, p, p, nullptr), 1);
  EXPECT_EQ(Form::create_bsr(out, 0, 102, 1, 1, 0, p, p, p, v), 3);
  EXPECT_EQ(Form::create_bsr(out, 0, 102, 1, 1, 1, p, p, p, v), 6);
  EXPECT_EQ(Form::create_bsr(out, 1, 101, 1, 1, 1, p, p, p, v), 6);
  // None of the refusals above may have written to the output.
  EXPECT_EQ(a.handle, nullptr);
  // The one row is empty, as its start and end are both 0. The layout code 7 names no layout, yet
  // base 1 accepts it.
  ASSERT_EQ(Form::create_bsr(out, 1, 7, 1, 1, 1, p, p + 1, p, v), 0);
  // The arrays remain the caller's, so `owns_arrays` is off and destroying the handle must not
  // free them.
  EXPECT_TRUE(a->nnz == -1 && a->memory_hint == 81 && a->reserved_b == 1 && !a->owns_arrays);

  EXPECT_EQ(Form::copy(a, nullptr, &copy.handle), 1);
  for (const qel_sparse_structure_descr bad :
       {qel_sparse_structure_descr{27, 40, 50}, {21, 43, 50}, {25, 39, 51}, {26, 40, 52}})
    EXPECT_EQ(Form::copy(a, &bad, &copy.handle), 3);
  // With this type a fill mode of 0 is accepted, though 39 and 43 were refused for the types
  // above.
  const qel_sparse_structure_descr diagonal{24, 0, 50};
  ASSERT_EQ(Form::copy(a, &diagonal, &copy.handle), 0);
  EXPECT_EQ(copy->storage_record->col_major_blocks, 1);
}

/// Zero-based blocks are row-major and one-based ones column-major; a code that names no layout
/// counts as column-major. What export reports, create and copy take again.
TYPED_TEST(Life, BlockLayoutsGoWithTheirBase) {
  using Form = TypeParam;
  using I = typename Form::integer;
  I p[2] = {0, 1}, indices[1] = {0};
  typename Form::element v[4] = {};
  const struct {
    int base, layout, status;
  } cases[] = {{0, 101, 0}, {1, 102, 0}, {0, 102, 6}, {1, 101, 6}, {0, 100, 6},
               {0, 0, 6},   {0, -1, 6},  {1, 100, 0}, {1, 0, 0},   {1, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << ", layout " << c.layout);
    owned_handle<Form> a, again, copy;
    ASSERT_EQ(Form::create_bsr(&a.handle, c.base, c.layout, 1, 1, 2, p, p + 1, indices, v),
              c.status);
    if (c.status != 0) {
      EXPECT_EQ(a.handle, nullptr);
      continue;
    }
    // The flag equals the base for each accepted case: 0 for zero-based rows-first blocks, 1 for
    // one-based blocks.
    EXPECT_EQ(a->storage_record->col_major_blocks, c.base);
    std::int32_t base, layout;
    I rows, cols, size, *starts, *ends, *columns;
    typename Form::element* values;
    ASSERT_EQ(
        Form::export_bsr(a, &base, &layout, &rows, &cols, &size, &starts, &ends, &columns, &values),
        0);
    // Export reports the usual code for the base and not the one passed in: a handle made with
    // base 1 and layout -1 reports 102, which the next creation accepts.
    EXPECT_TRUE(base == c.base && layout == layout_for(c.base));
    EXPECT_EQ(Form::create_bsr(&again.handle, base, layout, 1, 1, 2, p, p + 1, indices, v), 0);
    ASSERT_EQ(Form::copy(a, &general, &copy.handle), 0);
    EXPECT_EQ(copy->storage_record->col_major_blocks, c.base);
  }
}

TYPED_TEST(Life, BrokenHandlesAreReported) {
  using Form = TypeParam;
  // The refusal strikes after the handle exists, so creation fails but still leaves a handle to
  // test. Allocations are allowed again before the calls, so that their statuses come from the
  // state of the handle and not from another refusal.
  core::refuse_allocations(2);
  const source<Form> a(small_matrix<Form>(), {QEL_SPARSE_CSR});
  core::allow_allocations();
  ASSERT_TRUE(a.status == QEL_SPARSE_NO_MEMORY && a.handle);
  std::int32_t base;
  typename Form::integer n, *p;
  typename Form::element* v;
  owned_handle<Form> out;
  EXPECT_EQ(Form::export_csr(a, &base, &n, &n, &p, &p, &p, &v), 5);
  EXPECT_EQ(Form::export_csr_data(a, 10, &n, &n, &p, &p, &v, &n), 5);
  EXPECT_EQ(Form::compact(a, {}), 5);
  EXPECT_EQ(Form::convert_bsr(a, 2, 101, 10, &out.handle), 5);
  EXPECT_EQ(Form::set_value(a, 0, 0, {}), 5);
  EXPECT_EQ(Form::copy(a, &general, &out.handle), 1);
  EXPECT_EQ(Form::optimize(a), 0);

  // Types run from 0 to 3, so 4 is unknown. Destruction refuses such a handle and leaves it alive,
  // and the type has to be put back so that `a` can release it at the end of the test.
  const std::int32_t type = std::exchange(a->data_type, 4);
  EXPECT_EQ(Form::convert_csr(a, 10, &out.handle), 5);
  EXPECT_EQ(Form::destroy(a), 5);
  a->data_type = type;
}

TYPED_TEST(Life, HintsNeedAnAnalysisForTheStorage) {
  using Form = TypeParam;
  // Each call builds a fresh handle with six rows, so hints from one storage cannot affect the
  // next. The statuses come in the order mv, dotmv, sv, symgs, mm, sm.
  const auto statuses = [](int storage, index columns) {
    const source<Form> a(small_matrix<Form>(6, columns), {storage});
    return std::array{
        Form::mv_hint(a, 10, &general, 1),         Form::dotmv_hint(a, 10, &general, 1),
        Form::sv_hint(a, 11, &general, 1),         Form::symgs_hint(a, 10, &general, 1),
        Form::mm_hint(a, 12, &general, 101, 1, 1), Form::sm_hint(a, 10, &general, 102, 1, 1)};
  };
  EXPECT_EQ(statuses(QEL_SPARSE_CSR, 6), (std::array{0, 0, 0, 0, 0, 6}));
  EXPECT_EQ(statuses(QEL_SPARSE_BSR, 6), (std::array{0, 6, 0, 6, 0, 0}));
  // This matrix is 6 x 8, not square, and the two solves answer 3 where the other hints answer 6.
  EXPECT_EQ(statuses(QEL_SPARSE_CSC, 8), (std::array{6, 6, 3, 6, 6, 3}));

  const source<Form> a(small_matrix<Form>(), {QEL_SPARSE_CSR});
  typename Form::integer info;
  EXPECT_EQ(
      (std::array{Form::mv_hint(a, 13, &general, 1), Form::mv_hint(a, 10, nullptr, 1),
                  Form::mv_hint(a, 10, &general, 0), Form::mm_hint(a, 10, &general, 103, 1, 1),
                  Form::mm_hint(a, 10, &general, 101, 0, 1), Form::memory_hint(a, 79),
                  Form::optimize(nullptr), Form::error_info(a, &info), Form::error_info(a, nullptr),
                  Form::verbose_mode(1)}),
      (std::array{3, 1, 3, 3, 3, 3, 1, 0, 1, 6}));
  // A refused hint must leave no record behind, because `optimize` would later try to analyse it.
  EXPECT_EQ(a->hints, nullptr);
}

template <class Record>
Record* zeroed() {
  // The memory comes from the library's allocator because the library frees these records itself
  // when a handle is destroyed.
  return static_cast<Record*>(qel_serv_calloc(1, sizeof(Record), 128));
}

TYPED_TEST(Life, OptimizeAnalysesEachHintOnceAndKeepsTheResults) {
  using Form = TypeParam;
  const sparse_matrix matrix = small_matrix<Form>();
  for (const int storage : {QEL_SPARSE_CSR, QEL_SPARSE_BSR})
    refuse_each_allocation([&] {
      const source<Form> a(matrix, {storage, 1, /*scattered*/ true});
      if (a.status != 0) return;
      for (const int calls : {1, 2, 3}) {
        // New hints go to the front of the list, so `a->hints` below is the one just added.
        // Operations 10, 11 and 12 come with 1, 2 and 3 expected calls, and that count tells the
        // hints apart later.
        if (Form::mv_hint(a, 9 + calls, &general, calls) != 0) return;
        // The second hint's analysis fails.
        a->hints->analysis = [](auto* handle, auto* hint, auto* workspace) -> std::int32_t {
          // `core_word` counts how often this hint was analysed. Since `optimize` runs after each
          // new hint, the first would reach 3 if finished hints were analysed again.
          hint->keep = ++hint->core_word;
          // The slot is filled only while empty, so that a buffer already there is not overwritten
          // and lost.
          if (!workspace->buffers->arrays[2]) workspace->buffers->arrays[2] = zeroed<int>();
          if (handle->opt_record_2 && hint->expected_calls == 1)
            handle->opt_record_2->opt_array_1 = zeroed<int>();
          return hint->expected_calls == 2;
        };
        if (Form::optimize(a) != 0) return;
      }
      // A refusal can be met while the calls still return 0, and then some results may be absent.
      // Only a run without a refusal is held to the full outcome.
      if (refusal_met()) return;
      const auto *newest = a->hints, *oldest = newest->next->next;
      // The failed middle hint is left out of the applied list, which links the newest directly to
      // the oldest, while `optimize` still reports success.
      EXPECT_TRUE(a->applied_mv == newest && newest->applied_next == oldest &&
                  !oldest->applied_next);
      EXPECT_TRUE(oldest->core_word == 1 && a->opt_record_2->opt_array_1);
      EXPECT_EQ(a->slice_height_choice, is_single<typename Form::element> ? 4 : 8);

      // The view is a plain copy of the handle with the transposed record and swapped dimensions,
      // so `dense_of` can read that record. It owns nothing.
      auto view = *a.handle;
      view.storage_record = a->transposed_record, view.rows = a->cols, view.cols = a->rows;
      EXPECT_TRUE(view.storage_record->is_copy && view.storage_record->rows == a->cols);
      EXPECT_TRUE(same_values(dense_of<Form>(view), dense(transposed(matrix))));
    });
}

/// A sliced LU record with an array at each byte offset that the core's builder fills.
template <class I>
sparse_sliced_lu_record<I>* full_sliced_lu() {
  auto* lu = zeroed<sparse_sliced_lu_record<I>>();
  for (const int offset : {40,  48,  112, 120, 136, 160, 168, 176, 184, 192, 200, 208,
                           232, 240, 248, 256, 264, 272, 280, 288, 296, 368, 376}) {
    // Two entries of the widest element type are room enough for the diagonal of the 2 x 2 matrix
    // used below, whatever the form.
    void* array = zeroed<cdouble[2]>();
    // With 64-bit integers these fields lie 8 bytes further on. The pointer is copied bytewise
    // because the fields are reached by offset.
    std::memcpy(reinterpret_cast<char*>(lu) + offset + (sizeof(I) == 8 ? 8 : 0), &array, 8);
  }
  return lu;
}

template <class Record>
void fill_arrays(Record*& record) {
  // The old pointer is overwritten without being freed, so it must not own a record when this is
  // called.
  record = zeroed<Record>();
  for (void*& array : record->arrays) array = zeroed<int>();
}

TYPED_TEST(Life, AnalysedRecordsFollowTheDiagonalAndGoWithTheHandle) {
  using Form = TypeParam;
  using T = typename Form::element;
  using I = typename Form::integer;
  const index live = core::live_blocks();
  {
    // The matrix is [1 0; 1 1], small enough to follow by hand. The inner scope destroys the
    // handle before the blocks are counted.
    const source<Form> a({2, {{{0, 1}}, {{0, 1}, {1, 1}}}}, {QEL_SPARSE_CSR, 1});
    ASSERT_EQ(Form::optimize(a), 0);
    auto& record = *a->opt_record_1;
    fill_arrays(a->esb), fill_arrays(record.part_a1), fill_arrays(record.part_a2);
    fill_arrays(record.diag_pair);
    record.sliced_lu_1 = full_sliced_lu<I>(), record.sliced_lu_2 = full_sliced_lu<I>();
    record.opt_arrays[3] = zeroed<int>(), a->aux_buffer = zeroed<int>();
    a->aux_record_2 = zeroed<sparse_storage_record<I>>();
    a->aux_record_2->starts = zeroed<I>(), a->aux_record_2->ends = zeroed<I>();

    // The diagonal is set first and the entry below it second, so the checks also show that the
    // second write leaves the recorded diagonal 4 and its inverse 0.25 alone.
    EXPECT_EQ(Form::set_value(a, 2, 2, make<T>(4)), 0);
    EXPECT_EQ(Form::set_value(a, 2, 1, make<T>(7)), 0);
    EXPECT_TRUE(same_values(dense_of<Form>(*a.handle), wide_vector{1, 0, 7, 4}));
    EXPECT_TRUE(same_values(static_cast<T*>(record.sliced_lu_2->diag)[1], wide(4)));
    EXPECT_TRUE(same_values(static_cast<T*>(record.sliced_lu_2->inv_diag)[1], wide(0.25)));

    esb_record<I>* loose = nullptr;
    fill_arrays(loose);
    // The storage record is taken out of the handle before it is destroyed on its own; otherwise
    // destroying the handle would free it a second time.
    EXPECT_EQ((std::array{Form::destroy_esb(loose), Form::destroy_esb(nullptr),
                          Form::destroy_bsr(std::exchange(a->storage_record, nullptr), 0),
                          Form::destroy_bsr(nullptr, 1), Form::destroy(nullptr)}),
              (std::array{0, 1, 0, 1, 1}));
  }
  EXPECT_EQ(core::live_blocks(), live);
}

}  // namespace
}  // namespace qel::test
