/*
 * Tests the backward substitution kernels on upper triangles stored in slices of eight rows.
 * lay_out builds the storage from a dense matrix, call moves the pointers to a range of slices and
 * runs one kernel, and check derives the right-hand side from a known solution and compares the
 * outputs exactly. Slices run from the last rows up, and calls must follow that order, because a
 * slice needs the solution of the rows below it, which earlier calls left in the shared x. The
 * last test writes its storage by hand, independent of the builder.
 */
#include <cmath>

#include "tests/sparse/forms.h"
#include "tests/sparse/sliced/matrices.h"

namespace qel::test {
namespace {

template <class I>
struct sliced_backward;

// clang-format off
#define QEL_SLICED_BACKWARD(w, I)                         \
  template <>                                             \
  struct sliced_backward<I> {                             \
    QEL_ALIAS(ker0, d_sv_bwd_ker0, w)                     \
    QEL_ALIAS(ker0_u, d_sv_bwd_ker0_u, w)                 \
    QEL_ALIAS(ker1, d_sv_bwd_ker1, w)                     \
    QEL_ALIAS(ker0_high, d_sv_bwd_ker0_high_opt, w)       \
    QEL_ALIAS(ker1_high, d_sv_bwd_ker1_high_opt, w)       \
  }
// clang-format on
QEL_SPARSE_WIDTHS(QEL_SLICED_BACKWARD, ;)

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Lies outside the solution range of -9 to 9, so an x row that was skipped or written past the end
// shows up.
constexpr double sentinel = -777;

/// An upper triangle and its sliced storage, the highest slice first.
template <class I>
struct sliced {
  index n = 0;
  std::vector<std::vector<double>> a;
  // cols, step_ptr and forms follow the processing order, last slice first, while masks follows
  // the row order. The pointers in call therefore move in different ways.
  std::vector<I> cols, step_ptr, masks, forms;
  // vals and in_vals follow the processing order, inv_diag the row order.
  std::vector<double> vals, in_vals, inv_diag;

  // Rounds up: 41 rows make 6 slices, the last with a tail of 1. A tail of 0 means that the last
  // slice is full.
  index slices() const { return (n + 7) / 8; }
  index tail() const { return n % 8; }
};

/// The slice at row order k takes form forms[k]; fillers take the last column.
template <class I>
sliced<I> lay_out(const std::vector<std::vector<double>>& a, const std::vector<index>& forms,
                  index base = 50) {
  sliced<I> s;
  s.n = index(a.size());
  s.a = a;
  // Starting at a base other than 0 makes sure that the kernels use differences of step_ptr, not
  // its absolute values.
  s.step_ptr.push_back(I(base));
  s.masks.assign(8 * s.slices(), 0);
  s.inv_diag.resize(s.n);
  for (index p = 0; p < s.slices(); ++p) {
    // Maps processing order to row order: with 41 rows, p = 0 is slice 5 with the single row 40,
    // and p = 1 is slice 4 with rows 32 to 39.
    const index k = s.slices() - 1 - p, first = 8 * k, rows = std::min<index>(8, s.n - first);
    std::vector<std::vector<index>> off(8);
    index steps = 0;
    for (index r = 0; r < rows; ++r) {
      // Columns right of the slice go into steps; those inside it are left to the masks and
      // coefficients below.
      for (index j = first + rows; j < s.n; ++j)
        if (a[first + r][j] != 0) off[r].push_back(j);
      steps = std::max(steps, index(off[r].size()));
    }
    // A step holds one entry for each of the eight lanes, so the longest row sets the number of
    // steps and shorter rows are filled up. A filler has value 0 and a valid column, whose
    // solution is already known when the slice has steps.
    for (index q = 0; q < steps; ++q)
      for (index r = 0; r < 8; ++r) {
        const bool real = r < rows && q < index(off[r].size());
        s.cols.push_back(I(real ? off[r][q] : s.n - 1));
        s.vals.push_back(real ? a[first + r][off[r][q]] : 0);
      }
    s.step_ptr.push_back(I(index(s.step_ptr.back()) + steps));
    const index form = forms[k % forms.size()];
    s.forms.push_back(I(form));
    // The full form has a place for each row and column pair, with NaN where there is no entry, so
    // using a place that no mask names spoils the result. The other forms have one coefficient a
    // row.
    std::vector<double> coefficients(form < 0 ? 64 : 8, form < 0 ? nan : 0);
    for (index j = 0; j < rows; ++j) {
      index word = index(1) << 11;  // high bits carry nothing
      // The mask of column j names the rows above the diagonal that use it. An entry in row 6,
      // column 7 sets bit 6 and, in the full form, goes to place 8 * 7 + 6 = 62. With one
      // coefficient a row, a second entry in that row would overwrite the first.
      for (index r = 0; r < j; ++r)
        if (const double v = a[first + r][first + j]; v != 0) {
          word |= index(1) << r;
          (form < 0 ? coefficients[8 * j + r] : coefficients[r]) = v;
        }
      s.masks[first + j] = I(word);
    }
    // Form 0 stores no coefficients, so the matrix must have no entries inside such a slice above
    // the diagonal. The sizes 0, 8 and 64 must agree with the sum in call.
    if (form != 0) s.in_vals.insert(s.in_vals.end(), coefficients.begin(), coefficients.end());
    for (index r = 0; r < rows; ++r) s.inv_diag[first + r] = 1 / a[first + r][first + r];
  }
  return s;
}

// The kernels under test: ker0_u takes no inverse diagonal, and ker1 also returns the sums of the
// products off the diagonal.
enum class member { ker0, ker0_u, ker1 };

template <class I>
class SlicedBackward : public testing::Test {
 protected:
  using kernels = sliced_backward<I>;

