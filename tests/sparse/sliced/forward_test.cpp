#include <cmath>

#include "tests/sparse/forms.h"
#include "tests/sparse/sliced/matrices.h"

namespace qel::test {
namespace {

template <class I>
struct sliced_forward;

// clang-format off
#define QEL_SLICED_FORWARD(w, I)                          \
  template <>                                             \
  struct sliced_forward<I> {                              \
    QEL_ALIAS(ker0, d_sv_fwd_ker0, w)                     \
    QEL_ALIAS(ker_n, d_sv_fwd_ker_n, w)                   \
    QEL_ALIAS(ker_u, d_sv_fwd_ker_u, w)                   \
    QEL_ALIAS(ker1, d_sv_fwd_ker1, w)                     \
    QEL_ALIAS(ker0_high, d_sv_fwd_ker0_high_opt, w)       \
    QEL_ALIAS(ker_n_high, d_sv_fwd_ker_n_high_opt, w)     \
    QEL_ALIAS(ker1_high, d_sv_fwd_ker1_high_opt, w)       \
  }
// clang-format on
QEL_SPARSE_WIDTHS(QEL_SLICED_FORWARD, ;)

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sentinel = -777;

/// A lower triangle and its sliced storage, as the kernels read it.
template <class I>
struct sliced {
  index n = 0;
  std::vector<std::vector<double>> a;  ///< Dense, strictly lower part and diagonal.
  std::vector<I> cols, step_ptr, fwd_steps, masks, forms;
  std::vector<double> vals, in_vals, inv_diag;

  index slices() const { return (n + 7) / 8; }
  index tail() const { return n % 8; }
};

/// Lays out `a` in slices: slice k takes form forms[k] (0, a gap or -1, as `a` allows), and every
/// `extra`-th slice owns steps beyond its forward ones, all NaN. Fillers take column 0.
template <class I>
sliced<I> lay_out(const std::vector<std::vector<double>>& a, const std::vector<index>& forms,
                  index extra = 0, index base = 100) {
  sliced<I> s;
  s.n = index(a.size());
  s.a = a;
  s.step_ptr.push_back(I(base));
  for (index k = 0; k < s.slices(); ++k) {
    const index first = 8 * k, rows = std::min<index>(8, s.n - first);
    std::vector<std::vector<index>> off(8);
    index steps = 0;
    for (index r = 0; r < rows; ++r) {
      for (index j = 0; j < first; ++j)
        if (a[first + r][j] != 0) off[r].push_back(j);
      steps = std::max(steps, index(off[r].size()));
    }
    for (index q = 0; q < steps; ++q)
      for (index r = 0; r < 8; ++r) {
        const bool real = r < rows && q < index(off[r].size());
        s.cols.push_back(I(real ? off[r][q] : 0));
        s.vals.push_back(real ? a[first + r][off[r][q]] : 0);
      }
    const index unread = extra > 0 && k % extra == 0 ? 2 : 0;
    for (index q = 0; q < 8 * unread; ++q) {
      s.cols.push_back(I(1) << 20);
      s.vals.push_back(nan);
    }
    s.step_ptr.push_back(I(index(s.step_ptr.back()) + steps + unread));
    s.fwd_steps.push_back(I(steps));
    const index form = forms[k % forms.size()];
    s.forms.push_back(I(form));
    std::vector<double> coefficients(form < 0 ? 64 : 8, form < 0 ? nan : 0);
    for (index j = 0; j < 8; ++j) {
      index word = 0;
      for (index r = j + 1; r < rows && j < rows; ++r)
        if (const double v = a[first + r][first + j]; v != 0) {
          word |= index(1) << r;
          (form < 0 ? coefficients[8 * j + r] : coefficients[r]) = v;
        }
      // High bits carry nothing.
      s.masks.push_back(I(word | (index(1) << 9)));
    }
    if (form != 0) s.in_vals.insert(s.in_vals.end(), coefficients.begin(), coefficients.end());
    for (index r = 0; r < rows; ++r) s.inv_diag.push_back(1 / a[first + r][first + r]);
  }
  return s;
}

/// The right-hand side that gives `solution`, with `pending` added to each row, and t, the
/// right-hand side less every product but the diagonal's. `unit` drops the diagonal.
struct oracle {
  std::vector<double> solution, rhs, reduced, pending;
};
oracle make_oracle(const std::vector<std::vector<double>>& a, bool unit, bool with_pending,
                   std::uint64_t seed) {
  random_source random(seed);
  const index n = index(a.size());
  oracle o;
  for (index i = 0; i < n; ++i) {
    o.solution.push_back(double(random.between(-9, 9)));
    o.pending.push_back(with_pending ? double(random.between(-5, 5)) : 0);
  }
  for (index i = 0; i < n; ++i) {
    double sum = 0;
    for (index j = 0; j < i; ++j) sum += a[i][j] * o.solution[j];
    const double t = (unit ? 1 : a[i][i]) * o.solution[i] + o.pending[i];
    o.reduced.push_back(t);
    o.rhs.push_back(t + sum);
  }
  return o;
}

enum class member { ker0, ker_n, ker_u, ker1 };

/// Outputs of the kernels with a sentinel row past the end.
struct outputs {
  std::vector<double> x, reduced, pending;
  outputs(index n, const std::vector<double>& pending_rows)
      : x(n + 8, sentinel), reduced(n + 8, sentinel), pending(pending_rows) {
    pending.resize(n + 8, sentinel);
  }
};

template <class I>
class SlicedForward : public testing::Test {
 protected:
  using kernels = sliced_forward<I>;

