// Handles created and converted with mutated sizes, codes and pointers: each call answers with a
// status, a handle that it makes is whole, and nothing is left behind. The arrays themselves stay
// sound, since their contents are the caller's to vouch for.
#include <climits>
#include <set>

#include "tests/sparse/handle/fixture.h"

namespace qel::test {
namespace {

template <class Form>
class BadInput : public testing::Test {};
TYPED_TEST_SUITE(BadInput, both_widths);

const std::set<qel_sparse_status> answers = {QEL_SPARSE_SUCCESS, QEL_SPARSE_NULL_POINTER,
                                             QEL_SPARSE_NO_MEMORY, QEL_SPARSE_INVALID_VALUE,
                                             QEL_SPARSE_NOT_SUPPORTED};

/// A size: the true one, one no larger, or one that no matrix has.
index mutated_size(random_source& random, index size) {
  // Both bounds of `between` can be drawn, as the index into `odd` shows. Of the four draws, one
  // takes an odd size, one takes 1 to `size`, and two keep the true size. A larger size is never
  // drawn, since it could send the library past the end of sound arrays. INT_MIN fits either
  // integer width.
  static const index odd[] = {0, -1, INT_MIN};
  switch (random.between(0, 3)) {
    case 0: return odd[random.between(0, 2)];
    case 1: return random.between(1, size);
    default: return size;
  }
}

// The wide range holds the valid codes too: 101 may come from either line, so a caller cannot tell
// from the draw whether the call should succeed.
std::int32_t mutated_code(random_source& random, std::int32_t low, std::int32_t high) {
  if (random.between(0, 3) == 0) return std::int32_t(random.between(-1, 200));
  return std::int32_t(random.between(low, high));
}

// The call under test is the second argument, so it has finished before the body runs, and the
// reference to `made` shows what it stored. `dense_of` walks the entries and throws on an index
// outside the matrix. BSR counts rows and columns in blocks: 3 by 6 blocks of size 2 make 18 * 4 =
// 72 values.
template <class Form>
void expect_whole(const owned_handle<Form>& made, qel_sparse_status status) {
  EXPECT_TRUE(answers.contains(status)) << "status " << status;
  if (status == QEL_SPARSE_SUCCESS) {
    ASSERT_NE(made.handle, nullptr);
    EXPECT_EQ(dense_of<Form>(*made.handle).size(),
              made->rows * made->cols *
                  (made->storage == QEL_SPARSE_BSR
                       ? made->storage_record->block_size * made->storage_record->block_size
                       : 1));
  }
}

TYPED_TEST(BadInput, MutatedCreationsAnswerWithAStatus) {
  using Form = TypeParam;
  using I = typename Form::integer;
  const sparse_matrix matrix = small_matrix<Form>();
  random_source random(27);
  // Each trial's owner releases its handle at the end of the iteration, also on `break`, so the
  // count has to come back to this value.
  const index live = core::live_blocks();
  for (int trial = 0; trial < 2000; ++trial) {
    const std::vector<source_kind> kinds = all_source_kinds();
    const source_kind kind = kinds[random.between(0, index(kinds.size()) - 1)];
    csr_arrays<typename Form::element, I> arrays(store(matrix, kind));
    I* starts = arrays.begins.data();
    // In three-array storage a line ends where the next begins, so starts of 0, 3, 3 give ends of
    // 3, 3. This is taken before `starts` may be set to null, so that one mutation removes one
    // pointer.
    I* ends = kind.scattered || kind.storage == QEL_SPARSE_COO ? arrays.ends.data() : starts + 1;
    I* indices = arrays.columns.data();
    auto* values = arrays.values.data();
    // 1 to 3 remove an array and 4 removes the result pointer below; 0 and 5 to 8 leave them all
    // in place.
    const index null_at = random.between(0, 8);
    if (null_at == 1) starts = nullptr;
    if (null_at == 2) ends = nullptr;
    if (null_at == 3) indices = nullptr;
    const int base = random.between(0, 4) == 0 ? int(random.between(-1, 2)) : kind.base;
    const index b = source_block, m = matrix.size(), n = matrix.columns;
    owned_handle<Form> made;
    auto** out = null_at == 4 ? nullptr : &made.handle;
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", storage " << kind.storage);
    qel_sparse_status status;
    if (kind.storage == QEL_SPARSE_COO) {
      const I nnz = I(mutated_size(random, index(arrays.values.size())));
      status = Form::create_coo(out, base, I(mutated_size(random, m)), I(mutated_size(random, n)),
                                nnz, starts, indices, values);
    } else if (kind.storage == QEL_SPARSE_BSR) {
      const I block = random.between(0, 3) == 0 ? I(random.between(-1, 0)) : I(b);
      status = Form::create_bsr(out, base, mutated_code(random, 101, 102),
                                I(mutated_size(random, m / b)), I(mutated_size(random, n / b)),
                                block, starts, ends, indices, values);
    } else {
      const auto create = kind.storage == QEL_SPARSE_CSR ? Form::create_csr : Form::create_csc;
      // `starts` and `ends` follow the lines, which are rows in CSR and columns in CSC. For a 6 by
      // 12 matrix in CSC, `first` is drawn from 12 and `second` is 6 or -1, and the call swaps
      // them back into the order of rows, then columns.
      const index lines = kind.storage == QEL_SPARSE_CSR ? m : n;
      const index others = kind.storage == QEL_SPARSE_CSR ? n : m;
      const I first = I(mutated_size(random, lines)),
              second = I(random.between(0, 5) == 0 ? -1 : others);
      status = kind.storage == QEL_SPARSE_CSR
                   ? create(out, base, first, second, starts, ends, indices, values)
                   : create(out, base, second, first, starts, ends, indices, values);
    }
    // Only the status is checked here, as an accepted handle may not match its arrays: 1-based
    // arrays passed with base 0 would make `dense_of` read out of range.
    EXPECT_TRUE(answers.contains(status)) << "status " << status;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TYPED_TEST(BadInput, MutatedConversionsAnswerWithAStatus) {
  using Form = TypeParam;
  using I = typename Form::integer;
  const sparse_matrix matrix = small_matrix<Form>();
  random_source random(27);
  const index live = core::live_blocks();
  for (int trial = 0; trial < 1000; ++trial) {
    const std::vector<source_kind> kinds = all_source_kinds();
    const source_kind kind = kinds[random.between(0, index(kinds.size()) - 1)];
    const source<Form> a(matrix, kind);
    ASSERT_EQ(a.status, QEL_SPARSE_SUCCESS);
    owned_handle<Form> made;
    // With a null `out`, `made` stays null, so `expect_whole` fails if the conversion claims
    // success.
    auto** out = random.between(0, 9) == 0 ? nullptr : &made.handle;
    auto* from = random.between(0, 9) == 0 ? nullptr : a.handle;
    const std::int32_t op = mutated_code(random, QEL_SPARSE_PLAIN, QEL_SPARSE_CONJUGATE_TRANSPOSE);
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ", storage " << kind.storage << ", op " << op);
    switch (random.between(0, 2)) {
      case 0: expect_whole(made, Form::convert_csr(from, op, out)); break;
      case 1: {
        // For 6 by 12, sizes 1, 2, 3 and 6 divide both dimensions, 4 and 12 only the columns, and
        // 5, 7 and 24 neither; 0 and -1 are no sizes at all.
        static const index blocks[] = {1, 2, 3, 4, 5, 6, 12, 0, -1, 7, 24};
        const I block = I(blocks[random.between(0, std::size(blocks) - 1)]);
        const std::int32_t layout = mutated_code(random, 101, 102);
        expect_whole(made, Form::convert_bsr(from, block, layout, op, out));
        break;
      }
      default: EXPECT_TRUE(answers.contains(Form::compact(from, {}))) << "compact"; break;
    }
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
}

/// Cases that the mutations once found.
TYPED_TEST(BadInput, CompactionRefusesWhatHasNoLines) {
  using Form = TypeParam;
  // COO has a row index for each entry, and so no starts and ends to merge.
  const source<Form> coo(small_matrix<Form>(), {QEL_SPARSE_COO});
  EXPECT_EQ(Form::compact(coo.handle, {}), QEL_SPARSE_INVALID_VALUE);
  EXPECT_EQ(Form::compact(nullptr, {}), QEL_SPARSE_NULL_POINTER);
}

}  // namespace
}  // namespace qel::test
