// The arithmetic of the COO solves with many columns, against models written from their steps:
// which quotient each member gives which column of a slice, on the indexed and the scanning path,
// and its bits for divisors and dividends across many binades, subnormal and huge ones; and which
// factor leads each complex product of a row.
#include <cmath>

#include "core/control.h"
#include "qel/spblas.h"
#include "simd/emulated.h"
#include "spblas/coo/triangle_index.h"
#include "support/range.h"
#include "tests/spblas/coo/coo_entries.h"

namespace qel::test {
namespace {

/// The quotients of these solves.
enum class quotient {
  by_reciprocal,  ///< Real, on lanes: x times a refined reciprocal estimate, truly where it is
                  ///< lost.
  by_mantissas,   ///< Real, alone: the mantissas through a reciprocal estimate, then the exponent.
  scaled,         ///< Complex, on lanes: the divisor scaled near 1, a compensated numerator.
  widened,        ///< Single complex, alone: in double precision, rounded at the end.
  extended,       ///< Double complex, alone: in the x87 format, through one reciprocal.
};

template <class R>
R by_reciprocal(R x, R d) {
  R r = simd::approx_recip(d);
  if constexpr (std::is_same_v<R, double>)
    r = std::fma(std::fma(-d, r, R(1)), r, r);
  else if (std::isinf(r))
    r = NAN;
  return r == 0 || std::isnan(r) ? x / d : x * r;
}

/// The mantissas m in [1, 2) with their signs and the exponents: q0 = m_x r0, corrected once by
/// the residual and r, the estimate r0 refined by one Newton step in double precision.
template <class R>
R by_mantissas(R x, R d) {
  if (!std::isfinite(x) || !std::isfinite(d) || x == 0 || d == 0) return x / d;
  const int ex = std::ilogb(x), ed = std::ilogb(d);
  const R mx = std::scalbn(x, -ex), md = std::scalbn(d, -ed);
  const R r0 = simd::approx_recip(md);
  const R r = std::is_same_v<R, double> ? std::fma(std::fma(-r0, md, R(1)), r0, r0) : r0;
  const R q0 = mx * r0;
  return std::scalbn(std::fma(std::fma(-q0, md, mx), r, q0), ex - ed);
}

template <class R>
complex<R> scaled(complex<R> x, complex<R> d) {
  const R e = std::fmax(std::logb(d.re), std::logb(d.im));
  const bool finite = std::isfinite(e);
  const complex<R> s =
      finite ? complex<R>{std::scalbn(d.re, -int(e)), std::scalbn(d.im, -int(e))} : d;
  const R p_re = x.im * s.im, p_im = x.re * s.im;
  const R n_re = std::fma(x.re, s.re, p_re) + std::fma(x.im, s.im, -p_re);
  const R n_im = std::fma(x.im, s.re, -p_im) - std::fma(x.re, s.im, -p_im);
  const R g = s.re * s.re + s.im * s.im;
  const auto part = [&](R n) {
    const R q = std::isfinite(g) && g != 0 ? by_mantissas(n, g) : n / g;
    return finite ? std::scalbn(q, -int(e)) : q;
  };
  complex<R> z{part(n_re), part(n_im)};
  if (!(std::isnan(z.re) && std::isnan(z.im))) return z;
  const R infinity = std::numeric_limits<R>::infinity();
  const auto is_finite = [](complex<R> v) { return std::isfinite(v.re) && std::isfinite(v.im); };
  const auto is_infinite = [](complex<R> v) { return std::isinf(v.re) || std::isinf(v.im); };
  if (g == 0 && !(std::isnan(x.re) && std::isnan(x.im))) {
    const R sigma = std::copysign(infinity, d.re);
    return {sigma * x.re, sigma * x.im};
  }
  if (is_infinite(x) && is_finite(d)) {
    const R u_re = std::copysign(R(1), x.re), u_im = std::copysign(R(1), x.im);
    return {infinity * (u_re * d.re + u_im * d.im), infinity * (u_im * d.re - u_re * d.im)};
  }
  if (is_finite(x) && is_infinite(d)) return {};
  return z;
}

cfloat widened(cfloat x, cfloat d) {
  const double g = double(d.re) * d.re + double(d.im) * d.im;
  return {float((double(d.re) * x.re + double(d.im) * x.im) / g),
          float((double(d.re) * x.im - double(d.im) * x.re) / g)};
}

cdouble extended(cdouble x, cdouble d) {
  using L = long double;
  const L r = 1 / (L(d.re) * d.re + L(d.im) * d.im);
  return {double((L(x.re) * d.re + L(x.im) * d.im) * r),
          double((L(x.im) * d.re - L(x.re) * d.im) * r)};
}

template <class T>
T model(quotient q, T x, T d) {
  if constexpr (is_complex<T>) {
    if (q == quotient::scaled) return scaled(x, d);
    if constexpr (std::is_same_v<T, cfloat>)
      return widened(x, d);
    else
      return extended(x, d);
  } else {
    return q == quotient::by_reciprocal ? by_reciprocal(x, d) : by_mantissas(x, d);
  }
}

/// The quotient of column `j` of a slice of `count` columns with ldy other than 0, as the members'
/// descriptions give it: on the indexed path, or on the scanning path (`scanning`).
quotient quotient_of(const kernel_name& n, index j, index count, bool scanning) {
  const bool row_major = n.layout == 'c', lower = n.triangle == 'l';
  if (!n.complex()) {
    if (n.structure == 'd') return row_major ? quotient::by_reciprocal : quotient::by_mantissas;
    // Both widths divide upper triangles on lanes; with 32-bit integers lower ones go alone.
    const bool lanes = !scanning && (!n.lp64 || !lower);
    return lanes ? quotient::by_reciprocal : quotient::by_mantissas;
  }
  const quotient alone = n.type == 'c' ? quotient::widened : quotient::extended;
  // Columns up to the last whole block of `block` take the scaled quotient; with `all`, the
  // columns after it too, in masked blocks.
  index block = 8;
  bool all = false;
  if (n.structure == 'd') {
    if (!row_major) return alone;
    all = n.type == 'c';
    block = n.type == 'z' && n.lp64 ? 16 : 8;
  } else {
    if (scanning) return alone;
    if (n.type == 'z') {
      block = n.lp64 ? 16 : 8;
    } else if (n.lp64) {
      if (lower && (row_major || n.operation == 's')) return alone;
      all = true;
    }
  }
  return all || j < count / block * block ? quotient::scaled : alone;
}

// Mantissas of one, of one ulp either side of it and of many digits, across 40 binades with both
// signs; zeros of either sign as dividends; subnormal, huge and infinite divisors.
template <class R>
std::vector<R> probe_values(random_source& random, bool divisors) {
  constexpr R ulp = std::numeric_limits<R>::epsilon();
  const R mantissas[] = {
      1, 1 + ulp, 1 - ulp / 2, R(1.5), 2 - ulp, R(1.2345678901234567), R(1.9999999) / 3 * 2};
  std::vector<R> values;
  for (int k = 0; k < 96; ++k) {
    const R m = mantissas[random.between(0, 6)] * (random.between(0, 1) ? -1 : 1);
    values.push_back(std::scalbn(m, int(random.between(-20, 20))));
  }
  constexpr R tiny = std::numeric_limits<R>::denorm_min(), huge = std::numeric_limits<R>::max();
  constexpr R inf = std::numeric_limits<R>::infinity();
  if (divisors)
    values.insert(values.end(),
                  {3 * tiny, -tiny * 1000, std::numeric_limits<R>::min(), huge, -huge / 3,
                   std::scalbn(R(1.75), std::numeric_limits<R>::max_exponent - 2), inf,
                   2 * std::numeric_limits<R>::min() / 3});
  else
    values.insert(values.end(), {0, -R(0), 1, -1, huge / 2, 7 * tiny, -ulp, 1 - ulp / 2});
  return values;
}

/// Pairs (x, d) whose quotient by the reciprocal or by the mantissas is not the rounded x / d, as
/// many as a search of many random pairs finds (four of each, or fewer).
template <class R>
std::vector<std::pair<R, R>> telling_pairs() {
  random_source random(3);
  std::vector<std::pair<R, R>> pairs;
  int reciprocal = 0, mantissas = 0;
  for (int k = 0; k < 1 << 21 && (reciprocal < 4 || mantissas < 4); ++k) {
    // Every other pair has a subnormal quotient, which the scaling rounds a second time.
    const int low = k % 2 ? std::numeric_limits<R>::min_exponent : -20;
    const R x = std::scalbn(random.uniform<R>(), low + int(random.between(-20, 20)));
    const R d = std::scalbn(random.uniform<R>(), int(random.between(-20, 20)) + (k % 2) * 30);
    const bool by_r = reciprocal < 4 && by_reciprocal(x, d) != x / d;
    const bool by_m = mantissas < 4 && by_mantissas(x, d) != x / d;
    if (by_r || by_m) pairs.push_back({x, d});
    reciprocal += by_r, mantissas += by_m;
  }
  return pairs;
}

template <class T>
std::vector<T> probes(random_source& random, bool divisors) {
  using R = real_t<T>;
  const std::vector<R> re = probe_values<R>(random, divisors);
  if constexpr (!is_complex<T>) {
    return re;
  } else {
    std::vector<R> im = probe_values<R>(random, divisors);
    std::vector<T> values;
    for (std::size_t k = 0; k < re.size(); ++k)
      values.push_back(make<T>(re[k], k % 9 == 4   ? R(0)
                                      : k % 9 == 7 ? -R(0)
                                                   : im[(k * 5) % im.size()]));
    const R big = std::scalbn(R(1), std::numeric_limits<R>::max_exponent - 8);
    // Infinite operands with a NaN part as well, for the scaled quotient's recovery.
    const R inf = std::numeric_limits<R>::infinity(), nan = std::numeric_limits<R>::quiet_NaN();
    if (divisors)
      values.insert(values.end(), {make<T>(big, big), make<T>(R(0), R(1)), make<T>(R(1), R(1)),
                                   make<T>(inf, nan), make<T>(R(2), -inf)});
    else
      values.insert(values.end(), {make<T>(big, R(0)), make<T>(R(2), R(0)), make<T>(R(0), -R(0)),
                                   make<T>(inf, nan), make<T>(nan, -inf), make<T>(-inf, R(1)),
                                   make<T>(inf, inf)});
    return values;
  }
}

template <class T>
T direct_value_of(const kernel_name& name, T v) {
  if constexpr (is_complex<T>)
    if (name.operation == 's') return make<T>(v.re, -v.im);
  return v;
}

/// Rows with nothing but their diagonal entry, one probe divisor each, the dividends of column j
/// shifted by 7 j rows; a slice of `count` columns from column 1 of a y of count + 2 columns.
/// Checks every column of the slice against the model of its quotient, and the others unchanged.
template <class T, class I, class Kernel>
void check_quotients(Kernel* kernel, const kernel_name& name, index count) {
  random_source random(name.full.size() * 131 + name.lp64);
  std::vector<T> d = probes<T>(random, true);
  const std::vector<T> x = probes<T>(random, false);
  // The first rows divide the same dividend in every column.
  std::vector<T> same_x;
  if constexpr (!is_complex<T>) {
    static const std::vector<std::pair<T, T>> found = telling_pairs<T>();
    for (const auto& [v, u] : found) same_x.push_back(v), d.insert(d.begin(), u);
  }
  std::reverse(same_x.begin(), same_x.end());
  const index m = index(d.size()), n = index(x.size()), columns = count + 2;
  std::vector<coo_entry> entries;
  for (index i = 0; i < m; ++i) entries.push_back({m - 1 - i, m - 1 - i, widen(d[m - 1 - i])});
  const coo_arrays<T, I> a(name, entries);
  const bool by_rows = name.layout == 'c';
  const index ld = by_rows ? columns + 1 : m + 2;
  const auto at = [&](index i, index j) { return by_rows ? i * ld + j : i + j * ld; };
  const auto dividend = [&](index i, index j) {
    return i < index(same_x.size()) ? same_x[i] : x[(i + 7 * j) % n];
  };
  const auto run = [&] {
    guarded_array<T> y(by_rows ? m * ld : columns * ld, sentinel<T>);
    for (index j = 0; j < columns; ++j)
      for (index i = 0; i < m; ++i) y[at(i, j)] = dividend(i, j);
    const I first = 2, last = I(count + 1), ldy = I(ld), order = I(m), nnz = I(m);
    kernel(&first, &last, &order, nullptr, nullptr, a.values.data(), a.rows.data(),
           a.columns.data(), &nnz, y.data(), &ldy);
    return y;
  };
  const auto expect = [&](const guarded_array<T>& y, bool scanning) {
    for (index j = 0; j < columns; ++j) {
      const bool inside = j >= 1 && j <= count;
      const quotient q = quotient_of(name, j - 1, count, scanning);
      std::vector<T> expected(m), got(m);
      for (index i = 0; i < m; ++i) {
        expected[i] =
            inside ? model(q, dividend(i, j), direct_value_of(name, d[i])) : dividend(i, j);
        got[i] = y[at(i, j)];
      }
      EXPECT_TRUE(same_bits(got, expected))
          << name.full << " column " << j << " of " << count << (scanning ? ", scanning" : "");
    }
  };
  expect(run(), false);
  if (name.structure == 't')
    refuse_each_allocation([&] {
      const guarded_array<T> y = run();
      if (refusal_met()) expect(y, true);
    });
}

struct quotient_kernel {
  kernel_name name;
  void (*check)(const kernel_name&, index);
};

#define QEL_QUOTIENT_ROW(name, T, I) \
  {#name, [](const kernel_name& n, index count) { check_quotients<T, I>(name, n, count); }},
const std::vector<quotient_kernel> members{QEL_COO_SM_MEMBERS(QEL_QUOTIENT_ROW)};

// Slices that end inside a block, on its end, and after a whole block and a masked group.
TEST(CooMultipleSolve, EachColumnTakesItsMembersQuotient) {
  for (const auto& [name, check] : members) {
    if (name.diagonal == 'u') continue;
    for (const index count : {1, 9, 16, 21}) check(name, count);
  }
}

/// Which factor of a complex product leads, where the member's description fixes it: x leads as
/// re = x.re v.re - rn(x.im v.im), im = x.re v.im + rn(x.im v.re); the value leads as
/// re = v.re x.re - rn(v.im x.im), im = v.re x.im + rn(v.im x.re).
enum class leading { x, value, either };

leading leading_factor(const kernel_name& n, bool scanning) {
  const bool row_major = n.layout == 'c', lower = n.triangle == 'l';
  if (n.type == 'z' && n.lp64) return scanning && row_major ? leading::value : leading::x;
  if (row_major && lower) return leading::either;
  if (!scanning) return leading::x;
  return row_major ? leading::value : leading::either;
}

template <class T>
T product(leading lead, T v, T x) {
  if (lead == leading::value) std::swap(v, x);
  return {std::fma(x.re, v.re, -(x.im * v.im)), std::fma(x.re, v.im, x.im * v.re)};
}

/// A chain of rows, each with one strict entry on the row solved before it and a diagonal of one:
/// every row's sum is one product, and its quotient exact. Solves `count` columns, on the indexed
/// path and then on the scanning path, and checks each against the recurrence with the member's
/// product.
template <class T, class I, class Kernel>
void check_products(Kernel* kernel, const kernel_name& name, index count) {
  using R = real_t<T>;
  random_source random(name.full.size() * 17 + name.lp64);
  const index m = 40, ld_f = m + 1;
  const bool lower = name.triangle == 'l', by_rows = name.layout == 'c';
  std::vector<coo_entry> entries;
  std::vector<T> value(m);
  // Parts of many digits across 40 binades (values at most 1, so that the chain stays finite), so
  // that the rounded product tells.
  const auto any = [&](index high) {
    return make<T>(std::scalbn(random.uniform<R>(), int(random.between(high - 40, high))),
                   std::scalbn(random.uniform<R>(), int(random.between(high - 40, high))));
  };
  for (index i = 0; i < m; ++i) {
    const index c = lower ? i - 1 : i + 1;
    if (c >= 0 && c < m) {
      value[i] = any(0);
      entries.push_back({i, c, widen(value[i])});
    }
    entries.push_back({i, i, 1});
  }
  const coo_arrays<T, I> a(name, entries);
  std::vector<T> y0(m * count);
  for (T& e : y0) e = any(20);
  const index ld = by_rows ? count : ld_f;
  const auto at = [&](index i, index j) { return by_rows ? i * ld + j : i + j * ld; };
  const auto run = [&] {
    guarded_array<T> y(by_rows ? m * ld : count * ld, sentinel<T>);
    for (index j = 0; j < count; ++j)
      for (index i = 0; i < m; ++i) y[at(i, j)] = y0[j * m + i];
    const I first = 1, last = I(count), ldy = I(ld), order = I(m), nnz = I(a.values.size());
    kernel(&first, &last, &order, nullptr, nullptr, a.values.data(), a.rows.data(),
           a.columns.data(), &nnz, y.data(), &ldy);
    return y;
  };
  const auto expect = [&](const guarded_array<T>& y, bool scanning) {
    const leading lead = leading_factor(name, scanning);
    if (lead == leading::either) return;
    for (index j = 0; j < count; ++j) {
      std::vector<T> x(y0.begin() + j * m, y0.begin() + (j + 1) * m), got(m);
      for (index k = 0; k < m; ++k) {
        const index i = lower ? k : m - 1 - k, c = lower ? i - 1 : i + 1;
        if (c >= 0 && c < m)
          x[i] = x[i] - (T{} + product(lead, direct_value_of(name, value[i]), x[c]));
      }
      for (index i = 0; i < m; ++i) got[i] = y[at(i, j)];
      EXPECT_TRUE(same_bits(got, x))
          << name.full << " column " << j << " of " << count << (scanning ? ", scanning" : "");
    }
  };
  expect(run(), false);
  refuse_each_allocation([&] {
    const guarded_array<T> y = run();
    if (refusal_met()) expect(y, true);
  });
}

struct product_kernel {
  kernel_name name;
  void (*check)(const kernel_name&, index);
};

#define QEL_PRODUCT_ROW(name, T, I)                                     \
  {#name, [](const kernel_name& n, index count) {                       \
     if constexpr (is_complex<T>) check_products<T, I>(name, n, count); \
   }},
const std::vector<product_kernel> complex_members{QEL_COO_SM_MEMBERS(QEL_PRODUCT_ROW)};

TEST(CooMultipleSolve, ComplexRowsFormTheirMembersProducts) {
  for (const auto& [name, check] : complex_members) {
    if (!name.complex() || name.structure != 't') continue;
    for (const index count : {1, 9, 17}) check(name, count);
  }
}

/// The calls to the allocator of one solve of `order` rows with `nnz` entries, over the columns
/// `first` to `last`.
template <class T, class I, class Kernel>
std::vector<core::memory_event> frame_calls(Kernel* kernel, const kernel_name& name, index order,
                                            index nnz, I first, I last) {
  std::vector<coo_entry> entries;
  for (index p = 0; p < nnz; ++p) entries.push_back({p % 3, (p * 2) % 3, 1});
  const coo_arrays<T, I> a(name, entries);
  guarded_array<T> y(12, T{});
  const I m = I(order), count = I(nnz), ldy = 3;
  core::memory_log log;
  kernel(&first, &last, &m, nullptr, nullptr, a.values.data(), a.rows.data(), a.columns.data(),
         &count, y.data(), &ldy);
  return log.take();
}

struct frame_kernel {
  kernel_name name;
  std::vector<core::memory_event> (*calls)(const kernel_name&, index, index, bool);
  std::size_t width;
};

#define QEL_FRAME_ROW(name, T, I)                                                   \
  {#name,                                                                           \
   [](const kernel_name& n, index m, index nnz, bool empty) {                       \
     return frame_calls<T, I>(name, n, m, nnz, I(empty ? 3 : 1), I(empty ? 2 : 3)); \
   },                                                                               \
   sizeof(I)},
const std::vector<frame_kernel> frames{QEL_COO_SM_MEMBERS(QEL_FRAME_ROW)};

// A triangular solve asks for its arrays (the diagonal positions, the counts, the sorted
// positions), then the build for its entry list and row starts, each with its exact size, empty
// ones too, at 128 bytes; the build gives back its blocks, row starts first, and then the solve
// its own, the sorted positions first. So it goes for an empty slice and for no rows as well; a
// diagonal solve asks for nothing.
TEST(CooMultipleSolve, WorkArraysInOrder) {
  using event = core::memory_event;
  for (const auto& [name, calls_of, width] : frames)
    for (const auto& [m, nnz] : {std::pair<index, index>{3, 0}, {3, 5}, {0, 0}})
      for (const bool empty : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << name.full << " m " << m << " nnz " << nnz << (empty ? ", empty" : ""));
        const auto calls = calls_of(name, m, nnz, empty);
        if (name.structure == 'd') {
          EXPECT_TRUE(calls.empty());
          continue;
        }
        const std::size_t rows = m * width, entries = nnz * width;
        std::vector<std::size_t> requests{rows, rows, entries, entries, rows};
        if (name.diagonal == 'u') requests.erase(requests.begin());
        const std::size_t asked = requests.size(), built = asked - 2;
        ASSERT_EQ(calls.size(), 2 * asked);
        for (std::size_t k = 0; k < asked; ++k)
          EXPECT_EQ(calls[k], (event{event::request, requests[k], 128, calls[k].block})) << k;
        for (std::size_t k = 0; k < asked; ++k) {
          // The build's two blocks, the later first, then the solve's, the later first.
          const std::size_t freed = k < 2 ? asked - 1 - k : built - 1 - (k - 2);
          EXPECT_EQ(calls[asked + k], (event{.kind = event::release, .block = calls[freed].block}))
              << k;
        }
      }
}

/// An index of one triangle, built from entries given from 0 and stored in `base`.
struct built_index {
  bool built;
  std::vector<index> diag_pos, row_count, sorted_pos;
  index entry_count;
};

template <triangle Part, diagonal Diag, class I>
built_index build_index(index m, index base, const std::vector<std::pair<index, index>>& entries) {
  std::vector<I> rows, columns;
  for (const auto& [i, j] : entries) rows.push_back(I(i + base)), columns.push_back(I(j + base));
  const index nnz = index(entries.size());
  std::vector<I> diag_pos(m, -7), row_count(m, 0), sorted_pos(nnz, -7);
  spblas::coo_tri_index_arrays<I> out{diag_pos.data(), row_count.data(), sorted_pos.data(), -7};
  const bool built =
      spblas::coo_tri_index<Part, Diag>(m, base, rows.data(), columns.data(), nnz, out);
  const auto wide = [](const std::vector<I>& v) { return std::vector<index>(v.begin(), v.end()); };
  return {built, wide(diag_pos), wide(row_count), wide(sorted_pos), out.tri_entry_count};
}

// Counts, positions from 1 grouped by row in storage order, and the last diagonal entry of each
// row, for each width, base and triangle; slots that a build must not write keep -7.
TEST(CooMultipleSolve, TriangleIndexListsEachRowInStorageOrder) {
  using entries = std::vector<std::pair<index, index>>;
  struct row {
    entries stored;
    bool upper;
    std::vector<index> diag_pos, row_count, sorted_pos;
  };
  const entries first{{2, 0}, {1, 1}, {1, 0}, {2, 1}, {0, 0}, {2, 2}, {0, 2}};
  const entries second{{2, 0}, {1, 1}, {2, 1}, {0, 1}, {1, 0}, {2, 2}};
  const entries twice{{1, 1}, {0, 2}, {2, 2}, {0, 1}, {1, 1}, {0, 2}, {1, 0}, {0, 0}};
  const std::vector<row> rows{
      {first, false, {5, 2, 6}, {0, 1, 2}, {3, 1, 4, -7, -7, -7, -7}},
      {second, false, {-7, 2, 6}, {0, 1, 2}, {5, 1, 3, -7, -7, -7}},
      {first, true, {5, 2, 6}, {1, 0, 0}, {7, -7, -7, -7, -7, -7, -7}},
      {twice, true, {8, 5, 3}, {3, 0, 0}, {2, 4, 6, -7, -7, -7, -7, -7}},
      {{}, false, {-7, -7}, {0, 0}, {}},
  };
  for (const row& r : rows)
    for (const index base : {0, 1}) {
      const entries& stored = r.stored;
      const bool upper = r.upper;
      const auto& diag_pos = r.diag_pos;
      const auto& row_count = r.row_count;
      const auto& sorted_pos = r.sorted_pos;
      const index m = index(row_count.size());
      const auto check = [&](const built_index& got, bool unit, const char* width) {
        SCOPED_TRACE(testing::Message()
                     << width << " base " << base << (upper ? " upper" : " lower")
                     << (unit ? " unit" : "") << " nnz " << stored.size());
        ASSERT_TRUE(got.built);
        EXPECT_EQ(got.row_count, row_count);
        EXPECT_EQ(got.sorted_pos, sorted_pos);
        EXPECT_EQ(got.entry_count, std::count_if(sorted_pos.begin(), sorted_pos.end(),
                                                 [](index p) { return p > 0; }));
        EXPECT_EQ(got.diag_pos, unit ? std::vector<index>(m, -7) : diag_pos);
      };
      constexpr auto lower = triangle::lower, upper_part = triangle::upper;
      constexpr auto with_diagonal = diagonal::stored, unit = diagonal::unit;
      if (upper) {
        check(build_index<upper_part, with_diagonal, std::int64_t>(m, base, stored), false, "64");
        check(build_index<upper_part, unit, std::int64_t>(m, base, stored), true, "64");
        check(build_index<upper_part, with_diagonal, std::int32_t>(m, base, stored), false, "32");
        check(build_index<upper_part, unit, std::int32_t>(m, base, stored), true, "32");
      } else {
        check(build_index<lower, with_diagonal, std::int64_t>(m, base, stored), false, "64");
        check(build_index<lower, unit, std::int64_t>(m, base, stored), true, "64");
        check(build_index<lower, with_diagonal, std::int32_t>(m, base, stored), false, "32");
        check(build_index<lower, unit, std::int32_t>(m, base, stored), true, "32");
      }
    }
}

}  // namespace
}  // namespace qel::test
