#include <map>

#include "qel/spblas.h"
#include "support/range.h"
#include "tests/spblas/oracle.h"
#include "tests/support/complex_model.h"
#include "tests/support/lane_model.h"

namespace qel::test {
namespace {

struct operands {
  wide_csr a;
  range rows;
  wide alpha, beta;
  wide_vector x, y;
};

template <class T, class I, class Kernel>
wide_vector call(Kernel* kernel, const operands& in) {
  const csr_arrays<T, I> a(in.a);
  const I first = in.rows.begin + 1, last = in.rows.end, k = in.y.size();
  const T alpha = narrow<T>(in.alpha), beta = narrow<T>(in.beta);
  const auto x = narrow_all<T>(in.x);
  auto y = narrow_all<T>(in.y);
  const auto with = [&](auto... sizes) {
    kernel(sizes..., &k, &alpha, a.values.data(), a.columns.data(), a.begins.data(), a.ends.data(),
           x.data(), y.data(), &beta);
  };
  if constexpr (std::is_invocable_v<Kernel, I*, I*, T*, T*, I*, I*, I*, T*, T*, T*>)
    with(&last);
  else
    with(&first, &last, nullptr);
  return widen_all(y);
}

struct kernel {
  kernel_name name;
  wide_vector (*run)(const operands&);
};

#define QEL_ROW(name, T, I) {#name, [](const operands& in) { return call<T, I>(name, in); }},
const std::vector<kernel> sliced{QEL_CSR_MV_PAR_MEMBERS(QEL_ROW) QEL_CSR_TRMV_MEMBERS(QEL_ROW)};
const std::vector<kernel> transposed_triangular{QEL_CSR_TRMV_TRANSPOSED_MEMBERS(QEL_ROW)};
const std::vector<kernel> diagonal{QEL_CSR_MV_DIAGONAL_MEMBERS(QEL_ROW)};
const std::vector<kernel> plain{QEL_CSR_GEMV_MEMBERS(QEL_ROW)};

constexpr index order = 70;

/// Whether a member sums every entry of a row and takes those outside its triangle out again: the
/// skew members; the zero-based symmetric ones with a unit diagonal, the zero-based complex
/// symmetric ones of operation c, and the zero-based Hermitian ones.
bool corrects(const kernel_name& name) {
  if (name.structure == 'a') return true;
  if (name.base != 0 || (name.structure != 's' && name.structure != 'h')) return false;
  return name.diagonal == 'u' || name.structure == 'h' || name.operation == 'c';
}
const wide nan = widen(poison<cdouble>);

/// A random problem for one kernel, with NaN in every entry that the kernel must ignore, and
/// finite values in the others.
struct problem {
  sparse_matrix stored, op;
  operands in;

  static problem of(const kernel_name& name, sparse_matrix a, digits filled = digits::few) {
    random_source random(7);
    const data_kind kind{name.complex(), filled};
    const sparse_matrix op = operator_of(name, a);
    const wide_vector scalars =
        filled == digits::few ? wide_vector{{2, -1.0L * kind.complex}, {-3, 2.0L * kind.complex}}
                              : random_vector(random, 2, kind);
    const csr_format format{.base = name.base, .origin = 100, .gap = 2};
    // A member that adds the other entries and takes them out again needs them finite.
    return {a,
            op,
            {wide_csr(corrects(name) ? a : poison_unused(name, a), format),
             {0, a.size()},
             scalars[0],
             scalars[1],
             random_vector(random, op.columns, kind),
             random_vector(random, op.size(), kind)}};
  }

  static problem of(const kernel_name& name, digits filled = digits::few) {
    random_source random;
    const index columns = name.structure == 'g' || name.structure == 't' ? order + 5 : order;
    return of(name, random_matrix(random, order, columns, {name.complex(), filled}), filled);
  }

