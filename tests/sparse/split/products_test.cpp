/*
 * Runs the product kernels over split storage and compares y and the dot product bit for bit,
 * mostly with a model that adds one element at a time. The larger tests draw a problem, narrow it
 * to T, lay it out under a plan of blocks and threads, and call the kernels by thread or by range
 * of chunks. The smaller ones write out their arrays to pin down the order of sums, fillers and
 * empty work. A long double product checks the thread shares within a tolerance, so an error
 * common to model and kernel would still show.
 */
#include <optional>
#include <tuple>

#include "tests/sparse/split/layout.h"

namespace qel::test {
namespace {

// The test bodies derive from this dependent base, so they reach its aliases through TestFixture
// and not by bare name. R is the type of a dot result, which stays real where T is complex.
template <class Form>
class SplitProducts : public testing::Test {
 protected:
  using T = typename Form::element;
  using I = typename Form::integer;
  using R = real_t<T>;
  using kernels = split_kernels<T, I>;
};
TYPED_TEST_SUITE(SplitProducts, all_forms);

// For double the model's dot spreads rows over eight lanes whatever h is, so it describes chunks
// of 8 rows. For the other types it takes whole pairs of vectors and then the rest: with 16 float
// lanes, 19 rows hold no pair, while 40 rows hold one pair and 8 rows more.
template <class T>
std::vector<index> heights() {
  if constexpr (std::is_same_v<T, double>)
    return {8};
  else
    return {3, 19, 40};
}

/// Blocks of every shape: one of fewer rows than a chunk, one of several chunks and a tail, one
/// of whole chunks, one empty. Thread 0 runs two blocks that are not neighbours, thread 2 none.
split_plan plan_for(index h, index n) {
  // The first block is one row short of a chunk, but never empty.
  split_plan plan{h, {0, h - 1 > 0 ? h - 1 : 1}, {}};
  const auto add = [&](index rows) {
    plan.block_starts.push_back(plan.block_starts.back() + rows);
  };
  add(2 * h + 3);
  add(0);
  add(2 * h);
  // The last block takes what is left, so n must be at least 5h + 2: height 40 uses 202 rows and
  // leaves 58 of 260. For h 8 and n 260 the starts are 0, 7, 26, 26, 42 and 260.
  add(n - plan.block_starts.back());
  // Chunks are stored in this order, not in row order: for h 8, block 3 holds chunks 0 and 1,
  // block 0 chunk 2, block 1 chunks 3 to 5, and block 4 starts at chunk 6. Each block is named
  // once, so the threads together write each row once.
  plan.thread_blocks = {{3, 0}, {1, 2}, {}, {4}};
  return plan;
}

// Held in wide form for all element types; the tests and the oracle narrow the same values to T,
// so both work on equal operands.
struct problem {
  split_matrix a;
  wide_vector x, y;
};

/// Values with more digits than a float holds, so that double products round too.
problem make_problem(index n, bool complex, digits filled) {
  // The seed is n, so a size gives the same problem on each run. Changing the order of the draws
  // below changes the values.
  random_source random(n);
  problem p;
  p.a = random_split(random, n, complex, filled);
  p.x = random_vector(random, n, {complex, filled});
  p.y = random_vector(random, n, {complex, filled});
  // A value of 1 becomes 1 + 2^-30, and the product of two such values, 1 + 2^-29 + 2^-60, needs
  // 61 binary digits where a double has 53. Narrowed to float, the same value is 1 again.
  const auto widen_digits = [](wide& v) { v *= 1 + 0x1p-30L; };
  for (auto* rows : {&p.a.lower, &p.a.upper})
    for (auto& row : *rows)
      for (auto& e : row) widen_digits(e.value);
  for (auto* v : {&p.a.diag, &p.x, &p.y})
    for (auto& e : *v) widen_digits(e);
  return p;
}

// The model takes plain vectors, and the copy keeps the initial values while the kernels change
// the guarded array.
template <class T>
std::vector<T> plain(const guarded_array<T>& values) {
  return {values.begin(), values.end()};
}

/// y = [y +] part x [+ D x] in long double.
template <class T>
wide_vector oracle(const problem& p, split_case which, const std::vector<T>& x) {
  wide_vector y;
  for (index r = 0; r < p.a.order(); ++r) {
    // Operands are narrowed to T before they are widened, so the comparison measures the rounding
    // of the sums and not that of the input. Only the lower product starts from y; the other two
    // replace it.
    wide s = which == split_case::lower ? widen(narrow<T>(p.y[r])) : 0;
    if (which != split_case::lower)
      for (const auto& e : p.a.upper[r]) s += widen(narrow<T>(e.value)) * widen(x[e.column]);
    if (which != split_case::upper) {
      for (const auto& e : p.a.lower[r]) s += widen(narrow<T>(e.value)) * widen(x[e.column]);
      s += widen(narrow<T>(p.a.diag[r])) * widen(x[r]);
    }
    y.push_back(s);
  }
  return y;
}

TYPED_TEST(SplitProducts, ThreadShares) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using R = typename TestFixture::R;
  using kernels = typename TestFixture::kernels;
  const index n = 260;
  const problem p = make_problem(n, is_complex<T>, digits::all);
  const auto x = narrow_all<T>(p.x);
  const auto start = narrow_all<T>(p.y);
  const std::vector<T> xs = plain(x), ys = plain(start);
  struct description {
    qel_sparse_structure_descr descr;
    std::optional<split_case> which;
  };
  // The expected case follows from matrix type and fill alone. Symmetric and block diagonal types
  // take the full product whatever their fill, UNIT still uses the stored diagonal, and a
  // triangular type with full fill must leave y and the result as they were.
  const std::vector<description> descriptions{
      {{QEL_SPARSE_GENERAL, QEL_SPARSE_FULL, QEL_SPARSE_NON_UNIT}, split_case::full},
      {{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER, QEL_SPARSE_UNIT}, split_case::full},
      {{QEL_SPARSE_BLOCK_DIAGONAL, QEL_SPARSE_UPPER, QEL_SPARSE_UNIT}, split_case::full},
      {{QEL_SPARSE_TRIANGULAR, QEL_SPARSE_LOWER, QEL_SPARSE_UNIT}, split_case::lower},
      {{QEL_SPARSE_TRIANGULAR, QEL_SPARSE_UPPER, QEL_SPARSE_NON_UNIT}, split_case::upper},
      {{QEL_SPARSE_TRIANGULAR, QEL_SPARSE_FULL, QEL_SPARSE_NON_UNIT}, std::nullopt}};
  for (const index h : heights<T>()) {
    const split_plan plan = plan_for(h, n);
    const split_storage<T, I> s(p.a, plan);
    for (const auto& [descr, which] : descriptions) {
      SCOPED_TRACE(testing::Message() << "height " << h << " type " << descr.matrix_type << " fill "
                                      << descr.fill_mode);
      // A product of one triangle reads none of the other triangle's arrays.
      auto record = s.record;
      if (which == split_case::lower)
        record.upper_chunk_ptr = nullptr, record.upper_col = nullptr, record.upper_val = nullptr;
      if (which == split_case::upper)
        record.lower_chunk_ptr = nullptr, record.lower_col = nullptr, record.lower_val = nullptr;
      // y gathers the shares of mv and y2 those of dotmv, so that the two can be compared once all
      // threads have run.
      auto y = start;
      auto y2 = start;
      std::vector<R> results;
      for (index t = 0; t < index(plan.thread_blocks.size()); ++t) {
        const auto before = y;
        kernels::mv(&record, &descr, x.data(), y.data(), I(t));
        // Negative zero tells no addition from an addition of nothing: -0 + 0 is +0, so only an
        // untouched result keeps its sign bit.
        R result = -0.0f;
        kernels::dotmv(&record, &descr, x.data(), y2.data(), I(t), &result);
        results.push_back(result);
        // Only the thread's rows change.
        std::vector<T> expected = plain(before);
        real_t<T> dot = -0.0f;
        for (const index b : plan.thread_blocks[t]) {
          const index first = plan.block_starts[b], end = plan.block_starts[b + 1];
          if (which) {
            // The lower product reads the old y. The initial ys serve for every thread, because no
            // earlier thread has written the rows of this block.
            const auto rows = model_rows(p.a, *which, true, h, first, end, xs, ys);
            std::copy(rows.begin(), rows.end(), expected.begin() + first);
            // Each task's dot is reduced by itself and then added in task order. Thread 0 gives
            // dot(block 0) + (dot(block 3) + -0); one chain of lanes through both blocks could
            // round differently.
            dot = model_dot(h, rows, std::vector<T>(xs.begin() + first, xs.begin() + end)) + dot;
          }
        }
        EXPECT_TRUE(same_bits(y, expected)) << "thread " << t;
        // Only the full product adds to the result. The triangular ones still write y, but must
        // leave the -0, as must a thread without tasks.
        const bool adds = which == split_case::full && !plan.thread_blocks[t].empty();
        EXPECT_TRUE(same_bits(result, adds ? dot : R(-0.0f))) << "thread " << t;
      }
      EXPECT_TRUE(same_bits(y2, y));
      if (which) {
        // All threads have run by now, so every row is new and the whole of y can be compared.
        EXPECT_TRUE(within(y, oracle(p, *which, xs), 64 * epsilon<T>));
      }
    }
  }
}

/// Ranges of a block's chunks, passed in pieces: the parts in either order, a block split into
/// two ranges whose cursors follow on.
TYPED_TEST(SplitProducts, ChunkRanges) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using R = typename TestFixture::R;
  using kernels = typename TestFixture::kernels;
  const index n = 260;
  const problem p = make_problem(n, is_complex<T>, digits::all);
  const auto x = narrow_all<T>(p.x);
  const std::vector<T> xs = plain(x), ys = plain(narrow_all<T>(p.y));
  for (const index h : heights<T>()) {
    const split_plan plan = plan_for(h, n);
    const split_storage<T, I> s(p.a, plan);
    for (index b = 0; b + 1 < index(plan.block_starts.size()); ++b) {
      const index first = plan.block_starts[b], rows = plan.block_starts[b + 1] - first;
      const index chunks = (rows + h - 1) / h;
      // Split after the first chunk where there are two; a block without a tail also passes -2.
      for (const index cut : {index(0), std::min<index>(1, chunks)}) {
        // With h 8, block 1 has 19 rows from row 7 and starts at chunk 3. A cut of 1 gives row 15,
        // chunk 4, count 2 and tail 3, so the range ends at 15 + 8 + 3 = 26.
        const index row = first + cut * h, k = s.block_chunk[b] + cut;
        // A tail of zero or less means that the last chunk is whole; odd blocks pass -2 and even
        // ones 0.
        const index count = chunks - cut, tail = rows % h > 0 ? rows % h : -2 * (b % 2);
        // A block of one chunk has nothing after the cut. The empty block still runs, with cut 0,
        // and covers a count of zero.
        if (count == 0 && cut > 0) continue;
        SCOPED_TRACE(testing::Message() << "height " << h << " block " << b << " cut " << cut);
        // The step pointers count steps of h entries each, hence the factor h. The columns and
        // values passed begin at the range's first step, while lptr and uptr keep their counts
        // from the start of the storage, so a kernel has to go by differences of pointers.
        const I* lcol = s.lower_col.data() + h * s.lower_ptr[k];
        const T* lval = s.lower_val.data() + h * s.lower_ptr[k];
        const I* ucol = s.upper_col.data() + h * s.upper_ptr[k];
        const T* uval = s.upper_val.data() + h * s.upper_ptr[k];
        const I* lptr = s.lower_ptr.data() + k;
        const I* uptr = s.upper_ptr.data() + k;
        const index end = row + (tail > 0 ? (count - 1) * h + tail : count * h);
        const auto slice = [&](const std::vector<T>& v) {
          return std::vector<T>(v.begin() + row, v.begin() + end);
        };
        // The whole vector is compared, so a store before or after the range shows as well.
        const auto outside = [&](std::vector<T> v, const std::vector<T>& rows_of) {
          std::copy(rows_of.begin(), rows_of.end(), v.begin() + row);
          return v;
        };
        const std::vector<T> junk(n, poison<T>);
        // Poison in y shows that fwd replaces its rows without reading them.
        auto y = narrow_all<T>(wide_vector(n, widen(poison<T>)));
        kernels::fwd(I(h), I(count), I(tail), ucol, uval, uptr, x.data(), y.data() + row);
        EXPECT_TRUE(same_bits(
            y, outside(junk, model_rows(p.a, split_case::upper, true, h, row, end, xs, ys))));
        const std::vector<T> lower = model_rows(p.a, split_case::lower, true, h, row, end, xs, ys);
        // bwd adds to y and therefore starts from real values. It takes x twice: from the
        // beginning for the columns, which count from row 0, and from the range's row for the
        // diagonal term.
        y = narrow_all<T>(p.y);
        kernels::bwd(I(h), I(count), I(tail), lcol, lval, lptr, x.data(), y.data() + row,
                     x.data() + row, s.diag.data() + row);
        EXPECT_TRUE(same_bits(y, outside(ys, lower)));
        for (const bool upper_first : {true, false}) {
          const std::vector<T> full =
              model_rows(p.a, split_case::full, upper_first, h, row, end, xs, ys);
          // Both tuples have the same type, so the choice changes only which part is passed, and
          // so summed, first.
          const auto [c1, v1, p1, c2, v2, p2] =
              upper_first ? std::tuple(ucol, uval, uptr, lcol, lval, lptr)
                          : std::tuple(lcol, lval, lptr, ucol, uval, uptr);
          y = narrow_all<T>(wide_vector(n, widen(poison<T>)));
          kernels::all(I(h), I(count), I(tail), c1, v1, p1, c2, v2, p2, x.data(), y.data() + row,
                       x.data() + row, s.diag.data() + row);
          EXPECT_TRUE(same_bits(y, outside(junk, full)));
          y = narrow_all<T>(wide_vector(n, widen(poison<T>)));
          // The dot is reduced first and then added to the value passed in, so a start of 5 shows
          // both a lost start and a wrong order.
          R result = 5;
          kernels::dotmv_all(I(h), I(count), I(tail), c1, v1, p1, c2, v2, p2, x.data(),
                             y.data() + row, x.data() + row, s.diag.data() + row, &result);
          EXPECT_TRUE(same_bits(y, outside(junk, full)));
          EXPECT_TRUE(same_bits(result, model_dot(h, full, slice(xs)) + R(5)));
        }
      }
    }
  }
}

