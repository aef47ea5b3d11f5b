#include <regex>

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

/// How a member forms and adds the term of one entry: a scale of two of alpha, the value and x,
/// the first named leading, then the third factor times the scale with the third leading; fused
/// into y (real values), or rounded and added.
enum class scale_of { alpha_value, value_alpha, alpha_x, x_alpha };

struct term_order {
  scale_of scale;
  bool fused = false;
};

/// The members whose names match `members`: `width` entries a block (none where 0), the entries
/// after the last whole block one at a time or, if `masked`, as one more block. A unit member adds
/// x[i] alpha, x leading and fused for real values, after its entries.
struct member_order {
  const char* members;
  index width;
  bool masked;
  term_order block, alone;
};

template <class T>
T term_of(term_order rule, T alpha, T value, T x, T y) {
  const auto [scale, third] = [&]() -> std::pair<T, T> {
    switch (rule.scale) {
      case scale_of::alpha_value: return {led_product(alpha, value), x};
      case scale_of::value_alpha: return {led_product(value, alpha), x};
      case scale_of::alpha_x: return {led_product(alpha, x), value};
      default: return {led_product(x, alpha), value};
    }
  }();
  return rule.fused ? led_product_sum(third, scale, y) : y + led_product(third, scale);
}

/// The member's y, entry after entry in storage order by its row of `member_order`.
template <class T>
std::vector<T> ordered_product(const member_order& order, const kernel_name& name,
                               const coo_problem& p) {
  std::vector<T> y;
  for (const wide w : p.y) y.push_back(narrow<T>(w));
  const T alpha = narrow<T>(p.alpha);
  const index n = index(p.entries.size());
  const index in_blocks = order.width == 0 ? 0 : order.masked ? n : n / order.width * order.width;
  for (index e = 0; e < n; ++e) {
    const auto& [i, j, value] = p.entries[e];
    if (!name.uses(i, j)) continue;
    const T v = narrow<T>(name.operation == 's' ? std::conj(value) : value);
    y[i] = term_of(e < in_blocks ? order.block : order.alone, alpha, v, narrow<T>(p.x[j]), y[i]);
  }
  if (name.diagonal == 'u')
    for (index i = 0; i < p.order; ++i) y[i] = led_product_sum(narrow<T>(p.x[i]), alpha, y[i]);
  return y;
}

/// A value of 2^low to 2^high with all the digits of a double in each part, one of which is now
/// and then a zero of either sign. Its parts share their scale, so that the partial products of a
/// complex product differ in their roundings.
wide spread_value(random_source& random, bool complex, int low = -20, int high = 20) {
  const int binade = int(random.between(low, high));
  const auto part = [&] {
    if (random.between(0, 11) == 0) return random.between(0, 1) ? 0.0L : -0.0L;
    return std::ldexp(static_cast<long double>(random.uniform<double>()), binade);
  };
  const long double re = part();
  return complex ? wide(re, part()) : wide(re);
}

/// The entries of `mixed_entries`, with values, x and y on which the factor orders and the
/// roundings of a term give different bits: the terms range over 120 binades, and y is small
/// enough to leave most of their last bits in the sums.
coo_problem spread_problem(bool complex, index count, std::uint64_t seed) {
  random_source random(seed);
  coo_problem p{order,
                mixed_entries(random, order, {complex}, count),
                spread_value(random, complex),
                {},
                {},
                {0, count}};
  for (coo_entry& entry : p.entries) entry.value = spread_value(random, complex);
  for (index i = 0; i < order; ++i) {
    p.x.push_back(spread_value(random, complex));
    p.y.push_back(spread_value(random, complex, -40, 0));
  }
  return p;
}

/// Compares every member of `table` in `scope` with the row of `orders` that names it: each of
/// them must have exactly one.
void expect_orders(const std::vector<kernel>& table, const char* scope,
                   const std::vector<member_order>& orders) {
  std::vector<int> matched(orders.size());
  std::uint64_t seed = 0;
  for (const auto& entry : table) {
    const auto& name = entry.name;
    const auto& run = entry.run;
    if (!std::regex_search(name.full, std::regex(scope))) continue;
    std::vector<const member_order*> rows;
    for (std::size_t r = 0; r < orders.size(); ++r)
      if (std::regex_search(name.full, std::regex(orders[r].members)))
        rows.push_back(&orders[r]), ++matched[r];
    ASSERT_EQ(rows.size(), 1u) << name.full;
    for (const index count : {1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 150, 150, 150}) {
      const coo_problem p = spread_problem(name.complex(), count, ++seed);
      const wide_vector y = run(name, p);
      const auto expected = [&]<class T>(T) {
        return widen_all(ordered_product<T>(*rows[0], name, p));
      };
      const wide_vector model = name.type == 's'   ? expected(float{})
                                : name.type == 'd' ? expected(double{})
                                : name.type == 'c' ? expected(cfloat{})
                                                   : expected(cdouble{});
      EXPECT_TRUE(same_bits(y, model)) << name.full << " " << count;
    }
  }
  for (std::size_t r = 0; r < orders.size(); ++r)
    EXPECT_GT(matched[r], 0) << orders[r].members << " names no member";
}