  wide_vector expected() const { return product(in.alpha, op, in.x, in.beta, in.y); }
};

TEST(CsrMv, EveryMemberMatchesItsName) {
  for (const auto& table : {sliced, diagonal, transposed_triangular})
    for (const auto& [name, run] : table) {
      const problem mixed = problem::of(name);
      EXPECT_TRUE(same_values(run(mixed.in), mixed.expected())) << name.full;

      // Only the used part is stored, so that whole vectors are kept; and beta = 0 over NaN.
      const auto uses = [&, &name = name](index i, index j) { return name.uses(i, j); };
      problem bare = problem::of(name, filtered(mixed.stored, uses));
      bare.in.beta = -0.0L;
      std::ranges::fill(bare.in.y, nan);
      EXPECT_TRUE(same_values(run(bare.in), bare.expected())) << name.full;
    }
}

// An infinite alpha gives infinities, and a NaN in x gives NaN only in the rows that use it: the
// lanes beyond a row's entries must carry neither into its sum. Only the used part is stored, and
// entries and x are positive. Skew matrices have entries of both signs, and complex products meet
// infinities in both parts: they take only the NaN. Where alpha meets the sum of a row without
// entries, or without stored entries of its own, it meets 0; where it meets each entry, nothing:
// those rows go unchecked.
TEST(CsrMv, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  for (const auto& table : {sliced, diagonal, transposed_triangular})
    for (const auto& [name, run] : table) {
      const auto uses = [&, &name = name](index i, index j) { return name.uses(i, j); };
      sparse_matrix a = filtered(problem::of(name).stored, uses);
      for (auto& row : a.rows)
        for (auto& entry : row) entry.value = positive(entry.value);
      problem p = problem::of(name, a);
      p.in.x = positive(p.in.x);
      if (!name.complex() && name.structure != 'a') {
        p.in.alpha = -std::numeric_limits<long double>::infinity();
        wide_vector y = run(p.in), expected = as_given(false, p.expected());
        for (index i = 0; i < p.op.size(); ++i)
          if (p.op.rows[i].empty() || (i < a.size() && a.rows[i].empty())) y[i] = expected[i];
        EXPECT_TRUE(same_values(y, expected)) << name.full << " with alpha -inf";
      }
      p = problem::of(name, a);
      p.in.x = positive(p.in.x);
      p.in.x[17] = nan;
      EXPECT_TRUE(same_values(run(p.in), as_given(name.complex(), p.expected())))
          << name.full << " with a NaN in x";
    }
}

TEST(CsrMv, SlicesAddUpToTheWhole) {
  for (const auto& [name, run] : sliced) {
    const problem whole = problem::of(name);
    const bool direct = name.operation == 'n' || name.operation == 's';
    const bool shares_y = direct && (name.structure == 'g' || name.structure == 't');
    const bool relative = name.full.find("nsun") != std::string::npos;
    wide_vector y = whole.in.y;
    for (const range rows : {range{0, 23}, {23, 23}, {23, 51}, {51, order}}) {
      operands in = whole.in;
      in.rows = rows;
      in.y = y;
      if (shares_y || rows.begin == 0) {
        y = run(in);
        continue;
      }
      const index skipped = relative ? rows.begin : 0;
      in.x.erase(in.x.begin(), in.x.begin() + skipped);
      in.y.assign(y.size() - skipped, nan);
      in.beta = 0;
      index i = skipped;
      for (wide part : run(in)) y[i++] += part;
    }
    EXPECT_TRUE(same_values(y, whole.expected())) << name.full;
  }
}

TEST(CsrMv, RepeatedDiagonalEntriesAllCount) {
  for (const auto& [name, run] : diagonal) {
    sparse_matrix a = problem::of(name).stored;
    for (index i = 0; i < order; ++i)
      for (auto& entry : a.rows[i])
        if (entry.column % 3 == 0) entry.column = i;
    problem repeated = problem::of(name, a);
    repeated.in.x[0] = name.diagonal == 'u' ? 1 : nan;  // Row 0 is empty.
    EXPECT_TRUE(same_values(run(repeated.in), repeated.expected())) << name.full;
  }
}

TEST(CsrMv, PlainProductReadsOneRowPointer) {
  for (const auto& [name, run] : plain) {
    problem p = problem::of(name);
    p.in.a = wide_csr(p.stored, {.base = 1, .origin = 100});
    p.in.a.ends.clear();
    p.in.alpha = p.in.beta = nan;
    EXPECT_TRUE(same_values(run(p.in), product(1, p.op, p.in.x, 0, p.in.y))) << name.full;
  }
}

TEST(CsrMv, TwinsGiveTheSameBits) {
  std::map<std::string, wide_vector> first_of_kind;
  for (const auto& [name, run] : sliced) {
    // Across bases and widths, but for the real 32-bit members that have an order of their own.
    const bool own_order = name.lp64 && (name.type == 'd' ? name.base == 0 : name.type == 's');
    if (own_order || (name.structure != 'g' && name.structure != 'a')) continue;
    const wide_vector y = run(problem::of(name, digits::all).in);
    const std::string kind{name.type, name.operation, name.structure, name.triangle};
    EXPECT_TRUE(same_bits(y, first_of_kind.emplace(kind, y).first->second)) << name.full;
  }
}

/// A member whose rows are summed in lanes as `model` says. The value leads its product with x in
/// the blocks and x in the rest, unless the flags say otherwise; a lane takes its product
/// unrounded, unless `rounded_lanes`. Members of an operation other than n take the conjugates of
/// the values.
struct summation {
  const char* name;
  lane_model model;
  bool x_leads_blocks = false, value_leads_rest = false, rounded_lanes = false;
};

const kernel& member_named(const char* name) {
  const auto member =
      std::ranges::find_if(sliced, [&](const kernel& k) { return k.name.full.ends_with(name); });
  EXPECT_NE(member, sliced.end()) << name;
  return *member;
}

/// A problem whose last row alone has entries, n of them, all below the diagonal and with all
/// their digits; `values` holds them as the member takes them, conjugated for an operation other
/// than n, and `x` the elements of x at their columns.
template <class T>
struct last_row {
  problem p;
  std::vector<index> columns;
  std::vector<T> values, x;