/// A hand-made chunk of three rows, with m the digits of T: row 1 takes ((2^m + 1) + 1) + 1, which
/// rounds back to 2^m where L before U would give 2^m + 4, and row 2 ((1 + 1) + 2^m), the diagonal
/// last. Lanes 3 to 7 are fillers; the other lanes without an entry hold zeros.
TYPED_TEST(SplitProducts, SumOrderAndFillers) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using R = typename TestFixture::R;
  using kernels = typename TestFixture::kernels;
  // Epsilon is 2^(1 - m), so this is 2^m, above which neighbours are 2 apart. In float, 16777216 +
  // 1 is a tie and rounds back to 16777216.
  const R big = R(2) / epsilon<T>;
  const T nan = poison<T>, one = make<T>(1), zero{};
  // The fillers' columns are read by the d kernels only.
  const I f = std::is_same_v<T, double> ? 0 : 1 << 30;
  // Each group of eight is one step, one entry per lane: two steps for the lower part and one for
  // the upper, as the pointers below say.
  const std::vector<I> lower_col{0, 0, 0, f, f, f, f, f, 0, 0, 1, f, f, f, f, f};
  const std::vector<T> lower_val{zero, one, one,  nan, nan, nan, nan, nan,
                                 zero, one, zero, nan, nan, nan, nan, nan};
  const std::vector<I> upper_col{1, 2, 0, f, f, f, f, f};
  const std::vector<T> upper_val{zero, make<T>(big), one, nan, nan, nan, nan, nan};
  const std::vector<I> lower_ptr{0, 2}, upper_ptr{0, 1};
  // Row 2 has the large value on its diagonal. Taken last it gives exactly 2^m + 2; taken first,
  // each later 1 would round away and leave 2^m.
  const std::vector<T> diag{one, one, make<T>(big)}, x(3, one);
  const std::vector<I> block_row_ptr{0, 3}, task_ptr{0, 1}, chunk_start{0}, task_block{0};
  sparse_sliced_lu_record<I> record{};
  record.slice_height = 8;
  record.diag = const_cast<T*>(diag.data());
  record.block_row_ptr = const_cast<I*>(block_row_ptr.data());
  record.lower_chunk_ptr = const_cast<I*>(lower_ptr.data());
  record.lower_col = const_cast<I*>(lower_col.data());
  record.lower_val = const_cast<T*>(lower_val.data());
  record.upper_chunk_ptr = const_cast<I*>(upper_ptr.data());
  record.upper_col = const_cast<I*>(upper_col.data());
  record.upper_val = const_cast<T*>(upper_val.data());
  record.thread_task_ptr = const_cast<I*>(task_ptr.data());
  record.thread_chunk_start = const_cast<I*>(chunk_start.data());
  record.task_block = const_cast<I*>(task_block.data());
  const qel_sparse_structure_descr general{QEL_SPARSE_GENERAL, 0, 0};
  const auto expected = narrow_all<T>(wide_vector{1, big, big + 2, widen(sentinel<T>)});
  // y is one element longer than the chunk has rows, so a store of a full vector would overwrite
  // the sentinel.
  auto y = narrow_all<T>(wide_vector(4, widen(sentinel<T>)));
  kernels::mv(&record, &general, x.data(), y.data(), 0);
  EXPECT_TRUE(same_bits(y, expected));
  y = narrow_all<T>(wide_vector(4, widen(sentinel<T>)));
  kernels::all(8, 1, 3, upper_col.data(), upper_val.data(), upper_ptr.data(), lower_col.data(),
               lower_val.data(), lower_ptr.data(), x.data(), y.data(), x.data(), diag.data());
  EXPECT_TRUE(same_bits(y, expected));
  // y needs no reset, because this product replaces it. Only row 1 is checked, since rows 0 and 2
  // come out the same in either order.
  kernels::all(8, 1, 3, lower_col.data(), lower_val.data(), lower_ptr.data(), upper_col.data(),
               upper_val.data(), upper_ptr.data(), x.data(), y.data(), x.data(), diag.data());
  EXPECT_TRUE(same_bits(y[1], make<T>(big + 4)));
}