  /// Slices from `begin` to `end` in one call of `m`, or of its restricted form.
  static void call(member m, bool restricted, const sliced<I>& s, const oracle& o, outputs& out,
                   index begin, index end) {
    const bool ends_with_tail = end == s.slices() && s.tail() > 0;
    const I count = I(end - begin), tail = I(ends_with_tail ? s.tail() : (begin % 2 ? -3 : 0));
    index coefficient_start = 0;
    for (index k = 0; k < begin; ++k)
      coefficient_start += s.forms[k] == 0 ? 0 : s.forms[k] > 0 ? 8 : 64;
    const index step0 = 8 * (index(s.step_ptr[begin]) - index(s.step_ptr[0]));
    const I* cols = s.cols.data() + step0;
    const double* vals = s.vals.data() + step0;
    const I *ptr = s.step_ptr.data() + begin, *fwd = s.fwd_steps.data() + begin;
    const I *masks = s.masks.data() + 8 * begin, *forms = s.forms.data() + begin;
    const double* in_vals = s.in_vals.data() + coefficient_start;
    const index row = 8 * begin;
    const double *rhs = o.rhs.data() + row, *d = s.inv_diag.data() + row;
    double *x = out.x.data(), *x_out = x + row, *reduced = out.reduced.data() + row;
    double* pending = out.pending.data() + row;
    const I* none = nullptr;
    if (restricted) {
      switch (m) {
        case member::ker0:
          kernels::ker0_high(8, count, 0, cols, vals, nullptr, fwd, masks, none, nullptr, in_vals,
                             rhs, x, x_out, reduced, d);
          break;
        case member::ker_n:
          kernels::ker_n_high(8, count, 0, cols, vals, nullptr, fwd, masks, none, nullptr, in_vals,
                              rhs, x, x_out, d);
          break;
        default:
          kernels::ker1_high(8, count, 0, cols, vals, nullptr, fwd, masks, none, nullptr, in_vals,
                             rhs, x, x_out, reduced, pending, d);
      }
      return;
    }
    switch (m) {
      case member::ker0:
        kernels::ker0(8, count, tail, cols, vals, ptr, fwd, masks, none, forms, in_vals, rhs, x,
                      x_out, reduced, d);
        break;
      case member::ker_n:
        kernels::ker_n(8, count, tail, cols, vals, ptr, fwd, masks, none, forms, in_vals, rhs, x,
                       x_out, d);
        break;
      case member::ker_u:
        kernels::ker_u(8, count, tail, cols, vals, ptr, fwd, masks, none, forms, in_vals, rhs, x,
                       x_out);
        break;
      case member::ker1:
        kernels::ker1(8, count, tail, cols, vals, ptr, fwd, masks, none, forms, in_vals, rhs, x,
                      x_out, reduced, pending, d);
    }
  }

