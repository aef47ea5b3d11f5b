// The products with a symmetric, Hermitian or skew matrix against models of their steps, bit for
// bit: each row's sums in their lanes and folds, the leading factor of each complex product, the
// mirrored updates in row order, and the diagonal where each member adds it. The inputs mix 1, -1
// and the last bit of 1 over 40 binades, so that another order of the same operations shows in the
// result.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "qel/spblas.h"

namespace {

// Recomputes sparse matrix-vector products with plain scalar loops and requires the library's
// results to have the same bytes. Each test lists exported functions through macros that paste the
// function name and derive its flags from the same letters. A driver then draws rows from a fixed
// seed, flattens them into the value, column, start and end arrays, and calls the function through
// a cast pointer on one copy of y. A model runs the same steps on another copy. The models carry
// the specification: which sum an entry joins, which products are fused, which factor leads and
// when partial sums merge, so rearranging an expression changes what is tested.
struct entry {
  long column;  // from 1
  double value;
};
using rows_of = std::vector<std::vector<entry>>;

enum class method {
  filtered,       // one pass, groups of 8 and a scalar tail (double), or masked groups of 16
  filtered_half,  // one pass, 8 lanes of floats summing rounded products, and a scalar tail
  full_row,       // two passes, the 64-bit integer form
  full_row_lp64,  // two passes, the 32-bit integer form
};

// With `lower` the entries left of the diagonal count and are mirrored, otherwise those right of
// it. With `unit` a stored diagonal entry has no effect on the result and x of the row stands in
// for it. `base` is the number of the first column in the array handed to the function; the rows
// in `model` count columns from 1 whatever it is. `lp64` goes with 32-bit integers.
struct shape {
  bool lower, unit;
  int base;
  bool lp64;
};

// Adds the two halves lane by lane, then the four sums by a tree that depends on the type. With g0
// = 2^-60, g1 = -1, g2 = 1 and g3 = 0, the double tree gives (1 - 1) + (0 + 2^-60) = 2^-60, while
// the other tree absorbs g0 into g2 and gives 0.
template <class T>
T fold8(const T* p) {
  const T g0 = p[0] + p[4], g1 = p[1] + p[5], g2 = p[2] + p[6], g3 = p[3] + p[7];
  if constexpr (std::is_same_v<T, double>) return (g2 + g1) + (g3 + g0);
  return (g0 + g2) + (g1 + g3);
}

// Lane j meets lane j + 8 first. Doubles then go on through `fold8`, but floats have a tree of
// their own here that pairs odd places with odd and even with even, so a float result of this
// function is not `fold8` of the eight halves.
template <class T>
T fold16(const T* p) {
  T h[8];
  for (int j = 0; j < 8; ++j) h[j] = p[j] + p[j + 8];
  if constexpr (std::is_same_v<T, double>) return fold8(h);
  return ((h[7] + h[1]) + (h[5] + h[3])) + ((h[6] + h[0]) + (h[4] + h[2]));
}

// Takes as many lanes as one group of the type holds: 8 doubles or 16 floats. The caller's array
// has 16 elements in both cases, and for doubles the upper eight are not read.
template <class T>
T fold_lanes(const T* p) {
  if constexpr (std::is_same_v<T, double>) return fold8(p);
  return fold16(p);
}

// The tests run from the narrowest demand on the shape to the default. Zero-based unit shapes take
// two passes whatever the type; one-based, non-unit floats with 32-bit integers take the
// half-width pass; the rest, such as a zero-based non-unit double or a one-based unit float, are
// filtered in one pass.
template <class T>
method method_of(shape s) {
  if (s.base == 0 && s.unit) return s.lp64 ? method::full_row_lp64 : method::full_row;
  if (std::is_same_v<T, float> && s.lp64 && s.base == 1 && !s.unit) return method::filtered_half;
  return method::filtered;
}

/// y over rows first..last (from 1), x and y indexed by row - 1 - offset.
template <class T>
void model(shape s, const rows_of& a, long first, long last, long offset, T alpha, T beta,
           const std::vector<T>& x_all, std::vector<T>& y_all, long k) {
  // Both accessors take matrix numbering from 1. For the slice 37..111 with relative vectors,
  // offset is 36 and row 37 lands on element 0. Columns up to 36 then have no element, so the step
  // that drops entries of the other triangle has to come before any use of x(c) or y(c).
  const auto x = [&](long c) { return x_all[c - 1 - offset]; };
  const auto y = [&](long c) -> T& { return y_all[c - 1 - offset]; };
  // The scaling covers all k elements, not just rows first..last, because mirrored updates also
  // reach rows outside the slice. A zero beta, of either sign, stores +0 without using the old
  // value, so a NaN in y would not survive.
  for (long j = 0; j < k; ++j) y_all[j] = beta == 0 ? T{0} : beta * y_all[j];
  constexpr int W = std::is_same_v<T, double> ? 8 : 16;
  const method how = method_of<T>(s);
  for (long r = first; r <= last; ++r) {
    const auto& row = a[r - 1];
    const long n = static_cast<long>(row.size());
    const auto used = [&](long c) { return s.lower ? c < r : c > r; };
    // alpha * x(r) is rounded once here and shared by the mirrored updates of the row. Folding
    // alpha into each update instead would round differently.
    const T t = alpha * x(r);
    const auto v = [&](long q) { return static_cast<T>(row[q].value); };
    const auto col = [&](long q) { return row[q].column; };
    const auto mirror = [&](long q) { y(col(q)) = std::fma(v(q), t, y(col(q))); };
    if (how == method::filtered || how == method::filtered_half) {
      const bool half = how == method::filtered_half;
      const bool scalar_rest = std::is_same_v<T, double> || half;
      const int lanes = half ? 8 : W;
      // With 23 doubles, full is 16: places 0 to 15 go to the lanes and 16 to 22 to the running
      // tail. Sixteen-lane floats have no tail; their last group is partial, and place 17 simply
      // uses lane 1.
      const long full = scalar_rest ? n / lanes * lanes : n;
      std::array<T, 16> P{};
      // The unit diagonal enters at different moments: for doubles x(r) is the starting value of
      // the tail, so the tail entries are added onto it, while floats add x(r) after the lanes are
      // folded.
      T tail = s.unit && std::is_same_v<T, double> ? x(r) : T{0};
      for (long q = 0; q < n; ++q) {
        const long c = col(q);
        // A lane is chosen by the place in the row, not by a count of the entries accepted. A
        // rejected entry therefore leaves its lane as it was and does not move the later ones to
        // other lanes.
        const bool counts = used(c) || (!s.unit && c == r);
        if (!counts) continue;
        if (used(c)) mirror(q);
        if (q < full) {
          T& lane = P[q % lanes];
          // The half-width form rounds the product and then the sum, two roundings, where the
          // others fuse them into one. The compiler must not contract the first expression into a
          // fused step, or the two branches would agree and the model would no longer describe its
          // member.
          lane = half ? lane + v(q) * x(c) : std::fma(v(q), x(c), lane);
        } else {
          tail = std::fma(x(c), v(q), tail);
        }
      }
      T sum = half ? fold8(P.data()) : fold_lanes(P.data());
      // Even when no entry was accepted, the folded lanes are +0 and take part in this addition.
      // That turns a sum of -0 into +0, which is visible when y(r) is -0 as well.
      if (scalar_rest)
        sum = sum + tail;
      else if (s.unit)
        sum = sum + x(r);
      // An empty unit row with 64-bit integers takes x(r) itself, without the lanes. For x(r) = -0
      // the sum stays -0 here, whereas +0 + -0 above had made it +0. With 32-bit integers the
      // lanes join regardless.
      if (s.unit && n == 0 && !s.lp64) sum = x(r);
      y(r) = std::fma(alpha, sum, y(r));
      continue;
    }
    if (how == method::full_row) {
      if (n == 0) {
        // Nothing here simplifies away for signed zeros: with a positive alpha and y(r) = -0, the
        // fused step gives -0 + +0 = +0. Only after that does t join.
        y(r) = (std::fma(alpha, T{0}, y(r)) - T{0}) + t;
        continue;
      }
      // The first pass sums the whole row, including a stored diagonal and the other triangle, and
      // the second takes those back out. In a lower row 3 with value 2 in column 1 and 5 in column
      // 3, x and alpha all 1, the first pass adds 7, the correction removes 5 and t adds 1,
      // leaving 3 = 2 + 1.
      std::array<T, 16> A{}, B{};
      long q = 0;
      for (; n - q >= 32; q += 32)
        for (int e = 0; e < 32; ++e) {
          // Doubles: groups of 8 into A, B, A, B. Floats: 16 into A, then 16 into B.
          const bool into_b = std::is_same_v<T, double> ? (e / 8) % 2 == 1 : e >= 16;
          T& lane = (into_b ? B : A)[e % W];
          lane = std::fma(v(q + e), x(col(q + e)), lane);
        }
      // Floats merge B into A before the entries after the last block are added, doubles only
      // afterwards. In a row of 70, places 64 to 69 thus meet already merged lanes for floats, but
      // lanes holding half of the blocks for doubles.
      if constexpr (std::is_same_v<T, float>)
        for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
      for (; q < n; ++q) A[q % W] = std::fma(v(q), x(col(q)), A[q % W]);
      if constexpr (std::is_same_v<T, double>)
        for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
      y(r) = std::fma(alpha, fold_lanes(A.data()), y(r));
      // The correction uses one set of lanes by place for the entire row, with no blocks. alpha *
      // v is rounded before the fused step, so in general the correction does not cancel the first
      // pass exactly, and the leftover rounding is part of the expected result.
      std::array<T, 16> G{};
      for (q = 0; q < n; ++q) {
        if (used(col(q)))
          mirror(q);
        else
          G[q % W] = std::fma(x(col(q)), alpha * v(q), G[q % W]);
      }
      // The correction is subtracted before t is added. The 32-bit form below adds alpha * x(r)
      // first, in a fused step, and subtracts afterwards.
      y(r) = (y(r) - fold_lanes(G.data())) + t;
      continue;
    }
    // The 32-bit integer form of the two passes.
    T S;
    // Doubles use 16 lanes for the full sum here but 8 for the correction further down, so
    // `fold16` serves one and `fold_lanes` the other.
    if constexpr (std::is_same_v<T, double>) {
      std::array<T, 16> P{};
      for (long q = 0; q < n; ++q) P[q % 16] = std::fma(v(q), x(col(q)), P[q % 16]);
      S = fold16(P.data());
    } else {
      std::array<std::array<T, 16>, 4> blocks{};
      std::array<T, 16> E{};
      long q = 0;
      // A block of 64 fills four separate sets of 16 lanes, which persist across blocks and merge
      // once after the last. A row of 70 puts 64 entries there, merges, and adds the last six to
      // E[0] to E[5].
      for (; n - q >= 64; q += 64)
        for (int e = 0; e < 64; ++e) {
          T& lane = blocks[e / 16][e % 16];
          lane = std::fma(v(q + e), x(col(q + e)), lane);
        }
      if (n >= 64)
        for (int j = 0; j < 16; ++j)
          E[j] = (blocks[0][j] + blocks[1][j]) + (blocks[2][j] + blocks[3][j]);
      for (; q < n; ++q) E[q % 16] = std::fma(v(q), x(col(q)), E[q % 16]);
      S = fold16(E.data());
    }
    // An empty row skips this step, since adding alpha * 0 could turn a y(r) of -0 into +0. The
    // final line of the row still runs for it and adds alpha * x(r).
    if (n > 0) y(r) = std::fma(alpha, S, y(r));
    std::array<T, 16> Q{};
    for (long q = 0; q < n; ++q) {
      if (used(col(q)))
        mirror(q);
      else
        Q[q % W] = std::fma(x(col(q)), alpha * v(q), Q[q % W]);
    }
    y(r) = std::fma(alpha, x(r), y(r)) - fold_lanes(Q.data());
  }
}

template <class T, class I>
using kernel_fn = void(const I*, const I*, const I*, const I*, const T*, const T*, const I*,
                       const I*, const I*, const T*, T*, const T*);

// For doubles, 1 + 2^-53 is a tie that rounds back to 1, while (1 + 2^-52) + 2^-53 is a tie that
// rounds up to 1 + 2^-51. Such neighbours make a sum depend on what was added before. Each call
// draws twice, pattern then exponent from -20 to 20, and any change to that shifts all later
// values of the seed.
template <class T>
T probe(std::mt19937_64& random) {
  constexpr int digits = std::numeric_limits<T>::digits;
  const T pattern[] = {1, -1, std::ldexp(T{1}, -digits), 1 + std::ldexp(T{1}, 1 - digits),
                       -std::ldexp(T{3}, -2)};
  const T m = pattern[random() % 5];
  return std::ldexp(m, static_cast<int>(random() % 41) - 20);
}

// The pointer has lost its type, so `is_double` selects the element type and the table that the
// row sits in selects the integer type. That table has to agree with `s.lp64`, which steers the
// model.
struct member_row {
  const char* name;
  shape s;
  bool is_double;
  void* kernel;
};

template <class T, class I>
void check(const member_row& m) {
  constexpr long order = 150;
  // The lengths sit just below, on and just above multiples of 8, 16, 32, 64 and 128, where
  // entries move between blocks, groups and tails.
  const long lengths[] = {0,  1,  5,  7,  8,  9,  15, 16, 17, 23, 31,  32,  33,
                          40, 47, 48, 63, 64, 65, 70, 95, 96, 97, 128, 129, 140};
  std::mt19937_64 random(42);
  rows_of a(order);
  for (long r = 1; r <= order; ++r) {
    // The step 7 shares no factor with the 26 lengths, so 26 successive rows meet each length once
    // and 150 rows meet each at least five times. The length is an upper limit: lower row 1 has
    // just its diagonal and about one in eight of the other columns to offer, and ends up shorter.
    long n = lengths[(r * 7) % std::size(lengths)];
    std::vector<long> columns(order);
    for (long c = 0; c < order; ++c) columns[c] = c + 1;
    std::shuffle(columns.begin(), columns.end(), random);
    // Mostly the used triangle, with the diagonal and some of the other triangle among them.
    std::vector<entry> row;
    for (long c : columns) {
      if (static_cast<long>(row.size()) == n) break;
      const bool used = m.s.lower ? c < r : c > r;
      // An entry passes through double on its way into the row and is cast back later; a float
      // survives that unchanged. The random draw of the last condition happens just for columns of
      // the other triangle, so the order of these conditions fixes the number sequence.
      if (used || c == r || random() % 8 == 0)
        row.push_back({c, static_cast<double>(probe<T>(random))});
    }
    a[r - 1] = row;
  }
  std::vector<T> x(order), y(order);
  for (auto& e : x) e = probe<T>(random);
  for (auto& e : y) e = probe<T>(random);
  // alpha lies four units in the last place above 1, which makes alpha * v and alpha * x round for
  // most significands that are not powers of two. It thereby shows whether alpha was applied to a
  // term or to a finished sum.
  const T alpha = static_cast<T>(1) + std::ldexp(T{1}, 3 - std::numeric_limits<T>::digits),
          beta = -0.75f;

  std::vector<I> columns, begins, ends;
  std::vector<T> values;
  for (const auto& row : a) {
    // Starts and ends count from 0 for both bases, the end being one past the last entry; just the
    // column numbers are shifted by the base.
    begins.push_back(static_cast<I>(values.size()));
    for (const auto& [c, v] : row) {
      columns.push_back(static_cast<I>(c - 1 + m.s.base));
      values.push_back(static_cast<T>(v));
    }
    ends.push_back(static_cast<I>(values.size()));
  }
  // The upper, non-unit members get x and y that begin at the first row of the slice, the others
  // the full vectors. `method_of` sends these shapes to the filtered models, which skip columns
  // before the slice; a two-pass model would read x at them.
  const bool relative = !m.s.lower && !m.s.unit;
  for (const auto& [first, last] : {std::pair{1L, order}, std::pair{37L, 111L}}) {
    const long offset = relative ? first - 1 : 0;
    // k counts the elements from the offset to the end of the matrix, not the rows of the slice:
    // for 37..111 with relative vectors it is 150 - 36 = 114, so the mirrored updates of rows 112
    // to 150 are compared too.
    const I f = static_cast<I>(first), l = static_cast<I>(last), k = static_cast<I>(order - offset);
    std::vector<T> want(y.begin() + offset, y.end()), got = want;
    std::vector<T> xs(x.begin() + offset, x.end());
    reinterpret_cast<kernel_fn<T, I>*>(m.kernel)(&f, &l, nullptr, &k, &alpha, values.data(),
                                                 columns.data(), begins.data(), ends.data(),
                                                 xs.data(), got.data(), &beta);
    std::vector<T> x_model = x;
    std::vector<T> y_model = y;
    {
      std::vector<T> window(y.begin() + offset, y.end());
      std::vector<T> xw(x.begin() + offset, x.end());
      model(m.s, a, first, last, offset, alpha, beta, xw, window, k);
      want = window;
    }
    // Comparing bytes tells +0 from -0, which `==` would not. Elements outside the slice are
    // included, so a stray write or a missed scaling there fails as well.
    for (long j = 0; j < k; ++j)
      EXPECT_EQ(0, std::memcmp(&want[j], &got[j], sizeof(T)))
          << m.name << " slice " << first << ".." << last << " y[" << j + offset << "] " << want[j]
          << " vs " << got[j];
  }
}

// One set of letters yields the printed name, the flags and the symbol, so they cannot drift
// apart. The letters d, 0, c, l, n with the 64-bit prefix give
// `qel_spblas_avx512_kor_dcsr0nslnc__mvout_par` and the shape lower, not unit, base 0. `lp64` is
// passed separately and must match the prefix.
#define QEL_MEMBER(prefix, p, T, base, layout, tri, diag, lp64)                                    \
  member_row {                                                                                     \
#prefix #p "csr" #base "ns" #tri #diag #layout "__mvout_par",                                  \
        {#tri[0] == 'l', #diag[0] == 'u', base, lp64 }, std::is_same_v < T, double>,               \
              reinterpret_cast < void*>(&prefix##p##csr##base##ns##tri##diag##layout##__mvout_par) \
  }
#define QEL_TRIANGLES(prefix, p, T, base, layout, lp64)   \
  QEL_MEMBER(prefix, p, T, base, layout, l, n, lp64),     \
      QEL_MEMBER(prefix, p, T, base, layout, l, u, lp64), \
      QEL_MEMBER(prefix, p, T, base, layout, u, n, lp64), \
      QEL_MEMBER(prefix, p, T, base, layout, u, u, lp64)
// Base 0 goes with the layout letter c and base 1 with f. One use expands to eight initializers,
// four triangle and diagonal pairs for each base.
#define QEL_BASES(prefix, p, T, lp64) \
  QEL_TRIANGLES(prefix, p, T, 0, c, lp64), QEL_TRIANGLES(prefix, p, T, 1, f, lp64)

TEST(CsrMvOrder, RealSymmetricMembersFollowTheirSteps) {
  const member_row wide[] = {QEL_BASES(qel_spblas_avx512_kor_, d, double, false),
                             QEL_BASES(qel_spblas_avx512_kor_, s, float, false)};
  const member_row narrow[] = {QEL_BASES(qel_spblas_lp64_avx512_kor_, d, double, true),
                               QEL_BASES(qel_spblas_lp64_avx512_kor_, s, float, true)};
  // The table decides the integer type: `wide` holds the functions called with 64-bit integers and
  // `narrow` those called with 32-bit ones. Moving an entry between them would call it through the
  // wrong signature.
  for (const auto& m : wide) m.is_double ? check<double, int64_t>(m) : check<float, int64_t>(m);
  for (const auto& m : narrow) m.is_double ? check<double, int32_t>(m) : check<float, int32_t>(m);
}

/// Rows of a unit member whose sums are -0, with x and y at them -0: an empty one, and one whose
/// only entry lies in the other triangle. Where the row's lanes are added to the sum, it becomes
/// +0; where the row takes the sum alone, it stays -0, and so does y.
template <class T, class I>
void check_zero_unit_rows(const member_row& m) {
  if (!m.s.unit || m.s.base != 1) return;
  // With alpha and beta at 1, the sign of the row's sum reaches y unaltered: fma(1, -0, -0) is -0,
  // but fma(1, +0, -0) is +0.
  const T alpha = 1, beta = 1, value = 1;
  const std::vector<T> x(2, -0.0f);
  // Lower: row 1 holds column 2, row 2 nothing; upper: the reverse.
  rows_of a(2);
  a[m.s.lower ? 0 : 1].push_back({m.s.lower ? 2 : 1, 1.0});
  const I first = 1, last = 2, k = 2, column = m.s.lower ? 2 : 1;
  // For lower the ranges are 0..1 and 1..1, so row 1 has the entry and row 2 is empty; for upper
  // they are 0..0 and 0..1. The single value belongs to the other triangle and must not count.
  const I begins[] = {0, m.s.lower ? 1 : 0}, ends[] = {m.s.lower ? 1 : 0, 1};
  std::vector<T> got(2, -0.0f), want = got;
  reinterpret_cast<kernel_fn<T, I>*>(m.kernel)(&first, &last, nullptr, &k, &alpha, &value, &column,
                                               begins, ends, x.data(), got.data(), &beta);
  model<T>(m.s, a, 1, 2, 0, alpha, beta, x, want, 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(std::signbit(want[i]), std::signbit(got[i])) << m.name << " row " << i + 1;
}

TEST(CsrMvOrder, ZeroSumsOfUnitRowsKeepTheSignTheirStepsGive) {
  const member_row wide[] = {QEL_BASES(qel_spblas_avx512_kor_, d, double, false),
                             QEL_BASES(qel_spblas_avx512_kor_, s, float, false)};
  const member_row narrow[] = {QEL_BASES(qel_spblas_lp64_avx512_kor_, d, double, true),
                               QEL_BASES(qel_spblas_lp64_avx512_kor_, s, float, true)};
  for (const auto& m : wide)
    m.is_double ? check_zero_unit_rows<double, int64_t>(m)
                : check_zero_unit_rows<float, int64_t>(m);
  for (const auto& m : narrow)
    m.is_double ? check_zero_unit_rows<double, int32_t>(m)
                : check_zero_unit_rows<float, int32_t>(m);
}

// The skew members, real and complex.
/// Two significant bits at most, so that products of two of them, and with alpha, are exact.
template <class R>
R short_probe(std::mt19937_64& random) {
  // Two such values multiply to at most four significant bits, as 0.75 * 0.75 = 9/16, so no
  // product rounds. The additions still do, since the exponents again range from -20 to 20.
  const R pattern[] = {1, -1, -0.75, 0.75};
  return std::ldexp(pattern[random() % 4], static_cast<int>(random() % 41) - 20);
}

// The vectors of this type are handed over by reinterpreting their storage as the library's
// complex types, so it must stay two adjacent numbers, real part first, with nothing else in it.
template <class T>
struct cx {
  T re, im;
};
template <class T>
cx<T> operator+(cx<T> a, cx<T> b) {
  return {a.re + b.re, a.im + b.im};
}
template <class T>
cx<T> operator-(cx<T> a, cx<T> b) {
  return {a.re - b.re, a.im - b.im};
}
/// p leading.
template <class T>
cx<T> times(cx<T> p, cx<T> q) {
  // Swapping p and q leaves the real part the same, but in the imaginary part it changes which
  // cross product is rounded first and which enters the fused step unrounded. That is how the
  // leading factor becomes visible. When the cross products are exact, both orders give the same
  // bits.
  return {std::fma(p.re, q.re, -(p.im * q.im)), std::fma(p.re, q.im, p.im * q.re)};
}

// W is the number of lanes and `block` the number of entries that one round of the main loop
// takes. For floats a block is two groups, for the other types four, and `skew_model` deals these
// groups out to A and B.
template <class E>
struct skew_traits;
template <>
struct skew_traits<double> {
  static constexpr int W = 8, block = 32;
};
template <>
struct skew_traits<float> {
  static constexpr int W = 16, block = 32;
};
template <>
struct skew_traits<cx<float>> {
  static constexpr int W = 8, block = 32;
};
template <>
struct skew_traits<cx<double>> {
  static constexpr int W = 4, block = 16;
};

template <class E>
constexpr bool complex_v = !std::is_floating_point_v<E>;

// The trees add the same pairs as `fold8` for doubles and `fold16` for floats, with some operands
// swapped, which does not alter a sum of ordinary numbers. The complex types use 8 or 4 lanes and
// add even places and odd places apart before joining them.
template <class E>
E skew_fold(const E* t) {
  if constexpr (std::is_same_v<E, double>) {
    const E u0 = t[0] + t[4], u1 = t[1] + t[5], u2 = t[2] + t[6], u3 = t[3] + t[7];
    return (u1 + u2) + (u0 + u3);
  } else if constexpr (std::is_same_v<E, float>) {
    E h[8];
    for (int j = 0; j < 8; ++j) h[j] = t[j] + t[j + 8];
    return ((h[0] + h[6]) + (h[2] + h[4])) + ((h[1] + h[7]) + (h[3] + h[5]));
  } else if constexpr (std::is_same_v<E, cx<float>>) {
    E b[4];
    for (int j = 0; j < 4; ++j) b[j] = t[j] + t[j + 4];
    return (b[0] + b[2]) + (b[1] + b[3]);
  } else {
    return (t[0] + t[2]) + (t[1] + t[3]);
  }
}

// Sums the entire row into y[i], then walks it again: entries in the used triangle are mirrored
// with a minus sign, all others are subtracted from y[i]. In lower row 2 with values 3, 5 and 7 in
// columns 0, 2 and 4, x and alpha 1, y[2] gains 15 and loses 12, and y[0] loses 3. A stored
// diagonal thus cancels up to rounding.
template <class E>
void skew_model(bool lower, bool conjugated, bool lp64, int base,
                const std::vector<std::vector<std::pair<long, E>>>& a, long first, long last,
                E alpha, E beta, const std::vector<E>& x, std::vector<E>& y, long k) {
  constexpr int W = skew_traits<E>::W, block = skew_traits<E>::block;
  constexpr bool cf = std::is_same_v<E, cx<float>>, cd = std::is_same_v<E, cx<double>>;
  for (long j = 0; j < k; ++j) {
    if constexpr (complex_v<E>)
      y[j] = beta.re == 0 && beta.im == 0 ? E{} : times(y[j], beta);
    else
      y[j] = beta == 0 ? E{} : beta * y[j];
  }
  // `v_leads` matters for complex values alone. The real step is one fused operation, in which
  // swapping the factors changes nothing.
  const auto lane_add = [](E lane, E v, E xv, bool v_leads) {
    if constexpr (complex_v<E>)
      return lane + (v_leads ? times(v, xv) : times(xv, v));
    else
      return std::fma(xv, v, lane);
  };
  const auto value = [&](E v) {
    if constexpr (complex_v<E>)
      if (conjugated) v.im = -v.im;
    return v;
  };
  for (long i = first - 1; i < last; ++i) {
    std::vector<std::pair<long, E>> row = a[i];
    // The conjugation is applied to a copy of the row, so the full sum, the mirrored updates and
    // the correction all see the same conjugated value.
    for (auto& entry : row) entry.second = value(entry.second);
    const long n = static_cast<long>(row.size());
    std::array<E, 16> A{}, B{};
    E R{};
    long q = 0;
    if (std::is_same_v<E, float> && lp64) {
      // Blocks of 64 in four sums, merged after the last; the rest into the merged lanes.
      std::array<std::array<E, 16>, 4> sums{};
      // These floats always let the four sums run to the last block before merging; the remaining
      // entries, up to 63 of them, then go straight to the merged lanes.
      for (; n - q >= 64; q += 64)
        for (int e = 0; e < 64; ++e) {
          E& lane = sums[e / 16][e % 16];
          lane = lane_add(lane, row[q + e].second, x[row[q + e].first], true);
        }
      if (n >= 64)
        for (int j = 0; j < 16; ++j) A[j] = (sums[0][j] + sums[1][j]) + (sums[2][j] + sums[3][j]);
    }
    // Doubles with 32-bit integers and zero-based columns: place q into lane q mod 16 throughout.
    const bool in_turn = std::is_same_v<E, double> && lp64 && base == 0;
    const bool merged = std::is_same_v<E, float> && lp64;
    // The merged form has to stay out of this loop: of a row of 40 it has all entries left, and a
    // block of 32 taken here would be split between A and B instead of going to one set of lanes.
    for (; !merged && n - q >= block; q += block)
      for (int e = 0; e < block; ++e) {
        // Floats fill A with places 0 to 15 of a block and B with 16 to 31. The other types
        // alternate in groups of W, so doubles place 8 to 15 and 24 to 31 in B.
        const bool into_b = std::is_same_v<E, float> ? e >= 16 : (e / W) % 2 == 1;
        E& lane = (into_b ? B : A)[e % W];
        lane = lane_add(lane, row[q + e].second, x[row[q + e].first], !conjugated);
      }
    if constexpr (std::is_same_v<E, float>)
      if (!merged && n >= block)
        for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
    // x leads each product from here on, whatever led in the blocks. Double-precision complex rows
    // add the remaining terms one after another to R; the other types continue in the lanes. With
    // `in_turn`, a row of 47 sends places 32 to 39 to A and 40 to 46 to B.
    for (; q < n; ++q) {
      if constexpr (cd) {
        R = lane_add(R, row[q].second, x[row[q].first], false);
      } else {
        E& lane = (in_turn && q % 16 >= 8 ? B : A)[q % W];
        lane = lane_add(lane, row[q].second, x[row[q].first], false);
      }
    }
    // Floats have merged before the remaining entries; the other types merge here, after them. For
    // double-precision complex rows, R still stands apart and joins after the fold.
    if constexpr (!std::is_same_v<E, float>)
      for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
    E S = skew_fold(A.data());
    if constexpr (cd) S = S + R;
    if constexpr (complex_v<E>)
      y[i] = y[i] + (cf ? times(alpha, S) : times(S, alpha));
    else
      y[i] = std::fma(alpha, S, y[i]);
    E ex;
    if constexpr (complex_v<E>)
      ex = cf ? times(alpha, x[i]) : times(x[i], alpha);
    else
      ex = alpha * x[i];
    // The correction has its own lanes, chosen by place. Single-precision complex rows use them
    // for whole groups of eight, so a row of 23 has 16 places there and 7 in the running sum Qs;
    // double-precision complex rows put everything into Qs, and real rows everything into lanes.
    std::array<E, 16> Q{};
    E Qs{};
    const long vectored = std::is_same_v<E, cx<float>> ? n / W * W : cd ? 0 : n;
    for (q = 0; q < n; ++q) {
      const long j = row[q].first;
      const E v = row[q].second;
      // y[i] was updated before this loop, and j differs from i in this branch, so the mirrored
      // writes and the row's own element do not interfere. The real form negates ex rather than
      // the value and stays fused.
      if (lower ? j < i : j > i) {
        if constexpr (complex_v<E>)
          y[j] = y[j] - times(v, ex);
        else
          y[j] = std::fma(-ex, v, y[j]);
        continue;
      }
      if constexpr (complex_v<E>) {
        // Value and alpha are multiplied first and x leads the outer product. In the rest of a
        // single-precision row alpha leads the inner product instead, which can change its
        // imaginary part.
        if (q < vectored)
          Q[q % W] = Q[q % W] + times(x[j], times(v, alpha));
        else
          Qs = Qs + times(x[j], cf ? times(alpha, v) : times(v, alpha));
      } else {
        Q[q % W] = std::fma(x[j], alpha * v, Q[q % W]);
      }
    }
    E total;
    if constexpr (cd)
      total = Qs;
    else if constexpr (cf)
      total = vectored > 0 || conjugated ? skew_fold(Q.data()) + Qs : Qs;
    else
      total = skew_fold(Q.data());
    y[i] = y[i] - total;
  }
}

template <class E>
E skew_probe(std::mt19937_64& random) {
  if constexpr (complex_v<E>) {
    using T = decltype(E{}.re);
    // The real part is drawn before the imaginary part. The drawn numbers follow from that order
    // and the seed.
    const T re = probe<T>(random), im = probe<T>(random);
    return {re, im};
  } else {
    return probe<E>(random);
  }
}

template <class E>
using complex_rows = std::vector<std::vector<std::pair<long, E>>>;

// Maps the local complex types to those in the exported signatures. Real types map to themselves,
// so one driver can cast its pointers for either kind.
template <class E>
using exported_t =
    std::conditional_t<std::is_same_v<E, cx<float>>, qel_complex_float,
                       std::conditional_t<std::is_same_v<E, cx<double>>, qel_complex_double, E>>;

/// Runs `kernel` over the whole order and over a slice of a random problem, and compares y, bit
/// for bit, with what `model(a, first, last, offset, alpha, beta, x, y, k)` makes of it. Columns
/// count from 0 in `a`; x and y start at row `first` where `relative`. One entry in `other_share`
/// of those outside the triangle and the diagonal is stored. `exact` takes values whose products
/// are all exact, and a real alpha and beta, for members that may lead a product by either factor.
template <class E, class I, class Model>
void compare_with_model(const char* name, bool lower, int base, bool relative, bool exact,
                        unsigned seed, unsigned other_share, void* kernel, Model model) {
  using T = exported_t<E>;
  // `exact` has an effect for complex elements alone; real ones take the wide-ranging probes
  // whatever its value.
  const auto draw = [exact](std::mt19937_64& random) {
    if constexpr (complex_v<E>) {
      using R = decltype(E{}.re);
      if (exact) return E{short_probe<R>(random), short_probe<R>(random)};
    }
    return skew_probe<E>(random);
  };
  constexpr long order = 150;
  const long lengths[] = {0,  1,  3,  4,  5,  7,  8,  9,  15, 16, 17, 23,  31,
                          32, 33, 40, 47, 48, 63, 64, 65, 70, 95, 96, 128, 140};
  std::mt19937_64 random(seed);
  complex_rows<E> a(order);
  for (long i = 0; i < order; ++i) {
    // As in `check`, 7 and the 26 lengths have no common factor, so the lengths come round evenly.
    // Rows near the tip of the triangle can run out of columns first.
    const long n = lengths[(i * 7) % std::size(lengths)];
    std::vector<long> columns(order);
    for (long c = 0; c < order; ++c) columns[c] = c;
    std::shuffle(columns.begin(), columns.end(), random);
    for (long c : columns) {
      if (static_cast<long>(a[i].size()) == n) break;
      // The diagonal is accepted for unit members too, since their result must not depend on it. A
      // smaller `other_share` stores more of the other triangle and gives the correction more to
      // take out.
      if ((lower ? c < i : c > i) || c == i || random() % other_share == 0)
        a[i].push_back({c, draw(random)});
    }
  }
  std::vector<E> x(order), y(order);
  for (auto& e : x) e = draw(random);
  for (auto& e : y) e = draw(random);
  E alpha, beta;
  if constexpr (complex_v<E>) {
    using R = decltype(E{}.re);
    constexpr int digits = std::numeric_limits<R>::digits;
    // In the exact case the zero imaginary part matters: the row sums are no longer short, yet
    // each part of a product with alpha or beta is then a single rounded product, whichever factor
    // leads. Otherwise alpha and beta have two nonzero parts with low bits set, so that the order
    // shows.
    alpha = exact ? E{-0.625, 0} : E{1 + std::ldexp(R{1}, 3 - digits), R{-0.375}};
    beta = exact ? E{-0.75, 0} : E{R{-0.75}, R{0.5} + std::ldexp(R{1}, -digits)};
  } else {
    alpha = 1 + std::ldexp(E{1}, 3 - std::numeric_limits<E>::digits);
    beta = E{-0.75};
  }
  std::vector<I> columns, begins, ends;
  std::vector<E> values;
  for (const auto& row : a) {
    // The starts count from 5 while the value and column arrays begin at their first element. Row
    // positions therefore mean something just relative to the first start; a function using them
    // as plain indexes would read five entries too far.
    begins.push_back(static_cast<I>(values.size()) + 5);
    for (const auto& [c, v] : row) {
      columns.push_back(static_cast<I>(c + base));
      values.push_back(v);
    }
    ends.push_back(static_cast<I>(values.size()) + 5);
  }
  for (const auto& [first, last] : {std::pair{1L, order}, std::pair{37L, 111L}}) {
    const long offset = relative ? first - 1 : 0;
    const I f = static_cast<I>(first), l = static_cast<I>(last), k = static_cast<I>(order - offset);
    // Both copies are taken before the call, so the model starts from the original y. As neither x
    // nor the rows are written by the models, the next slice sees the same problem.
    std::vector<E> xs(x.begin() + offset, x.end()), got(y.begin() + offset, y.end()), want = got;
    reinterpret_cast<kernel_fn<T, I>*>(kernel)(
        &f, &l, nullptr, &k, reinterpret_cast<const T*>(&alpha),
        reinterpret_cast<T*>(values.data()), columns.data(), begins.data(), ends.data(),
        reinterpret_cast<const T*>(xs.data()), reinterpret_cast<T*>(got.data()),
        reinterpret_cast<const T*>(&beta));
    model(a, first, last, offset, alpha, beta, xs, want, static_cast<long>(k));
    for (long j = 0; j < k; ++j)
      EXPECT_EQ(0, std::memcmp(&want[j], &got[j], sizeof(E)))
          << name << " slice " << first << ".." << last << " y[" << j + offset << "]";
  }
}

template <class E, class T, class I>
void check_skew(const char* name, bool lower, bool conjugated, int base, void* kernel) {
  // The integer width does two things: it is the type in the call, and it selects the 32-bit steps
  // in the model as well as the short values for complex elements. A share of 2 stores about half
  // of the other triangle.
  constexpr bool lp64 = std::is_same_v<I, int32_t>;
  // With 32-bit integers the complex members may lead their products by either factor.
  compare_with_model<E, I>(name, lower, base, false, complex_v<E> && lp64, 43, 2, kernel,
                           [&](const complex_rows<E>& a, long first, long last, long, E alpha,
                               E beta, const std::vector<E>& x, std::vector<E>& y, long k) {
                             skew_model(lower, conjugated, lp64, base, a, first, last, alpha, beta,
                                        x, y, k);
                           });
}

// Expands to a call, not to a table entry. The letters d, 0, c, n, l with the 64-bit prefix name
// `qel_spblas_avx512_kor_dcsr0nal_c__mvout_par`; the operation letter c switches the conjugation
// on.
#define QEL_SKEW(prefix, p, E, T, I, base, layout, op, tri)                                 \
  check_skew<E, T, I>(                                                                      \
      #prefix #p "csr" #base #op "a" #tri "_" #layout, #tri[0] == 'l', #op[0] == 'c', base, \
      reinterpret_cast<void*>(&prefix##p##csr##base##op##a##tri##_##layout##__mvout_par))
#define QEL_SKEWS_OF(prefix, p, E, T, I, op) \
  QEL_SKEW(prefix, p, E, T, I, 0, c, op, l); \
  QEL_SKEW(prefix, p, E, T, I, 0, c, op, u); \
  QEL_SKEW(prefix, p, E, T, I, 1, f, op, l); \
  QEL_SKEW(prefix, p, E, T, I, 1, f, op, u)
#define QEL_SKEWS(prefix, p, E, T, I) QEL_SKEWS_OF(prefix, p, E, T, I, n)

TEST(CsrMvOrder, SkewMembersFollowTheirSteps) {
  QEL_SKEWS(qel_spblas_avx512_kor_, d, double, double, int64_t);
  QEL_SKEWS(qel_spblas_avx512_kor_, s, float, float, int64_t);
  QEL_SKEWS(qel_spblas_avx512_kor_, c, cx<float>, qel_complex_float, int64_t);
  QEL_SKEWS(qel_spblas_avx512_kor_, z, cx<double>, qel_complex_double, int64_t);
  // Conjugation is asked for the two complex types alone; the real types appear with operation n.
  QEL_SKEWS_OF(qel_spblas_avx512_kor_, c, cx<float>, qel_complex_float, int64_t, c);
  QEL_SKEWS_OF(qel_spblas_avx512_kor_, z, cx<double>, qel_complex_double, int64_t, c);
  // With 32-bit integers.
  QEL_SKEWS(qel_spblas_lp64_avx512_kor_, d, double, double, int32_t);
  QEL_SKEWS(qel_spblas_lp64_avx512_kor_, s, float, float, int32_t);
  QEL_SKEWS_OF(qel_spblas_lp64_avx512_kor_, c, cx<float>, qel_complex_float, int32_t, n);
  QEL_SKEWS_OF(qel_spblas_lp64_avx512_kor_, c, cx<float>, qel_complex_float, int32_t, c);
  QEL_SKEWS_OF(qel_spblas_lp64_avx512_kor_, z, cx<double>, qel_complex_double, int32_t, n);
  QEL_SKEWS_OF(qel_spblas_lp64_avx512_kor_, z, cx<double>, qel_complex_double, int32_t, c);
}

// The complex symmetric members, operation n.
template <class R>
cx<R> reduce8(const cx<R>* w) {
  // With the halves joined first, this is the tree of `skew_fold` for eight complex lanes: places
  // 0, 4, 2, 6 on one side and 1, 5, 3, 7 on the other.
  return ((w[0] + w[4]) + (w[2] + w[6])) + ((w[1] + w[5]) + (w[3] + w[7]));
}
template <class R>
cx<R> reduce4(const cx<R>* w) {
  return (w[0] + w[2]) + (w[1] + w[3]);
}

// Has the same meaning as `shape`, but the models that take it count rows and columns from 0, and
// `base` serves to choose between the one-pass and the two-pass steps.
struct complex_shape {
  bool lower, unit;
  int base;
  bool lp64;
};

// Zero-based unit shapes sum the whole row and then correct it; the others look at each entry
// once. The second form alone can be used with relative vectors, because it touches x at columns
// of the used triangle and the diagonal and nowhere else.
template <class R>
void complex_symmetric_model(complex_shape s,
                             const std::vector<std::vector<std::pair<long, cx<R>>>>& a, long first,
                             long last, long offset, cx<R> alpha, cx<R> beta,
                             const std::vector<cx<R>>& xs, std::vector<cx<R>>& ys, long k) {
  using E = cx<R>;
  constexpr bool single = std::is_same_v<R, float>;
  const auto x = [&](long c) { return xs[c - offset]; };  // c from 0
  const auto y = [&](long c) -> E& { return ys[c - offset]; };
  for (long j = 0; j < k; ++j) ys[j] = beta.re == 0 && beta.im == 0 ? E{} : times(ys[j], beta);
  for (long i = first - 1; i < last; ++i) {
    const auto& row = a[i];
    const long n = static_cast<long>(row.size());
    const auto used = [&](long c) { return s.lower ? c < i : c > i; };
    if (s.base == 0 && s.unit) {  // full row
      // alpha leads in single precision except in rows shorter than eight with 64-bit integers,
      // where x leads as it does in double precision. A row of 5 therefore has a different t for
      // the two integer widths.
      const E t = !single || (!s.lp64 && n < 8) ? times(x(i), alpha) : times(alpha, x(i));
      constexpr int W = single ? 8 : 4, block = 4 * W;
      std::array<E, 8> A{}, B{};
      E Q{};
      long q = 0;
      for (; n - q >= block; q += block)
        for (int e = 0; e < block; ++e) {
          // Groups of W alternate between A and B, and the value leads. After the last block x
          // leads, and the remaining terms go to A by place in single precision or one by one to Q
          // in double precision.
          E& lane = ((e / W) % 2 ? B : A)[e % W];
          lane = lane + times(row[q + e].second, x(row[q + e].first));
        }
      for (; q < n; ++q) {
        const E term = times(x(row[q].first), row[q].second);
        if constexpr (single)
          A[q % W] = A[q % W] + term;
        else
          Q = Q + term;
      }
      // The merge comes after the remaining entries, which in single precision have already gone
      // into A alone.
      for (int l = 0; l < W; ++l) A[l] = A[l] + B[l];
      const E sum = single ? reduce8(A.data()) : reduce4(A.data()) + Q;
      y(i) = y(i) + (single ? times(alpha, sum) : times(sum, alpha));
      std::array<E, 8> G{};
      E C{};
      const long grouped = single ? n / 8 * 8 : 0;
      for (q = 0; q < n; ++q) {
        const auto [c, v] = row[q];
        if (used(c)) {
          // The mirrored update belongs to the second pass, after y(i) has received the full sum.
          // Entries on or beyond the diagonal go to the correction, in groups of eight as far as
          // whole groups reach, then into C.
          y(c) = y(c) + times(v, t);
        } else if (q < grouped) {
          G[q % 8] = G[q % 8] + times(x(c), times(v, alpha));
        } else {
          C = C + times(x(c), single ? times(alpha, v) : times(v, alpha));
        }
      }
      if constexpr (single) C = reduce8(G.data()) + C;
      // The two orders differ whenever y(i) and C nearly cancel. With y(i) = 1, C = 1 and t =
      // 2^-60, the 32-bit order gives (1 + 2^-60) - 1 = 0, the other one 2^-60.
      y(i) = s.lp64 ? (y(i) + t) - C : (y(i) - C) + t;
      continue;
    }
    const E t = single ? times(alpha, x(i)) : times(x(i), alpha);
    // Eight lanes are used in single precision if the diagonal is unit or the integers have 32
    // bits; otherwise the row is one running sum. Of 23 entries, 16 then go to lanes and 7 to the
    // running sum.
    const bool grouped = single && (s.unit || s.lp64);
    const long in_groups = grouped ? n / 8 * 8 : 0;
    std::array<E, 8> S{};
    // The unit diagonal is the first term of the running sum, so later terms are added onto x(i)
    // and the lanes join at the end.
    E sum = s.unit ? x(i) : E{};
    for (long q = 0; q < n; ++q) {
      const auto [c, v] = row[q];
      if (q < in_groups) {
        if (used(c)) {
          y(c) = y(c) + times(v, t);
          S[q % 8] = S[q % 8] + times(v, x(c));
        } else if (c == i && !s.unit) {
          // A stored diagonal has its value leading inside the groups, but x leading after them.
          // An entry that is rejected still occupies its place in the group.
          S[q % 8] = S[q % 8] + times(v, x(i));
        }
        continue;
      }
      if (used(c)) {
        // In the rest of a single-precision row t leads the mirrored product, while in the groups
        // the value leads. The row's own product has x leading just with 32-bit integers.
        y(c) = y(c) + (single ? times(t, v) : times(v, t));
        sum = sum + (single && s.lp64 ? times(x(c), v) : times(v, x(c)));
      } else if (c == i && !s.unit) {
        sum = sum + times(x(i), v);
      }
    }
    // The fold is added even for an empty row. A unit row with x(i) = -0 and no entries thus has
    // the sum +0.
    if (grouped) sum = reduce8(S.data()) + sum;
    y(i) = y(i) + (single ? times(alpha, sum) : times(sum, alpha));
  }
}

template <class R, class I>
void check_complex_symmetric(const char* name, complex_shape s, void* kernel) {
  using E = cx<R>;
  // The third flag repeats the rule of `check`: upper, non-unit members get vectors that start at
  // the slice. The values are not restricted to exact products, because this model fixes the
  // leading factor at each step.
  compare_with_model<E, I>(
      name, s.lower, s.base, !s.lower && !s.unit, false, 44, 6, kernel,
      [&](const complex_rows<E>& a, long first, long last, long offset, E alpha, E beta,
          const std::vector<E>& x, std::vector<E>& y,
          long k) { complex_symmetric_model(s, a, first, last, offset, alpha, beta, x, y, k); });
}

// The four triangle and diagonal members of one complex symmetric operation (ns or cs), checked by
// `check`.
#define QEL_COMPLEX_SYM(check, op, prefix, p, R, I, base, layout, tri, diag, lp64) \
  check<R, I>(#prefix #p "csr" #base #op #tri #diag #layout,                       \
              {#tri[0] == 'l', #diag[0] == 'u', base, lp64},                       \
              reinterpret_cast<void*>(&prefix##p##csr##base##op##tri##diag##layout##__mvout_par))
// Unrolls to four separate calls, lower before upper and stored diagonal before unit.
#define QEL_COMPLEX_SYM_BASE(check, op, prefix, p, R, I, base, layout, lp64) \
  QEL_COMPLEX_SYM(check, op, prefix, p, R, I, base, layout, l, n, lp64);     \
  QEL_COMPLEX_SYM(check, op, prefix, p, R, I, base, layout, l, u, lp64);     \
  QEL_COMPLEX_SYM(check, op, prefix, p, R, I, base, layout, u, n, lp64);     \
  QEL_COMPLEX_SYM(check, op, prefix, p, R, I, base, layout, u, u, lp64)
// Both bases of c and z with 64-bit integers, and zero-based c with 32-bit integers.
#define QEL_COMPLEX_SYMS(check, op)                                                         \
  QEL_COMPLEX_SYM_BASE(check, op, qel_spblas_avx512_kor_, c, float, int64_t, 0, c, false);  \
  QEL_COMPLEX_SYM_BASE(check, op, qel_spblas_avx512_kor_, c, float, int64_t, 1, f, false);  \
  QEL_COMPLEX_SYM_BASE(check, op, qel_spblas_avx512_kor_, z, double, int64_t, 0, c, false); \
  QEL_COMPLEX_SYM_BASE(check, op, qel_spblas_avx512_kor_, z, double, int64_t, 1, f, false); \
  QEL_COMPLEX_SYM_BASE(check, op, qel_spblas_lp64_avx512_kor_, c, float, int32_t, 0, c, true)

TEST(CsrMvOrder, ComplexSymmetricMembersFollowTheirSteps) {
  QEL_COMPLEX_SYMS(check_complex_symmetric, ns);
}

template <class R>
cx<R> conj(cx<R> v) {
  // Negation also flips the sign of a zero, so conjugating a value with imaginary part +0 yields
  // -0.
  return {v.re, -v.im};
}

// The complex symmetric members of operation c, conj(A) x, and the Hermitian members of operations
// n and t. A value acts conjugated in its own row but for Hermitian n, and mirrored but for
// Hermitian t; x leads the products in the lanes but for Hermitian n. A Hermitian row folds the
// lanes of its correction, and a unit one adds its sum to y, even without entries.
template <class R>
void mirrored_complex_model(complex_shape s, bool hermitian, bool transposed,
                            const std::vector<std::vector<std::pair<long, cx<R>>>>& a, long first,
                            long last, cx<R> alpha, cx<R> beta, const std::vector<cx<R>>& x,
                            std::vector<cx<R>>& y, long k) {
  using E = cx<R>;
  constexpr bool single = std::is_same_v<R, float>;
  // Serves three cases with two flags. For a Hermitian entry 2 + 3i in row 1, column 0, operation
  // n adds (2 + 3i) x[0] to row 1 and mirrors 2 - 3i into row 0; operation t swaps the two roles.
  // In the symmetric case both use 2 - 3i.
  const bool x_leads = !hermitian || transposed;
  for (long j = 0; j < k; ++j) y[j] = beta.re == 0 && beta.im == 0 ? E{} : times(y[j], beta);
  // alpha leads in single precision and follows in double precision, both for x and for finished
  // sums.
  const auto scale = [&](E v) { return single ? times(alpha, v) : times(v, alpha); };
  const auto led = [&](E d, E xc) { return x_leads ? times(xc, d) : times(d, xc); };
  for (long i = first - 1; i < last; ++i) {
    const auto& row = a[i];
    const long n = static_cast<long>(row.size());
    const auto used = [&](long c) { return s.lower ? c < i : c > i; };
    const auto direct = [&](long q) { return x_leads ? conj(row[q].second) : row[q].second; };
    const auto mirrored = [&](long q) {
      return hermitian && transposed ? row[q].second : conj(row[q].second);
    };
    const long grouped = single ? n / 8 * 8 : 0;
    const bool folds_empty_rows = hermitian;
    std::array<E, 8> G{};
    if (s.base == 1) {
      // One pass; in eight lanes for single precision with a unit diagonal.
      const E t = scale(x[i]);
      // Without lanes, as for a stored diagonal or double precision, the row is a single running
      // sum and `grouped` has no effect. With lanes the diagonal is unit, so an entry on it is
      // dropped along with the other triangle.
      const bool lanes = single && s.unit;
      E sum = s.unit ? x[i] : E{};
      for (long q = 0; q < n; ++q) {
        const long c = row[q].first;
        const E d = direct(q), m = mirrored(q);
        if (lanes && q < grouped) {
          if (used(c)) {
            y[c] = y[c] + times(m, t);
            G[q % 8] = G[q % 8] + times(d, x[c]);
          }
          continue;
        }
        if (used(c)) {
          y[c] = y[c] + (single ? times(t, m) : times(m, t));
          sum = sum + (single ? times(d, x[c]) : led(d, x[c]));
        } else if (c == i && !s.unit) {
          sum = sum + times(x[i], d);
        }
      }
      // An empty row keeps x[i] itself as its sum, so -0 stays -0. The one-pass branch of
      // `complex_symmetric_model` adds the folded lanes there as well.
      if (lanes && n > 0) sum = reduce8(G.data()) + sum;
      y[i] = y[i] + scale(sum);
      continue;
    }
    // Two passes: the full sum first.
    constexpr int W = single ? 8 : 4, block = 4 * W;
    // This pass takes every stored entry, in the direct form of its value. In the blocks the
    // leading factor depends on the operation, while after them x leads in all three cases.
    std::array<E, 8> A{}, B{};
    E r{};
    long q = 0;
    for (; n - q >= block; q += block)
      for (int e = 0; e < block; ++e) {
        E& lane = ((e / W) % 2 ? B : A)[e % W];
        lane = lane + led(direct(q + e), x[row[q + e].first]);
      }
    for (; q < n; ++q) {
      const E term = times(x[row[q].first], direct(q));
      if constexpr (single)
        A[q % W] = A[q % W] + term;
      else
        r = r + term;
    }
    for (int l = 0; l < W; ++l) A[l] = A[l] + B[l];
    const E S = single ? reduce8(A.data()) : reduce4(A.data()) + r;
    // With a stored diagonal the correction starts from the negated sum and adds the other
    // triangle to it; the diagonal is passed over and so remains in the sum. For a used part of 3,
    // a diagonal of 5 and 7 beyond it, left is -15 + 7 = -8, and subtracting it adds 8.
    if (!s.unit) {
      const E t = scale(x[i]);
      E left{-S.re, -S.im};
      for (q = 0; q < n; ++q) {
        const long c = row[q].first;
        if (used(c))
          y[c] = y[c] + times(mirrored(q), t);
        else if (c != i && q < grouped)
          G[q % 8] = G[q % 8] + led(direct(q), x[c]);
        else if (c != i)
          left = left + times(x[c], direct(q));
      }
      // An empty row has S = +0 and therefore left = -0. Adding the folded lanes makes it +0,
      // which the Hermitian members do and the symmetric ones do not.
      if (single && (folds_empty_rows || n > 0)) left = reduce8(G.data()) + left;
      y[i] = y[i] - scale(left);
      continue;
    }
    // Taken before the loop, but still valid after it, since mirrored updates do not write y[i].
    // An empty Hermitian row keeps y[i] as it is, because adding a zero product could change the
    // sign of a zero.
    const E w = hermitian && n == 0 ? y[i] : y[i] + scale(S);
    const E t = single && !s.lp64 && n < 8 ? times(x[i], alpha) : scale(x[i]);
    E U{};
    for (q = 0; q < n; ++q) {
      const long c = row[q].first;
      const E m = mirrored(q);
      if (used(c))
        y[c] = y[c] + (!hermitian && single && !s.lp64 && q >= grouped ? times(t, m) : times(m, t));
      else if (q < grouped)
        G[q % 8] = G[q % 8] + times(x[c], times(direct(q), alpha));
      else
        U = U + times(x[c], single ? times(alpha, direct(q)) : times(direct(q), alpha));
    }
    if (single && (folds_empty_rows || n > 0)) U = reduce8(G.data()) + U;
    // As in the symmetric model, 32-bit members add t before taking the correction off and 64-bit
    // members after it.
    y[i] = s.lp64 ? (w + t) - U : (w - U) + t;
  }
}

template <class R, class I>
void check_conjugated_symmetric(const char* name, complex_shape s, void* kernel) {
  using E = cx<R>;
  // No member of this operation gets relative vectors, not even upper ones with a stored diagonal,
  // unlike operation n. The zero-based steps read x at all stored columns and need the full
  // vector.
  compare_with_model<E, I>(name, s.lower, s.base, false, false, 45, 6, kernel,
                           [&](const complex_rows<E>& a, long first, long last, long, E alpha,
                               E beta, const std::vector<E>& x, std::vector<E>& y, long k) {
                             mirrored_complex_model(s, false, false, a, first, last, alpha, beta, x,
                                                    y, k);
                           });
}

TEST(CsrMvOrder, ConjugatedSymmetricMembersFollowTheirSteps) {
  QEL_COMPLEX_SYMS(check_conjugated_symmetric, cs);
}

// The Hermitian members, operations n and t.
template <class R, class I>
void check_hermitian(const char* name, complex_shape s, bool transposed, void* kernel) {
  using E = cx<R>;
  // The drawn diagonal entries have nonzero imaginary parts, and the model multiplies by the full
  // stored value, conjugated for operation t. Making the diagonal real here would hide how it is
  // treated.
  compare_with_model<E, I>(name, s.lower, s.base, false, false, 46, 6, kernel,
                           [&](const complex_rows<E>& a, long first, long last, long, E alpha,
                               E beta, const std::vector<E>& x, std::vector<E>& y, long k) {
                             mirrored_complex_model(s, true, transposed, a, first, last, alpha,
                                                    beta, x, y, k);
                           });
}

// The operation letter does not reach the shape; t becomes the separate `transposed` argument. The
// letters c, 0, c, n, l, n form the name `ccsr0nhlnc` between the prefix and the common ending.
#define QEL_HER(prefix, p, R, I, base, layout, op, tri, diag, lp64) \
  check_hermitian<R, I>(                                            \
      #prefix #p "csr" #base #op "h" #tri #diag #layout,            \
      {#tri[0] == 'l', #diag[0] == 'u', base, lp64}, #op[0] == 't', \
      reinterpret_cast<void*>(&prefix##p##csr##base##op##h##tri##diag##layout##__mvout_par))
#define QEL_HER_BASE(prefix, p, R, I, base, layout, op, lp64) \
  QEL_HER(prefix, p, R, I, base, layout, op, l, n, lp64);     \
  QEL_HER(prefix, p, R, I, base, layout, op, l, u, lp64);     \
  QEL_HER(prefix, p, R, I, base, layout, op, u, n, lp64);     \
  QEL_HER(prefix, p, R, I, base, layout, op, u, u, lp64)
#define QEL_HER_OP(op)                                                       \
  QEL_HER_BASE(qel_spblas_avx512_kor_, c, float, int64_t, 0, c, op, false);  \
  QEL_HER_BASE(qel_spblas_avx512_kor_, c, float, int64_t, 1, f, op, false);  \
  QEL_HER_BASE(qel_spblas_avx512_kor_, z, double, int64_t, 0, c, op, false); \
  QEL_HER_BASE(qel_spblas_avx512_kor_, z, double, int64_t, 1, f, op, false); \
  QEL_HER_BASE(qel_spblas_lp64_avx512_kor_, c, float, int32_t, 0, c, op, true)

TEST(CsrMvOrder, HermitianMembersFollowTheirSteps) {
  QEL_HER_OP(n);
  QEL_HER_OP(t);
}

// The complex symmetric and Hermitian members with 32-bit integers that the two-scheme description
// above does not name. Their steps leave the factor that leads each product free, so the values
// here make every product exact: only the order of the additions shows.
enum class lp64_scheme { eight_entry_steps, whole_row, entry_by_entry };

// `conjugated` is set for any operation but n, so it also covers the transposed Hermitian case,
// the transpose of a Hermitian matrix being its conjugate. The fields are filled by position in
// the macro below and in the signed-zero test, so their order matters to both.
struct lp64_member {
  const char* name;
  bool hermitian, conjugated, lower, unit;
  int base;
  lp64_scheme scheme;
  bool relative;
  void* kernel;
};

// The scheme decides the shape of the sum, the flags decide which entries and conjugates go in.
// `whole_row` reads x at each stored column and so needs full vectors; the members marked
// `relative` in the table use the other two schemes.
template <class R>
void lp64_model(const lp64_member& m, const std::vector<std::vector<std::pair<long, cx<R>>>>& a,
                long first, long last, long offset, cx<R> alpha, cx<R> beta,
                const std::vector<cx<R>>& xs, std::vector<cx<R>>& ys, long k) {
  using E = cx<R>;
  const auto x = [&](long c) { return xs[c - offset]; };
  const auto y = [&](long c) -> E& { return ys[c - offset]; };
  for (long j = 0; j < k; ++j) ys[j] = beta.re == 0 && beta.im == 0 ? E{} : times(ys[j], beta);
  for (long i = first - 1; i < last; ++i) {
    const auto& row = a[i];
    const long n = static_cast<long>(row.size());
    const auto kept = [&](long c) { return m.lower ? c < i : c > i; };
    const auto direct = [&](E v) { return m.conjugated ? conj(v) : v; };
    // Exactly one of the two flags conjugates the mirrored value: Hermitian n and symmetric c do,
    // symmetric n and Hermitian t do not.
    const auto mirrored = [&](E v) { return m.hermitian != m.conjugated ? conj(v) : v; };
    const E t = times(alpha, x(i));
    std::array<E, 8> P{};
    if (m.scheme == lp64_scheme::whole_row) {
      E run{};
      // Steps of 16 entries feed eight sums, so places 3 and 11 share one. Of 23 entries, 7 are
      // left for the running sum; with steps of 8 the same row would leave 7 as well, but a row of
      // 31 leaves 15 here.
      const long grouped = n / 16 * 16;
      for (long q = 0; q < n; ++q) {
        const E term = times(direct(row[q].second), x(row[q].first));
        if (q < grouped)
          P[q % 8] = P[q % 8] + term;
        else
          run = run + term;
      }
      const E T = reduce8(P.data()) + run;
      if (!m.unit) {
        // Works like the stored-diagonal branch of `mirrored_complex_model`: negated sum plus the
        // other triangle, then subtracted. The additions are made in row order into one sum,
        // without lanes.
        E v{-T.re, -T.im};
        for (const auto& [c, value] : row) {
          if (kept(c))
            y(c) = y(c) + times(mirrored(value), t);
          else if (c != i)
            v = v + times(direct(value), x(c));
        }
        y(i) = y(i) - times(alpha, v);
      } else {
        y(i) = y(i) + times(alpha, T);
        E W{};
        for (const auto& [c, value] : row) {
          if (kept(c))
            y(c) = y(c) + times(mirrored(value), t);
          else
            W = W + times(times(alpha, direct(value)), x(c));
        }
        // t joins before the correction is taken off. W includes a stored diagonal entry, which
        // the full sum had counted although the diagonal is unit.
        y(i) = (y(i) + t) - W;
      }
      continue;
    }
    // For `entry_by_entry` no place is below 0, so each accepted term goes to the running sum,
    // which starts from x(i) with a unit diagonal.
    const long grouped = m.scheme == lp64_scheme::eight_entry_steps ? n / 8 * 8 : 0;
    E run = m.unit ? x(i) : E{};
    for (long q = 0; q < n; ++q) {
      const auto [c, value] = row[q];
      E term;
      if (kept(c)) {
        y(c) = y(c) + times(mirrored(value), t);
        term = times(direct(value), x(c));
      } else if (c == i && !m.unit) {
        term = times(direct(value), x(i));
      } else {
        continue;
      }
      if (q < grouped)
        P[q % 8] = P[q % 8] + term;
      else
        run = run + term;
    }
    // With the eight-entry steps the lanes join for any row, empty ones included, so a sum of -0
    // becomes +0. Entry by entry, there are no lanes and the sign stays.
    const E S = m.scheme == lp64_scheme::eight_entry_steps ? reduce8(P.data()) + run : run;
    y(i) = y(i) + times(alpha, S);
  }
}

template <class R>
void check_lp64(const lp64_member& m) {
  using E = cx<R>;
  // Exact values are requested here because the order of factors in `lp64_model` is arbitrary.
  // With other values, a difference in the leading factor alone could fail the comparison.
  compare_with_model<E, int32_t>(
      m.name, m.lower, m.base, m.relative, true, 47, 6, m.kernel,
      [&](const complex_rows<E>& a, long first, long last, long offset, E alpha, E beta,
          const std::vector<E>& x, std::vector<E>& y,
          long k) { lp64_model(m, a, first, last, offset, alpha, beta, x, y, k); });
}

// The expressions fill `lp64_member` in field order: name, Hermitian, conjugated, lower, unit,
// base, scheme, relative, pointer. Relative vectors hold for one combination, symmetric with
// operation n, upper triangle and stored diagonal, whatever the type or base.
#define QEL_LP64(p, base, layout, op, shape, tri, diag, scheme)                                             \
  lp64_member {                                                                                             \
#p "csr" #base #op #shape #tri #diag #layout, #shape                                                    \
        [0] == 'h', #op                                                                                     \
         [0] != 'n', #tri                                                                                   \
          [0] ==                                                                                            \
           'l',                                                                                             \
           #diag                                                                                            \
           [0] ==                                                                                           \
            'u',                                                                                            \
            base,                                                                                           \
            lp64_scheme::                                                                                   \
                scheme,                                                                                     \
            #shape                                                                                          \
            [0] ==                                                                                          \
             's' &&                                                                                         \
             #op                                                                                            \
             [0] ==                                                                                         \
              'n' &&                                                                                        \
              #tri                                                                                          \
              [0] ==                                                                                        \
               'u' &&                                                                                       \
               #diag                                                                                        \
               [0] ==                                                                                       \
                'n',                                                                                        \
                reinterpret_cast <                                                                          \
                    void*>                                                                                  \
                    (&qel_spblas_lp64_avx512_kor_##p##csr##base##op##shape##tri##diag##layout##__mvout_par) \
  }
#define QEL_LP64_ALL(p, base, layout, op, shape, scheme)  \
  QEL_LP64(p, base, layout, op, shape, l, n, scheme),     \
      QEL_LP64(p, base, layout, op, shape, l, u, scheme), \
      QEL_LP64(p, base, layout, op, shape, u, n, scheme), \
      QEL_LP64(p, base, layout, op, shape, u, u, scheme)
// For operations whose scheme depends on the diagonal: `stored` goes to the two non-unit members
// and `unit` to the two unit ones.
#define QEL_LP64_SPLIT(p, base, layout, op, shape, stored, unit) \
  QEL_LP64(p, base, layout, op, shape, l, n, stored),            \
      QEL_LP64(p, base, layout, op, shape, l, u, unit),          \
      QEL_LP64(p, base, layout, op, shape, u, n, stored),        \
      QEL_LP64(p, base, layout, op, shape, u, u, unit)

TEST(CsrMvOrder, ComplexMembersWith32BitIntegersFollowTheirSummations) {
  const lp64_member singles[] = {QEL_LP64_ALL(c, 1, f, n, s, eight_entry_steps),
                                 QEL_LP64_ALL(c, 1, f, c, s, eight_entry_steps),
                                 QEL_LP64_ALL(c, 1, f, n, h, eight_entry_steps),
                                 QEL_LP64_ALL(c, 1, f, t, h, eight_entry_steps)};
  // The symmetric operation n is split in both bases, and in different ways: zero-based rows go
  // entry by entry or whole, one-based rows in eight-entry steps or entry by entry.
  const lp64_member doubles[] = {QEL_LP64_ALL(z, 0, c, c, s, whole_row),
                                 QEL_LP64_SPLIT(z, 0, c, n, s, entry_by_entry, whole_row),
                                 QEL_LP64_ALL(z, 1, f, c, s, entry_by_entry),
                                 QEL_LP64_SPLIT(z, 1, f, n, s, eight_entry_steps, entry_by_entry),
                                 QEL_LP64_ALL(z, 0, c, n, h, whole_row),
                                 QEL_LP64_ALL(z, 0, c, t, h, whole_row),
                                 QEL_LP64_ALL(z, 1, f, n, h, entry_by_entry),
                                 QEL_LP64_ALL(z, 1, f, t, h, entry_by_entry)};
  for (const auto& m : singles) check_lp64<float>(m);
  for (const auto& m : doubles) check_lp64<double>(m);
}

// The whole-matrix symmetric product: the diagonal looked for at one end of each row.
void whole_matrix_model(bool lower, const rows_of& a, const std::vector<double>& x,
                        std::vector<double>& y) {
  for (long i = 0; i < static_cast<long>(a.size()); ++i) {
    std::vector<entry> row = a[i];
    if (row.empty()) {
      // Not a no-op: 0 + -0 is +0, so an empty row clears the minus sign of a zero in y.
      y[i] = 0 + y[i];
      continue;
    }
    // Only one end is inspected, the last entry for lower and the first for upper. A diagonal
    // entry found there is added to y[i] at once and removed, so the places of the others are
    // counted without it: an upper row of 33 that starts with its diagonal makes one full block of
    // 32.
    const std::size_t place = lower ? row.size() - 1 : 0;
    if (row[place].column == i) {
      y[i] = std::fma(row[place].value, x[i], y[i]);
      row.erase(row.begin() + static_cast<long>(place));
    }
    std::array<double, 8> A{}, B{};
    const long n = static_cast<long>(row.size());
    long q = 0;
    for (; n - q >= 32; q += 32)
      for (int e = 0; e < 32; ++e) {
        const auto [c, v] = row[q + e];
        // No triangle is filtered out: each remaining entry updates y[c] and joins a lane. One
        // that sits on the diagonal but was not at the inspected end thus contributes v * x[i]
        // twice, once here and once through the lanes.
        y[c] = std::fma(v, x[i], y[c]);
        double& lane = ((e / 8) % 2 ? B : A)[e % 8];
        lane = std::fma(v, x[c], lane);
      }
    for (; q < n; ++q) {
      const auto [c, v] = row[q];
      y[c] = std::fma(v, x[i], y[c]);
      A[q % 8] = std::fma(v, x[c], A[q % 8]);
    }
    // B holds the second and fourth group of eight of each block. It joins after the remaining
    // entries, which went to A alone.
    for (int l = 0; l < 8; ++l) A[l] = A[l] + B[l];
    y[i] = fold8(A.data()) + y[i];
  }
}

template <class I>
void check_whole_matrix_order(void (*kernel)(const I*, const I*, const double*, const I*, const I*,
                                             const double*, double*, const void*, const I*)) {
  constexpr long order = 150;
  const long lengths[] = {0,  1,  2,  7,  8,  9,  15, 16, 17, 31,  32, 33,
                          34, 40, 63, 64, 65, 66, 70, 95, 97, 128, 140};
  for (const bool lower : {true, false}) {
    // The seed restarts for each triangle, so both runs draw the same columns and values and
    // differ in where the diagonal is put.
    std::mt19937_64 random(48);
    rows_of a(order);  // columns from 0 here
    for (long i = 0; i < order; ++i) {
      const long n = lengths[(i * 5) % std::size(lengths)];
      std::vector<long> columns;
      for (long c = 0; c < order; ++c)
        if (c != i) columns.push_back(c);
      std::shuffle(columns.begin(), columns.end(), random);
      columns.resize(static_cast<std::size_t>(std::min<long>(n, order - 1)));
      for (long c : columns) a[i].push_back({c, probe<double>(random)});
      // Most rows hold their diagonal at the end that faces away from the triangle; some in
      // another place, where it counts as an off-diagonal entry.
      if (n > 0 && i % 4 != 3) {
        const entry diagonal{i, probe<double>(random)};
        // With more than two other entries, place 1 is neither end of the row, so the diagonal
        // there is missed by the inspection. Rows with i % 4 equal to 3 have no diagonal at all.
        if (i % 4 == 2 && n > 2)
          a[i].insert(a[i].begin() + 1, diagonal);
        else if (lower)
          a[i].push_back(diagonal);
        else
          a[i].insert(a[i].begin(), diagonal);
      }
    }
    std::vector<double> x(order), y(order);
    for (auto& e : x) e = probe<double>(random);
    for (auto& e : y) e = probe<double>(random);
    // This interface has one array of row starts, with order + 1 elements, in which the end of a
    // row is the start of the next. It counts from 0 even though the columns count from 1.
    std::vector<I> columns, pointers{0};
    std::vector<double> values;
    for (const auto& row : a) {
      for (const auto& [c, v] : row) {
        columns.push_back(static_cast<I>(c + 1));
        values.push_back(v);
      }
      pointers.push_back(static_cast<I>(values.size()));
    }
    const I flag = lower, m = order, base = 1;
    std::vector<double> got = y, want = y;
    kernel(&flag, &m, values.data(), columns.data(), pointers.data(), x.data(), got.data(), nullptr,
           &base);
    whole_matrix_model(lower, a, x, want);
    for (long j = 0; j < order; ++j)
      EXPECT_EQ(0, std::memcmp(&want[j], &got[j], sizeof(double)))
          << (lower ? "lower" : "upper") << " y[" << j << "] " << want[j] << " vs " << got[j];
  }
}

TEST(CsrMvOrder, WholeMatrixSymmetricProductFollowsItsSteps) {
  check_whole_matrix_order<int64_t>(&qel_spblas_avx512_kor_dcsrsymmvs);
  check_whole_matrix_order<int32_t>(&qel_spblas_lp64_avx512_kor_dcsrsymmvs);
}

/// The complex one-based unit members on two rows whose sums are -0 in both parts, as in
/// ZeroSumsOfUnitRowsKeepTheSignTheirStepsGive: an empty one and one whose only entry lies in the
/// other triangle.
template <class I, class Model>
void check_zero_complex_unit_rows(const char* name, bool lower, void* kernel, Model model) {
  using E = cx<float>;
  // With these values the real parts lose their minus sign in any case, as fma(-0, 1, -(-0 * 0))
  // is +0. The imaginary part carries the test: a sum of -0 gives -0 again and leaves y at -0, a
  // sum of +0 makes it +0.
  const E alpha{1, 0}, beta{1, 0}, value{1, 1};
  const std::vector<E> x(2, E{-0.0f, -0.0f});
  complex_rows<E> a(2);
  a[lower ? 0 : 1].push_back({lower ? 1 : 0, value});
  const I first = 1, last = 2, k = 2, column = lower ? 2 : 1;
  const I begins[] = {0, lower ? 1 : 0}, ends[] = {lower ? 1 : 0, 1};
  std::vector<E> got(2, E{-0.0f, -0.0f}), want = got;
  reinterpret_cast<kernel_fn<qel_complex_float, I>*>(kernel)(
      &first, &last, nullptr, &k, reinterpret_cast<const qel_complex_float*>(&alpha),
      reinterpret_cast<const qel_complex_float*>(&value), &column, begins, ends,
      reinterpret_cast<const qel_complex_float*>(x.data()),
      reinterpret_cast<qel_complex_float*>(got.data()),
      reinterpret_cast<const qel_complex_float*>(&beta));
  // The model takes just the rows and y; the other inputs are bound by the caller's lambda and
  // must equal the alpha, beta and x set up here.
  model(a, want);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(std::signbit(want[i].re) == std::signbit(got[i].re) &&
                std::signbit(want[i].im) == std::signbit(got[i].im))
        << name << " row " << i + 1;
}

TEST(CsrMvOrder, ZeroSumsOfComplexUnitRowsKeepTheSignTheirStepsGive) {
  using E = cx<float>;
  const E alpha{1, 0}, beta{1, 0};
  const std::vector<E> x(2, E{-0.0f, -0.0f});
  for (const bool lower : {true, false}) {
    const complex_shape wide{lower, true, 1, false};
    const bool l = lower;
    // Both arguments must have the same function type for the conditional to compile, which also
    // catches a pair that mixes integer widths.
    const auto pick = [l](auto lower_kernel, auto upper_kernel) {
      return reinterpret_cast<void*>(l ? lower_kernel : upper_kernel);
    };
    const auto symmetric = [&](const complex_rows<E>& a, std::vector<E>& y) {
      complex_symmetric_model(wide, a, 1, 2, 0, alpha, beta, x, y, 2);
    };
    const auto conjugated = [&](const complex_rows<E>& a, std::vector<E>& y) {
      mirrored_complex_model(wide, false, false, a, 1, 2, alpha, beta, x, y, 2);
    };
    // Returns a lambda that outlives this call, so `transposed`, a parameter, is captured by
    // value. The references it holds are to objects of the enclosing test, which live until the
    // check has run.
    const auto hermitian = [&](bool transposed) {
      return [&, transposed](const complex_rows<E>& a, std::vector<E>& y) {
        mirrored_complex_model(wide, true, transposed, a, 1, 2, alpha, beta, x, y, 2);
      };
    };
    check_zero_complex_unit_rows<int64_t>("ccsr1ns?uf", lower,
                                          pick(&qel_spblas_avx512_kor_ccsr1nsluf__mvout_par,
                                               &qel_spblas_avx512_kor_ccsr1nsuuf__mvout_par),
                                          symmetric);
    check_zero_complex_unit_rows<int64_t>("ccsr1cs?uf", lower,
                                          pick(&qel_spblas_avx512_kor_ccsr1csluf__mvout_par,
                                               &qel_spblas_avx512_kor_ccsr1csuuf__mvout_par),
                                          conjugated);
    check_zero_complex_unit_rows<int64_t>("ccsr1nh?uf", lower,
                                          pick(&qel_spblas_avx512_kor_ccsr1nhluf__mvout_par,
                                               &qel_spblas_avx512_kor_ccsr1nhuuf__mvout_par),
                                          hermitian(false));
    check_zero_complex_unit_rows<int64_t>("ccsr1th?uf", lower,
                                          pick(&qel_spblas_avx512_kor_ccsr1thluf__mvout_par,
                                               &qel_spblas_avx512_kor_ccsr1thuuf__mvout_par),
                                          hermitian(true));
    // With 32-bit integers the lanes join every row's sum.
    const auto lp64 = [&](const char* name, bool hermitian_shape, bool conjugate, void* kernel) {
      // Positional: unit is true, the base 1 and the vectors not relative. All four members use
      // the eight-entry steps, so both rows are expected to lose the minus sign.
      const lp64_member m{
          name,  hermitian_shape, conjugate, lower, true, 1, lp64_scheme::eight_entry_steps,
          false, kernel};
      check_zero_complex_unit_rows<int32_t>(name, lower, kernel,
                                            [&](const complex_rows<E>& a, std::vector<E>& y) {
                                              lp64_model(m, a, 1, 2, 0, alpha, beta, x, y, 2);
                                            });
    };
    lp64("lp64 ccsr1ns?uf", false, false,
         pick(&qel_spblas_lp64_avx512_kor_ccsr1nsluf__mvout_par,
              &qel_spblas_lp64_avx512_kor_ccsr1nsuuf__mvout_par));
    lp64("lp64 ccsr1cs?uf", false, true,
         pick(&qel_spblas_lp64_avx512_kor_ccsr1csluf__mvout_par,
              &qel_spblas_lp64_avx512_kor_ccsr1csuuf__mvout_par));
    lp64("lp64 ccsr1nh?uf", true, false,
         pick(&qel_spblas_lp64_avx512_kor_ccsr1nhluf__mvout_par,
              &qel_spblas_lp64_avx512_kor_ccsr1nhuuf__mvout_par));
    lp64("lp64 ccsr1th?uf", true, true,
         pick(&qel_spblas_lp64_avx512_kor_ccsr1thluf__mvout_par,
              &qel_spblas_lp64_avx512_kor_ccsr1thuuf__mvout_par));
  }
}

// The diagonal members with 32-bit integers and a stored diagonal. Each row's diagonal entries go
// to P partial sums by their place in the row, and the sums fold by the type's tree.
template <class E>
E diagonal_fold(const E* s) {
  // Reads 8 partial sums for single-precision complex values and 16 for the other types, so the
  // array must hold that many. The real trees are those of `fold16` with operands swapped.
  if constexpr (std::is_same_v<E, float>) {
    E g[8];
    for (int j = 0; j < 8; ++j) g[j] = s[j] + s[j + 8];
    return ((g[6] + g[0]) + (g[4] + g[2])) + ((g[7] + g[1]) + (g[5] + g[3]));
  } else if constexpr (std::is_same_v<E, double>) {
    E g[8], w[4];
    for (int j = 0; j < 8; ++j) g[j] = s[j] + s[j + 8];
    for (int j = 0; j < 4; ++j) w[j] = g[j] + g[j + 4];
    return (w[2] + w[1]) + (w[3] + w[0]);
  } else if constexpr (std::is_same_v<E, cx<float>>) {
    E g[4];
    for (int j = 0; j < 4; ++j) g[j] = s[j] + s[j + 4];
    return (g[0] + g[2]) + (g[1] + g[3]);
  } else {
    E g[4];
    // The four groups of four are chained from the left, not paired, so the first group passes
    // through three additions and the last through one.
    for (int j = 0; j < 4; ++j) g[j] = ((s[j] + s[j + 4]) + s[j + 8]) + s[j + 12];
    return (g[0] + g[2]) + (g[1] + g[3]);
  }
}

/// y := beta y over k elements, y leading; then each row's diagonal terms. `a` holds the columns
/// as stored. `short_lanes`: the terms after the last whole block of a row go to the first eight
/// sums; `rest_into_y`: they go straight onto y, and the sums count only if a whole block held a
/// term.
template <class E>
void diagonal_model(const complex_rows<E>& a, int base, bool conjugated, bool short_lanes,
                    bool rest_into_y, E alpha, E beta, const std::vector<E>& x, std::vector<E>& y,
                    long k) {
  constexpr long P = std::is_same_v<E, cx<float>> ? 8 : 16;
  bool zero = false;
  if constexpr (complex_v<E>)
    zero = beta.re == 0 && beta.im == 0;
  else
    zero = beta == 0;
  for (long j = 0; j < k; ++j) {
    if (zero)
      y[j] = E{};
    else if constexpr (complex_v<E>)
      y[j] = times(y[j], beta);
    else
      y[j] = y[j] * beta;
  }
  for (long i = 0; i < static_cast<long>(a.size()); ++i) {
    // Whole blocks have 16 entries for each type, even where there are 8 partial sums. In a row of
    // 40 the rest begins at place 32.
    const long n = static_cast<long>(a[i].size()), whole = n / 16 * 16;
    std::array<E, 16> s{};
    bool found = false, found_whole = false;
    for (long q = 0; q < n; ++q) {
      const auto c = a[i][q].first;
      auto v = a[i][q].second;
      // A row can hold its diagonal any number of times, and each occurrence adds a term. The
      // column is compared as stored, hence the base on the right-hand side.
      if (c != i + base) continue;
      const auto add_term = [&](E& sum) {
        if constexpr (complex_v<E>) {
          if (conjugated) v.im = -v.im;
          sum = sum + times(x[i], times(v, alpha));
        } else {
          sum = std::fma(alpha * v, x[i], sum);
        }
      };
      found = true;
      found_whole = found_whole || q < whole;
      // In a row of 47, place 42 goes to sum 10 of 16 normally and to sum 2 with `short_lanes`.
      // With `rest_into_y` it is added to y[i] at once, which comes before the folded sums are
      // added.
      if (rest_into_y && q >= whole)
        add_term(y[i]);
      else
        add_term(s[q % (short_lanes && q >= whole ? 8 : P)]);
    }
    // Rows without a term are left alone, because adding a fold of +0 would turn a y[i] of -0 into
    // +0.
    if (rest_into_y ? found_whole : found) y[i] = diagonal_fold(s.data()) + y[i];
  }
}

/// The probes of `probe`, or a full significand over as many binades.
template <class E>
E diagonal_probe(std::mt19937_64& random) {
  if constexpr (complex_v<E>) {
    using R = decltype(E{}.re);
    const R re = diagonal_probe<R>(random);
    return {re, diagonal_probe<R>(random)};
  } else {
    // One draw decides the kind. In the other kind a single number supplies all parts: its upper
    // 52 bits the fraction, its remainder by 41 the exponent and one bit the sign. For floats the
    // conversion rounds the fraction to 24 significant bits.
    if (random() % 2) return probe<E>(random);
    const auto r = random();
    return E(std::ldexp(1 + double(r >> 12) * 0x1p-52, int(r % 41) - 20) * (r & 64 ? -1 : 1));
  }
}

template <class E, class I>
void check_diagonal_order(const char* name, void* kernel) {
  using T = exported_t<E>;
  // The settings are read out of the name: after "csr" comes the base digit and then the operation
  // letter, so "lp64 dcsr1nd_nf" means base 1 without conjugation. A name in another form would
  // select the wrong steps.
  const std::string_view letters =
      std::string_view(name).substr(std::string_view(name).find("csr") + 3);
  const int base = letters[0] - '0';
  const bool conjugated = letters[1] == 'c', plain_one_based = base == 1 && !conjugated;
  // The one-based, unconjugated members treat the end of a row in their own way: doubles reuse the
  // first eight sums, and double-precision complex values go directly to y.
  const bool short_lanes = plain_one_based && std::is_same_v<E, double>;
  const bool rest_into_y = plain_one_based && std::is_same_v<E, cx<double>>;
  constexpr long order = 240;
  const long lengths[] = {0, 1, 5, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 47, 48, 63, 64, 70};
  std::mt19937_64 random(61);
  complex_rows<E> a(order);
  E off{};
  if constexpr (complex_v<E>)
    off = {std::numeric_limits<decltype(off.re)>::quiet_NaN(), 0};
  else
    off = std::numeric_limits<E>::quiet_NaN();
  for (long i = 0; i < order; ++i) {
    const long n = lengths[(i * 5) % std::size(lengths)];
    // Most rows hold their diagonal many times over, at places in all the sums and the rest; the
    // entries off it are NaN, which must not reach y.
    for (long q = 0; q < n; ++q) {
      // Rows with i % 6 equal to 5 have no diagonal entry; in the others about two thirds of the
      // places hold it. The off-diagonal column is i plus 1 to 239, modulo 240, so it never falls
      // on the diagonal by chance.
      const bool diagonal = i % 6 != 5 && random() % 3 != 0;
      a[i].push_back(diagonal
                         ? std::pair{i + base, diagonal_probe<E>(random)}
                         : std::pair{(i + 1 + long(random() % (order - 1))) % order + base, off});
    }
  }
  // y is three elements longer than the matrix has rows. These extra elements must be scaled by
  // beta like the rest and receive no terms.
  std::vector<E> x(order), y(order + 3);
  // x at the rows without a diagonal entry must not reach y either.
  for (long i = 0; i < order; ++i) x[i] = i % 6 == 5 ? off : diagonal_probe<E>(random);
  std::vector<I> columns, begins, ends;
  std::vector<E> values;
  for (const auto& row : a) {
    begins.push_back(static_cast<I>(values.size()) + 5);
    for (const auto& [c, v] : row) {
      columns.push_back(static_cast<I>(c));
      values.push_back(v);
    }
    ends.push_back(static_cast<I>(values.size()) + 5);
  }
  E alpha, betas[2];
  if constexpr (complex_v<E>) {
    using R = decltype(E{}.re);
    constexpr int digits = std::numeric_limits<R>::digits;
    alpha = E{1 + std::ldexp(R{1}, 3 - digits), R{-0.375}};
    betas[0] = E{R{-0.75}, R{0.5} + std::ldexp(R{1}, -digits)};
    // A zero beta with a minus sign must still count as zero and store +0; multiplying by it would
    // give zeros of mixed sign.
    betas[1] = E{R{0}, -R{0}};
  } else {
    alpha = 1 + std::ldexp(E{1}, 3 - std::numeric_limits<E>::digits);
    betas[0] = E{-0.75};
    betas[1] = -E{0};
  }
  for (const bool zero : {false, true}) {
    const E beta = betas[zero];
    // Some rows without a diagonal entry hold +0, which beta makes -0, and adding nothing keeps.
    for (long j = 0; j < order + 3; ++j) y[j] = j % 12 == 5 ? E{} : diagonal_probe<E>(random);
    const I m = order, k = order + 3;
    std::vector<E> got = y, want = y;
    // The NaN goes into the copy for the call after `want` was made, so the expected value is a
    // plain 0 or the row's terms. Scaling by multiplication would leave NaN, as 0 * NaN is NaN.
    if (zero) got[7] = off;  // not read
    // A shorter signature than `kernel_fn`: number of rows, length of y, alpha, values, columns,
    // starts, ends, x, y, beta. There is no slice, so the model runs over all rows.
    reinterpret_cast<void (*)(const I*, const I*, const T*, const T*, const I*, const I*, const I*,
                              const T*, T*, const T*)>(kernel)(
        &m, &k, reinterpret_cast<const T*>(&alpha), reinterpret_cast<T*>(values.data()),
        columns.data(), begins.data(), ends.data(), reinterpret_cast<const T*>(x.data()),
        reinterpret_cast<T*>(got.data()), reinterpret_cast<const T*>(&beta));
    diagonal_model(a, base, conjugated, short_lanes, rest_into_y, alpha, beta, x, want, k);
    for (long j = 0; j < k; ++j)
      EXPECT_EQ(0, std::memcmp(&want[j], &got[j], sizeof(E))) << name << " y[" << j << "]";
  }
}

TEST(CsrMvOrder, StoredDiagonalMembersWith32BitIntegersFollowTheirSteps) {
// The string must keep the letters in the order of the symbol, since `check_diagonal_order` takes
// the base and the operation from it.
#define QEL_DIAGONAL_ORDER(p, E, base, layout, op) \
  check_diagonal_order<E, int32_t>(                \
      "lp64 " #p "csr" #base #op "d_n" #layout,    \
      reinterpret_cast<void*>(                     \
          &qel_spblas_lp64_avx512_kor_##p##csr##base##op##d_n##layout##__mvout_seq))
#define QEL_DIAGONAL_BASES(p, E, op)  \
  QEL_DIAGONAL_ORDER(p, E, 0, c, op); \
  QEL_DIAGONAL_ORDER(p, E, 1, f, op)
  QEL_DIAGONAL_BASES(s, float, n);
  QEL_DIAGONAL_BASES(d, double, n);
  QEL_DIAGONAL_BASES(c, cx<float>, n);
  QEL_DIAGONAL_BASES(c, cx<float>, c);
  QEL_DIAGONAL_BASES(z, cx<double>, n);
  QEL_DIAGONAL_BASES(z, cx<double>, c);
}

}  // namespace