/// Ranges and shares with nothing to do: no chunk adds +0 (a stored -0 becomes +0); a thread
/// without tasks touches neither y nor the result; a chunk without steps gives the row term
/// alone, whose complex product is not conjugated.
TYPED_TEST(SplitProducts, EmptyWork) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using R = typename TestFixture::R;
  using kernels = typename TestFixture::kernels;
  // i times i is -1, but 1 if one factor is conjugated, so the dot below tells the two apart.
  const T unit = is_complex<T> ? make<T>(0, 1) : make<T>(2);
  const std::vector<I> none{0, 0}, col(8, 1 << 30);
  const std::vector<T> val(8, poison<T>);
  const std::vector<T> x{unit, make<T>(3), T{}}, diag(3, make<T>(1));
  auto y = narrow_all<T>(wide_vector(4, widen(sentinel<T>)));
  R result = -0.0f;
  // With a count of zero the tail has no meaning, whether 0 or -1. Any entry read here would be
  // poison at a column far outside x.
  kernels::dotmv_all(8, 0, 0, col.data(), val.data(), none.data(), col.data(), val.data(),
                     none.data(), x.data(), y.data(), x.data(), diag.data(), &result);
  kernels::fwd(8, 0, -1, col.data(), val.data(), none.data(), x.data(), y.data());
  kernels::bwd(8, 0, 0, col.data(), val.data(), none.data(), x.data(), y.data(), x.data(),
               diag.data());
  EXPECT_TRUE(same_bits(result, R(0)));
  EXPECT_TRUE(same_bits(y, wide_vector(4, widen(sentinel<T>))));
  result = 5;
  const std::vector<I> filler_cols(8, 0);
  kernels::dotmv_all(8, 1, 2, filler_cols.data(), val.data(), none.data(), filler_cols.data(),
                     val.data(), none.data(), x.data(), y.data(), x.data(), diag.data(), &result);
  EXPECT_TRUE(same_bits(y, std::vector<T>{unit, make<T>(3), sentinel<T>, sentinel<T>}));
  // The complex sum is 13, where a conjugated product would give 15; the real one is 18.
  EXPECT_TRUE(same_bits(result, R(is_complex<T> ? 5 - 1 + 9 : 5 + 4 + 9)));
  // An upper product without entries still replaces its rows: the two rows become zero and the
  // unused lanes leave the sentinels alone.
  kernels::fwd(8, 1, 2, filler_cols.data(), val.data(), none.data(), x.data(), y.data());
  EXPECT_TRUE(same_bits(y, std::vector<T>{T{}, T{}, sentinel<T>, sentinel<T>}));

  // Only the height and the task pointers are set, with two threads of no tasks each, so a kernel
  // has to find its share empty before it uses any other array.
  sparse_sliced_lu_record<I> record{};
  const std::vector<I> task_ptr{0, 0, 0};
  record.slice_height = 8;
  record.thread_task_ptr = const_cast<I*>(task_ptr.data());
  const qel_sparse_structure_descr general{QEL_SPARSE_GENERAL, 0, 0};
  result = -0.0f;
  kernels::dotmv(&record, &general, x.data(), y.data(), 1, &result);
  kernels::mv(&record, &general, x.data(), y.data(), 0);
  EXPECT_TRUE(same_bits(result, R(-0.0f)));
  EXPECT_TRUE(same_bits(y, std::vector<T>{T{}, T{}, sentinel<T>, sentinel<T>}));
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