  /// Solves in the ranges that `cuts` divide the slices into and checks every output exactly.
  static void check(member m, bool restricted, const sliced<I>& s, const std::vector<index>& cuts) {
    const bool unit = m == member::ker_u, with_pending = m == member::ker1;
    const oracle o = make_oracle(s.a, unit, with_pending, 11 + s.n);
    outputs out(s.n, o.pending);
    index begin = 0;
    for (index cut : cuts) {
      call(m, restricted, s, o, out, begin, cut);
      begin = cut;
    }
    std::vector<double> expected_x = o.solution, expected_reduced = o.reduced;
    std::vector<double> expected_pending(s.n, 0.0);
    const bool reduces = m == member::ker0 || m == member::ker1;
    if (!reduces) expected_reduced.assign(s.n, sentinel);
    if (!with_pending) expected_pending = o.pending;
    for (auto* v : {&expected_x, &expected_reduced, &expected_pending})
      v->resize(s.n + 8, sentinel);
    EXPECT_TRUE(same_values(out.x, expected_x));
    EXPECT_TRUE(same_values(out.reduced, expected_reduced));
    EXPECT_TRUE(same_values(out.pending, expected_pending));
  }
};
using widths = testing::Types<std::int32_t, std::int64_t>;
TYPED_TEST_SUITE(SlicedForward, widths);

// Every form, tails of 1 and 5 rows, unread steps, and one call or several (with negative
// tail_rows in the middle ranges).
TYPED_TEST(SlicedForward, MatchesSubstitution) {
  const std::vector<index> forms = {-1, 0, 1, 3, -1, 2, 7, 0};
  for (index n : {8, 41, 61, 97})
    for (const auto& cuts : std::vector<std::vector<index>>{{(n + 7) / 8}, {1, 3, (n + 7) / 8}}) {
      if (cuts.size() > 1 && (n + 7) / 8 <= 3) continue;
      const auto s = lay_out<TypeParam>(sliced_triangle(n, forms, n, triangle::lower), forms, 3);
      for (member m : {member::ker0, member::ker_n, member::ker_u, member::ker1}) {
        SCOPED_TRACE(testing::Message()
                     << "n " << n << " member " << int(m) << " calls " << cuts.size());
        TestFixture::check(m, false, s, cuts);
      }
    }
}

TYPED_TEST(SlicedForward, RestrictedFormsMatchSubstitution) {
  const std::vector<index> forms = {1};
  for (index n : {8, 64})
    for (const auto& cuts : std::vector<std::vector<index>>{{n / 8}, {1, n / 8}}) {
      const auto s = lay_out<TypeParam>(sliced_triangle(n, forms, 5 + n, triangle::lower), forms);
      for (member m : {member::ker0, member::ker_n, member::ker1}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " member " << int(m));
        TestFixture::check(m, true, s, cuts);
      }
    }
}

TYPED_TEST(SlicedForward, EmptyRangeTouchesNothing) {
  using I = TypeParam;
  std::vector<double> x(8, sentinel);
  const I none[1] = {};
  for (I tail : {I(0), I(-2)})
    TestFixture::kernels::ker_n(8, 0, tail, none, nullptr, none, none, none, none, none, nullptr,
                                nullptr, x.data(), x.data(), nullptr);
  EXPECT_TRUE(same_bits(x, std::vector<double>(8, sentinel)));
}

// Written out by hand: one slice in the gap-2 form, then a tail of two rows in the full form with
// one step, so that the layout of the test's builder is checked on its own.
TYPED_TEST(SlicedForward, HandWrittenSlices) {
  using I = TypeParam;
  // Rows 2..7: row r has the entry 1 in column r - 2, except row 5, which has none. Row 8: 2 in
  // column 3. Row 9: -1 in column 8 (in-slice) and 3 in column 0. Diagonals 2, rhs as below.
  const std::vector<I> cols = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 5, 5, 5, 5, 5, 5};
  const std::vector<double> vals = {nan, nan, nan, nan, nan, nan, nan, nan,
                                    2,   3,   nan, nan, nan, nan, nan, nan};
  // The first slice owns one step, which it does not apply.
  const std::vector<I> ptr = {4, 5, 9}, fwd = {0, 1}, forms = {2, -1};
  std::vector<I> masks(16, 0);
  for (index r = 2; r < 8; ++r)
    if (r != 5) masks[r - 2] |= I(1) << r;
  masks[8] = 2;
  std::vector<double> in_vals = {0, 0, 1, 1, 1, 0, 1, 1};
  std::vector<double> full(64, nan);
  full[1] = -1;
  in_vals.insert(in_vals.end(), full.begin(), full.end());
  // Solution 1 .. 10 with diagonal 2: rhs[r] = 2 (r + 1) + entries.
  std::vector<double> rhs(10);
  for (index r = 0; r < 10; ++r) rhs[r] = 2.0 * double(r + 1);
  for (index r = 2; r < 8; ++r)
    if (r != 5) rhs[r] += double(r - 1);
  rhs[8] += 2 * 4;
  rhs[9] += -1 * 9 + 3 * 1;
  const std::vector<double> inv_diag(10, 0.5);
  std::vector<double> x(16, sentinel), reduced(16, sentinel);
  TestFixture::kernels::ker0(8, 2, 2, cols.data(), vals.data(), ptr.data(), fwd.data(),
                             masks.data(), nullptr, forms.data(), in_vals.data(), rhs.data(),
                             x.data(), x.data(), reduced.data(), inv_diag.data());
  std::vector<double> expected(16, sentinel), expected_reduced(16, sentinel);
  for (index r = 0; r < 10; ++r) {
    expected[r] = double(r + 1);
    expected_reduced[r] = 2.0 * double(r + 1);
  }
  EXPECT_TRUE(same_bits(x, expected));
  EXPECT_TRUE(same_bits(reduced, expected_reduced));
}

}  // namespace
}  // namespace qel::test
