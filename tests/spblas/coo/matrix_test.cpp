#include <cstdio>
#include <map>
#include <optional>

#include "qel/spblas.h"
#include "support/range.h"
#include "tests/spblas/coo/coo_entries.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

constexpr index order = 36, columns = 41;

/// C := beta C + alpha op(A) B on the columns `slice` (from 0); all matrices by columns here.
struct mm_problem {
  std::vector<coo_entry> entries;
  wide alpha, beta;
  std::vector<wide_vector> b, c;  ///< Columns of `order` elements.
  range slice;
  index beta_rows = order, unit_rows = order;

  std::vector<wide_vector> expected(const kernel_name& name) const {
    const sparse_matrix a = operator_of(name, matrix_of(order, entries));
    std::vector<wide_vector> result = c;
    for (index j = slice.begin; j < slice.end; ++j) {
      wide_vector& column = result[j];
      for (index i = 0; i < beta_rows; ++i) column[i] = beta == wide{} ? 0 : beta * column[i];
      for (index i = 0; i < order; ++i)
        for (const auto& [q, value] : a.rows[i])
          if (q != i || name.diagonal != 'u' || i < unit_rows) column[i] += alpha * value * b[j][q];
    }
    return result;
  }
};

template <class T, class I, class Kernel>
std::vector<wide_vector> call(Kernel* kernel, const kernel_name& name, const mm_problem& in) {
  const coo_arrays<T, I> a(name, in.entries);
  const bool by_rows = name.layout == 'c';
  const index ld = by_rows ? columns + 3 : order + 2;
  const auto at = [&](index i, index j) { return by_rows ? i * ld + j : i + j * ld; };
  const index size = by_rows ? order * ld : columns * ld;
  guarded_array<T> b(size, poison<T>), c(size, sentinel<T>);
  for (index j = 0; j < columns; ++j)
    for (index i = 0; i < order; ++i) {
      b[at(i, j)] = narrow<T>(in.b[j][i]);
      c[at(i, j)] = narrow<T>(in.c[j][i]);
    }
  const bool triangle = name.structure == 't';
  const I first = I(in.slice.begin + 1), last = I(in.slice.end), ldb = I(ld), ldc = I(ld);
  const I m = I(triangle ? in.unit_rows : in.beta_rows), k = I(triangle ? in.beta_rows : -5);
  const I nnz = I(a.values.size());
  const T alpha = narrow<T>(in.alpha), beta = narrow<T>(in.beta);
  kernel(&first, &last, &m, &k, &alpha, a.values.data(), a.rows.data(), a.columns.data(), &nnz,
         b.data(), &ldb, c.data(), &ldc, &beta);
  std::vector<wide_vector> result(columns, wide_vector(order));
  for (index j = 0; j < columns; ++j)
    for (index i = 0; i < order; ++i) result[j][i] = widen(c[at(i, j)]);
  return result;
}

struct kernel {
  kernel_name name;
  std::vector<wide_vector> (*run)(const kernel_name&, const mm_problem&);
};