/// A part without entries may come without arrays, as the core's builder leaves it: chunks of
/// several vectors of rows, and a partial one, give what zero steps over arrays give.
TYPED_TEST(SplitProducts, PartsWithoutArrays) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  using R = typename TestFixture::R;
  using kernels = typename TestFixture::kernels;
  constexpr index lanes = simd::vec<T>::lanes;
  // The first chunk is three vectors high and the second has one vector and one row: with 4 lanes,
  // h is 12, the tail 5 and rows 17.
  const index h = 3 * lanes, count = 2, tail = lanes + 1, rows = h + tail;
  const std::vector<I> none(count + 1, 0), col(h, 0);
  const std::vector<T> val(h, poison<T>);
  random_source random(rows);
  const auto x = narrow_all<T>(random_vector(random, rows, {is_complex<T>, digits::all}));
  const auto diag = narrow_all<T>(random_vector(random, rows, {is_complex<T>, digits::all}));
  const auto start = narrow_all<T>(random_vector(random, rows, {is_complex<T>, digits::all}));
  const I* no_col = nullptr;
  const T* no_val = nullptr;
  // Each product over null arrays, then over arrays of no steps: y and the result agree.
  const auto both = [&](auto call) {
    // Both runs start from the same finite y, because bwd adds to it. Agreement shows only that
    // null arrays change nothing; EmptyWork checks the values themselves.
    auto y = start, y2 = start;
    R result = 5, result2 = 5;
    call(no_col, no_val, y.data(), &result);
    call(col.data(), val.data(), y2.data(), &result2);
    EXPECT_TRUE(same_bits(y, y2));
    EXPECT_TRUE(same_bits(result, result2));
  };
  both([&](const I* c, const T* v, T* y, R*) {
    kernels::fwd(I(h), I(count), I(tail), c, v, none.data(), x.data(), y);
  });
  both([&](const I* c, const T* v, T* y, R*) {
    kernels::bwd(I(h), I(count), I(tail), c, v, none.data(), x.data(), y, x.data(), diag.data());
  });
  both([&](const I* c, const T* v, T* y, R*) {
    kernels::all(I(h), I(count), I(tail), c, v, none.data(), c, v, none.data(), x.data(), y,
                 x.data(), diag.data());
  });
  // The one call here that uses the result; the others leave both copies at 5.
  both([&](const I* c, const T* v, T* y, R* result) {
    kernels::dotmv_all(I(h), I(count), I(tail), c, v, none.data(), c, v, none.data(), x.data(), y,
                       x.data(), diag.data(), result);
  });
}

}  // namespace
}  // namespace qel::test