  /// Solves the slices of processing order `begin` to `end` in one call.
  static void call(member m, bool restricted, const sliced<I>& s, const std::vector<double>& rhs,
                   std::vector<double>& x, std::vector<double>& sums, index begin, index end) {
    const I count = I(end - begin);
    // The short slice comes first in processing order, so a range from 0 alone can have a tail.
    // Odd starts pass -1 to check that a negative tail counts as none.
    const I tail = I(begin == 0 && s.tail() > 0 ? s.tail() : begin % 2 ? -1 : 0);
    // Slices differ in coefficient count, so the start is summed: forms -1, 0 and 1 before the
    // range give 64 + 0 + 8 = 72.
    index coefficient_start = 0;
    for (index p = 0; p < begin; ++p)
      coefficient_start += s.forms[p] == 0 ? 0 : s.forms[p] > 0 ? 8 : 64;
    // Subtracts the base and counts eight lanes a step: a pointer of 53 with base 50 gives element
    // 24.
    const index step0 = 8 * (index(s.step_ptr[begin]) - index(s.step_ptr[0]));
    const I *cols = s.cols.data() + step0, *ptr = s.step_ptr.data() + begin;
    const double *vals = s.vals.data() + step0, *in_vals = s.in_vals.data() + coefficient_start;
    const I* forms = s.forms.data() + begin;
    // First row of the first slice in the range; with 41 rows and begin 1 it is 32. Later slices
    // lie at lower rows.
    const index row = 8 * (s.slices() - 1 - begin);
    const I* masks = s.masks.data() + row;
    const double *b = rhs.data() + row, *d = s.inv_diag.data() + row;
    // x_out points into the same x that is passed whole for lookups by column, so a solved slice
    // is visible to the next.
    double *x_out = x.data() + row, *strict = sums.data() + row;
    const I* none = nullptr;
    // The restricted kernels get neither a tail nor forms, so their slices must be full and of
    // form 1. Anything but ker0 runs ker1 here, so ker0_u must not be passed.
    if (restricted) {
      if (m == member::ker0)
        kernels::ker0_high(8, count, 0, cols, vals, ptr, masks, none, nullptr, in_vals, b, x.data(),
                           x_out, d);
      else
        kernels::ker1_high(8, count, 0, cols, vals, ptr, masks, none, nullptr, in_vals, b, x.data(),
                           x_out, strict, d);
      return;
    }
    switch (m) {
      case member::ker0:
        kernels::ker0(8, count, tail, cols, vals, ptr, masks, none, forms, in_vals, b, x.data(),
                      x_out, d);
        break;
      case member::ker0_u:
        kernels::ker0_u(8, count, tail, cols, vals, ptr, masks, none, forms, in_vals, b, x.data(),
                        x_out);
        break;
      case member::ker1:
        kernels::ker1(8, count, tail, cols, vals, ptr, masks, none, forms, in_vals, b, x.data(),
                      x_out, strict, d);
    }
  }