#define QEL_ROW(name, T, I) \
  {#name, [](const kernel_name& n, const mm_problem& in) { return call<T, I>(name, n, in); }},
const std::vector<kernel> products{QEL_COO_MM_MEMBERS(QEL_ROW) QEL_COO_TRMM_MEMBERS(QEL_ROW)};

mm_problem mixed(const kernel_name& name, index count, range slice) {
  random_source random(9);
  const data_kind kind{name.complex()};
  mm_problem p{mixed_entries(random, order, kind, count),
               name.complex() ? wide(1, -2) : wide(3),
               name.complex() ? wide(-1, 1) : wide(-2),
               {},
               {},
               slice};
  for (index j = 0; j < columns; ++j) {
    p.b.push_back(random_vector(random, order, kind));
    p.c.push_back(random_vector(random, order, kind));
  }
  return p;
}

/// Whether the columns of `got` equal those of `expected`, one after the other.
testing::AssertionResult same_columns(const std::vector<wide_vector>& got,
                                      const std::vector<wide_vector>& expected) {
  for (index j = 0; j < columns; ++j)
    if (auto same = same_values(got[j], expected[j]); !same) return same << " in column " << j;
  return testing::AssertionSuccess();
}

TEST(CooMm, EveryMemberMatchesItsName) {
  for (const auto& [name, run] : products)
    for (const index count : {0, 9, 17, 120})
      for (const range slice : {range{0, columns}, {1, 2}, {3, 21}, {4, 6}}) {
        const mm_problem p = mixed(name, count, slice);
        EXPECT_TRUE(same_columns(run(name, p), p.expected(name)))
            << name.full << " " << count << " " << slice.begin << ".." << slice.end;
      }
}

// An infinite alpha gives infinities, and a NaN in B gives NaN only in the rows that use it: the
// lanes beyond a block of entries or of columns must carry neither into a sum. Entries and B are
// positive. Skew matrices have entries of both signs, and complex products meet infinities in
// both parts: they take only the NaN. Where alpha meets the sum of a row without entries, it
// meets 0; where it meets each entry, nothing: those rows hold NaN in C.
TEST(CooMm, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  const wide nan = widen(poison<cdouble>);
  const auto given = [](bool complex, std::vector<wide_vector> columns) {
    for (auto& column : columns) column = as_given(complex, column);
    return columns;
  };
  for (const auto& [name, run] : products) {
    mm_problem p = mixed(name, 120, {0, columns});
    for (coo_entry& entry : p.entries) entry.value = positive(entry.value);
    for (auto& column : p.b) column = positive(column);
    if (!name.complex() && name.structure != 'a') {
      mm_problem q = p;
      q.alpha = -std::numeric_limits<long double>::infinity();
      const sparse_matrix op = operator_of(name, matrix_of(order, q.entries));
      for (index i = 0; i < order; ++i)
        if (op.rows[i].empty())
          for (auto& column : q.c) column[i] = nan;
      EXPECT_TRUE(same_columns(run(name, q), given(false, q.expected(name))))
          << name.full << " alpha -inf";
    }
    for (auto& column : p.b) column[17] = nan;
    EXPECT_TRUE(same_columns(run(name, p), given(name.complex(), p.expected(name))))
        << name.full << " NaN in B";
  }
}

TEST(CooMm, BetaZeroClearsWithoutReadingAndEmptySlicesWriteNothing) {
  for (const auto& [name, run] : products) {
    mm_problem p = mixed(name, 60, {2, 9});
    const wide nan = name.complex() ? widen(poison<cdouble>) : widen(poison<double>);
    for (auto& column : p.c) std::ranges::fill(column, nan);
    p.beta = -0.0L;
    EXPECT_TRUE(same_columns(run(name, p), p.expected(name))) << name.full;
    p.slice = {5, 5};
    EXPECT_TRUE(same_columns(run(name, p), p.c)) << name.full;
  }
}

TEST(CooMm, RowCountsBoundTheBetaStepAndTheUnitTerm) {
  for (const auto& [name, run] : products) {
    mm_problem p = mixed(name, 60, {2, 9});
    // m bounds both, but for a triangle, where k bounds the beta step.
    p.beta_rows = 20;
    p.unit_rows = name.structure == 't' ? 13 : 20;
    EXPECT_TRUE(same_columns(run(name, p), p.expected(name))) << name.full;
  }
}

TEST(CooMm, TwoColumnsOfManyEntriesRoundTheirLastBlockToo) {
  // More than 2 m entries: a slice of two columns is one pass, whose last entries make a masked
  // block with rounded products; a slice of three takes them one by one, fused. They add
  // (1 + e)(1 + e) to -1, which the rounded product turns into 2 e, and the fused one keeps.
  const kernel_name name("qel_spblas_lp64_avx512_kor_dcoo1ng__f__mmout_par");
  const auto run = std::ranges::find_if(products, [&](const kernel& k) {
                     return k.name.full == name.full;
                   })->run;
  const long double e = 0x1p-27L;
  random_source random(6);
  mm_problem p = mixed(name, 0, {0, 2});
  p.alpha = 1, p.beta = 1, p.beta_rows = 8;
  for (index t = 0; t < 104; ++t)  // 13 whole blocks in rows 4 to 7.
    p.entries.push_back({4 + t % 4, random.between(10, order - 1), 1});
  for (index i = 0; i < 4; ++i) p.entries.push_back({i, 9, 1 + e});
  for (index j = 0; j < columns; ++j) {
    p.b[j][9] = 1 + e;
    for (index i = 0; i < 4; ++i) p.c[j][i] = -1;
  }
  for (const index width : {2, 3}) {
    p.slice = {5, 5 + width};
    const auto got = run(name, p);
    for (index j = p.slice.begin; j < p.slice.end; ++j)
      for (index i = 0; i < 4; ++i)
        EXPECT_EQ(got[j][i].real(), width == 2 ? 2 * e : 2 * e + e * e)
            << width << " columns, column " << j << ", row " << i;
  }
}

/// bwork ends as cwork by columns, with the slice's products added; B is read by columns, and only
/// its k rows.
template <class T, class I, class Kernel>
void check_transposing(Kernel* kernel, const kernel_name& name) {
  random_source random(4);
  const data_kind kind{name.complex()};
  for (const auto& [m, k] : {std::pair<index, index>{30, 18}, {12, 25}}) {
    std::vector<coo_entry> entries;
    for (index p = 0; p < 70; ++p)
      entries.push_back(
          {random.between(0, m - 1), random.between(0, k - 1), random_vector(random, 1, kind)[0]});
    entries.push_back(entries[3]);  // A repeated entry, next to another of its row.
    entries.push_back({entries[3].row, 0, 1});
    const coo_arrays<T, I> a(name, entries);
    const wide alpha = name.complex() ? wide(2, 1) : wide(-1);
    for (const range slice : {range{2, 9}, {0, 1}, {5, 4}}) {
      const index last = slice.end, rows = std::max(m, k);  // The width of both arrays.
      const wide_vector b_values = random_vector(random, k * last, kind);
      const wide_vector c_values = random_vector(random, rows * last, kind);
      const auto b = narrow_all<T>(b_values);  // Exactly k rows: no more can be read.
      auto cwork = narrow_all<T>(c_values);
      guarded_array<T> bwork(rows * last, poison<T>);
      const I first = I(slice.begin + 1), end = I(last), m_ = I(m), k_ = I(k), ldb = I(k);
      const I nnz = I(entries.size());
      const T alpha_ = narrow<T>(alpha);
      kernel(&first, &end, &m_, &k_, &alpha_, a.values.data(), a.rows.data(), a.columns.data(),
             &nnz, b.data(), &ldb, nullptr, nullptr, bwork.data(), cwork.data());
      wide_vector expected(rows * last);
      for (index r = 0; r < rows; ++r)
        for (index j = 0; j < last; ++j) expected[r + j * rows] = c_values[r * last + j];
      for (const auto& [i, q, value] : entries)
        for (index j = slice.begin; j < last; ++j)
          expected[i + j * rows] += alpha * value * b_values[q + j * k];
      EXPECT_TRUE(same_values(bwork, expected)) << name.full << " " << m << " " << slice.begin;
    }
  }
}

TEST(CooMm, TransposingProductWorksOnItsTwoArrays) {
#define QEL_CHECK(name, T, I) check_transposing<T, I>(name, #name);
  QEL_COO_MM_TRANSPOSING_MEMBERS(QEL_CHECK)
#undef QEL_CHECK
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

/// u w with w's real part fused: (fma(u.re, w.re, -(u.im w.im)), fma(u.im, w.re, u.re w.im)).
cfloat w_fused(cfloat u, cfloat w) {
  return {std::fma(u.re, w.re, -(u.im * w.im)), std::fma(u.im, w.re, u.re * w.im)};
}

/// Factors whose products round differently in the two orders: significands of all bits, across
/// some forty binades, signs mixed.
cfloat spread(random_source& random) {
  const auto part = [&] {
    const float s = 1 + random.uniform<float>() * 0.5f + 0x1p-23f;
    return std::ldexp(random.between(0, 1) ? s : -s, int(random.between(-20, 20)));
  };
  return {part(), part()};
}

/// A row-major single complex skew member: t = v alpha once an entry (v conjugated for op s), then
/// along each run of the slice C(r) + t B(q) and C(q) - t B(r), where the direct product lets B
/// lead in the end of the run that does not fill two whole vectors of eight.
template <class I, class Kernel>
void expect_skew_runs(Kernel* kernel, const char* member, bool lower, bool conjugate) {
  random_source random(12);
  const index m = 9, ld = 45;
  for (const index width : {1, 7, 8, 12, 15, 16, 17, 24, 25, 31, 32, 33, 40}) {
    const index first = 2;
    std::vector<cfloat> b(m * ld), c(m * ld);
    for (auto& e : b) e = spread(random);
    for (auto& e : c) e = spread(random);
    std::vector<I> rows, cols;
    std::vector<cfloat> values;
    for (index p = 0; p < 14; ++p) {
      index r = random.between(0, m - 1), q = random.between(0, m - 1);
      if (r == q) q = (q + 1) % m;
      if ((q < r) != lower) std::swap(r, q);
      rows.push_back(I(r)), cols.push_back(I(q)), values.push_back(spread(random));
    }
    const cfloat alpha = spread(random), beta = spread(random);
    std::vector<cfloat> expected = c;
    const index full = width / 16 * 16;
    for (index i = 0; i < m; ++i)
      for (index j = 0; j < width; ++j) {
        cfloat& e = expected[i * ld + first - 1 + j];
        e = w_fused(beta, e);
      }
    for (index p = 0; p < index(values.size()); ++p) {
      const cfloat v = conjugate ? cfloat{values[p].re, -values[p].im} : values[p];
      const cfloat t = w_fused(v, alpha);
      const index r = rows[p], q = cols[p];
      for (index j = 0; j < width; ++j) {
        const index at = first - 1 + j;
        const cfloat direct = j < full ? w_fused(t, b[q * ld + at]) : w_fused(b[q * ld + at], t);
        cfloat& cr = expected[r * ld + at];
        cr = {cr.re + direct.re, cr.im + direct.im};
        const cfloat mirror = w_fused(t, b[r * ld + at]);
        cfloat& cq = expected[q * ld + at];
        cq = {cq.re - mirror.re, cq.im - mirror.im};
      }
    }
    const I first_ = I(first), last = I(first + width - 1), m_ = I(m), k = -1, ldb = I(ld),
            ldc = I(ld), nnz = I(values.size());
    kernel(&first_, &last, &m_, &k, &alpha, values.data(), rows.data(), cols.data(), &nnz, b.data(),
           &ldb, c.data(), &ldc, &beta);
    EXPECT_TRUE(same_bits(widen_all(c), expected)) << member << " width " << width;
  }
}

TEST(CooMm, RowMajorSkewRunsLetBLeadPastTheirWholeSteps) {
#define QEL_SKEW(stem, lower, conjugate)                                                 \
  expect_skew_runs<std::int64_t>(qel_spblas_avx512_kor_##stem, #stem, lower, conjugate); \
  expect_skew_runs<std::int32_t>(qel_spblas_lp64_avx512_kor_##stem, "lp64 " #stem, lower, conjugate)
  QEL_SKEW(ccoo0nal_c__mmout_par, true, false);
  QEL_SKEW(ccoo0nau_c__mmout_par, false, false);
  QEL_SKEW(ccoo0sal_c__mmout_par, true, true);
  QEL_SKEW(ccoo0sau_c__mmout_par, false, true);
#undef QEL_SKEW
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// The products with a matrix as their members' own rules form them, term by term, apart from the
// kernels: C(i, j) is scaled by beta, takes the terms of its row's entries in storage order and
// then the unit term, each rounded as the member's table of forms says.

/// The three factors of a term: alpha, the value (conjugated where the member says) and the
/// element of B.
enum class factor_of { alpha, value, b };

/// A term is C + third (lead follow), the scale formed first: a complex product led by its first
/// factor rounds the products of that factor's imaginary part first; a real term fuses the last
/// product into C.
struct term_form {
  factor_of lead, follow;
};

constexpr term_form alpha_value{factor_of::alpha, factor_of::value};
constexpr term_form value_alpha{factor_of::value, factor_of::alpha};
constexpr term_form alpha_b{factor_of::alpha, factor_of::b};
constexpr term_form b_alpha{factor_of::b, factor_of::alpha};

struct mm_rule {
  const char* family;
  term_form alone, in_block = alone;
  index width = 0;           ///< Entries a block; 0 where all go one at a time.
  bool masked_rest = false;  ///< The entries after the last whole block make one more block.
  bool passes = false;       ///< A block adds its direct terms, then its mirrored ones.
  /// More than 2 m entries and two columns: the blocks of the two-column sweep.
  index pair_width = -1;
  bool pair_masked = false;
  /// The rounding inside a complex product is left open: only exact products probe the order.
  bool open_rounding = false;
};

template <class T>
T factor_value(factor_of f, T alpha, T value, T b) {
  return f == factor_of::alpha ? alpha : f == factor_of::value ? value : b;
}

/// C + third (lead follow), or C - that, by the form; in a block every product rounded.
template <class T>
T add_term(term_form form, bool in_block, bool negate, T c, T alpha, T value, T b) {
  const T scale = led_product(factor_value(form.lead, alpha, value, b),
                              factor_value(form.follow, alpha, value, b));
  const auto third_factor = factor_of(3 - int(form.lead) - int(form.follow));
  const T third = factor_value(third_factor, alpha, value, b);
  if constexpr (!is_complex<T>) {
    if (!in_block) return std::fma(negate ? -third : third, scale, c);
  }
  const T product = led_product(third, scale);
  if constexpr (is_complex<T>)
    return negate ? T{c.re - product.re, c.im - product.im}
                  : T{c.re + product.re, c.im + product.im};
  else
    return negate ? c - product : c + product;
}

/// The rule of a member of the families read here; none for the others.
template <class T>
std::optional<mm_rule> rule_of(const kernel_name& n) {
  constexpr bool real = !is_complex<T>, single = std::is_same_v<T, float>;
  const bool lp64 = n.lp64, one = n.base == 1, conj = n.operation == 's';
  const bool unit = n.diagonal == 'u';
  if (n.structure == 't') {
    // alpha scales the value where the diagonal is stored, B's element where it is a unit.
    if (!lp64 && (std::is_same_v<T, double> || std::is_same_v<T, cfloat>)) {
      mm_rule r{"triangular, 64-bit c d", unit ? alpha_b : alpha_value};
      r.open_rounding = !real;
      return r;
    }
    const char* family = one ? "triangular, one-based" : "triangular, zero-based";
    if constexpr (real) {
      mm_rule r{family, unit ? alpha_b : alpha_value};
      if (one && lp64) r.width = 16, r.masked_rest = single;
      return r;
    } else if constexpr (std::is_same_v<T, cdouble>) {
      return mm_rule{family, unit ? b_alpha : value_alpha};
    } else {
      // alpha leads B's element by columns, follows it by rows.
      mm_rule r{family, unit ? (one ? alpha_b : b_alpha) : alpha_value};
      if (one && conj && !unit) r.width = 8, r.in_block = value_alpha;
      return r;
    }
  }
  if (n.structure == 'd' && (!lp64 || (std::is_same_v<T, cfloat> && !(one && conj)))) {
    // alpha v: alpha leads a single complex value, a double complex one leads alpha.
    return mm_rule{"diagonal", std::is_same_v<T, cdouble> ? value_alpha : alpha_value};
  }
  if (!lp64) return std::nullopt;
  if constexpr (real) {
    if (!one) return mm_rule{"real, zero-based, 32-bit", alpha_value};
    mm_rule r{"real, one-based, 32-bit", alpha_value};
    if (n.structure == 'g') {
      r.width = single ? 16 : 8, r.masked_rest = single;
      r.pair_width = r.width, r.pair_masked = true;
    }
    if (n.structure == 'd') r.width = 16, r.masked_rest = single;
    if (n.structure == 's' && unit && single) r.width = 16, r.masked_rest = true, r.passes = true;
    return r;
  } else if constexpr (std::is_same_v<T, cdouble>) {
    mm_rule r{one ? "complex, one-based, 32-bit" : "complex, zero-based, 32-bit", value_alpha};
    r.open_rounding = one;
    return r;
  } else {
    if (!one || !conj) return std::nullopt;
    mm_rule r{"complex, one-based, 32-bit", value_alpha};
    r.open_rounding = true;
    return r;
  }
}

/// The member's result by its rule, from the problem's values as the kernel gets them.
template <class T>
std::vector<wide_vector> by_rule(const kernel_name& n, const mm_rule& rule, const mm_problem& p) {
  const bool triangle = n.structure == 't', unit = n.diagonal == 'u';
  const bool skew = n.structure == 'a', hermitian = n.structure == 'h';
  const index m = triangle ? p.unit_rows : p.beta_rows, nnz = index(p.entries.size());
  const T alpha = narrow<T>(p.alpha), beta = narrow<T>(p.beta);
  const auto conj_if = [](bool yes, T v) {
    if constexpr (is_complex<T>)
      return yes ? T{v.re, -v.im} : v;
    else
      return v;
  };
  const bool paired = rule.pair_width >= 0 && nnz > 2 * m && p.slice.size() == 2;
  const index width = paired ? rule.pair_width : rule.width;
  const bool masked = paired ? rule.pair_masked : rule.masked_rest;
  std::vector<wide_vector> result = p.c;
  for (index j = p.slice.begin; j < p.slice.end; ++j) {
    std::vector<T> c(order), b(order);
    for (index i = 0; i < order; ++i) c[i] = narrow<T>(p.c[j][i]), b[i] = narrow<T>(p.b[j][i]);
    for (index i = 0; i < p.beta_rows; ++i) c[i] = beta == T{} ? T{} : led_product(c[i], beta);
    // Entries [from, to) in one group: a block, or a single entry.
    const auto apply = [&](index from, index to, bool block) {
      for (int pass = 0; pass < (rule.passes && block ? 2 : 1); ++pass)
        for (index e = from; e < to; ++e) {
          const auto& [r, q, value] = p.entries[e];
          if (!n.uses(r, q)) continue;
          const T v = conj_if(n.operation == 's', narrow<T>(value));
          const term_form form = block ? rule.in_block : rule.alone;
          const bool mirrored = !triangle && r != q && n.structure != 'g';
          if (!(rule.passes && block && pass == 1))
            c[r] = add_term(form, block, false, c[r], alpha, v, b[q]);
          if (mirrored && !(rule.passes && block && pass == 0))
            c[q] = add_term(form, block, skew, c[q], alpha, conj_if(hermitian, v), b[r]);
        }
    };
    index e = 0;
    if (width > 0) {
      for (; e + width <= nnz; e += width) apply(e, e + width, true);
      if (masked && e < nnz) apply(e, nnz, true), e = nnz;
    }
    for (; e < nnz; ++e) apply(e, e + 1, false);
    if (unit)
      for (index i = 0; i < m; ++i) c[i] = led_product_sum(b[i], alpha, c[i]);
    for (index i = 0; i < order; ++i) result[j][i] = widen(c[i]);
  }
  return result;
}

/// How the probes' factors spread.
enum class probe_spread {
  wide,    ///< Significands of every digit across forty binades, signed zeros among them.
  narrow,  ///< The same across four binades, where a rounded product shows beside a fused one.
  exact,   ///< 1, 1.25, 1.5 and 1.75 across digits + 4 binades: products are exact, and sums keep
           ///< or lose the small terms by their order.
};

constexpr const char* spread_name[] = {"wide", "narrow", "exact"};

template <class R>
R probe_part(random_source& random, probe_spread kind) {
  const R sign = random.between(0, 1) ? R(1) : R(-1);
  if (kind == probe_spread::exact) {
    const int span = (std::numeric_limits<R>::digits + 4) / 2;
    return sign * std::ldexp(R(1) + R(random.between(0, 3)) / 4, int(random.between(-span, span)));
  }
  if (random.between(0, 15) == 0) return sign * R(0);
  const R s = R(1) + (random.uniform<R>() + 1) * R(0.25) + std::numeric_limits<R>::epsilon();
  const index binades = kind == probe_spread::wide ? 20 : 2;
  return sign * std::ldexp(s, int(random.between(-binades, binades)));
}

template <class T>
T probe_value(random_source& random, probe_spread kind) {
  using R = real_t<T>;
  if constexpr (is_complex<T>)
    return {probe_part<R>(random, kind), probe_part<R>(random, kind)};
  else
    return probe_part<R>(random, kind);
}

/// Entries crowded into six rows or six columns, so that blocks meet repeats of their targets and
/// of their mirrors, a sixth of them on the diagonal.
template <class T>
mm_problem probe_problem(random_source& random, index count, range slice, probe_spread kind) {
  mm_problem p{
      {}, widen(probe_value<T>(random, kind)), widen(probe_value<T>(random, kind)), {}, {}, slice};
  for (index e = 0; e < count; ++e) {
    const index r = random.between(0, 3) ? random.between(0, 5) : random.between(0, order - 1);
    const index q = random.between(0, 5) ? random.between(0, order - 1) : r;
    const bool swap = random.between(0, 1);
    p.entries.push_back({swap ? q : r, swap ? r : q, widen(probe_value<T>(random, kind))});
  }
  for (index j = 0; j < columns; ++j) {
    p.b.emplace_back(order), p.c.emplace_back(order);
    for (index i = 0; i < order; ++i)
      p.b[j][i] = widen(probe_value<T>(random, kind)),
      p.c[j][i] = widen(probe_value<T>(random, kind));
  }
  return p;
}

struct probe_tally {
  index members = 0, calls = 0, elements = 0;
};

/// The member against its rule on every probe; what it compared goes into `tally`.
template <class T>
void probe_member(const kernel& k, std::map<std::string, probe_tally>& tally) {
  const std::optional<mm_rule> rule = rule_of<T>(k.name);
  if (!rule) return;
  probe_tally& t = tally[rule->family];
  ++t.members;
  random_source random(std::hash<std::string>{}(k.name.full));
  for (const probe_spread kind : {probe_spread::wide, probe_spread::narrow, probe_spread::exact}) {
    if (rule->open_rounding && kind != probe_spread::exact) continue;
    for (const index count : {1, 7, 8, 9, 15, 16, 17, 33, 100})
      for (const range slice : {range{0, 1}, {1, 3}, {4, 7}, {2, 19}, {5, 38}, {0, columns}}) {
        const mm_problem p = probe_problem<T>(random, count, slice, kind);
        const auto got = k.run(k.name, p);
        const auto expected = by_rule<T>(k.name, *rule, p);
        ++t.calls, t.elements += slice.size() * order;
        for (index j = slice.begin; j < slice.end; ++j)
          ASSERT_TRUE(same_bits(got[j], expected[j]))
              << k.name.full << " " << spread_name[int(kind)] << ", " << count
              << " entries, columns " << slice.begin << ".." << slice.end << ", column " << j;
      }
  }
}

/// The one-based general product through work arrays, by the rule of its members: t = alpha v
/// first, then R(r, h) + W(q, h) t, W's element leading, for the entries in storage order. The
/// 64-bit members and the 32-bit single complex one may add the two terms of a pair of one row in
/// either order and round a complex product's imaginary part either way: they get pairs of
/// different rows, and complex values only with kind products.
template <class T, class I, class Kernel>
void probe_transposing(Kernel* kernel, const kernel_name& name,
                       std::map<std::string, probe_tally>& tally) {
  const bool open = !name.lp64 || std::is_same_v<T, cfloat>;
  probe_tally& t = tally[open ? "transposing, 64-bit" : "transposing, 32-bit"];
  ++t.members;
  random_source random(std::hash<std::string>{}(name.full));
  for (const probe_spread kind : {probe_spread::wide, probe_spread::narrow, probe_spread::exact}) {
    if (open && is_complex<T> && kind != probe_spread::exact) continue;
    for (const auto& [m, k] : {std::pair<index, index>{30, 18}, {12, 25}})
      for (const index count : {0, 1, 7, 16, 33})
        for (const range slice : {range{2, 9}, {0, 1}, {1, 11}, {0, 17}, {3, 7}}) {
          std::vector<coo_entry> entries;
          for (index e = 0; e < count; ++e) {
            index r = random.between(0, 2) ? random.between(0, 2) : random.between(0, m - 1);
            if (open && e % 2 && r == entries.back().row) r = (r + 1) % m;
            const index q = random.between(0, 2) ? 0 : random.between(0, k - 1);
            entries.push_back({r, q, widen(probe_value<T>(random, kind))});
          }
          const coo_arrays<T, I> a(name, entries);
          const index last = slice.end, rows = std::max(m, k);
          std::vector<T> b(k * last), cwork(rows * last);
          for (T& x : b) x = probe_value<T>(random, kind);
          for (T& x : cwork) x = probe_value<T>(random, kind);
          const T alpha = probe_value<T>(random, kind);
          std::vector<T> expected(rows * last);
          std::vector<T> sum = cwork;
          for (const auto& [r, q, value] : entries) {
            const T scale = led_product(narrow<T>(value), alpha);
            for (index h = slice.begin; h < last; ++h)
              sum[r * last + h] = led_product_sum(b[q + h * k], scale, sum[r * last + h]);
          }
          for (index r = 0; r < rows; ++r)
            for (index h = 0; h < last; ++h) expected[r + h * rows] = sum[r * last + h];
          guarded_array<T> bwork(rows * last, poison<T>);
          const I first = I(slice.begin + 1), end = I(last), m_ = I(m), k_ = I(k), ldb = I(k);
          const I nnz = I(entries.size());
          kernel(&first, &end, &m_, &k_, &alpha, a.values.data(), a.rows.data(), a.columns.data(),
                 &nnz, b.data(), &ldb, nullptr, nullptr, bwork.data(), cwork.data());
          ++t.calls, t.elements += rows * last;
          ASSERT_TRUE(same_bits(bwork, expected))
              << name.full << " " << spread_name[int(kind)] << " " << m << " x " << k << ", "
              << count << " entries, columns " << slice.begin << ".." << slice.end;
        }
  }
}

TEST(CooMm, MembersFormAndOrderTheirTermsByTheirRules) {
  std::map<std::string, probe_tally> tally;
  for (const kernel& k : products) {
    switch (k.name.type) {
      case 's': probe_member<float>(k, tally); break;
      case 'd': probe_member<double>(k, tally); break;
      case 'c': probe_member<cfloat>(k, tally); break;
      default: probe_member<cdouble>(k, tally);
    }
    if (HasFatalFailure()) return;
  }
#define QEL_PROBE(name, T, I) probe_transposing<T, I>(name, #name, tally);
  QEL_COO_MM_TRANSPOSING_MEMBERS(QEL_PROBE)
#undef QEL_PROBE
  for (const auto& [family, t] : tally)
    std::printf("%-30s %3td members %6td calls %9td elements\n", family.c_str(), t.members, t.calls,
                t.elements);
}

}  // namespace
}  // namespace qel::test