constexpr term_order fused_alpha_value{scale_of::alpha_value, true};
constexpr term_order fused_alpha_x{scale_of::alpha_x, true};
constexpr term_order rounded_alpha_value{scale_of::alpha_value};
constexpr term_order rounded_alpha_x{scale_of::alpha_x};

// The products below name their leading factor first. Diagonal entries add x (alpha v) to y: real
// members fuse it into y alone and round it in the zero-based blocks of doubles with 64-bit
// integers; in complex ones alpha leads the scale, but the value leads it in double complex and in
// the blocks of the conjugated single complex member with 32-bit integers.
TEST(CooMv, DiagonalMembersFormTheirTermsInOrder) {
  const std::vector<member_order> orders{
      {"_kor_scoo", 0, false, {}, fused_alpha_value},
      {"_kor_dcoo0", 8, false, rounded_alpha_value, fused_alpha_value},
      {"_kor_dcoo1", 0, false, {}, fused_alpha_value},
      {"spblas_avx512_kor_ccoo|lp64_avx512_kor_ccoo0nd", 0, false, {}, {scale_of::alpha_value}},
      {"lp64_avx512_kor_ccoo0sd", 16, false, {scale_of::value_alpha}, {scale_of::alpha_value}},
      {"_kor_zcoo", 0, false, {}, {scale_of::value_alpha}},
  };
  expect_orders(diagonal, "spblas_avx512_kor_.coo.[ns]d_n|lp64_avx512_kor_ccoo0[ns]d_n", orders);
}

// Triangular members with 64-bit integers, single complex and double: a stored diagonal scales
// the value first, x (alpha v), a unit one x, v (alpha x); doubles one at a time fuse the last
// product into y, and the zero-based blocks of 8 round it. Which factor of a complex product
// leads is free here; the kernels lead the scale with the value or x, and the product with the
// factor left.
TEST(CooMv, TriangularMembersWithWideIndicesFormTheirTermsInOrder) {
  const std::vector<member_order> orders{
      {"ccoo..t.n", 0, false, {}, {scale_of::value_alpha}},
      {"ccoo..t.u", 0, false, {}, {scale_of::x_alpha}},
      {"dcoo0nt.n", 8, false, rounded_alpha_value, fused_alpha_value},
      {"dcoo0nt.u", 8, false, rounded_alpha_x, fused_alpha_x},
      {"dcoo1nt.n", 0, false, {}, fused_alpha_value},
      {"dcoo1nt.u", 0, false, {}, fused_alpha_x},
  };
  expect_orders(triangular, "spblas_avx512_kor_[cd]coo", orders);
}

// Real triangular members: x (alpha v) fused into y alone (v (alpha x) in a unit member with 64-bit
// integers), and rounded and added in blocks of 16 with the rest in one more, or in blocks of 8
// with the rest alone for the one-based doubles with 32-bit integers.
TEST(CooMv, RealTriangularMembersFormTheirTermsInOrder) {
  const std::vector<member_order> orders{
      {"spblas_avx512_kor_scoo..t.n", 0, false, {}, fused_alpha_value},
      {"spblas_avx512_kor_scoo..t.u", 0, false, {}, fused_alpha_x},
      {"lp64_avx512_kor_scoo|lp64_avx512_kor_dcoo0", 16, true, rounded_alpha_value, {}},
      {"lp64_avx512_kor_dcoo1", 8, false, rounded_alpha_value, fused_alpha_value},
  };
  expect_orders(triangular, "spblas_avx512_kor_scoo|lp64_avx512_kor_[sd]coo", orders);
}

// Complex triangular members: x (v alpha), but x (alpha v) in single complex alone, and v (x alpha)
// in a double complex unit member with 64-bit integers.
TEST(CooMv, ComplexTriangularMembersFormTheirTermsInOrder) {
  const term_order value_alpha{scale_of::value_alpha}, alpha_value{scale_of::alpha_value};
  const std::vector<member_order> orders{
      {"spblas_avx512_kor_zcoo..t.n", 0, false, {}, value_alpha},
      {"spblas_avx512_kor_zcoo..t.u", 0, false, {}, {scale_of::x_alpha}},
      {"lp64_avx512_kor_zcoo", 0, false, {}, value_alpha},
      {"ccoo0nt|ccoo1nt.u", 0, false, {}, alpha_value},
      {"ccoo0st.n|ccoo1nt.n|ccoo1st", 8, false, value_alpha, alpha_value},
      {"ccoo0st.u", 16, false, value_alpha, alpha_value},
  };
  expect_orders(triangular, "spblas_avx512_kor_zcoo|lp64_avx512_kor_[cz]coo", orders);
}

}  // namespace
}  // namespace qel::test
