#include "qel/spblas.h"
#include "support/range.h"
#include "tests/spblas/coo/coo_entries.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

/// A product as the tests see it: entries in storage order, from 0, and dense vectors.
struct coo_problem {
  index order;
  std::vector<coo_entry> entries;
  wide alpha;
  wide_vector x, y;
  range slice;  ///< Entries, from 0.

  wide_vector expected(const kernel_name& name) const {
    const std::vector<coo_entry> part(entries.begin() + slice.begin, entries.begin() + slice.end);
    const sparse_matrix op = operator_of(name, matrix_of(order, part));
    return product(alpha, op, x, 1, y);
  }
};

constexpr index order = 40;

template <class T, class I, class Kernel>
wide_vector call(Kernel* kernel, const kernel_name& name, const coo_problem& in) {
  coo_arrays<T, I> a(name, in.entries);
  const auto x = narrow_all<T>(in.x);
  auto y = narrow_all<T>(in.y);
  const T alpha = narrow<T>(in.alpha);
  // What a member must not read is nonsense: sizes from the wrong end, and the slice of a member
  // that walks all entries.
  const bool all = (name.structure == 'g' && name.base == 0) || name.structure == 't';
  const I first = all ? 5 : I(in.slice.begin + 1), last = all ? 2 : I(in.slice.end);
  const I m = name.diagonal == 'u' ? I(in.order) : -7, k = -9;
  const I nnz = all || name.structure == 'd' ? I(a.values.size()) : 0;
  if constexpr (std::is_invocable_v<Kernel, I*, I*, T*, T*, I*, I*, I*, T*, T*>)
    kernel(&m, &k, &alpha, a.values.data(), a.rows.data(), a.columns.data(), &nnz, x.data(),
           y.data());
  else
    kernel(&first, &last, &m, &k, &alpha, a.values.data(), a.rows.data(), a.columns.data(), &nnz,
           x.data(), y.data());
  return widen_all(y);
}

struct kernel {
  kernel_name name;
  wide_vector (*run)(const kernel_name&, const coo_problem&);
};