  static void check(member m, bool restricted, const sliced<I>& s, const std::vector<index>& cuts) {
    random_source random(3 + s.n);
    const bool unit = m == member::ker0_u;
    std::vector<double> solution(s.n), rhs(s.n), expected_sums(s.n);
    for (auto& v : solution) v = double(random.between(-9, 9));
    for (index i = 0; i < s.n; ++i) {
      for (index j = i + 1; j < s.n; ++j) expected_sums[i] += s.a[i][j] * solution[j];
      // Built from the chosen solution; for the unit kernel the stored diagonal is replaced by 1.
      rhs[i] = (unit ? 1 : s.a[i][i]) * solution[i] + expected_sums[i];
    }
    // Eight rows past the end catch a kernel that writes a short slice as a full one.
    std::vector<double> x(s.n + 8, sentinel), sums(s.n + 8, sentinel);
    index begin = 0;
    for (index cut : cuts) {
      call(m, restricted, s, rhs, x, sums, begin, cut);
      begin = cut;
    }
    // The other kernels are not given the sums, which must keep the sentinel.
    if (m != member::ker1) expected_sums.assign(s.n, sentinel);
    solution.resize(s.n + 8, sentinel);
    expected_sums.resize(s.n + 8, sentinel);
    EXPECT_TRUE(same_values(x, solution));
    EXPECT_TRUE(same_values(sums, expected_sums));
  }
};
using widths = testing::Types<std::int32_t, std::int64_t>;
TYPED_TEST_SUITE(SlicedBackward, widths);

// Every form, tails of 1 and 5 rows, one call or several.
TYPED_TEST(SlicedBackward, MatchesSubstitution) {
  const std::vector<index> forms = {-1, 0, 1, 3, -1, 2, 7, 0};
  for (index n : {8, 41, 61, 97})
    for (const auto& cuts : std::vector<std::vector<index>>{{(n + 7) / 8}, {1, 3, (n + 7) / 8}}) {
      // Cuts must not decrease: with 8 rows there is one slice, and the list would read 1, 3, 1.
      if (cuts.size() > 1 && (n + 7) / 8 <= 3) continue;
      // The generator and the layout get the same forms, so the entries inside a slice fit the
      // form that stores them.
      const auto s = lay_out<TypeParam>(sliced_triangle(n, forms, n, triangle::upper), forms);
      for (member m : {member::ker0, member::ker0_u, member::ker1}) {
        SCOPED_TRACE(testing::Message()
                     << "n " << n << " member " << int(m) << " calls " << cuts.size());
        TestFixture::check(m, false, s, cuts);
      }
    }
}

TYPED_TEST(SlicedBackward, RestrictedFormsMatchSubstitution) {
  const std::vector<index> forms = {1};
  // Multiples of 8, as the restricted kernels take no tail.
  for (index n : {8, 64})
    for (const auto& cuts : std::vector<std::vector<index>>{{n / 8}, {1, n / 8}}) {
      const auto s = lay_out<TypeParam>(sliced_triangle(n, forms, 9 + n, triangle::upper), forms);
      for (member m : {member::ker0, member::ker1}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " member " << int(m));
        TestFixture::check(m, true, s, cuts);
      }
    }
}

// By hand: a tail of 3 rows in the gap-1 form above a full slice with one step into it and the
// full form. Solution 1 .. 11, diagonals 4.
TYPED_TEST(SlicedBackward, HandWrittenSlices) {
  using I = TypeParam;
  // Row 8: 1 in column 9. Row 9: 2 in column 10. Row 0: 1 in column 7 (in-slice); row 6: -1 in
  // column 7 (in-slice) and 3 in column 8 (a step); row 7: 2 in column 10 (a step).
  const std::vector<I> cols = {0, 0, 0, 0, 0, 0, 8, 10};
  const std::vector<double> vals = {0, 0, 0, 0, 0, 0, 3, 2};
  // The tail owns no steps (7 to 7) and the full slice one (7 to 8).
  const std::vector<I> ptr = {7, 7, 8}, forms = {1, -1};
  std::vector<I> masks(11, 0);
  masks[9] = 1;                 // column 9 names row 8, lane 0 of the tail
  masks[10] = 2;                // column 10 names row 9
  masks[7] = I(1) | I(1) << 6;  // column 7 names rows 0 and 6
  // One coefficient a row: row 8 has 1 and row 9 has 2. Row 10 has no entry, and its NaN would
  // show if it were used.
  std::vector<double> in_vals = {1, 2, nan, 0, 0, 0, 0, 0};
  std::vector<double> full(64, nan);
  full[8 * 7 + 0] = 1;
  full[8 * 7 + 6] = -1;
  in_vals.insert(in_vals.end(), full.begin(), full.end());
  std::vector<double> rhs(11);
  // Starts with the diagonal part; the additions below are the products off the diagonal. Row 6
  // becomes 28 - 8 + 27 = 47, and (47 - 19) / 4 gives back 7.
  for (index r = 0; r < 11; ++r) rhs[r] = 4.0 * double(r + 1);
  rhs[8] += 10;
  rhs[9] += 2 * 11;
  rhs[0] += 8;
  rhs[6] += -8 + 3 * 9;
  rhs[7] += 2 * 11;
  const std::vector<double> inv_diag(11, 0.25);
  std::vector<double> x(16, sentinel), sums(16, sentinel);
  // The row pointers start at row 8, where the tail begins, and the kernel goes back to row 0 for
  // the second slice; x itself is passed from its start for the lookups.
  TestFixture::kernels::ker1(8, 2, 3, cols.data(), vals.data(), ptr.data(), masks.data() + 8,
                             nullptr, forms.data(), in_vals.data(), rhs.data() + 8, x.data(),
                             x.data() + 8, sums.data() + 8, inv_diag.data() + 8);
  std::vector<double> expected(16, sentinel), expected_sums(16, sentinel);
  for (index r = 0; r < 11; ++r) {
    expected[r] = double(r + 1);
    // What remains without the diagonal part is the sum that ker1 must report, 47 - 28 = 19 for
    // row 6.
    expected_sums[r] = rhs[r] - 4.0 * double(r + 1);
  }
  EXPECT_TRUE(same_values(x, expected));
  EXPECT_TRUE(same_values(sums, expected_sums));
}

}  // namespace
}  // namespace qel::test
