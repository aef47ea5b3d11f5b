/*
 * Solves triangular systems with the sliced kernels that take in-slice entries as compressed rows,
 * and compares the results with solutions chosen beforehand. The fixture's check builds the
 * storage from scrambled CSR arrays, derives a right-hand side from a known solution, and passes
 * one range of slices at a time to call, which turns storage and range into a kernel's arguments.
 * The ranges of one solve share the same buffers and must run in processing order, since later
 * slices read solutions that earlier ones wrote. The other tests call kernels directly, for
 * aliased buffers, empty ranges and small written-out systems.
 */
#include "core/sparse/sliced_storage.h"
#include "tests/sparse/forms.h"
#include "tests/sparse/sliced/matrices.h"

namespace qel::test {
namespace {

using core::sliced_encoding;
using core::sliced_storage;
using core::sliced_sweep;

// Declared but not defined, so a value and index type pair without a specialization from the macro
// below fails to compile instead of picking a wrong kernel.
template <class T, class I>
struct row_kernels;

// clang-format off
#define QEL_ROW_KERNELS(p, T, w, I)                   \
  template <>                                         \
  struct row_kernels<T, I> {                          \
    QEL_ALIAS(ker0, p##_sv_fwd_ker0, w)               \
    QEL_ALIAS(ker_n, p##_sv_fwd_ker_n, w)             \
    QEL_ALIAS(ker_u, p##_sv_fwd_ker_u, w)             \
    QEL_ALIAS(ker1, p##_sv_fwd_ker1, w)               \
    QEL_ALIAS(bwd_ker0, p##_sv_bwd_ker0, w)           \
    QEL_ALIAS(bwd_ker0_u, p##_sv_bwd_ker0_u, w)       \
    QEL_ALIAS(bwd_ker1, p##_sv_bwd_ker1, w)           \
  }
// clang-format on
QEL_SPARSE_ROWS_FORMS(QEL_ROW_KERNELS, ;)

enum class member { ker0, ker_n, ker_u, ker1, bwd_ker0, bwd_ker0_u, bwd_ker1 };

// Relies on the order of the enumerators: a new forward kernel has to be listed before bwd_ker0,
// or it would be given backward storage and the backward tail rule.
constexpr bool is_forward(member m) { return m < member::bwd_ker0; }
// The unit kernels take no inverse diagonal, so check builds their right-hand side with a diagonal
// of one whatever the matrix holds.
constexpr bool is_unit(member m) { return m == member::ker_u || m == member::bwd_ker0_u; }

/// A column that nothing may read: x is far shorter.
constexpr index unreadable = index(1) << 30;

// Form is a pair of value type and index type, which together select the row_kernels
// specialization under test.
template <class Form>
class SlicedRows : public testing::Test {
 protected:
  using T = typename Form::first_type;
  using I = typename Form::second_type;
  using kernels = row_kernels<T, I>;

  // The buffers of one solve, indexed by global row. second receives reduced_rhs from ker0 and
  // ker1 or strict_prod from bwd_ker1; pending is read and cleared by ker1 alone.
  struct vectors {
    std::vector<T> rhs, x, second, pending;
  };

  /// The slices from `begin` to `end` in processing order, in one call of `m`.
  static void call(member m, const sliced_storage<T, I>& s, vectors& v, index begin, index end) {
    // Slices are numbered in processing order, so in a backward sweep slice 0 holds the highest
    // rows. at.row is therefore the first row of the range's first slice, not begin times the
    // height.
    const auto at = s.range_start(begin);
    const I count = I(end - begin), h = I(s.slice_height);
    // A range without the tail slice passes 0 or a negative count.
    const bool has_tail = is_forward(m) ? end == s.slice_count : begin == 0;
    // Forward, the tail slice is processed last; backward, it comes first. Of the ranges without
    // it, those with an odd begin pass -3 and those with an even begin pass 0, so both kinds of
    // "no tail" get exercised.
    const I tail = has_tail ? I(s.tail_rows) : I(begin % 2 ? -3 : 0);
    // Columns and values are advanced to the range's first step, but the step pointers keep their
    // absolute values, so a kernel has to count steps from ptr[0].
    const I *cols = s.off_cols.data() + at.step, *ptr = s.off_step_ptr.data() + begin;
    // Only the row pointers move with the range. Their values still index the whole in_cols and
    // in_vals, which is why those two stay at their start.
    const I *rows = s.in_row_ptr.data() + at.row, *in_cols = s.in_cols.data();
    const T *vals = s.off_vals.data() + at.step, *in_vals = s.in_vals.data();
    const T *rhs = v.rhs.data() + at.row, *d = s.inv_diag.data() + at.row;
    // x stays at global row 0 because step columns name global rows, while x_out, like rhs and the
    // diagonal, starts at the range's first row.
    T *x = v.x.data(), *x_out = x + at.row, *second = v.second.data() + at.row;
    T* pending = v.pending.data() + at.row;
    const I* fwd = is_forward(m) ? s.fwd_step_count.data() + begin : nullptr;
    const I* none = nullptr;
    switch (m) {
      case member::ker0:
        return kernels::ker0(h, count, tail, cols, vals, ptr, fwd, none, rows, in_cols, in_vals,
                             rhs, x, x_out, second, d);
      case member::ker_n:
        return kernels::ker_n(h, count, tail, cols, vals, ptr, fwd, none, rows, in_cols, in_vals,
                              rhs, x, x_out, d);
      case member::ker_u:
        return kernels::ker_u(h, count, tail, cols, vals, ptr, fwd, none, rows, in_cols, in_vals,
                              rhs, x, x_out);
      case member::ker1:
        return kernels::ker1(h, count, tail, cols, vals, ptr, fwd, none, rows, in_cols, in_vals,
                             rhs, x, x_out, second, pending, d);
      case member::bwd_ker0:
        return kernels::bwd_ker0(h, count, tail, cols, vals, ptr, none, rows, in_cols, in_vals, rhs,
                                 x, x_out, d);
      case member::bwd_ker0_u:
        return kernels::bwd_ker0_u(h, count, tail, cols, vals, ptr, none, rows, in_cols, in_vals,
                                   rhs, x, x_out);
      case member::bwd_ker1:
        return kernels::bwd_ker1(h, count, tail, cols, vals, ptr, none, rows, in_cols, in_vals, rhs,
                                 x, x_out, second, d);
    }
  }

  /// Solves a triangle of `a` with m in the ranges that `cuts` divide the slices into, x starting
  /// at NaN, and checks every output exactly: x, reduced_rhs or strict_prod, and pending.
  static void check(member m, const dense_matrix& a, index height, const std::vector<index>& cuts) {
    const index n = index(a.size());
    const bool forward = is_forward(m), unit = is_unit(m);
    // The arrays hold both triangles, with rows out of order and some entries split in two, so the
    // build must select its triangle and sum duplicates for the solve to agree with the dense
    // matrix.
    const csr_arrays<T, I> csr(scrambled(a, 3 + n), sliced_input);
    sliced_storage<T, I> s;
    // A failed ASSERT returns from this function only; the calling test goes on with its next
    // combination.
    ASSERT_EQ(core::build_sliced_storage(view_of(csr), sliced_input.base, n,
                                         forward ? sliced_sweep::forward : sliced_sweep::backward,
                                         sliced_encoding::rows, height, s),
              QEL_SPARSE_SUCCESS);
    // The idle lanes of the tail slice's steps must not be read.
    if (s.tail_rows > 0) {
      // The tail slice's position in processing order: last when forward, first when backward.
      const index p = forward ? s.slice_count - 1 : 0;
      for (index q = s.off_step_ptr[p]; q < s.off_step_ptr[p + 1]; ++q)
        for (index r = s.tail_rows; r < height; ++r) {
          // Lanes of a step are adjacent, so lane r of step q is at q * height + r. With height 3,
          // one tail row and q = 2, entry 6 is kept and entries 7 and 8 are overwritten.
          s.off_cols[q * height + r] = I(unreadable);
          s.off_vals[q * height + r] = poison<T>;
        }
    }
    random_source random(n + height);
    std::vector<wide> solution(n), pending(n), second(n);
    const bool complex = is_complex<T>;
    for (index i = 0; i < n; ++i) {
      solution[i] = wide(random.between(-9, 9), complex ? random.between(-9, 9) : 0);
      // Zero for the other kernels, which do not take pending, so the shared formula for the
      // right-hand side below holds for them too.
      pending[i] = m == member::ker1 ? wide(random.between(-5, 5)) : wide{};
    }
    vectors v;
    for (index i = 0; i < n; ++i) {
      wide sum = 0;
      for (index j = forward ? 0 : i + 1; j < (forward ? i : n); ++j) sum += a[i][j] * solution[j];
      // Example for ker1 with diagonal 2, solution 3, sum 4 and pending 5: own is 6, the
      // right-hand side 15 and reduced_rhs 15 - 4 = 11; taking off pending and halving gives 3
      // again.
      const wide own = (unit ? wide(1) : a[i][i]) * solution[i];
      // Forward: reduced_rhs, the right-hand side less the triangle's products; backward, the sum.
      second[i] = forward ? own + pending[i] : sum;
      v.rhs.push_back(narrow<T>(own + pending[i] + sum));
      v.pending.push_back(narrow<T>(pending[i]));
    }
    // The buffers extend height elements past row n, so a tail slice treated as a full one writes
    // into padding instead of past the allocation. For x and second that padding is compared as
    // well.
    v.x.assign(n + height, poison<T>);
    v.second.assign(n + height, sentinel<T>);
    v.pending.resize(n + height, sentinel<T>);
    index begin = 0;
    for (index end : cuts) {
      call(m, s, v, begin, end);
      begin = end;
    }
    std::vector<T> x(n + height, poison<T>), expected_second(n + height, sentinel<T>);
    std::vector<T> expected_pending = v.pending;
    for (index i = 0; i < n; ++i) {
      x[i] = narrow<T>(solution[i]);
      // The remaining kernels have no second output, so their expected buffer stays at the
      // sentinel throughout.
      if (m == member::ker0 || m == member::ker1 || m == member::bwd_ker1)
        expected_second[i] = narrow<T>(second[i]);
      // ker1 uses up what was pending: once a row is solved, its entry must read zero.
      if (m == member::ker1) expected_pending[i] = T{};
    }
    EXPECT_TRUE(same_values(v.x, x));
    EXPECT_TRUE(same_values(v.second, expected_second));
    EXPECT_TRUE(same_bits(v.pending, expected_pending));
  }
};
using forms = testing::Types<std::pair<float, std::int32_t>, std::pair<cfloat, std::int32_t>,
                             std::pair<cdouble, std::int32_t>, std::pair<float, index>,
                             std::pair<cfloat, index>, std::pair<cdouble, index>>;
TYPED_TEST_SUITE(SlicedRows, forms);

// Heights below, at and past a vector's lanes, with and without a tail slice, every pattern of
// in-slice entries, and one call or several.
TYPED_TEST(SlicedRows, MatchSubstitution) {
  // Slice k, counted from the top row, takes kinds[k % 4], so a matrix of at least three slices
  // mixes dense, empty and sparse in-slice patterns in one solve.
  const std::vector<int> kinds = {2, 0, 1, 2};
  for (index height : {1, 3, 8, 17, 33})
    for (index n : {1, 23, 70}) {
      // Rounded up to count the tail slice. For n = 70 and height 17 this gives 5 slices with 2
      // rows in the last, and the second set of cuts becomes {1, 2, 4, 5}: ranges of 1, 1, 2 and 1
      // slices.
      const index slices = (n + height - 1) / height;
      const auto a = pattern(n, height, kinds, n + height, is_complex<typename TestFixture::T>);
      for (const auto& cuts :
           std::vector<std::vector<index>>{{slices}, {1, slices / 2, slices - 1, slices}}) {
        // With fewer than four slices the cuts no longer ascend strictly: three slices would give
        // {1, 1, 2, 3}, with an empty range, and one slice {1, 0, 0, 1}, with a negative count.
        if (cuts.size() > 1 && slices < 4) continue;
        for (member m : {member::ker0, member::ker_n, member::ker_u, member::ker1, member::bwd_ker0,
                         member::bwd_ker0_u, member::bwd_ker1}) {
          SCOPED_TRACE(testing::Message() << "height " << height << " n " << n << " member "
                                          << int(m) << " calls " << cuts.size());
          TestFixture::check(m, a, height, cuts);
        }
      }
    }
}

// rhs is x_out: no row's right-hand side is read after its solution is written.
TYPED_TEST(SlicedRows, SolveInPlace) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  // Three slices: rows 0..16, 17..33 and a tail of 34..39, so the solve crosses slice borders and
  // includes a partial slice.
  const index n = 40, height = 17;
  const auto a = pattern(n, height, {2, 1}, 8, is_complex<T>);
  const csr_arrays<T, I> csr(scrambled(a, 8), sliced_input);
  for (sliced_sweep sweep : {sliced_sweep::forward, sliced_sweep::backward}) {
    const bool forward = sweep == sliced_sweep::forward;
    sliced_storage<T, I> s;
    ASSERT_EQ(core::build_sliced_storage(view_of(csr), sliced_input.base, n, sweep,
                                         sliced_encoding::rows, height, s),
              QEL_SPARSE_SUCCESS);
    // Starts as the right-hand side for the solution 1 .. n and is overwritten by it. Steps then
    // read solved rows from the same buffer that still holds right-hand sides for unsolved ones.
    std::vector<T> x(n);
    for (index i = 0; i < n; ++i) {
      wide sum = a[i][i] * wide(i + 1);
      for (index j = forward ? 0 : i + 1; j < (forward ? i : n); ++j) sum += a[i][j] * wide(j + 1);
      x[i] = narrow<T>(sum);
    }
    // Matters for the backward sweep, whose first slice is the tail at row 34; the row pointers,
    // the diagonal and out must all start there. The forward sweep starts at row 0.
    const auto at = s.range_start(0);
    const I h = I(height), count = I(s.slice_count), tail = I(s.tail_rows);
    T* out = x.data() + at.row;
    if (forward)
      TestFixture::kernels::ker_n(h, count, tail, s.off_cols.data(), s.off_vals.data(),
                                  s.off_step_ptr.data(), s.fwd_step_count.data(), nullptr,
                                  s.in_row_ptr.data(), s.in_cols.data(), s.in_vals.data(), out,
                                  x.data(), out, s.inv_diag.data());
    else
      TestFixture::kernels::bwd_ker0(h, count, tail, s.off_cols.data(), s.off_vals.data(),
                                     s.off_step_ptr.data(), nullptr, s.in_row_ptr.data() + at.row,
                                     s.in_cols.data(), s.in_vals.data(), out, x.data(), out,
                                     s.inv_diag.data() + at.row);
    std::vector<T> expected(n);
    for (index i = 0; i < n; ++i) expected[i] = make<T>(double(i + 1));
    EXPECT_TRUE(same_values(x, expected)) << "forward " << forward;
  }
}

// With a count of 0 a kernel must return before it reads values, right-hand side or diagonal,
// which are null here, and a zero or negative tail must not be taken for rows to solve.
TYPED_TEST(SlicedRows, EmptyRangeTouchesNothing) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  std::vector<T> x(4, sentinel<T>);
  const I none[1] = {};
  for (I tail : {I(0), I(-2)}) {
    TestFixture::kernels::ker_n(3, 0, tail, none, nullptr, none, none, none, none, none, nullptr,
                                nullptr, x.data(), x.data(), nullptr);
    TestFixture::kernels::bwd_ker0(3, 0, tail, none, nullptr, none, none, none, none, nullptr,
                                   nullptr, x.data(), x.data(), nullptr);
  }
  EXPECT_TRUE(same_bits(x, std::vector<T>(4, sentinel<T>)));
}

// Written out by hand, forward with height 3: a chain in the first slice, then a tail of one row
// with one step. Solution 1 .. 4, diagonals 2.
TYPED_TEST(SlicedRows, HandWrittenForward) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  // Row 1: 3 in column 0. Row 2: -1 in column 1, 1 in column 0. Row 3: 2 in column 2 (a step).
  const std::vector<I> cols = {2, I(unreadable), I(unreadable)}, ptr = {5, 5, 6}, fwd = {0, 1};
  // One step of three lanes, of which the one-row tail uses only lane 0. The step pointers start
  // at 5 although this is the first step stored, so the kernel must work from their differences.
  const std::vector<T> vals = {make<T>(2), poison<T>, poison<T>};
  // Row r owns the in-slice entries rows[r] up to rows[r + 1]: none for row 0, one for row 1, two
  // for row 2 and none for row 3.
  const std::vector<I> rows = {0, 0, 1, 3, 3}, in_cols = {0, 1, 0};
  const std::vector<T> in_vals = {make<T>(3), make<T>(-1), make<T>(1)};
  // Row 1 is 3 * 1 + 2 * 2 = 7, row 2 is -1 * 2 + 1 * 1 + 2 * 3 = 5 and row 3 is 2 * 3 + 2 * 4 =
  // 14. Solving row 2 leaves 5 - (-1) = 6 as its reduced value, and half of that is 3.
  const std::vector<T> rhs = {make<T>(2), make<T>(7), make<T>(5), make<T>(14)};
  const std::vector<T> inv_diag(4, make<T>(0.5));
  // Elements 4 and 5 belong to the tail slice's idle lanes and must keep the sentinel.
  std::vector<T> x(6, sentinel<T>), reduced(6, sentinel<T>);
  TestFixture::kernels::ker0(3, 2, 1, cols.data(), vals.data(), ptr.data(), fwd.data(), nullptr,
                             rows.data(), in_cols.data(), in_vals.data(), rhs.data(), x.data(),
                             x.data(), reduced.data(), inv_diag.data());
  std::vector<T> expected(6, sentinel<T>), expected_reduced(6, sentinel<T>);
  for (index r = 0; r < 4; ++r) {
    expected[r] = make<T>(double(r + 1));
    expected_reduced[r] = make<T>(2.0 * double(r + 1));
  }
  EXPECT_TRUE(same_values(x, expected));
  EXPECT_TRUE(same_values(reduced, expected_reduced));
}

// By hand, backward, nothing conjugated: row 1 has inv_diag i and rhs 1, so its solution is i; row
// 0 has inv_diag i, rhs 0 and the in-slice entry i in column 1, so its sum is i i = -1 and its
// solution i (0 - (-1)) = i.
TYPED_TEST(SlicedRows, HandWrittenBackwardUnconjugated) {
  using T = typename TestFixture::T;
  using I = typename TestFixture::I;
  // For real types the body is dropped and the test passes without checking anything.
  if constexpr (is_complex<T>) {
    const T i = make<T>(0, 1);
    // Equal step pointers mean the slice has no steps, which is why columns and values can be
    // passed as null.
    const std::vector<I> ptr = {0, 0}, rows = {0, 1, 1}, in_cols = {1};
    const std::vector<T> in_vals = {i}, rhs = {T{}, make<T>(1)}, inv_diag = {i, i};
    std::vector<T> x(3, sentinel<T>), sums(3, sentinel<T>);
    TestFixture::kernels::bwd_ker1(2, 1, 0, nullptr, nullptr, ptr.data(), nullptr, rows.data(),
                                   in_cols.data(), in_vals.data(), rhs.data(), x.data(), x.data(),
                                   sums.data(), inv_diag.data());
    EXPECT_TRUE(same_values(x, std::vector<T>{i, i, sentinel<T>}));
    // A kernel that conjugated the in-slice entry would get the sum -i i = 1 for row 0 and the
    // solution i (0 - 1) = -i, so both outputs would differ.
    EXPECT_TRUE(same_values(sums, std::vector<T>{make<T>(-1), T{}, sentinel<T>}));
  }
}

}  // namespace
}  // namespace qel::test