#define QEL_ROW(name, T, I) \
  {#name, [](const kernel_name& n, const coo_problem& in) { return call<T, I>(name, n, in); }},
const std::vector<kernel> sliced{QEL_COO_MV_PAR_MEMBERS(QEL_ROW)};
const std::vector<kernel> triangular{QEL_COO_TRMV_MEMBERS(QEL_ROW)};
const std::vector<kernel> diagonal{QEL_COO_MV_DIAGONAL_MEMBERS(QEL_ROW)};

coo_problem mixed_problem(bool complex, index count = 150) {
  random_source random(5);
  const data_kind kind{complex};
  coo_problem p{order,
                {},
                complex ? wide(2, -1) : wide(-3),
                random_vector(random, order, kind),
                random_vector(random, order, kind),
                {}};
  p.entries = mixed_entries(random, order, kind, count);
  p.slice = {0, count};
  return p;
}

TEST(CooMv, EveryMemberMatchesItsName) {
  for (const auto& table : {sliced, diagonal, triangular})
    for (const auto& [name, run] : table)
      for (const index count : {0, 7, 16, 150}) {
        const coo_problem p = mixed_problem(name.complex(), count);
        EXPECT_TRUE(same_values(run(name, p), p.expected(name))) << name.full << " " << count;
      }
}

// An infinite alpha gives infinities, and a NaN in x gives NaN only in the rows that use it: the
// lanes beyond a block of entries must carry neither into a sum. Entries and x are positive.
// Skew matrices have entries of both signs, and complex products meet infinities in both parts:
// they take only the NaN. Where alpha meets the sum of a row without entries, it meets 0; where
// it meets each entry, nothing: those rows hold NaN in y.
TEST(CooMv, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  const wide nan = widen(poison<cdouble>);
  for (const auto& table : {sliced, diagonal, triangular})
    for (const auto& [name, run] : table) {
      coo_problem p = mixed_problem(name.complex());
      for (coo_entry& entry : p.entries) entry.value = positive(entry.value);
      p.x = positive(p.x);
      if (!name.complex() && name.structure != 'a') {
        coo_problem q = p;
        q.alpha = std::numeric_limits<long double>::infinity();
        const sparse_matrix op = operator_of(name, matrix_of(order, q.entries));
        for (index i = 0; i < order; ++i)
          if (op.rows[i].empty()) q.y[i] = nan;
        EXPECT_TRUE(same_values(run(name, q), as_given(false, q.expected(name))))
            << name.full << " alpha inf";
      }
      p.x[17] = nan;
      EXPECT_TRUE(same_values(run(name, p), as_given(name.complex(), p.expected(name))))
          << name.full << " NaN in x";
    }
}

TEST(CooMv, SlicesAddUpAndUnitTermsComeEveryCall) {
  for (const auto& [name, run] : sliced) {
    if (name.structure == 'g' && name.base == 0) continue;  // They ignore the slice.
    coo_problem p = mixed_problem(name.complex());
    const wide_vector whole = p.expected(name);
    const index calls = 4;
    for (const range slice : {range{0, 17}, {17, 17}, {17, 40}, {40, index(p.entries.size())}}) {
      p.slice = slice;
      p.y = run(name, p);
    }
    wide_vector expected = whole;
    if (name.diagonal == 'u')
      for (index i = 0; i < order; ++i) expected[i] += wide(calls - 1) * p.alpha * p.x[i];
    EXPECT_TRUE(same_values(p.y, expected)) << name.full;
  }
}

TEST(CooMv, UnitTermsNeedNoEntriesAndStopAtM) {
  for (const auto& table : {sliced, diagonal, triangular})
    for (const auto& [name, run] : table) {
      if (name.diagonal != 'u') continue;
      coo_problem p = mixed_problem(name.complex(), 0);
      p.order = 0;  // m = 0 adds nothing.
      EXPECT_TRUE(same_values(run(name, p), p.y)) << name.full;
      p.order = 19;
      wide_vector expected = p.y;
      for (index i = 0; i < 19; ++i) expected[i] += p.alpha * p.x[i];
      EXPECT_TRUE(same_values(run(name, p), expected)) << name.full;
    }
}

/// Which entries of a general or diagonal member fuse their product into y: those after the last
/// whole block, unless a masked block takes them too.
struct rounding_model {
  const char* name;
  index width;
  bool masked;
};

template <class T>
void expect_rounding(rounding_model model) {
  for (const auto& table : {sliced, diagonal, triangular})
    for (const auto& [name, run] : table) {
      if (!name.full.ends_with(model.name)) continue;
      // y = -1 + (1 + e)(1 + e): the rounded product loses e^2, the fused one keeps it.
      const long double e = std::is_same_v<T, float> ? 0x1p-12L : 0x1p-27L;
      const index n = 19;
      coo_problem p{n, {}, 1, wide_vector(n, 1 + e), wide_vector(n, -1), {0, n}};
      for (index i = 0; i < n; ++i) p.entries.push_back({i, i, 1 + e});
      const wide_vector y = run(name, p);
      for (index i = 0; i < n; ++i) {
        const bool rounded = model.masked || i < n / model.width * model.width;
        const long double sum = rounded ? 2 * e : 2 * e + e * e;
        EXPECT_EQ(y[i].real(), sum) << name.full << " entry " << i;
      }
    }
}

TEST(CooMv, BlocksRoundAndSingleEntriesFuse) {
  expect_rounding<float>({"spblas_avx512_kor_scoo0ng__c__mvout_par", 1 << 20, false});
  expect_rounding<double>({"spblas_avx512_kor_dcoo1ng__f__mvout_par", 8, false});
  expect_rounding<double>({"lp64_avx512_kor_dcoo0ng__c__mvout_par", 16, false});
  expect_rounding<float>({"lp64_avx512_kor_scoo1ng__f__mvout_par", 16, true});
  expect_rounding<double>({"spblas_avx512_kor_dcoo0nd_nc__mvout_seq", 8, false});
  expect_rounding<double>({"spblas_avx512_kor_dcoo1nd_nf__mvout_seq", 1 << 20, false});
  expect_rounding<double>({"lp64_avx512_kor_dcoo0nd_nc__mvout_seq", 16, true});
  expect_rounding<float>({"lp64_avx512_kor_scoo1nslnf__mvout_par", 16, false});
  expect_rounding<double>({"spblas_avx512_kor_dcoo0ntlnc__mvout_par", 8, false});
  expect_rounding<double>({"lp64_avx512_kor_dcoo1ntunf__mvout_par", 8, false});
  expect_rounding<float>({"lp64_avx512_kor_scoo0ntlnc__mvout_par", 16, true});
}

/// Entries of one block that share a row, in runs or apart, add into it one after the other in
/// storage order. Whole blocks only, so that every product rounds: y[r] + (alpha v) x.
template <class T>
void expect_storage_order(const char* member, index width) {
  const auto& [name, run] =
      *std::ranges::find_if(sliced, [&](const kernel& k) { return k.name.full.ends_with(member); });
  random_source random(4);
  for (const index blocks : {1, 2, 7}) {
    const index n = blocks * width;
    coo_problem p{order,
                  {},
                  widen(random.uniform<T>()),
                  random_vector(random, order, {false, digits::all}),
                  random_vector(random, order, {false, digits::all}),
                  {0, n}};
    std::vector<T> y;
    for (const wide w : p.y) y.push_back(narrow<T>(w));
    index i = 0;
    for (index e = 0; e < n; ++e) {
      if (random.between(0, 3) == 0) i = random.between(0, 2);
      const index j = random.between(0, order - 1);
      const T v = random.uniform<T>();
      p.entries.push_back({i, j, widen(v)});
      const T t = narrow<T>(p.alpha) * v;
      y[i] = y[i] + t * narrow<T>(p.x[j]);
    }
    EXPECT_TRUE(same_bits(run(name, p), y)) << name.full << " " << n;
  }
}

TEST(CooMv, RepeatedRowsOfABlockAddInStorageOrder) {
  expect_storage_order<double>("spblas_avx512_kor_dcoo0ng__c__mvout_par", 8);
  expect_storage_order<double>("spblas_avx512_kor_dcoo1ng__f__mvout_par", 8);
  expect_storage_order<double>("lp64_avx512_kor_dcoo0ng__c__mvout_par", 16);
}

/// How a complex general member forms an entry's product: t from alpha and the value, with the
/// first named factor leading, then x t; `width` entries a block, and the rest one at a time.
struct complex_model {
  const char* name;
  index width;
  bool value_leads_in_blocks, value_leads_alone;
};

template <class T>
void expect_complex_products(complex_model model) {
  const auto& [name, run] = *std::ranges::find_if(
      sliced, [&](const kernel& k) { return k.name.full.ends_with(model.name); });
  random_source random(3);
  for (const index n : {7, 15, 23, 31, 39, 47, 55, 63}) {
    coo_problem p{order,
                  {},
                  widen(random.uniform<T>()),
                  random_vector(random, order, {true, digits::all}),
                  random_vector(random, order, {true, digits::all}),
                  {0, n}};
    std::vector<T> y;
    for (const wide w : p.y) y.push_back(narrow<T>(w));
    for (index e = 0; e < n; ++e) {
      const index i = random.between(0, 2), j = random.between(0, order - 1);
      const T v = random.uniform<T>();
      p.entries.push_back({i, j, widen(v)});
      const T alpha = narrow<T>(p.alpha), x = narrow<T>(p.x[j]);
      const bool in_block = e < n / model.width * model.width;
      const bool value_leads = in_block ? model.value_leads_in_blocks : model.value_leads_alone;
      const T t = value_leads ? led_product(v, alpha) : led_product(alpha, v);
      y[i] = y[i] + led_product(x, t);
    }
    EXPECT_TRUE(same_bits(run(name, p), y)) << name.full << " " << n;
  }
}

TEST(CooMv, ComplexProductsKeepTheirFactorOrder) {
  expect_complex_products<cfloat>({"spblas_avx512_kor_ccoo0ng__c__mvout_par", 8, true, false});
  expect_complex_products<cfloat>({"lp64_avx512_kor_ccoo0ng__c__mvout_par", 16, true, false});
  expect_complex_products<cfloat>({"lp64_avx512_kor_ccoo1ng__f__mvout_par", 1 << 20, true, true});
  expect_complex_products<cdouble>(
      {"spblas_avx512_kor_zcoo1ng__f__mvout_par", 1 << 20, true, true});
}

}  // namespace
}  // namespace qel::test
