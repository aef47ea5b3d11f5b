#include "qel/spblas.h"
#include "support/range.h"
#include "tests/spblas/coo/coo_entries.h"

namespace qel::test {
namespace {

constexpr index order = 36, columns = 23;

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