  last_row(const kernel_name& name, index n, random_source& random)
      : p(of(name, n, random)), columns(n), values(n), x(n) {
    const auto& entries = p.stored.rows.back();
    for (index k = 0; k < n; ++k) {
      const auto [j, stored] = entries[k];
      columns[k] = j;
      values[k] = narrow<T>(stored * wide(1 + 0x1p-30L)), x[k] = narrow<T>(p.in.x[j]);
      p.in.a.values[p.in.a.values.size() - n + k] = widen(values[k]);
      if (name.operation != 'n') values[k] = qel::conj(values[k]);
    }
    p.in.beta = 0;
  }

  static problem of(const kernel_name& name, index n, random_source& random) {
    sparse_matrix a = random_matrix(random, 1, order - 1, {name.complex(), digits::all}, {n});
    a.rows.insert(a.rows.begin(), order - 1, {});
    a.columns = order;
    return problem::of(name, a, digits::all);
  }

  /// The row's sum as `row` says, from `start`.
  T sum(const summation& row, T start = {}) const {
    return modelled_sum<T>(
        row.model, std::ssize(values), start, [&](index k, bool in_block, T partial) {
          const bool value_leads = in_block ? !row.x_leads_blocks : row.value_leads_rest;
          const T u = value_leads ? values[k] : x[k];
          const T v = value_leads ? x[k] : values[k];
          return in_block && row.rounded_lanes ? partial + led_product(u, v)
                                               : led_product_sum(u, v, partial);
        });
  }
};

const index row_lengths[] = {1, 7, 9, 27, 45, 61, 69};

template <class T>
void expect_summation(summation row) {
  const auto& [name, run] = member_named(row.name);
  random_source random;
  for (const index n : row_lengths) {
    last_row<T> r(name, n, random);
    r.p.in.alpha = 1;
    EXPECT_TRUE(same_bits(run(r.p.in).back(), r.sum(row))) << name.full << " " << n;
  }
}

TEST(CsrMv, RowSumsKeepTheirOrder) {
  expect_summation<float>({"s_avx512_kor_scsr0ng__c__mvout_par", {16, 16, 16}});
  expect_summation<double>({"s_avx512_kor_dcsr0ng__c__mvout_par", {8, 8, 0}});
  expect_summation<double>({"lp64_avx512_kor_dcsr0ng__c__mvout_par", {8, 8, 8}});
  expect_summation<double>({"lp64_avx512_kor_dcsr0nal_c__mvout_par", {32, 16, 16}});
  expect_summation<double>({"lp64_avx512_kor_dcsr1nal_f__mvout_par", {32, 16, 8}});
  expect_summation<double>({"s_avx512_kor_dcsr1nslnf__mvout_par", {8, 8, 0}});
  expect_summation<cfloat>({"s_avx512_kor_ccsr1ng__f__mvout_par", {8, 8, 0}});
  expect_summation<cfloat>({"s_avx512_kor_ccsr0nhlnc__mvout_par", {32, 16, 8}});
  expect_summation<cdouble>({"s_avx512_kor_zcsr0nal_c__mvout_par", {16, 8, 0}});
  expect_summation<double>({"lp64_avx512_kor_dcsr1ntlnf__mvout_par", {32, 16, 16}});
  expect_summation<cfloat>({"s_avx512_kor_ccsr0ntlnc__mvout_par", {32, 8, 8}});
  expect_summation<cdouble>({"s_avx512_kor_zcsr0ntlnc__mvout_par", {32, 8, 8}});
  expect_summation<cdouble>({"s_avx512_kor_zcsr1ntlnf__mvout_par", {32, 8, 0}});
  expect_summation<float>({"lp64_avx512_kor_scsr1ng__f__mvout_par", {16, 16, 16}});
  expect_summation<cfloat>({"s_avx512_kor_ccsr0sg__c__mvout_par", {8, 8, 0}, true});
  expect_summation<cdouble>({"s_avx512_kor_zcsr0ng__c__mvout_par", {4, 4, 0}});
  expect_summation<cdouble>({"s_avx512_kor_zcsr1sg__f__mvout_par", {4, 4, 0}, true});
  expect_summation<float>({"s_avx512_kor_scsr1nslnf__mvout_par", {16, 16, 16}});
  expect_summation<float>({"s_avx512_kor_scsr0nal_c__mvout_par", {32, 32, 16, true}});
  expect_summation<float>({"lp64_avx512_kor_scsr1nal_f__mvout_par", {64, 64, 16, true}});
  expect_summation<cfloat>({"s_avx512_kor_ccsr1nslnf__mvout_par", {0, 1, 0}, false, true});
  expect_summation<cfloat>({"lp64_avx512_kor_ccsr1nslnf__mvout_par", {8, 8, 0}});
  expect_summation<cdouble>({"s_avx512_kor_zcsr1nslnf__mvout_par", {0, 1, 0}, false, true});
  expect_summation<cdouble>({"lp64_avx512_kor_zcsr1nslnf__mvout_par", {8, 8, 0}, false, true});
  expect_summation<cfloat>({"s_avx512_kor_ccsr0thlnc__mvout_par", {32, 16, 8}, true});
  expect_summation<cdouble>({"s_avx512_kor_zcsr1thlnf__mvout_par", {0, 1, 0}});
  expect_summation<cfloat>({"lp64_avx512_kor_ccsr1cslnf__mvout_par", {8, 8, 0}});
  expect_summation<float>(
      {"lp64_avx512_kor_scsr1nslnf__mvout_par", {8, 8, 0, false, true}, false, false, true});
}

/// How a unit diagonal enters: alpha (sum + x), or alpha x added to alpha times the sum, rounded
/// or in one fused step.
enum class unit_term { none, in_sum, added, fused };

/// What a mirrored member adds to its row sums: the unit diagonal, and the leads of alpha x. Each
/// entry adds its mirror term, the value times alpha x, to y at its column, the value leading;
/// outside whole vectors alpha x leads if `factor_leads_rest`. x leads alpha x in a row
/// shorter than a vector if `x_leads_short_rows`, and else alpha does in single precision and x in
/// double precision, as in alpha times the sum.
struct mirroring {
  summation sum;
  unit_term unit = unit_term::none;
  bool factor_leads_rest = false, x_leads_short_rows = false;
};

template <class T>
void expect_mirroring(mirroring row) {
  const auto& [name, run] = member_named(row.sum.name);
  constexpr index lanes = 64 / sizeof(T);
  const auto scaled = [](T alpha, T v) {
    return is_single<T> ? led_product(alpha, v) : led_product(v, alpha);
  };
  const bool conjugate_mirror = (name.operation != 'n') != (name.structure == 'h');
  random_source random;
  // Several draws of each length, since the last bit of a fused step often agrees with two
  // roundings.
  for (const index n : row_lengths)
    for (int draw = 0; draw < 4; ++draw) {
      last_row<T> r(name, n, random);
      r.p.in.alpha = widen(random.uniform<T>());
      const T alpha = narrow<T>(r.p.in.alpha);
      const wide_vector y = run(r.p.in);
      const auto x_of = [&](index i) { return narrow<T>(r.p.in.x[i]); };
      const auto alpha_x = [&](index i, index size) {
        return row.x_leads_short_rows && size < lanes ? led_product(x_of(i), alpha)
                                                      : scaled(alpha, x_of(i));
      };
      // Row i has the sum `sum` and `size` entries, and y[i] starts at 0.
      const auto updated = [&](index i, T sum, index size) {
        const T result = scaled(alpha, sum);
        if (row.unit == unit_term::added) return result + alpha_x(i, size);
        if (row.unit == unit_term::fused) return led_product_sum(alpha, x_of(i), result);
        return result;
      };
      const index last = order - 1;
      const T start = row.unit == unit_term::in_sum ? x_of(last) : T{};
      EXPECT_TRUE(same_bits(y[last], updated(last, r.sum(row.sum, start), n)))
          << name.full << " " << n;
      const T factor = name.structure == 'a' ? -alpha_x(last, n) : alpha_x(last, n);
      for (index k = 0; k < n; ++k) {
        const index c = r.columns[k];
        const T before = updated(c, row.unit == unit_term::in_sum ? x_of(c) : T{}, 0);
        const bool flip = conjugate_mirror != (name.operation != 'n');
        const T value = flip ? qel::conj(r.values[k]) : r.values[k];
        const bool in_vector = row.sum.model.block > 0 && k < round_down(n, lanes);
        const bool factor_leads = row.factor_leads_rest && !in_vector;
        const T expected = factor_leads ? led_product_sum(factor, value, before)
                                        : led_product_sum(value, factor, before);
        EXPECT_TRUE(same_bits(y[c], expected)) << name.full << " " << n << " " << k;
      }
    }
}

TEST(CsrMv, MirrorTermsAndUnitDiagonalsKeepTheirLeads) {
  using enum unit_term;
  expect_mirroring<double>({{"lp64_avx512_kor_dcsr0nsluc__mvout_par", {32, 16, 16}}, fused});
  expect_mirroring<double>({{"s_avx512_kor_dcsr0nsluc__mvout_par", {32, 16, 8}}, added});
  expect_mirroring<double>({{"s_avx512_kor_dcsr1nsluf__mvout_par", {8, 8, 0}}, in_sum});
  expect_mirroring<float>({{"s_avx512_kor_scsr1nsluf__mvout_par", {16, 16, 16}}, in_sum});
  expect_mirroring<cdouble>({{"lp64_avx512_kor_zcsr0nsluc__mvout_par", {16, 8, 0}}, added});
  expect_mirroring<cfloat>(
      {{"s_avx512_kor_ccsr0nsluc__mvout_par", {32, 16, 8}}, added, false, true});
  expect_mirroring<cfloat>(
      {{"s_avx512_kor_ccsr0csluc__mvout_par", {32, 16, 8}, true}, added, true, true});
  expect_mirroring<cfloat>(
      {{"s_avx512_kor_ccsr1nsluf__mvout_par", {8, 8, 0}, false, true}, in_sum, true});
  expect_mirroring<cfloat>(
      {{"s_avx512_kor_ccsr1nslnf__mvout_par", {0, 1, 0}, false, true}, none, true});
  expect_mirroring<cdouble>({{"s_avx512_kor_zcsr0nhlnc__mvout_par", {16, 8, 0}}});
  expect_mirroring<cfloat>({{"s_avx512_kor_ccsr0nal_c__mvout_par", {32, 16, 8}}});
}

/// A product as its passes form it: beta, then row by row the sum of every entry, alpha times it
/// added to y, and the correction, which mirrors the used triangle and takes the other entries out
/// of y again; a unit diagonal last.
template <class T>
wide_vector full_row_by_passes(const kernel_name& name, const sparse_matrix& a,
                               const operands& in) {
  constexpr bool single = is_single<T>;
  constexpr index lanes = 64 / sizeof(T);
  const T alpha = narrow<T>(in.alpha), beta = narrow<T>(in.beta);
  const auto x = narrow_all<T>(in.x);
  auto y = narrow_all<T>(in.y);
  for (T& element : y) element = beta == T{} ? T{} : led_product(element, beta);
  // The row's sum: the value leads in blocks but for operation c, x in the rest.
  const lane_model model =
      by_type<T>(name.lp64 ? lane_model{64, 64, 16, true} : lane_model{32, 32, 16, true},
                 name.lp64 && name.base == 0 ? lane_model{32, 16, 16} : lane_model{32, 16, 8},
                 lane_model{32, 16, 8}, lane_model{16, 8, 0});
  const bool x_leads = name.operation == 'c';
  for (index i = 0; i < a.size(); ++i) {
    const auto& row = a.rows[i];
    const index n = index(row.size());
    std::vector<T> v(n);
    for (index k = 0; k < n; ++k) {
      v[k] = narrow<T>(row[k].value);
      if (x_leads) v[k] = qel::conj(v[k]);
    }
    const T t = modelled_sum<T>(model, n, T{}, [&](index k, bool in_block, T sum) {
      const T xk = x[row[k].column];
      return in_block && !x_leads ? led_product_sum(v[k], xk, sum) : led_product_sum(xk, v[k], sum);
    });
    const bool unit = name.diagonal == 'u', skips_empty_rows = unit && name.lp64;
    if constexpr (is_complex<T>)
      y[i] = y[i] + (single ? led_product(alpha, t) : led_product(t, alpha));
    else if (n > 0 || !skips_empty_rows)
      y[i] = std::fma(t, alpha, y[i]);
    if (n == 0 && !unit) continue;

    const T ax = single ? led_product(alpha, x[i]) : led_product(x[i], alpha);
    const index grouped = std::is_same_v<T, cdouble> ? 0 : is_complex<T> ? round_down(n, 8) : n;
    std::vector<T> q(is_complex<T> ? 8 : lanes);
    T rest{};
    for (index k = 0; k < n; ++k) {
      const index c = row[k].column;
      if (name.triangle == 'l' ? c < i : c > i) {
        if constexpr (is_complex<T>)
          y[c] = y[c] - led_product(v[k], ax);
        else
          y[c] = std::fma(name.structure == 'a' ? -v[k] : v[k], ax, y[c]);
        continue;
      }
      const bool alpha_leads = std::is_same_v<T, cfloat> && k >= grouped;
      const T w = alpha_leads ? led_product(alpha, v[k]) : led_product(v[k], alpha);
      T& sum = k < grouped ? q[k % q.size()] : rest;
      sum = led_product_sum(x[c], w, sum);
    }
    const T w = grouped > 0 ? model_fold(q) + rest : rest;
    if (!unit)
      y[i] = y[i] - w;
    else if (name.lp64)
      y[i] = led_product_sum(alpha, x[i], y[i]) - w;  // Real data only.
    else
      y[i] = (y[i] - w) + ax;
  }
  return widen_all(y);
}

/// A complex symmetric or Hermitian product of a member that sums whole rows, as its passes form
/// it: beta; then row by row the sum S of every entry, the value leading in its blocks but for
/// operations other than n, and x elsewhere; the second pass, which mirrors the used triangle and
/// sums what it takes out; and y at the row.
///   stored diagonal  C starts at -S and takes the other triangle's terms, led as in S; single
///                    precision adds +0 to C in a row shorter than a vector but for an empty
///                    non-Hermitian one; y - alpha C
///   unit diagonal    C takes x (value alpha) over every entry outside the triangle, alpha leading
///                    its product with the value in single precision outside whole vectors;
///                    alpha S is added to y first, but in an empty Hermitian row except for
///                    complex double with 32-bit integers; (y - C) + alpha x, or with 32-bit
///                    integers (y + alpha x) - C
/// alpha x is x alpha in single precision with 64-bit integers and a unit diagonal in rows shorter
/// than a vector, and there a conjugated symmetric member lets it lead its mirror terms outside
/// whole vectors. Alpha leads its products in single precision, and follows in double.
template <class T>
wide_vector complex_full_row_by_passes(const kernel_name& name, const sparse_matrix& a,
                                       const operands& in) {
  constexpr bool single = is_single<T>;
  const T alpha = narrow<T>(in.alpha), beta = narrow<T>(in.beta);
  const auto x = narrow_all<T>(in.x);
  auto y = narrow_all<T>(in.y);
  for (T& element : y) element = beta == T{} ? T{} : led_product(element, beta);
  const auto scaled = [&](T u) { return single ? led_product(alpha, u) : led_product(u, alpha); };
  const bool conjugated = name.operation != 'n', hermitian = name.structure == 'h';
  const bool unit = name.diagonal == 'u', wide_single = single && !name.lp64;
  const lane_model model = single ? lane_model{32, 16, 8} : lane_model{16, 8, 0};
  for (index i = 0; i < a.size(); ++i) {
    const auto& row = a.rows[i];
    const index n = index(row.size());
    std::vector<T> v(n), mirrored(n);
    for (index k = 0; k < n; ++k) {
      const T value = narrow<T>(row[k].value);
      v[k] = conjugated ? qel::conj(value) : value;
      mirrored[k] = conjugated != hermitian ? qel::conj(value) : value;
    }
    const auto term = [&](index k, bool value_leads, T sum) {
      const T xk = x[row[k].column];
      return value_leads ? led_product_sum(v[k], xk, sum) : led_product_sum(xk, v[k], sum);
    };
    const T sum = modelled_sum<T>(model, n, T{}, [&](index k, bool in_block, T partial) {
      return term(k, in_block && !conjugated, partial);
    });
    const bool short_row = n < 8;
    const T t = wide_single && unit && short_row ? led_product(x[i], alpha) : scaled(x[i]);
    const index grouped = single ? round_down(n, 8) : 0;
    std::vector<T> lanes(8);
    T rest = unit ? T{} : -sum;
    for (index k = 0; k < n; ++k) {
      const index c = row[k].column;
      const bool in_group = k < grouped;
      if (name.triangle == 'l' ? c < i : c > i) {
        const bool t_leads = wide_single && unit && !hermitian && conjugated && !in_group;
        y[c] =
            t_leads ? led_product_sum(t, mirrored[k], y[c]) : led_product_sum(mirrored[k], t, y[c]);
        continue;
      }
      if (!unit && c == i) continue;
      T& partial = in_group ? lanes[k % 8] : rest;
      if (!unit) {
        partial = term(k, in_group && !conjugated, partial);
        continue;
      }
      const T w = single && !in_group ? led_product(alpha, v[k]) : led_product(v[k], alpha);
      partial = led_product_sum(x[c], w, partial);
    }
    T taken_out = grouped > 0 ? model_fold(lanes) + rest : rest;
    if (!unit) {
      if (single && grouped == 0 && (hermitian || n > 0)) taken_out = T{} + taken_out;
      y[i] = y[i] - scaled(taken_out);
      continue;
    }
    if (n > 0 || !hermitian || (!single && name.lp64)) y[i] = y[i] + scaled(sum);
    y[i] = name.lp64 ? (y[i] + t) - taken_out : (y[i] - taken_out) + t;
  }
  return widen_all(y);
}

// Every row holds its diagonal, unless it is empty, and entries of both triangles; the correction
// takes them out in an order of its own, so that even exact cancellation leaves the last bits of
// the passes. Some stand in the other triangle where the used one holds their mirror images.
TEST(CsrMv, FullRowProductsSumWholeRowsAndCorrectThem) {
  random_source random(33);
  sparse_matrix a = random_matrix(random, order, order, {true, digits::all});
  for (index i = 0; i < order; ++i) {
    auto& row = a.rows[i];
    if (!row.empty() && std::ranges::none_of(row, [&](const auto& e) { return e.column == i; }))
      row.insert(row.begin() + index(row.size()) / 2, {i, widen(random.uniform<cdouble>())});
  }
  const wide_vector x = random_vector(random, order, {true, digits::all});
  const wide_vector y = random_vector(random, order, {true, digits::all});
  const wide_vector scalars = random_vector(random, 2, {true, digits::all});
  for (const auto& [name, run] : sliced) {
    if (!corrects(name)) continue;
    const auto real = [complex = name.complex()](wide value) {
      return complex ? value : wide(value.real());
    };
    sparse_matrix stored = a;
    for (auto& row : stored.rows)
      for (auto& entry : row) entry.value = real(entry.value);
    operands in{wide_csr(stored, {.base = name.base, .origin = 100, .gap = 2}),
                {0, order},
                real(scalars[0]),
                real(scalars[1]),
                x,
                y};
    for (auto& element : in.x) element = real(element);
    for (auto& element : in.y) element = real(element);
    const bool by_complex_passes = name.complex() && name.structure != 'a';
    const auto by_passes = [&, &name = name]<class T>(T) {
      return by_complex_passes ? complex_full_row_by_passes<T>(name, stored, in)
                               : full_row_by_passes<T>(name, stored, in);
    };
    const wide_vector expected = name.type == 's'   ? full_row_by_passes<float>(name, stored, in)
                                 : name.type == 'd' ? full_row_by_passes<double>(name, stored, in)
                                 : name.type == 'c' ? by_passes(cfloat{})
                                                    : by_passes(cdouble{});
    EXPECT_TRUE(same_bits(run(in), expected)) << name.full;
  }
}

// An infinite alpha makes alpha times an empty row's sum NaN, where alpha x alone stays infinite.
TEST(CsrMv, EmptyUnitRowsAddAlphaTimesTheirSumAsTheirMembersSay) {
  for (const auto& [name, run] : sliced) {
    if (!corrects(name) || name.diagonal != 'u') continue;
    const bool hermitian_keeps_y = name.structure == 'h' && !(name.type == 'z' && name.lp64);
    const bool keeps_y = hermitian_keeps_y || (!name.complex() && name.lp64);
    const wide one = name.complex() ? wide{1, 1} : wide{1};
    const sparse_matrix empty{.columns = 4, .rows = std::vector<std::vector<sparse_entry>>(4)};
    const operands in{wide_csr(empty, {.base = name.base}),
                      {0, 4},
                      std::numeric_limits<double>::infinity(),
                      1,
                      wide_vector(4, one),
                      wide_vector(4, one)};
    for (const wide element : run(in))
      EXPECT_EQ(std::isnan(element.real()) || std::isnan(element.imag()), !keeps_y) << name.full;
  }
}

template <class I, class Kernel>
void check_whole_matrix(Kernel* kernel) {
  for (const I lower : {0, 7})
    for (const I base : {0, 1}) {
      const kernel_name name(lower ? "kor_dcsr0nslnc" : "kor_dcsr0nsunc");
      sparse_matrix a =
          filtered(problem::of(name).stored, [&](index i, index j) { return name.uses(i, j); });
      for (auto& row : a.rows) std::ranges::sort(row, {}, &sparse_entry::column);
      const problem p = problem::of(name, a);
      const csr_arrays<double, I> arrays(a, {.base = base});
      const auto x = narrow_all<double>(p.in.x);
      auto y = narrow_all<double>(p.in.y);
      const I m = order;
      kernel(&lower, &m, arrays.values.data(), arrays.columns.data(), arrays.begins.data(),
             x.data(), y.data(), nullptr, &base);
      EXPECT_TRUE(same_values(y, product(1, p.op, p.in.x, 1, p.in.y))) << lower << " " << base;
    }
}

TEST(CsrMv, WholeMatrixSymmetricProductAddsToY) {
  check_whole_matrix<std::int64_t>(qel_spblas_avx512_kor_dcsrsymmvs);
  check_whole_matrix<std::int32_t>(qel_spblas_lp64_avx512_kor_dcsrsymmvs);
}

}  // namespace
}  // namespace qel::test
