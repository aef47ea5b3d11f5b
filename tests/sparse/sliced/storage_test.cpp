#include <cmath>

#include "core/sparse/sliced_storage.h"
#include "tests/sparse/forms.h"
#include "tests/sparse/sliced/matrices.h"

namespace qel::test {
namespace {

using core::sliced_encoding;
using core::sliced_storage;
using core::sliced_sweep;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

template <class I>
struct sliced_kernels;

#define QEL_SLICED_KERNELS(w, I)          \
  template <>                             \
  struct sliced_kernels<I> {              \
    QEL_ALIAS(forward, d_sv_fwd_ker_n, w) \
    QEL_ALIAS(backward, d_sv_bwd_ker0, w) \
  }
QEL_SPARSE_WIDTHS(QEL_SLICED_KERNELS, ;)

template <class I>
class SlicedStorage : public testing::Test {
 protected:
  using kernels = sliced_kernels<I>;

  /// Builds the storage of one triangle and solves it in the ranges that `cuts` divide the slices
  /// into, with x unsolved at NaN, so that a filler lane that reads a row not yet solved shows.
  static void solve(const dense_matrix& a, sliced_sweep sweep, const std::vector<index>& cuts) {
    const index n = index(a.size());
    const csr_arrays<double, I> m(scrambled(a, 7 + n), sliced_input);
    sliced_storage<double, I> s;
    ASSERT_EQ(
        core::build_sliced_storage(view_of(m), 1, n, sweep, sliced_encoding::lane_masks, 8, s),
        QEL_SPARSE_SUCCESS);
    ASSERT_EQ(s.slice_count, (n + 7) / 8);
    ASSERT_EQ(s.tail_rows, n % 8);
    random_source random(n);
    std::vector<double> solution(n), rhs(n), x(n + 8, nan);
    for (auto& v : solution) v = double(random.between(-9, 9));
    const bool lower = sweep == sliced_sweep::forward;
    for (index i = 0; i < n; ++i) {
      wide sum = a[i][i] * wide(solution[i]);
      for (index j = lower ? 0 : i + 1; j < (lower ? i : n); ++j)
        sum += a[i][j] * wide(solution[j]);
      rhs[i] = narrow<double>(sum);
    }
    const I count = I(s.slice_count), tail = I(s.tail_rows);
    index begin = 0;
    for (index end : cuts) {
      const auto at = s.range_start(begin);
      const I *cols = s.off_cols.data() + at.step, *ptr = s.off_step_ptr.data() + begin;
      const I *masks = s.lane_masks.data() + at.row, *forms = s.in_form.data() + begin;
      const double *vals = s.off_vals.data() + at.step,
                   *in_vals = s.in_vals.data() + at.coefficient;
      if (lower) {
        const I range_tail = end == count ? tail : 0;
        kernels::forward(8, I(end - begin), range_tail, cols, vals, ptr,
                         s.fwd_step_count.data() + begin, masks, nullptr, forms, in_vals,
                         rhs.data() + at.row, x.data(), x.data() + at.row,
                         s.inv_diag.data() + at.row);
      } else {
        const I range_tail = begin == 0 ? tail : 0;
        kernels::backward(8, I(end - begin), range_tail, cols, vals, ptr, masks, nullptr, forms,
                          in_vals, rhs.data() + at.row, x.data(), x.data() + at.row,
                          s.inv_diag.data() + at.row);
      }
      begin = end;
    }
    solution.resize(n + 8, nan);
    EXPECT_TRUE(same_values(x, solution));
  }
};
using widths = testing::Types<std::int32_t, std::int64_t>;
TYPED_TEST_SUITE(SlicedStorage, widths);

// Every form and tail length, duplicated entries, entries of the other triangle to leave out, and
// one call or several.
TYPED_TEST(SlicedStorage, SolvesAsSubstitution) {
  const std::vector<int> kinds = {2, 0, 1, 1, 2, 0, 1};
  for (index n : {1, 8, 13, 47, 64, 99})
    for (sliced_sweep sweep : {sliced_sweep::forward, sliced_sweep::backward}) {
      const index slices = (n + 7) / 8;
      for (const auto& cuts :
           std::vector<std::vector<index>>{{slices}, {1, slices / 2, slices - 1, slices}}) {
        if (cuts.size() > 1 && slices < 4) continue;
        SCOPED_TRACE(testing::Message()
                     << "n " << n << " sweep " << int(sweep) << " calls " << cuts.size());
        TestFixture::solve(pattern(n, 8, kinds, n), sweep, cuts);
      }
    }
}

TYPED_TEST(SlicedStorage, ChoosesEachForm) {
  using I = TypeParam;
  const csr_arrays<double, I> m(scrambled(pattern(64, 8, {0, 1, 2}, 5), 5), sliced_input);
  for (sliced_sweep sweep : {sliced_sweep::forward, sliced_sweep::backward}) {
    sliced_storage<double, I> s;
    ASSERT_EQ(
        core::build_sliced_storage(view_of(m), 1, 64, sweep, sliced_encoding::lane_masks, 8, s),
        QEL_SPARSE_SUCCESS);
    index none = 0, gaps = 0, full = 0;
    for (index k = 0; k < s.slice_count; ++k) {
      none += s.in_form[k] == 0;
      gaps += s.in_form[k] > 0;
      full += s.in_form[k] < 0;
    }
    EXPECT_GT(none, 0);
    EXPECT_GT(gaps, 0);
    EXPECT_GT(full, 0);
  }
}

TYPED_TEST(SlicedStorage, RefusesWhatItCannotLayOut) {
  using I = TypeParam;
  const csr_arrays<double, I> m(scrambled({{1}}, 1), sliced_input);
  sliced_storage<double, I> s;
  EXPECT_EQ(core::build_sliced_storage(view_of(m), 1, 1, sliced_sweep::forward,
                                       sliced_encoding::lane_masks, 4, s),
            QEL_SPARSE_INVALID_VALUE);
  EXPECT_EQ(core::build_sliced_storage(view_of(m), 1, 1, sliced_sweep::forward,
                                       sliced_encoding::rows, 0, s),
            QEL_SPARSE_INVALID_VALUE);
  EXPECT_EQ(core::build_sliced_storage(view_of(m), 1, -1, sliced_sweep::forward,
                                       sliced_encoding::rows, 2, s),
            QEL_SPARSE_INVALID_VALUE);
  EXPECT_FALSE(s.off_cols);
}

TYPED_TEST(SlicedStorage, LeaksNothingWhenRefused) {
  using I = TypeParam;
  const csr_arrays<double, I> m(scrambled(pattern(20, 8, {2}, 3), 3), sliced_input);
  for (sliced_encoding encoding : {sliced_encoding::lane_masks, sliced_encoding::rows}) {
    const int refusals = refuse_each_allocation([&] {
      sliced_storage<double, I> s;
      const auto status =
          core::build_sliced_storage(view_of(m), 1, 20, sliced_sweep::forward, encoding, 8, s);
      EXPECT_EQ(status, refusal_met() ? QEL_SPARSE_NO_MEMORY : QEL_SPARSE_SUCCESS);
      if (refusal_met()) {
        EXPECT_FALSE(s.inv_diag);
      }
    });
    EXPECT_GE(refusals, 6);
  }
}

template <class I>
std::vector<I> as_vector(const heap_buffer<I>& b, index count) {
  return std::vector<I>(b.data(), b.data() + count);
}

// Written out by hand. Rows 0..9 with the diagonal 2 and, in the upper triangle: row 0: 1 in
// column 9 (a step), 3 in column 2 and 8 in column 3 (in-slice); row 1: 4 in column 5 (in-slice);
// row 6: 5 in column 8 and 6 in column 9 (two steps) and 7 in column 7 (in-slice); row 8: -1 in
// column 9 (in the tail slice); row 2 has an entry of the lower triangle, which stays out.
TYPED_TEST(SlicedStorage, LaysOutByHand) {
  using I = TypeParam;
  dense_matrix a(10, std::vector<wide>(10));
  for (index i = 0; i < 10; ++i) a[i][i] = 2;
  a[0][9] = 1;
  a[0][2] = 3;
  a[0][3] = 8;
  a[1][5] = 4;
  a[6][8] = 5;
  a[6][9] = 6;
  a[6][7] = 7;
  a[8][9] = -1;
  a[2][1] = 9;
  sparse_matrix ordered{10, std::vector<std::vector<sparse_entry>>(10)};
  for (index i = 0; i < 10; ++i)
    for (index j = 0; j < 10; ++j)
      if (a[i][j] != wide{}) ordered.rows[i].push_back({j, a[i][j]});
  const csr_arrays<double, I> m(ordered, sliced_input);
  sliced_storage<double, I> s;
  ASSERT_EQ(core::build_sliced_storage(view_of(m), 1, 10, sliced_sweep::backward,
                                       sliced_encoding::lane_masks, 8, s),
            QEL_SPARSE_SUCCESS);
  EXPECT_EQ(s.slice_count, 2);
  EXPECT_EQ(s.tail_rows, 2);
  // The tail first: no steps, gap 1. Then the slice of rows 0..7 with two steps; row 6's second
  // entry fills the other lanes of its step from the step's first entry.
  EXPECT_EQ(as_vector(s.off_step_ptr, 3), (std::vector<I>{0, 0, 2}));
  EXPECT_EQ(as_vector(s.in_form, 2), (std::vector<I>{1, -1}));
  EXPECT_EQ(as_vector(s.off_cols, 16),
            (std::vector<I>{9, 9, 9, 9, 9, 9, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_TRUE(same_values(std::vector<double>(s.off_vals.data(), s.off_vals.data() + 16),
                          std::vector<double>{1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 6, 0}));
  std::vector<I> words(16, 0);
  words[2] = 1;  // columns 2 and 3 name row 0
  words[3] = 1;
  words[5] = 2;          // column 5 names row 1
  words[7] = I(1) << 6;  // column 7 names row 6
  words[8 + 1] = 1;      // column 9 names row 8, lane 0 of the tail
  EXPECT_EQ(as_vector(s.lane_masks, 16), words);
  std::vector<double> in_vals = {-1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<double> block(64, 0);
  block[8 * 2 + 0] = 3;
  block[8 * 3 + 0] = 8;
  block[8 * 5 + 1] = 4;
  block[8 * 7 + 6] = 7;
  in_vals.insert(in_vals.end(), block.begin(), block.end());
  EXPECT_TRUE(same_values(std::vector<double>(s.in_vals.data(), s.in_vals.data() + 72), in_vals));
  EXPECT_TRUE(same_values(std::vector<double>(s.inv_diag.data(), s.inv_diag.data() + 10),
                          std::vector<double>(10, 0.5)));
  const auto at = s.range_start(1);
  EXPECT_EQ(at.step, 0);
  EXPECT_EQ(at.coefficient, 8);
  EXPECT_EQ(at.row, 0);

  // The same matrix's lower triangle in compressed rows of height 3: row 2's entry is in-slice.
  sliced_storage<double, I> rows;
  ASSERT_EQ(core::build_sliced_storage(view_of(m), 1, 10, sliced_sweep::forward,
                                       sliced_encoding::rows, 3, rows),
            QEL_SPARSE_SUCCESS);
  EXPECT_EQ(rows.slice_count, 4);
  EXPECT_EQ(rows.tail_rows, 1);
  EXPECT_EQ(as_vector(rows.off_step_ptr, 5), (std::vector<I>{0, 0, 0, 0, 0}));
  EXPECT_EQ(as_vector(rows.fwd_step_count, 4), (std::vector<I>{0, 0, 0, 0}));
  EXPECT_EQ(as_vector(rows.in_row_ptr, 11), (std::vector<I>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(as_vector(rows.in_cols, 1), (std::vector<I>{1}));
  EXPECT_EQ(rows.in_vals[0], 9);
}

}  // namespace
}  // namespace qel::test
