// The classic sparse kernels on the caller's arrays, on the roads that callers travel less: sizes
// of 0 and 1, both bases, row pointers that count from anywhere with gaps between the rows,
// unsorted and repeated entries where a header allows them, slices of every kind, alpha 0 and beta
// 0 with NaN in the output, block sizes larger than the matrix, and the conversions' job codes,
// counts and room. Values are small integers, so that every sum is exact and the result must equal
// a dense model of the header's definition. Nothing outside what a kernel may write may change, and
// a status is the one its header promises. Each input draws a few calls, with 32- or 64-bit
// indices.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "qel/spblas.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

// Fills gaps, spare slots and outputs that beta 0 must overwrite. A kernel that computes with one
// of them carries the NaN into its result, where the comparison finds it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Marks slots that must stay as they are. It is no integer, so no sum of the small integer values
// can equal it by chance.
constexpr double sentinel = 7777.5;
using dense = std::vector<double>;  // Row-major.

// NaN has to equal NaN here because poison that a kernel rightly leaves alone is part of the
// expected output. Zeros of either sign count as equal.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
// The sizes come first because std::equal is given no end for b.
bool same(const dense& a, const dense& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return same(x, y); });
}

// The kernels of one integer width under one set of names.
template <class I>
struct api;
// Gives both integer widths the same member names, so each test is written once as a template over
// I. `mirrored` is indexed [base][kind][upper][unit] with kind 0 symmetric, 1 skew and 2
// triangular; the skew kernels have no unit form, so both unit places name the same one. The tests
// index these tables with their own flags, so the order of the entries must not change.
#define QEL_FUZZ_KERNELS(prefix)                                                  \
  static constexpr auto mv_n0 = prefix##dcsr0ng__c__mvout_par;                    \
  static constexpr auto mv_n1 = prefix##dcsr1ng__f__mvout_par;                    \
  static constexpr auto mv_t0 = prefix##dcsr0tg__c__mvout_par;                    \
  static constexpr auto mv_t1 = prefix##dcsr1tg__f__mvout_par;                    \
  static constexpr decltype(mv_n0) mirrored[2][3][2][2] = {                       \
      {{{prefix##dcsr0nslnc__mvout_par, prefix##dcsr0nsluc__mvout_par},           \
        {prefix##dcsr0nsunc__mvout_par, prefix##dcsr0nsuuc__mvout_par}},          \
       {{prefix##dcsr0nal_c__mvout_par, prefix##dcsr0nal_c__mvout_par},           \
        {prefix##dcsr0nau_c__mvout_par, prefix##dcsr0nau_c__mvout_par}},          \
       {{prefix##dcsr0ntlnc__mvout_par, prefix##dcsr0ntluc__mvout_par},           \
        {prefix##dcsr0ntunc__mvout_par, prefix##dcsr0ntuuc__mvout_par}}},         \
      {{{prefix##dcsr1nslnf__mvout_par, prefix##dcsr1nsluf__mvout_par},           \
        {prefix##dcsr1nsunf__mvout_par, prefix##dcsr1nsuuf__mvout_par}},          \
       {{prefix##dcsr1nal_f__mvout_par, prefix##dcsr1nal_f__mvout_par},           \
        {prefix##dcsr1nau_f__mvout_par, prefix##dcsr1nau_f__mvout_par}},          \
       {{prefix##dcsr1ntlnf__mvout_par, prefix##dcsr1ntluf__mvout_par},           \
        {prefix##dcsr1ntunf__mvout_par, prefix##dcsr1ntuuf__mvout_par}}}};        \
  static constexpr auto mm_n0c = prefix##dcsr0ng__c__mmout_par;                   \
  static constexpr auto mm_n0f = prefix##dcsr0ng__f__mmout_par;                   \
  static constexpr auto mm_n1c = prefix##dcsr1ng__c__mmout_par;                   \
  static constexpr auto mm_n1f = prefix##dcsr1ng__f__mmout_par;                   \
  static constexpr auto mm_t0c = prefix##dcsr0tg__c__mmout_par;                   \
  static constexpr auto mm_t0f = prefix##dcsr0tg__f__mmout_par;                   \
  static constexpr auto mm_t1c = prefix##dcsr1tg__c__mmout_par;                   \
  static constexpr auto mm_t1f = prefix##dcsr1tg__f__mmout_par;                   \
  /* [base][transposed][upper][unit] */                                           \
  static constexpr decltype(prefix##dcsr0ntlnc__svout_seq)* solve[2][2][2][2] = { \
      {{{prefix##dcsr0ntlnc__svout_seq, prefix##dcsr0ntluc__svout_seq},           \
        {prefix##dcsr0ntunc__svout_seq, prefix##dcsr0ntuuc__svout_seq}},          \
       {{prefix##dcsr0ttlnc__svout_seq, prefix##dcsr0ttluc__svout_seq},           \
        {prefix##dcsr0ttunc__svout_seq, prefix##dcsr0ttuuc__svout_seq}}},         \
      {{{prefix##dcsr1ntlnf__svout_seq, prefix##dcsr1ntluf__svout_seq},           \
        {prefix##dcsr1ntunf__svout_seq, prefix##dcsr1ntuuf__svout_seq}},          \
       {{prefix##dcsr1ttlnf__svout_seq, prefix##dcsr1ttluf__svout_seq},           \
        {prefix##dcsr1ttunf__svout_seq, prefix##dcsr1ttuuf__svout_seq}}}};        \
  static constexpr auto bsr_mv0 = prefix##dbsr0ng__c__gemvout_par;                \
  static constexpr auto bsr_mv1 = prefix##dbsr1ng__f__gemvout_par;                \
  static constexpr auto coo_mv0 = prefix##dcoo0ng__c__mvout_par;                  \
  static constexpr auto coo_mv1 = prefix##dcoo1ng__f__mvout_par;                  \
  static constexpr auto dia_mv = prefix##ddia1ng__f__mvout_par;                   \
  static constexpr auto csrcoo = prefix##qel_dcsrcoo;                             \
  static constexpr auto csrcsc = prefix##qel_dcsrcsc;                             \
  static constexpr auto csrbsr = prefix##qel_dcsrbsr;                             \
  static constexpr auto dnscsr = prefix##qel_ddnscsr;                             \
  static constexpr auto csrdia = prefix##qel_dcsrdia;                             \
  static constexpr auto csrsky = prefix##qel_dcsrsky;                             \
  static constexpr auto mcsr_notr = prefix##dmcsr_notr;                           \
  static constexpr auto bsr_mm1 = prefix##dbsrmmgen;                              \
  static constexpr auto bsr_mm0 = prefix##cspblas_dbsrmmgen;                      \
  static constexpr auto sortrow = prefix##dsortrow;
// This prefix names the kernels with 32-bit indices, the next one those with 64-bit indices.
template <>
struct api<std::int32_t> {
  QEL_FUZZ_KERNELS(qel_spblas_lp64_avx512_kor_)
};
template <>
struct api<std::int64_t> {
  QEL_FUZZ_KERNELS(qel_spblas_avx512_kor_)
};

// Zero is among the values, so stored zeros occur and a kernel has to treat them as entries like
// the others.
double small(input& in) { return double(in.between(-3, 3)); }
// 0 and 1 stand among the factors because 0 changes what may be read: with beta 0 the old output
// may be NaN.
double scalar(input& in) { return in.one_of<double>({0, 1, -1, 2, 0, 1}); }

dense draw_dense(input& in, std::size_t size) {
  dense v(size);
  for (double& e : v) e = small(in);
  return v;
}

/// A size, mostly 0 or 1 or a little more.
int size_in(input& in, int most = 7) { return int(in.one_of<int>({0, 1, 1, 2, 3, most})); }

/// A slice from 1 of `count` items, sometimes empty; first > last is empty.
struct slice {
  int first, last;
  // first and last are one-based and inclusive, i is zero-based: the slice 2 to 3 has i = 1 and i
  // = 2.
  bool has(int i) const { return i + 1 >= first && i + 1 <= last; }
};
// A count of 0 gives the slice 1 to 0, which is empty, and returns before a first item would be
// drawn from an empty range.
slice slice_in(input& in, int count, bool whole = false) {
  if (whole || count == 0 || in.bits(1) < 96) return {1, count};
  const int first = int(in.between(1, count));
  // last may be first - 1, which is how an empty slice arises in the middle of the items.
  return {first, int(in.between(first - 1, count))};
}

/// CSR arrays of a rows x cols matrix. Kernels get pntrb and pntre apart, counting from anywhere,
/// with gaps of poison (NaN at a column far outside) between the rows; conversions get one row
/// pointer that counts from the base. `a` is the dense matrix that they mean, with repeated
/// entries summed, and `last` the one where the last of them wins.
template <class I>
struct csr {
  // `from` is what the row pointers count from, and `base` what the columns count from. They agree
  // for conversions but may differ for kernels, so positions must be found with start() and end(),
  // not with base.
  int rows, cols, base, from;
  std::vector<I> pntrb, pntre, indx;
  dense val, a, last;
  bool sorted = true, distinct = true, gaps = false;

  // Equals the length of indx and val without the spare slot at their end.
  int count = 0;  ///< Of the entries, gaps included.

  /// `kernel` draws the pointers' start and the gaps.
  csr(input& in, int rows_, int cols_, int base_, bool allow_repeats, bool allow_unsorted,
      bool kernel)
      : rows(rows_), cols(cols_), base(base_) {
    a.assign(std::size_t(rows) * cols, 0);
    last = a;
    // Kernels get pointers that start anywhere from 0 to 3, whatever the base of the columns is.
    from = kernel ? int(in.between(0, 3)) * int(in.flag()) : base;
    distinct = !allow_repeats || in.bits(1) < 160;
    sorted = !allow_unsorted || in.bits(1) < 128;
    gaps = kernel && in.flag();
    int p = 0;
    for (int i = 0; i < rows; ++i) {
      // No gap is put before row 0, so pntrb[0] equals `from` and a kernel can measure the other
      // pointers against it. The poison moves p on, so the row's start lies behind it.
      if (gaps && i > 0 && in.flag())
        for (int g = int(in.between(1, 2)); g > 0; --g, ++p)
          indx.push_back(I(1000)), val.push_back(nan);
      pntrb.push_back(I(p + from));
      std::vector<std::pair<int, double>> row;
      if (cols > 0) {
        // Up to four draws per row. With distinct columns a repeated draw is dropped, so the row
        // gets shorter. A matrix without columns skips this, since it has no column to draw.
        for (int e = int(in.between(0, 4)); e > 0; --e) {
          const int j = int(in.between(0, cols - 1));
          if (distinct && std::any_of(row.begin(), row.end(), [&](auto x) { return x.first == j; }))
            continue;
          row.push_back({j, small(in)});
        }
      }
      // Sorting is stable, so repeated columns keep the order they were drawn in. Unsorted rows
      // are the draws backwards, which may still happen to be in order.
      if (sorted)
        std::stable_sort(row.begin(), row.end(), [](auto x, auto y) { return x.first < y.first; });
      else
        std::reverse(row.begin(), row.end());
      // Both dense matrices are built in stored order. If column 2 is stored with 3 and then with
      // -1, `a` holds 2 there and `last` holds -1.
      for (auto [j, v] : row) {
        indx.push_back(I(j + base)), val.push_back(v), ++p;
        a[i * cols + j] += v;
        last[i * cols + j] = v;
      }
      pntre.push_back(I(p + from));
    }
    count = p;
    indx.push_back(I(-5)), val.push_back(nan);  // never read, and keeps data() valid
  }
  /// The array positions of row i.
  int start(int i) const { return int(pntrb[i]) - from; }
  int end(int i) const { return int(pntre[i]) - from; }
  /// One row pointer, for arrays without gaps.
  std::vector<I> joined() const {
    // Without gaps each row ends where the next starts, so the starts and one closing pointer say
    // everything. Two entries in base 1 close with 3. With no rows the result is the closing
    // pointer alone.
    std::vector<I> r(pntrb);
    r.push_back(I(count + from));
    return r;
  }
};

// --- CSR times a vector -----------------------------------------------------------------------

template <class I>
void csr_vector(input& in) {
  // Builds the expected y from the dense model before the call, then compares the whole of y, so
  // writes outside the slice are seen as well as wrong sums.
  const int base = int(in.between(0, 1));
  const bool transposed = in.flag();
  const int m = size_in(in), k = size_in(in);
  csr<I> a(in, m, k, base, true, true, true);
  const double alpha = scalar(in), beta = scalar(in);
  // With beta 0 the old y must not be read. A kernel that computes 0 * y instead would leave NaN
  // behind.
  const bool poison_y = beta == 0 && in.flag();
  const dense x = draw_dense(in, transposed ? m : k);
  const int out = transposed ? k : m;
  dense y = poison_y ? dense(out, nan) : draw_dense(in, out);
  // The slice counts rows of A for both operations. Transposed, it therefore limits which elements
  // of x take part, not which elements of y are written.
  const slice s = slice_in(in, m);
  const I first = s.first, last = s.last, mm = m, kk = k;
  dense want = y;
  // Transposed, a row can reach any element of y, so beta applies to all k of them even when the
  // slice is empty.
  if (transposed) {
    for (int j = 0; j < k; ++j) want[j] = beta == 0 ? 0 : beta * y[j];
    for (int i = 0; i < m; ++i)
      if (s.has(i))
        for (int j = 0; j < k; ++j) want[j] += alpha * a.a[i * k + j] * x[i];
  } else {
    // Not transposed, row i writes y[i] alone. Elements outside the slice keep their old value,
    // without beta and even when it is NaN.
    for (int i = 0; i < m; ++i)
      if (s.has(i)) {
        double sum = 0;
        for (int j = 0; j < k; ++j) sum += a.a[i * k + j] * x[j];
        want[i] = alpha * sum + (beta == 0 ? 0 : beta * y[i]);
      }
  }
  auto kernel =
      transposed ? (base ? api<I>::mv_t1 : api<I>::mv_t0) : (base ? api<I>::mv_n1 : api<I>::mv_n0);
  kernel(&first, &last, &mm, &kk, &alpha, a.val.data(), a.indx.data(), a.pntrb.data(),
         a.pntre.data(), x.data(), y.data(), &beta);
  check(same(y, want), transposed ? "csr^T x gives the model in k elements of y"
                                  : "csr x gives the model in the slice and nothing else");
}

/// Symmetric, skew and triangular members: one stored triangle of a square matrix.
template <class I>
void csr_mirrored(input& in) {
  // Both triangles and the diagonal may be stored. The kernel has to pick out the one that its
  // name stands for and pass over the other entries.
  const int base = int(in.between(0, 1));
  const int kind = int(in.between(0, 2));  // symmetric, skew, triangular
  // The skew kernels have no unit form, so unit is left out for kind 1 and the model never uses a
  // diagonal there.
  const bool upper = in.flag(), unit = kind != 1 && in.flag();
  const int m = size_in(in);
  // Repeated entries are not allowed here, but unsorted rows are, so the triangle cannot be found
  // by cutting a row at its diagonal.
  csr<I> a(in, m, m, base, false, true, true);
  const double alpha = scalar(in), beta = kind == 2 ? scalar(in) : scalar(in);
  const bool poison_y = beta == 0 && in.flag();
  const dense x = draw_dense(in, m);
  dense y = poison_y ? dense(m, nan) : draw_dense(in, m);
  // ?csr?nsun?, upper with a stored diagonal, takes x and y at row *first: give it them whole.
  const bool whole = kind == 0 && upper && !unit;
  const slice s = slice_in(in, m, whole);
  const I first = s.first, last = s.last, mm = m, kk = m;
  dense want = y;
  // Strictly above or below the diagonal. The diagonal itself is handled apart, as its use depends
  // on kind and unit.
  const auto in_triangle = [&](int i, int j) { return upper ? j > i : j < i; };
  if (kind == 2) {  // only the slice's elements, each a row of the triangle
    for (int i = 0; i < m; ++i)
      if (s.has(i)) {
        // With unit the diagonal counts as 1 whatever is stored there; otherwise a missing
        // diagonal counts as 0.
        double sum = unit ? x[i] : a.a[i * m + i] * x[i];
        for (int j = 0; j < m; ++j)
          if (in_triangle(i, j)) sum += a.a[i * m + j] * x[j];
        want[i] = alpha * sum + (beta == 0 ? 0 : beta * y[i]);
      }
  } else {
    // A mirrored entry writes to y at its column, which may lie outside the slice. So beta is
    // applied to the whole of y first, and the rows of the slice add to it afterwards.
    for (int j = 0; j < m; ++j) want[j] = beta == 0 ? 0 : beta * y[j];
    // The mirror of a skew matrix has the opposite sign.
    const double w = kind == 1 ? -1 : 1;
    for (int i = 0; i < m; ++i)
      if (s.has(i)) {
        if (kind == 0) want[i] += alpha * (unit ? 1 : a.a[i * m + i]) * x[i];
        for (int j = 0; j < m; ++j)
          if (in_triangle(i, j)) {
            // One stored entry gives two terms. With a lower triangle, a[2, 0] = 3 and alpha 1,
            // row 2 adds 3 * x[0] to y[2] and w * 3 * x[2] to y[0], even if row 0 is outside the
            // slice.
            want[i] += alpha * a.a[i * m + j] * x[j];
            want[j] += alpha * w * a.a[i * m + j] * x[i];
          }
      }
  }
  api<I>::mirrored[base][kind][upper][unit](&first, &last, &mm, &kk, &alpha, a.val.data(),
                                            a.indx.data(), a.pntrb.data(), a.pntre.data(), x.data(),
                                            y.data(), &beta);
  check(same(y, want), kind == 2   ? "a triangular csr x gives the model in the slice"
                       : kind == 1 ? "a skew csr x gives the mirrored model"
                                   : "a symmetric csr x gives the mirrored model");
}

// --- CSR times a dense matrix -----------------------------------------------------------------

template <class I>
void csr_matrix(input& in) {
  const int base = int(in.between(0, 1));
  const bool rows_layout = in.flag(), transposed = in.flag();
  const int m = size_in(in), k = size_in(in), n = size_in(in, 9);
  csr<I> a(in, m, k, base, true, true, true);
  const double alpha = scalar(in), beta = scalar(in);
  const bool poison_c = beta == 0 && in.flag();
  // op(A) is c_rows x b_rows, so a transposed product takes m rows of B and gives k rows of C.
  const int b_rows = transposed ? m : k, c_rows = transposed ? k : m;
  // Leading dimensions with room between the rows or columns.
  const int ldb = (rows_layout ? n : b_rows) + int(in.between(0, 2));
  const int ldc = (rows_layout ? n : c_rows) + int(in.between(0, 2));
  // Place (i, j) in either layout: with ld 5, (1, 2) is slot 7 by rows and slot 11 by columns.
  const auto at = [&](int i, int j, int ld) { return rows_layout ? i * ld + j : j * ld + i; };
  // At least one slot, so that data() can be passed when a size is 0. Slots between the lines keep
  // the sentinel, and a kernel that reads them gets a wrong sum.
  dense b(std::size_t(std::max(1, (rows_layout ? b_rows : n) * ldb)), sentinel);
  dense c(std::size_t(std::max(1, (rows_layout ? c_rows : n) * ldc)), sentinel);
  for (int i = 0; i < b_rows; ++i)
    for (int j = 0; j < n; ++j) b[at(i, j, ldb)] = small(in);
  // Only the elements of C become NaN under beta 0; the padding keeps the sentinel, so the two
  // kinds of mistake stay apart.
  for (int i = 0; i < c_rows; ++i)
    for (int j = 0; j < n; ++j) c[at(i, j, ldc)] = poison_c ? nan : small(in);
  // The slice is of rows of A and C for the general product by rows, and of columns otherwise.
  const bool by_rows = rows_layout && !transposed;
  const slice s = slice_in(in, by_rows ? m : n);
  dense want = c;
  for (int i = 0; i < c_rows; ++i)
    for (int j = 0; j < n; ++j) {
      // Rows or columns outside the slice keep what C held, NaN included, because `want` began as
      // a copy of C.
      if (!s.has(by_rows ? i : j)) continue;
      double sum = 0;
      for (int p = 0; p < b_rows; ++p)
        sum += (transposed ? a.a[p * k + i] : a.a[i * k + p]) * b[at(p, j, ldb)];
      // Read from C, which the kernel has not touched yet; the call comes after the model is
      // complete.
      const double old = c[at(i, j, ldc)];
      want[at(i, j, ldc)] = alpha * sum + (beta == 0 ? 0 : beta * old);
    }
  const I first = s.first, last = s.last, mm = m, nn = n, kk = k, lb = ldb, lc = ldc;
  const auto kernel = transposed ? (base ? (rows_layout ? api<I>::mm_t1c : api<I>::mm_t1f)
                                         : (rows_layout ? api<I>::mm_t0c : api<I>::mm_t0f))
                                 : (base ? (rows_layout ? api<I>::mm_n1c : api<I>::mm_n1f)
                                         : (rows_layout ? api<I>::mm_n0c : api<I>::mm_n0f));
  kernel(&first, &last, &mm, &nn, &kk, &alpha, a.val.data(), a.indx.data(), a.pntrb.data(),
         a.pntre.data(), b.data(), &lb, c.data(), &lc, &beta);
  // Compares the whole buffer, so the padding between the lines is checked along with the
  // elements.
  check(same(c, want), "csr times a dense matrix gives the model in the slice and nothing else");
}

// --- Triangular solves ------------------------------------------------------------------------

template <class I>
void csr_solve(input& in) {
  // Works backwards from a known answer: it draws x, forms y = op(T) x from the dense triangle and
  // lets the kernel solve in place. The result must be x again.
  const int base = int(in.between(0, 1));
  const bool transposed = in.flag(), upper = in.flag(), unit = in.flag();
  const int m = size_in(in);
  // Sorted rows with distinct columns and a divisor on each diagonal; the other triangle is
  // stored too and takes no part.
  std::vector<I> pntrb, pntre, indx;
  dense val, t(std::size_t(m) * m);
  for (int i = 0; i < m; ++i) {
    // The row pointers count from 0 in both bases, and only the columns carry the base.
    pntrb.push_back(I(indx.size()));
    for (int j = 0; j < m; ++j) {
      const bool diagonal = i == j;
      // The diagonal is never skipped, so there is always one to divide by. Other places are
      // stored only for some draws.
      if (!diagonal && in.bits(1) < 160) continue;
      // The divisors are powers of two, some with a minus sign, so dividing by them is exact and x
      // comes back without rounding. With unit the stored diagonal may be NaN, because the kernel
      // must not use it.
      const double v =
          diagonal ? (unit && in.flag() ? nan : in.one_of<double>({1, 2, -1, 4, 0.5})) : small(in);
      indx.push_back(I(j + base)), val.push_back(v);
      // t takes only what the kernel should use. Entries of the other triangle, and the diagonal
      // under unit, go into the arrays but not into the model.
      if (diagonal ? !unit : (upper ? j > i : j < i)) t[i * m + j] = v;
    }
    if (unit) t[i * m + i] = 1;
    pntre.push_back(I(indx.size()));
  }
  indx.push_back(0), val.push_back(nan);
  const dense x = draw_dense(in, m);
  dense y(m);
  // Row i of op(T) times x. This y goes in as the right-hand side and comes out as the solution.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) y[i] += (transposed ? t[j * m + i] : t[i * m + j]) * x[j];
  const I mm = m;
  const double alpha = nan;  // not read
  api<I>::solve[base][transposed][upper][unit](&mm, &alpha, val.data(), indx.data(), pntrb.data(),
                                               pntre.data(), y.data());
  check(same(y, x), "a triangular solve undoes the product exactly");
}

// --- BSR, COO and DIA products ----------------------------------------------------------------

/// A matrix of m x kb blocks of lb x lb, by columns in base 1 and by rows in base 0, over the
/// pattern of a CSR matrix of blocks (with its gaps); `a` is the dense matrix, m lb x kb lb.
template <class I>
struct blocks {
  // pattern is constructed from base, m and kb, and members are initialized in the order they are
  // declared, so these must stay above it.
  int base, lb, m, kb;
  csr<I> pattern;
  dense val, a;

  blocks(input& in, int base_, int lb_, int m_, int kb_)
      : base(base_), lb(lb_), m(m_), kb(kb_), pattern(in, m, kb, base, true, true, true) {
    // One block of slots for every index entry, gaps and the spare one included, all NaN. Only the
    // blocks of real entries are filled below, so a block read from a gap poisons the result.
    val.assign(pattern.val.size() * lb * lb, nan);
    a.assign(std::size_t(m) * lb * kb * lb, 0);
    for (int i = 0; i < m; ++i)
      for (int p = pattern.start(i); p < pattern.end(i); ++p) {
        const int j = int(pattern.indx[p]) - base;
        for (int r = 0; r < lb; ++r)
          for (int q = 0; q < lb; ++q) {
            const double v = small(in);
            // Element (r, q) inside a block. With lb 3, r = 1 and q = 2 the slot is 7 by columns
            // in base 1 and 5 by rows in base 0.
            val[std::size_t(p) * lb * lb + (base ? q * lb + r : r * lb + q)] = v;
            // Adds, because the pattern may hold the same block column twice in a row and both
            // blocks then count.
            a[std::size_t(i * lb + r) * kb * lb + j * lb + q] += v;
          }
      }
  }
  double at(int i, int j) const { return a[std::size_t(i) * kb * lb + j]; }
};

int block_size(input& in) { return in.one_of<int>({1, 2, 3, 4, 5, 6, 7, 8, 10, 14, 18, 1}); }

template <class I>
void bsr_vector(input& in) {
  const int base = int(in.between(0, 1)), lb = block_size(in);
  const int m = size_in(in, 4), kb = size_in(in, 4);
  const blocks<I> a(in, base, lb, m, kb);
  const double alpha = scalar(in), beta = scalar(in);
  const bool poison_y = beta == 0 && in.flag();
  const dense x = draw_dense(in, std::size_t(kb) * lb);
  dense y = poison_y ? dense(std::size_t(m) * lb, nan) : draw_dense(in, std::size_t(m) * lb);
  // The slice counts block rows, not rows of the dense matrix.
  const slice s = slice_in(in, m);
  dense want = y;
  // Element i belongs to block row i / lb: with lb 3, elements 3 to 5 follow block row 1. Elements
  // of other block rows keep their old y.
  for (int i = 0; i < m * lb; ++i)
    if (s.has(i / lb)) {
      double sum = 0;
      for (int j = 0; j < kb * lb; ++j) sum += a.at(i, j) * x[j];
      want[i] = alpha * sum + (beta == 0 ? 0 : beta * y[i]);
    }
  // These kernels take beta before y, while the CSR ones above take y before beta. The two
  // pointers have the same type, so the compiler would accept them swapped.
  const I first = s.first, last = s.last, mm = m, block = lb;
  (base ? api<I>::bsr_mv1 : api<I>::bsr_mv0)(&first, &last, &mm, &block, &alpha, a.val.data(),
                                             a.pattern.indx.data(), a.pattern.pntrb.data(),
                                             a.pattern.pntre.data(), x.data(), &beta, y.data());
  check(same(y, want), "bsr x gives the model in the slice's block rows and nothing else");
}

/// C += alpha op(A) B with every stored block, for known and unknown operations.
template <class I>
void bsr_matrix(input& in) {
  const int base = int(in.between(0, 1)), lb = block_size(in);
  const int m = size_in(in, 4), kb = size_in(in, 4);
  // 1 is plain and 0 and 2 transpose; the others are no known operation.
  const int op = in.one_of<int>({1, 0, 2, 3, -1, 'N', 1, 0});
  const blocks<I> a(in, base, lb, m, kb);
  // Dense operands by columns in base 1 and by rows in base 0, with room between the lines.
  const int n = size_in(in, 5);
  // In base 1 everything but 1 is expected to act as a transposed product, unknown operations
  // included.
  const bool transposed = op != 1;
  // In base 0 an unknown operation must do nothing, so `want` stays the copy of C it starts as.
  const bool nothing = base == 0 && op != 0 && op != 1 && op != 2;
  const int b_rows = (transposed ? m : kb) * lb, c_rows = (transposed ? kb : m) * lb;
  const int ldb = (base ? b_rows : n) + int(in.between(0, 2));
  const int ldc = (base ? c_rows : n) + int(in.between(0, 2));
  // One column is contiguous, whatever the leading dimension says.
  const auto at = [&](int i, int j, int ld) { return n == 1 ? i : base ? j * ld + i : i * ld + j; };
  // The size follows the leading dimension even for a single column, where the elements are packed
  // at the front and the rest stays sentinel.
  dense b(std::size_t(std::max(1, (base ? n : b_rows) * ldb)), sentinel);
  dense c(std::size_t(std::max(1, (base ? n : c_rows) * ldc)), sentinel);
  for (int i = 0; i < b_rows; ++i)
    for (int j = 0; j < n; ++j) b[at(i, j, ldb)] = small(in);
  for (int i = 0; i < c_rows; ++i)
    for (int j = 0; j < n; ++j) c[at(i, j, ldc)] = small(in);
  const double alpha = scalar(in);
  dense want = c;
  for (int i = 0; i < c_rows && !nothing; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int p = 0; p < b_rows; ++p)
        sum += (transposed ? a.at(p, i) : a.at(i, p)) * b[at(p, j, ldb)];
      // There is no beta: the product is added to what C holds, so C starts with small integers
      // rather than NaN.
      want[at(i, j, ldc)] += alpha * sum;
    }
  const I o = op, mm = m, nn = n, block = lb, lb_ = ldb, lc = ldc, shift = 0;
  (base ? api<I>::bsr_mm1 : api<I>::bsr_mm0)(
      &o, &mm, &nn, &block, &alpha, a.val.data(), a.pattern.indx.data(), a.pattern.pntrb.data(),
      a.pattern.pntre.data(), b.data(), &lb_, c.data(), &lc, &shift);
  check(same(c, want), nothing ? "an unknown operation leaves C alone in base 0"
                               : "bsr times a dense matrix adds the model to C");
}

template <class I>
void coo_vector(input& in) {
  const int base = int(in.between(0, 1));
  const int m = size_in(in), k = size_in(in);
  // An empty matrix gets no entries, because there is no row or column to draw for them.
  const int nnz = m && k ? int(in.between(0, 12)) : 0;
  // One more slot than entries keeps data() valid for none. The spare value is NaN, so reading
  // past the count shows in y.
  std::vector<I> rows(nnz + 1), cols(nnz + 1);
  dense val(nnz + 1, nan), a(std::size_t(m) * k);
  for (int e = 0; e < nnz; ++e) {
    const int i = int(in.between(0, m - 1)), j = int(in.between(0, k - 1));
    rows[e] = I(i + base), cols[e] = I(j + base), val[e] = small(in);
  }
  // The slice counts entries, not rows.
  const slice s = slice_in(in, nnz);
  // In base 0 every entry counts whatever slice is passed. In base 1 only the slice's entries do:
  // with the slice 2 to 3, e = 1 and e = 2. Entries at the same place add up.
  for (int e = 0; e < nnz; ++e)
    if (base == 0 || s.has(e)) a[(rows[e] - base) * k + cols[e] - base] += val[e];
  const double alpha = scalar(in);
  const dense x = draw_dense(in, k);
  // y is added to without a beta, so `want` starts from its drawn values.
  dense y = draw_dense(in, m), want = y;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j) want[i] += alpha * a[i * k + j] * x[j];
  const I first = s.first, last = s.last, mm = m, kk = k, count = nnz;
  (base ? api<I>::coo_mv1 : api<I>::coo_mv0)(&first, &last, &mm, &kk, &alpha, val.data(),
                                             rows.data(), cols.data(), &count, x.data(), y.data());
  check(same(y, want), "coo x adds the model's product to y");
}

template <class I>
void dia_vector(input& in) {
  const int m = size_in(in), k = size_in(in);
  // Each diagonal takes lval slots, at least one per row of A; the room above m stays NaN.
  const int ndiag = int(in.between(0, 4)), lval = m + int(in.between(0, 2));
  std::vector<I> distance(ndiag + 1);
  dense val(std::size_t(std::max(1, lval * ndiag)), nan), a(std::size_t(m) * k);
  for (int d = 0; d < ndiag; ++d) {
    const int dist = int(in.between(-m, k));  // may lie outside A, then nothing is read
    distance[d] = I(dist);
    // Slot i of a diagonal belongs to row i and column i + dist. With m = k = 3 and dist 1, slots
    // 0 and 1 are filled and slot 2, which would be column 3, stays NaN.
    for (int i = 0; i < m; ++i)
      if (i + dist >= 0 && i + dist < k) {
        val[std::size_t(d) * lval + i] = small(in);
        // The same distance may be drawn twice; both diagonals then add to the same places.
        a[i * k + i + dist] += val[std::size_t(d) * lval + i];
      }
  }
  const double alpha = scalar(in);
  const dense x = draw_dense(in, k);
  dense y = draw_dense(in, m), want = y;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j) want[i] += alpha * a[i * k + j] * x[j];
  // The slice is drawn at random, even backwards or outside the matrix, and left out of the model:
  // the kernel must give the full product whatever it says.
  const I first = I(in.between(-1, 3)), last = I(in.between(-1, 3)), mm = m, kk = k, lv = lval,
          nd = ndiag;
  api<I>::dia_mv(&first, &last, &mm, &kk, &alpha, val.data(), &lv, distance.data(), &nd, x.data(),
                 y.data());
  check(same(y, want), "dia x adds the model's product to y, and reads no slot outside A");
}

// --- Conversions ------------------------------------------------------------------------------

/// The dense matrix of CSR arrays in base `base` with a joined row pointer (sums or last wins).
template <class I>
bool dense_of(const I* ptr, const I* columns, const double* values, int rows, int cols, int base,
              bool keep_last, dense& out) {
  // Positions are measured from ptr[0] and columns from `base`, so a caller that wants the pointer
  // to start at the base has to check ptr[0] itself.
  out.assign(std::size_t(rows) * cols, 0);
  for (int i = 0; i < rows; ++i)
    for (I p = ptr[i] - ptr[0]; p < ptr[i + 1] - ptr[0]; ++p) {
      const I j = columns[p] - base;
      // Gives up before a column outside the matrix is used as an index into `out`.
      if (j < 0 || j >= cols) return false;
      double& e = out[i * cols + j];
      // Without values each entry counts as 1, which turns the result into a count of entries per
      // place.
      e = keep_last ? (values ? values[p] : 1) : e + (values ? values[p] : 1);
    }
  return true;
}

template <class I>
void to_coo(input& in) {
  const int csr_base = int(in.between(0, 1)), coo_base = int(in.between(0, 1));
  const int m = size_in(in), k = size_in(in);
  csr<I> a(in, m, k, csr_base, true, true, false);
  const std::vector<I> ptr = a.joined();
  const int count = a.count;
  // The capacity runs from -1 to one more than needed, and the mode one past its valid range of 1
  // to 3 on both sides, so refusals and successes both occur.
  const int capacity = int(in.between(-1, count + 1)), mode = int(in.between(0, 4));
  // The leading 0 asks for CSR to COO. from_coo passes 1 or 2 there and uses the same kernel the
  // other way.
  const std::vector<I> job = {0, I(csr_base), I(coo_base), 0, I(capacity), I(mode)};
  // The caller sizes the arrays to the room it gives.
  const std::size_t room = std::size_t(std::max(capacity, 0));
  // One slot beyond the room, marked so that a write past it is seen. A capacity below 0 leaves
  // only that slot.
  std::vector<I> rows(room + 1, I(-77)), cols(room + 1, I(-77));
  dense values(room + 1, sentinel);
  I nonzero = -77, status = -77;
  const I mm = m;
  // The row pointer is an output in the other direction, so the parameter is not const. Here the
  // kernel only reads it.
  api<I>::csrcoo(job.data(), &mm, a.val.data(), a.indx.data(), const_cast<I*>(ptr.data()), &nonzero,
                 values.data(), rows.data(), cols.data(), &status);
  // The room is judged before the mode: 5 entries with capacity 4 and mode 0 answer 1, not 2.
  const int want = count > capacity ? 1 : mode < 1 || mode > 3 ? 2 : 0;
  check(status == want, "csrcoo answers as its header says", status);
  check(rows[room] == -77 && cols[room] == -77 && values[room] == sentinel,
        "csrcoo writes within the room it is given");
  if (status != 0) {
    // The first slot stands for the whole array: a refusal may not have begun to write.
    check(nonzero == -77 && rows[0] == -77, "a refused csrcoo writes nothing");
    return;
  }
  check(nonzero == count, "csrcoo gives the number of entries", nonzero);
  dense got(std::size_t(m) * k);
  for (int e = 0; e < count; ++e) {
    const I i = rows[e] - coo_base;
    check(i >= 0 && i < m, "a coordinate's row lies in the matrix", i);
    // Mode 1 gives the rows, 2 the columns as well, and 3 the values too. What a mode leaves out
    // still holds its marks and must not be read as an index.
    if (mode < 2) continue;
    const I j = cols[e] - coo_base;
    check(j >= 0 && j < k, "a coordinate's column lies in the matrix", j);
    if (mode == 3) got[i * k + j] += values[e];
  }
  if (mode < 2) check(cols[0] == -77 || count == 0, "csrcoo job 1 writes rows alone");
  if (mode < 3) check(values[0] == sentinel, "csrcoo writes values only for job 3");
  // The dense matrix sums repeated entries, so losing or merging one wrongly changes the result
  // unless its value is 0.
  if (mode == 3) check(same(got, a.a), "csrcoo keeps every entry");
}

template <class I>
void from_coo(input& in) {
  const int csr_base = int(in.between(0, 1)), coo_base = int(in.between(0, 1));
  const bool sort = in.flag();
  const int m = size_in(in), k = size_in(in);
  const int nnz = m && k ? int(in.between(0, 10)) : 0;
  std::vector<I> rows(nnz + 1), cols(nnz + 1);
  dense val(nnz + 1, nan), a(std::size_t(m) * k);
  for (int e = 0; e < nnz; ++e) {
    const int i = int(in.between(0, m - 1)), j = int(in.between(0, k - 1));
    rows[e] = I(i + coo_base), cols[e] = I(j + coo_base), val[e] = small(in);
    a[i * k + j] += val[e];
  }
  // 1 converts COO to CSR, and 2 also sorts each row by column.
  const std::vector<I> job = {I(sort ? 2 : 1), I(csr_base), I(coo_base), 0, I(nnz), 0};
  // One pointer more than the m + 1 the kernel may write, and one entry more than nnz, as marks
  // for the check below.
  std::vector<I> ptr(m + 2, I(-77)), columns(nnz + 1, I(-77));
  dense values(nnz + 1, sentinel);
  I count = nnz, status = -77;
  const I mm = m;
  // The argument places are those of to_coo with the roles turned round: the CSR arrays are
  // written and the coordinate arrays read.
  api<I>::csrcoo(job.data(), &mm, values.data(), columns.data(), ptr.data(), &count, val.data(),
                 rows.data(), cols.data(), &status);
  check(status == 0, "csrcoo to CSR answers 0", status);
  check(ptr[m + 1] == -77 && columns[nnz] == -77 && values[nnz] == sentinel,
        "csrcoo to CSR writes m + 1 pointers and nnz entries");
  check(ptr[0] == csr_base, "the row pointer starts at the base", ptr[0]);
  dense got;
  check(dense_of(ptr.data(), columns.data(), values.data(), m, k, csr_base, false, got) &&
            same(got, a),
        "csrcoo to CSR keeps every entry");
  // Compares neighbours within a row. p + 1 must stay below the row's end, so rows with no or one
  // entry are skipped. Equal columns are allowed because coordinates may repeat.
  for (int i = 0; i < m; ++i)
    for (I p = ptr[i] - csr_base; p + 1 < ptr[i + 1] - csr_base; ++p) {
      if (sort) check(columns[p] <= columns[p + 1], "job 2 sorts the rows");
    }
}

template <class I>
void to_csc(input& in) {
  const int csr_base = int(in.between(0, 1)), csc_base = int(in.between(0, 1));
  const bool values_too = in.flag(), backwards = in.flag();
  // The matrix is square because the conversion takes a single size.
  const int m = size_in(in);
  csr<I> a(in, m, m, csr_base, true, true, false);
  const std::vector<I> ptr = a.joined();
  const int count = int(ptr[m] - ptr[0]);
  // The last code says whether values are converted or only the structure.
  std::vector<I> job = {0, I(csr_base), I(csc_base), 0, 0, I(values_too)};
  std::vector<I> col_ptr(m + 2, I(-77)), row_idx(count + 1, I(-77));
  dense values(count + 1, sentinel);
  I status = -77;
  const I mm = m;
  if (!backwards) {
    api<I>::csrcsc(job.data(), &mm, a.val.data(), a.indx.data(), const_cast<I*>(ptr.data()),
                   values.data(), row_idx.data(), col_ptr.data(), &status);
  } else {
    // The CSR arrays read as CSC are A^T; converting them back gives CSR of A^T.
    job[0] = 1, std::swap(job[1], job[2]);
    // The filled arrays go into the CSC places and the result into the CSR ones, with the two
    // bases swapped to match. The result lands in the same variables as in the forward call, so
    // one set of checks serves both.
    api<I>::csrcsc(job.data(), &mm, values.data(), row_idx.data(), col_ptr.data(), a.val.data(),
                   a.indx.data(), const_cast<I*>(ptr.data()), &status);
  }
  check(status == 0, "csrcsc answers 0", status);
  check(col_ptr[m + 1] == -77 && row_idx[count] == -77 && values[count] == sentinel,
        "csrcsc writes m + 1 pointers and the entries");
  dense got;
  // With null values dense_of counts entries, which is what `want` holds in that case.
  check(dense_of(col_ptr.data(), row_idx.data(), values_too ? values.data() : nullptr, m, m,
                 csc_base, false, got),
        "csrcsc gives indices inside the matrix");
  if (!values_too) check(values[0] == sentinel, "csrcsc without values writes none");
  dense want(a.a.size());
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      // Count entries for a structure-only conversion.
      double sum = 0;
      // Goes through the stored entries rather than a.a, because the structure-only case must
      // count a stored zero and each repeat.
      for (int p = a.start(i); p < a.end(i); ++p)
        if (a.indx[p] - csr_base == j) sum += values_too ? a.val[p] : 1;
      // Stored at (j, i), because the compressed columns of A read as rows are A^T.
      want[j * m + i] = sum;
    }
  check(same(got, want), "csrcsc gives the transposed storage with every entry");
  for (int j = 0; j < m; ++j)
    for (I p = col_ptr[j] - col_ptr[0]; p + 1 < col_ptr[j + 1] - col_ptr[0]; ++p)
      check(row_idx[p] <= row_idx[p + 1], "csrcsc sorts the result");
}

template <class I>
void to_bsr(input& in) {
  const int csr_base = int(in.between(0, 1)), bsr_base = int(in.between(0, 1));
  // 0 and -1 are no block sizes and must be refused; 9 is larger than any matrix drawn here.
  const int lb = int(in.one_of<int>({1, 2, 3, 5, 9, 0, -1}));
  // The distance between blocks runs from one less than a block to two more. For lb 2 that is 3 to
  // 6, of which 3 must be refused.
  const int stride = std::max(lb, 0) * std::max(lb, 0) + int(in.between(-1, 2));
  const int mode = int(in.one_of<int>({1, -1, 0, 2, -2}));
  const int m = size_in(in), k = size_in(in);
  csr<I> a(in, m, k, csr_base, true, true, false);
  const std::vector<I> ptr = a.joined();
  // Rounded up, so a last block row may reach past the matrix: 7 rows in blocks of 3 make 3 block
  // rows. A refused size has none, which also avoids dividing by it.
  const int block_rows = lb > 0 ? (m + lb - 1) / lb : 0;
  // The blocks that the entries touch.
  std::vector<std::vector<int>> touched(block_rows);
  for (int i = 0; lb > 0 && i < m; ++i)
    for (int p = a.start(i); p < a.end(i); ++p) {
      // Keeps the block columns of each block row in the order they are first met, going row by
      // row through the stored entries. A later check expects just this order.
      auto& row = touched[i / lb];
      const int j = int(a.indx[p]) - csr_base;
      if (std::find(row.begin(), row.end(), j / lb) == row.end()) row.push_back(j / lb);
    }
  int blocks = 0;
  for (auto& row : touched) blocks += int(row.size());
  const std::vector<I> job = {0, I(csr_base), I(bsr_base), 0, 0, I(mode)};
  std::vector<I> bptr(block_rows + 2, I(-77)), bcols(blocks + 1, I(-77));
  // Blocks lie `stride` apart, so the room is counted in strides and not in lb * lb.
  const std::size_t slots = std::size_t(blocks) * std::max(stride, 0);
  dense bvals(slots + 1, sentinel);
  I status = -77;
  const I mm = m, block = lb, st = stride;
  api<I>::csrbsr(job.data(), &mm, &block, &st, a.val.data(), a.indx.data(),
                 const_cast<I*>(ptr.data()), bvals.data(), bcols.data(), bptr.data(), &status);
  // The block size is judged before the stride, so lb 0 answers 1 whatever the stride is.
  const int want = lb < 1 ? 1 : stride < lb * lb ? 2 : 0;
  check(status == want, "csrbsr answers as its header says", status);
  if (status != 0) return;
  check(bvals[slots] == sentinel && bcols[blocks] == -77 && bptr[block_rows + 1] == -77,
        "csrbsr writes no more than the blocks");
  // Mode -1 only counts: the number goes into the first pointer, without a base, and nothing else
  // is written. A caller can size its arrays with it.
  if (mode == -1) {
    check(bptr[0] == blocks, "csrbsr job -1 counts the blocks", bptr[0]);
    check(bptr[1] == -77 || block_rows == 0, "csrbsr job -1 writes the count alone");
    check(bcols[0] == -77 && bvals[0] == sentinel, "csrbsr job -1 writes no block");
    return;
  }
  check(bptr[0] == bsr_base && bptr[block_rows] == blocks + bsr_base,
        "csrbsr's block row pointer spans the blocks", bptr[block_rows]);
  for (int r = 0; r < block_rows; ++r) {
    check(bptr[r + 1] - bptr[r] == I(touched[r].size()), "a block row holds the blocks it touches");
    for (std::size_t q = 0; q < touched[r].size(); ++q)
      check(bcols[bptr[r] - bsr_base + q] - bsr_base == touched[r][q],
            "blocks come in the order their first entries are met");
  }
  // Modes 0 and -2 stop at the structure; only a positive mode fills the blocks.
  if (mode <= 0) {
    check(bvals[0] == sentinel, "csrbsr without values writes none");
    return;
  }
  for (int r = 0; r < block_rows; ++r)
    for (I p = bptr[r] - bsr_base; p < bptr[r + 1] - bsr_base; ++p)
      for (int e = 0; e < lb * lb; ++e) {
        // Turns slot e of a block into a place in the matrix, by columns in base 1 and by rows in
        // base 0. With lb 3, e = 5 is row 2, column 1 of the block in base 1 and row 1, column 2
        // in base 0.
        const int i = r * lb + (bsr_base ? e % lb : e / lb);
        const int j = int(bcols[p] - bsr_base) * lb + (bsr_base ? e / lb : e % lb);
        // A block at the edge may reach past m or k, and those places must be zeros. Repeated
        // entries are not summed here: the last one stored wins.
        const double want_v = i < m && j < k ? a.last[i * k + j] : 0;
        check(same(bvals[std::size_t(p) * stride + e], want_v),
              "a block holds the last entry at each place, and zeros elsewhere", e);
      }
}

template <class I>
void dense_to_csr(input& in) {
  const bool by_columns = in.flag();
  const int csr_base = int(in.flag()), part = int(in.between(0, 2));
  const int m = size_in(in), k = size_in(in);
  const int lda = (by_columns ? m : k) + int(in.between(0, 2));
  const auto at = [&](int i, int j) { return by_columns ? j * lda + i : i * lda + j; };
  // The lines are lda apart, and the slots between them hold the sentinel, which is not zero and
  // would be collected as an entry if read.
  const std::size_t size = std::size_t(std::max(1, (by_columns ? k : m) * lda));
  dense d(size, sentinel);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j) d[at(i, j)] = in.one_of<double>({0, 0, 1, -2, 3, -0.0, nan});
  // 0 is the lower triangle, 1 the upper and 2 the whole matrix. Both triangles include the
  // diagonal.
  const auto in_part = [&](int i, int j) { return part == 2 || (part == 0 ? j <= i : j >= i); };
  std::vector<int> per_row(m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j)
      if (in_part(i, j) && !(d[at(i, j)] == 0)) ++per_row[i];
  int total = 0;
  for (int n : per_row) total += n;
  // -1 sets no limit. Otherwise the room may be too small, just enough or one more than needed.
  const int room = in.flag() ? -1 : int(in.between(0, total + 1));
  const bool pointers_only = in.bits(1) < 40;
  const std::vector<I> job = {0,       I(by_columns), I(csr_base == 0 ? 0 : 1),
                              I(part), I(room),       I(pointers_only ? 0 : 1)};
  // Without a limit the arrays are still sized to exactly what the part holds, so the mark after
  // them stays meaningful.
  const std::size_t cap = room < 0 ? std::size_t(total) : std::size_t(room);
  std::vector<I> ptr(m + 2, I(-77)), columns(cap + 1, I(-77));
  dense values(cap + 1, sentinel);
  I status = -77;
  const I mm = m, kk = k, ld = lda;
  api<I>::dnscsr(job.data(), &mm, &kk, d.data(), &ld, values.data(), columns.data(), ptr.data(),
                 &status);
  int want = 0, sum = 0;
  // Finds the first row whose running total passes the room, counted from 1. Rows of 2, 1 and 3
  // nonzeros with room 4 give 3. Without a limit, or for pointers alone, the answer is 0.
  for (int i = 0; i < m && !pointers_only && room >= 0; ++i)
    if ((sum += per_row[i]) > room) {
      want = i + 1;
      break;
    }
  check(status == want, "dnscsr gives the first row that found no room", status);
  check(ptr[m + 1] == -77 && columns[cap] == -77 && values[cap] == sentinel,
        "dnscsr writes m + 1 pointers and the room it is given");
  // After a refusal only the marks beyond the arrays are checked; what was written before the
  // failing row is left open.
  if (status != 0) return;
  check(ptr[0] == csr_base, "dnscsr's pointer starts at its base", ptr[0]);
  for (int i = 0; i < m; ++i)
    check(ptr[i + 1] - ptr[i] == per_row[i], "a row holds the part's nonzeros", i);
  if (pointers_only) return;
  dense got, want_d(std::size_t(m) * k);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j)
      if (in_part(i, j) && !(d[at(i, j)] == 0)) want_d[i * k + j] = d[at(i, j)];
  check(dense_of(ptr.data(), columns.data(), values.data(), m, k, csr_base, false, got) &&
            same(got, want_d),
        "dnscsr collects the part's nonzeros, -0 left out and NaN kept");
}

template <class I>
void csr_to_dense(input& in) {
  const bool by_columns = in.flag();
  const int csr_base = int(in.flag()), part = int(in.between(0, 2));
  const int m = size_in(in), k = size_in(in);
  csr<I> a(in, m, k, csr_base, true, true, false);
  const std::vector<I> ptr = a.joined();
  const int lda = (by_columns ? m : k) + int(in.between(0, 2));
  const auto at = [&](int i, int j) { return by_columns ? j * lda + i : i * lda + j; };
  dense d(std::size_t(std::max(1, (by_columns ? k : m) * lda)), sentinel);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j) d[at(i, j)] = small(in);
  // Starts from the old contents, because places outside the part that no entry names must keep
  // them.
  dense want = d;
  const auto in_part = [&](int i, int j) { return part == 2 || (part == 0 ? j <= i : j >= i); };
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j)
      if (in_part(i, j)) want[at(i, j)] = 0;
  // Runs after the clearing and ignores the part: with part 0 an entry at (0, 2) is still placed.
  // Assigning in stored order lets the last of repeated entries win.
  for (int i = 0; i < m; ++i)
    for (int p = a.start(i); p < a.end(i); ++p) want[at(i, int(a.indx[p]) - csr_base)] = a.val[p];
  const std::vector<I> job = {1, I(by_columns), I(csr_base), I(part), 0, 0};
  I status = -77;
  const I mm = m, kk = k, ld = lda;
  api<I>::dnscsr(job.data(), &mm, &kk, d.data(), &ld, a.val.data(), a.indx.data(),
                 const_cast<I*>(ptr.data()), &status);
  check(status == 0, "dnscsr to dense answers 0", status);
  check(same(d, want), "dnscsr clears the part, places every entry and leaves the rest");
}

template <class I>
void to_dia(input& in) {
  const int csr_base = int(in.between(0, 1)), rem_base = int(in.between(0, 1));
  // The last digit says whether the remainder is wanted. Below 10 the caller names the diagonals,
  // and from 10 on the kernel chooses them.
  const int mode = in.one_of<int>({0, 1, 10, 11});
  const int n = size_in(in);
  // No repeated entries, since a diagonal has one slot for each place.
  csr<I> a(in, n, n, csr_base, false, true, false);
  const std::vector<I> ptr = a.joined();
  const int lda = n + int(in.between(0, 2));
  // An n x n matrix has 2n - 1 diagonals, so they all fit.
  std::vector<I> distance(std::size_t(std::max(1, 2 * n)), I(-77));
  I dia_count = 0;
  if (mode < 10) {  // the caller's distinct distances
    for (int d = -(n - 1); d < n; ++d)
      if (in.flag()) distance[dia_count++] = I(d);
  } else {                                   // the fullest, then the lowest, of those with an entry
    std::vector<std::pair<int, int>> tally;  // (-count, distance)
    for (int d = -(n - 1); d < n; ++d) {
      int count = 0;
      for (int i = 0; i < n; ++i)
        for (int p = a.start(i); p < a.end(i); ++p) count += int(a.indx[p]) - csr_base - i == d;
      // The count is negated so that a plain sort puts the fullest diagonal first and, among
      // equals, the lowest distance. Counts of 3 on 0 and 2 on both 1 and -1 give 0, -1, 1.
      if (count) tally.push_back({-count, d});
    }
    std::sort(tally.begin(), tally.end());
    for (auto [c, d] : tally) distance[dia_count++] = I(d);
  }
  const std::vector<I> chosen(distance.begin(), distance.begin() + dia_count);
  // Wipes the model's choice from the arguments, so the kernel has to find the diagonals and their
  // number itself.
  if (mode >= 10) std::fill(distance.begin(), distance.end(), I(-77)), dia_count = -77;
  dense values(std::size_t(std::max(1, lda * int(chosen.size()))), sentinel);
  std::vector<I> rem_ptr(n + 2, I(-77)), rem_cols(a.count + 1, I(-77));
  dense rem_vals(a.count + 1, sentinel);
  const std::vector<I> job = {0, I(csr_base), I(rem_base), 0, 0, I(mode)};
  I status = -77;
  const I nn = n, ld = lda;
  api<I>::csrdia(job.data(), &nn, a.val.data(), a.indx.data(), const_cast<I*>(ptr.data()),
                 values.data(), &ld, distance.data(), &dia_count, rem_vals.data(), rem_cols.data(),
                 rem_ptr.data(), &status);
  // Success leaves the status untouched, so a caller that tests it has to set it beforehand.
  check(status == -77, "csrdia writes no status but for want of memory", status);
  check(dia_count == I(chosen.size()), "csrdia keeps or gives the number of diagonals", dia_count);
  for (std::size_t d = 0; d < chosen.size(); ++d)
    check(distance[d] == chosen[d], "csrdia chooses the fullest diagonals, the lowest first", d);
  // Starts as the whole matrix and loses each place that lies on a stored diagonal. What is left
  // must equal the remainder.
  dense rest = a.a;
  for (std::size_t d = 0; d < chosen.size(); ++d)
    for (int i = 0; i < n; ++i) {
      const int j = i + int(chosen[d]);
      // This slot of the diagonal has no place in the matrix, and its content is not checked.
      if (j < 0 || j >= n) continue;
      check(same(values[d * lda + i], a.a[i * n + j]), "csrdia puts each entry on its diagonal", i);
      rest[i * n + j] = 0;
    }
  if (mode % 10 == 0) {
    check(rem_ptr[0] == -77 && rem_cols[0] == -77, "csrdia without a remainder writes none");
    return;
  }
  check(rem_ptr[n + 1] == -77, "the remainder has n + 1 pointers");
  dense got;
  // dense_of measures from rem_ptr[0] and would accept any start, so the base is checked apart.
  check(rem_ptr[0] == rem_base &&
            dense_of(rem_ptr.data(), rem_cols.data(), rem_vals.data(), n, n, rem_base, false, got),
        "the remainder is CSR in its base");
  check(same(got, rest), "the remainder holds the entries on no stored diagonal");
}

template <class I>
void to_skyline(input& in) {
  const int csr_base = int(in.between(0, 1)), sky_base = int(in.between(0, 1));
  const bool upper = in.flag(), pointers_only = in.bits(1) < 50;
  const int n = size_in(in);
  csr<I> a(in, n, n, csr_base, true, true, false);
  const std::vector<I> ptr = a.joined();
  // Line i runs from its farthest entry of the triangle to the diagonal.
  std::vector<int> length(n, 1);
  for (int i = 0; i < n; ++i)
    for (int p = a.start(i); p < a.end(i); ++p) {
      const int j = int(a.indx[p]) - csr_base;
      if (upper ? j >= i : j <= i) {
        const int line = std::max(i, j);
        length[line] = std::max(length[line], std::abs(i - j) + 1);
      }
    }
  int size = 0;
  for (int l : length) size += l;
  // One too few, just enough or one too many. For n = 0 the size is 0 and the room can even be -1,
  // which must still answer 1.
  const int room = int(in.between(size - 1, size + 1));
  std::vector<I> pointers(n + 2, I(-77));
  dense values(std::size_t(std::max(room, 0)) + 1, sentinel);
  const std::vector<I> job = {0, I(csr_base), I(sky_base), I(upper), I(room), I(pointers_only)};
  I status = -77;
  const I nn = n;
  api<I>::csrsky(job.data(), &nn, a.val.data(), a.indx.data(), const_cast<I*>(ptr.data()),
                 values.data(), pointers.data(), &status);
  check(pointers[n + 1] == -77 && values[std::max(room, 0)] == sentinel,
        "csrsky writes n + 1 pointers and the room it is given");
  check(pointers[0] == sky_base, "the skyline pointers start at the base", pointers[0]);
  // Checked before the status, because the pointers are written even when the values find no room.
  for (int i = 0; i < n; ++i)
    check(pointers[i + 1] - pointers[i] == length[i], "a line runs from its farthest entry", i);
  if (pointers_only) {
    check(status == -77 && values[0] == sentinel, "csrsky job 1 writes pointers alone");
    return;
  }
  check(status == (size > room ? 1 : 0), "csrsky answers 1 when the values find no room", status);
  if (status != 0) {
    check(values[0] == sentinel || size == 0, "csrsky without room leaves the values alone");
    return;
  }
  for (int line = 0; line < n; ++line)
    for (int q = 0; q < length[line]; ++q) {
      const int other = line - (length[line] - 1) + q;  // the column of a row, or row of a column
      const double want = upper ? a.last[other * n + line] : a.last[line * n + other];
      check(same(values[pointers[line] - sky_base + q], want),
            "a line holds the last entry at each place, and zeros between", line);
    }
}

/// The single pass of C := A B on one-based CSR arrays, with a room that may be too small.
template <class I>
void sparse_product(input& in) {
  const int m = size_in(in), k = size_in(in), n = size_in(in);
  // A is m x k and B is k x n, so a column of A names a row of B. Both may have unsorted and
  // repeated entries.
  csr<I> a(in, m, k, 1, true, true, false), b(in, k, n, 1, true, true, false);
  const std::vector<I> a_ptr = a.joined(), b_ptr = b.joined();
  // The row lengths: each column that the row meets, once.
  std::vector<int> length(m);
  for (int i = 0; i < m; ++i) {
    std::vector<bool> met(n);
    // For each entry of row i of A, walks the row of B that its column names. A column adds to the
    // length the first time it is met, even if its terms cancel to 0 later.
    for (int p = a.start(i); p < a.end(i); ++p)
      for (int q = b.start(int(a.indx[p]) - 1); q < b.end(int(a.indx[p]) - 1); ++q)
        length[i] += !met[b.indx[q] - 1], met[b.indx[q] - 1] = true;
  }
  int total = 0;
  for (int l : length) total += l;
  // A null pointer for the room is expected to act like a room of 0: the first row that holds
  // anything is refused.
  const bool null_room = in.bits(1) < 20;
  const I room = null_room ? 0 : I(in.between(0, total + 1));
  std::vector<I> c_ptr(m + 2, I(-77)), c_cols(std::size_t(room) + 1, I(-77));
  dense c_vals(std::size_t(room) + 1, sentinel);
  I status = -77;
  const I first = 1, last = m, nn = n, request = 0, zero = 0;
  api<I>::mcsr_notr(&first, &last, &nn, &request, &zero, a.val.data(), a.indx.data(), a_ptr.data(),
                    b.val.data(), b.indx.data(), b_ptr.data(), c_vals.data(), c_cols.data(),
                    c_ptr.data(), null_room ? nullptr : &room, &zero, &zero, &status);
  int want = 0, sum = 0, fit = m;
  // `fit` is the number of rows before the first that does not fit. Lengths 2, 0 and 3 with room 4
  // give want 3 and fit 2.
  for (int i = 0; i < m; ++i)
    if ((sum += length[i]) > room) {
      want = i + 1, fit = i;
      break;
    }
  check(status == want, "the single pass names the first row that does not fit", status);
  check(c_cols[room] == -77 && c_vals[room] == sentinel && c_ptr[m + 1] == -77,
        "the single pass writes within its room");
  check(c_ptr[0] == 1, "the single pass starts C at 1", c_ptr[0]);
  // Only complete rows are compared; nothing is asked of the row that found no room or of those
  // after it.
  for (int i = 0; i < fit; ++i) {
    check(c_ptr[i + 1] - c_ptr[i] == length[i], "a complete row holds each column it meets", i);
    for (int j = 0; j < n; ++j) {
      double want_v = 0, got = 0;
      for (int p = 0; p < k; ++p) want_v += a.a[i * k + p] * b.a[p * n + j];
      // The order of columns in C is left open, so each column is searched for. One that the row
      // does not hold gives 0, which the model must give too.
      for (I q = c_ptr[i] - 1; q < c_ptr[i + 1] - 1; ++q)
        if (c_cols[q] == j + 1) got += c_vals[q];
      check(same(got, want_v), "a complete row holds A B", i);
    }
  }
}

template <class I>
void sort_rows(input& in) {
  const int base = int(in.between(0, 1));
  const int m = size_in(in), k = size_in(in, 9);
  csr<I> a(in, m, k, base, true, true, false);
  std::vector<I> ptr = a.joined();
  const slice s = slice_in(in, m);
  // Copies with the spare slot at the end included, so the comparison also sees a write just past
  // the entries.
  std::vector<I> columns(a.indx);
  dense values(a.val);
  std::vector<I> want_c = columns;
  dense want_v = values;
  for (int i = 0; i < m; ++i) {
    if (!s.has(i)) continue;
    std::vector<std::pair<I, double>> row;
    for (I p = ptr[i] - base; p < ptr[i + 1] - base; ++p) row.push_back({columns[p], values[p]});
    // A stable sort makes the order of repeated columns part of the expected result, so their
    // values may not change places.
    std::stable_sort(row.begin(), row.end(), [](auto x, auto y) { return x.first < y.first; });
    for (std::size_t q = 0; q < row.size(); ++q)
      want_c[ptr[i] - base + q] = row[q].first, want_v[ptr[i] - base + q] = row[q].second;
  }
  const I first = s.first, last = s.last;
  api<I>::sortrow(&first, &last, ptr.data(), columns.data(), values.data());
  // Both arrays are compared whole, so rows outside the slice must still be in their old order.
  check(columns == want_c && same(values, want_v), "sortrow sorts the slice's rows stably");
}

template <class I>
void run(input& in) {
  // 12 has no case of its own and falls to sort_rows. 11 stands for both directions between dense
  // and CSR, chosen by one more draw.
  switch (in.between(0, 16)) {
    case 16: return bsr_matrix<I>(in);
    case 15: return sparse_product<I>(in);
    case 13: return to_dia<I>(in);
    case 14: return to_skyline<I>(in);
    case 0: return csr_vector<I>(in);
    case 1: return csr_mirrored<I>(in);
    case 2: return csr_matrix<I>(in);
    case 3: return csr_solve<I>(in);
    case 4: return bsr_vector<I>(in);
    case 5: return coo_vector<I>(in);
    case 6: return dia_vector<I>(in);
    case 7: return to_coo<I>(in);
    case 8: return from_coo<I>(in);
    case 9: return to_csc<I>(in);
    case 10: return to_bsr<I>(in);
    case 11: return in.flag() ? dense_to_csr<I>(in) : csr_to_dense<I>(in);
    default: return sort_rows<I>(in);
  }
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::fuzz::input in(data, size);
  // Up to four independent calls per input, each choosing its index width anew. An empty input
  // makes none.
  for (int calls = 0; calls < 4 && !in.empty(); ++calls) {
    if (in.flag())
      qel::fuzz::run<std::int32_t>(in);
    else
      qel::fuzz::run<std::int64_t>(in);
  }
  return 0;
}
