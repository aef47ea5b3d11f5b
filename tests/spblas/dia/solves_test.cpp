#include <cmath>

#include "qel/spblas.h"
#include "simd/emulated.h"
#include "tests/spblas/dia/dia_matrix.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

using any_kernel = void (*)();
using split = std::array<index, 5>;

template <class I>
using split_function = void(const I*, const I*, I*, I*, I*, I*, I*);

struct helper {
  const char* name;
  any_kernel address;
  split (*caller)(any_kernel, const std::vector<index>&);
};

template <class I>
split call_split(any_kernel address, const std::vector<index>& distances) {
  // The distances end where the helper must stop reading.
  const guarded_array<I> idiag(distances);
  const I ndiag = I(distances.size());
  std::array<I, 5> out;
  out.fill(-99);
  reinterpret_cast<split_function<I>*>(address)(idiag.data(), &ndiag, &out[0], &out[1], &out[2],
                                                &out[3], &out[4]);
  return {out[0], out[1], out[2], out[3], out[4]};
}

#define QEL_SPLIT_ROW(name, I) {#name, reinterpret_cast<any_kernel>(name), call_split<I>},
const helper helpers[] = {QEL_DIA_SPLIT_MEMBERS(QEL_SPLIT_ROW)};

/// The split of these distances by a helper, whose name ends in its two letters.
split split_of(const std::string& letters, const std::vector<index>& distances, bool lp64) {
  for (const helper& h : helpers) {
    const std::string name = h.name;
    if (name.ends_with(letters) && (name.find("lp64") != std::string::npos) == lp64)
      return h.caller(h.address, distances);
  }
  return {};
}

TEST(DiaSplit, FindsTheRangesOfBothTriangles) {
  struct example {
    std::vector<index> distances;
    split ln, lu, un, uu;
  };
  const example examples[] = {
      {{-3, -1, 0, 2, 5}, {1, 2, 1, 3, 0}, {1, 2, 1, 3, 0}, {4, 5, 3, 5, 0}, {4, 5, 3, 5, 0}},
      {{-3, -1, 2, 5}, {1, 2, 1, 3, -1}, {1, 2, 1, 3, 0}, {4, 4, 3, 4, -1}, {3, 4, 3, 4, 0}},
      {{-4, -2}, {1, 2, 1, 3, -1}, {1, 2, 1, 3, 0}, {2, 2, 3, 2, -1}, {3, 2, 3, 2, 0}},
      {{1, 4}, {1, 0, 1, 1, -1}, {1, 0, 1, 1, 0}, {2, 2, 1, 2, -1}, {1, 2, 1, 2, 0}},
      {{0}, {1, 0, 1, 1, 0}, {1, 0, 1, 1, 0}, {1, 1, 1, 1, 0}, {2, 1, 1, 1, 0}},
      {{}, {1, 0, 1, 1, -1}, {1, 0, 1, 1, 0}, {0, 0, 1, 0, -1}, {1, 0, 1, 0, 0}},
  };
  for (const bool lp64 : {false, true}) {
    for (const example& e : examples) {
      SCOPED_TRACE(testing::Message()
                   << "lp64 " << lp64 << ", " << e.distances.size() << " distances from "
                   << (e.distances.empty() ? 0 : e.distances[0]));
      EXPECT_EQ(split_of("ln", e.distances, lp64), e.ln);
      EXPECT_EQ(split_of("lu", e.distances, lp64), e.lu);
      EXPECT_EQ(split_of("un", e.distances, lp64), e.un);
      EXPECT_EQ(split_of("uu", e.distances, lp64), e.uu);
    }
  }
}

/// A solve of op(A) X = B; a vector is one column.
struct system {
  dia_matrix a;
  wide_columns b;
  index order = -1;  ///< The m that a call passes, if not that of A.
};

struct solver {
  const char* name;
  any_kernel address;
  wide_vector (*caller)(any_kernel, const char*, const system&, const std::vector<range>&);

  wide_vector operator()(const system& s, const std::vector<range>& slices = {}) const {
    return caller(address, name, s, slices);
  }
};

template <class I>
split split_for(const kernel_name& name, const std::vector<index>& distances) {
  return split_of(std::string{name.triangle, name.diagonal}, distances, sizeof(I) == 4);
}

template <class T, class I, class Kernel>
wide_vector solve(any_kernel address, const char* full, const system& s,
                  const std::vector<range>& slices) {
  const kernel_name name(full);
  const I m = I(s.order >= 0 ? s.order : s.a.rows), ld = I(s.a.ld()),
          count = I(s.a.distances.size());
  const guarded_array<I> idiag(s.a.distances);
  const auto values = narrow_array<T>(s.a.array());
  Kernel* kernel = reinterpret_cast<Kernel*>(address);
  const split found = name.structure == 't' ? split_for<I>(name, s.a.distances) : split{};
  const std::array<I, 4> range_of{I(found[0]), I(found[1]), I(found[2]), I(found[3])};
  if constexpr (std::is_invocable_v<Kernel, I*, T*, I*, I*, I*, T*>) {
    auto x = narrow_array<T>(s.b[0]);
    kernel(&m, values.data(), &ld, idiag.data(), &count, x.data());
    return widen_all(x);
  } else if constexpr (std::is_invocable_v<Kernel, I*, I*, T*, I*, I*, I*, T*, I*>) {
    const dense_array b(s.b, 'f');
    auto x = narrow_array<T>(b.elements);
    const I n = I(s.b.size()), ldx = b.ld;
    kernel(&m, &n, values.data(), &ld, idiag.data(), &count, x.data(), &ldx);
    return widen_all(x);
  } else if constexpr (std::is_invocable_v<Kernel, I*, T*, I*, I*, T*, I*, I*>) {
    auto x = narrow_array<T>(s.b[0]);
    kernel(&m, values.data(), &ld, idiag.data(), x.data(), &range_of[0], &range_of[1]);
    return widen_all(x);
  } else if constexpr (std::is_invocable_v<Kernel, I*, T*, I*, I*, T*, I*, I*, I*, I*>) {
    // The argument that the member does not read points nowhere.
    auto x = narrow_array<T>(s.b[0]);
    const bool lower = name.triangle == 'l';
    kernel(&m, values.data(), &ld, idiag.data(), x.data(), &range_of[0], &range_of[1],
           lower ? nullptr : &range_of[2], lower ? &range_of[3] : nullptr);
    return widen_all(x);
  } else {
    const dense_array b(s.b, 'f');
    auto x = narrow_array<T>(b.elements);
    const I ldx = b.ld;
    for (const range slice : slices) {
      const I first = slice.begin + 1, last = slice.end;
      if constexpr (std::is_invocable_v<Kernel, I*, I*, I*, T*, I*, I*, I*, T*, I*, I*, I*>) {
        kernel(&first, &last, &m, values.data(), &ld, idiag.data(), nullptr, x.data(), &ldx,
               &range_of[0], &range_of[1]);
      } else {
        const bool lower = name.triangle == 'l';
        kernel(&first, &last, &m, values.data(), &ld, idiag.data(), nullptr, x.data(), &ldx,
               &range_of[0], &range_of[1], lower ? nullptr : &range_of[2],
               lower ? &range_of[3] : nullptr);
      }
    }
    return widen_all(x);
  }
}

#define QEL_SOLVE_ROW(name, T, I) \
  {#name, reinterpret_cast<any_kernel>(name), solve<T, I, decltype(name)>},
const solver solvers[] = {
    QEL_DIA_SV_DIAGONAL_MEMBERS(QEL_SOLVE_ROW) QEL_DIA_SM_DIAGONAL_MEMBERS(QEL_SOLVE_ROW)
        QEL_DIA_SV_UNIT_MEMBERS(QEL_SOLVE_ROW) QEL_DIA_SV_STORED_MEMBERS(QEL_SOLVE_ROW)
            QEL_DIA_SM_UNIT_MEMBERS(QEL_SOLVE_ROW) QEL_DIA_SM_STORED_MEMBERS(QEL_SOLVE_ROW)};

const solver& find_solver(const std::string& name) {
  return *std::ranges::find_if(solvers, [&](const solver& s) { return s.name == name; });
}

/// A divisor that every division form divides by exactly: +-1, 2 or 4, times i in every other row.
wide power_of_two(index i, bool complex) {
  const wide pivot = std::ldexp(i % 3 == 0 ? -1.0L : 1.0L, int(i % 3));
  return complex && i % 2 == 0 ? pivot * wide(0, 1) : pivot;
}

/// Sorted distances for the solves and the order of their matrix, named by their nearest: 1, 3,
/// beyond the matrix, or 16, whose blocks are long enough to move whole vectors of every type.
struct distance_set {
  std::vector<index> distances;
  index order = 29;
};
const std::vector<distance_set> distance_sets{{{-9, -4, -1, 0, 1, 5, 8}},
                                              {{-10, -3, 0, 3, 7, 11}},
                                              {{-40, 0, 35}},
                                              {{-6, -3, 2, 3}},
                                              {{-21, -16, 0, 16, 19}, 40}};

/// op(A) X = B with a solution of small integers, and that solution.
struct known_solution {
  system s;
  wide_columns x;
};

known_solution make_system(const kernel_name& name, const std::vector<index>& distances,
                           index columns, index order = 29) {
  random_source random(11);
  const data_kind kind{name.complex()};
  dia_matrix a = make_dia(order, order, distances, [&](index i, index j) {
    return i == j ? power_of_two(i, kind.complex) : random_vector(random, 1, kind)[0];
  });
  poison_unused(name, a);
  const wide_columns x = random_columns(random, order, columns, kind);
  const sparse_matrix op = operator_of(name, a);
  wide_columns b = x;
  for (index j = 0; j < columns; ++j) b[j] = product(1, op, x[j], 0, b[j]);
  return {{a, b}, x};
}

bool is_slice(const std::string& name) { return name.ends_with("smout_par"); }

TEST(DiaSolves, RecoverAKnownSolution) {
  // Column 0 lies outside the slices; in double complex precision the second slice has a group
  // of 16 columns and four more.
  const std::vector<range> slices{{1, 4}, {4, 24}};
  for (const solver& run : solvers) {
    const kernel_name name(run.name);
    for (const auto& [distances, order] : distance_sets) {
      SCOPED_TRACE(testing::Message() << run.name << ", nearest of " << distances[0]);
      // Without a stored main diagonal the helper reports a missing divisor, and no non-unit
      // member is called.
      if (name.diagonal == 'n' && std::ranges::find(distances, 0) == distances.end()) continue;
      const bool many = name.full.find("__sm") != std::string::npos;
      const known_solution k = make_system(name, distances, many ? 24 : 1, order);
      wide_columns expected = k.x;
      if (is_slice(run.name)) expected[0] = k.s.b[0];
      EXPECT_TRUE(
          same_values(run(k.s, slices), many ? dense_array(expected, 'f').elements : expected[0]));
    }
  }
}

TEST(DiaSolves, LetTheFactorsOfComplexProductsLeadAsTheMembersDo) {
  // One neighbour diagonal and a unit main one: x(t) -= a x(s) row by row. The solved value
  // leads, but for the upper vector solves and for the single complex slices.
  constexpr index order = 200;
  const auto check = [](auto zero, const std::string& stem, bool value_leads) {
    using T = decltype(zero);
    const std::string full = "qel_spblas_avx512_kor_" + stem;
    SCOPED_TRACE(full);
    const bool lower = stem[7] == 'l', slice = is_slice(full);
    // All the digits of a double, so that the lead shows in some of the last bits.
    random_source random(8);
    const auto full_digits = [&](index, index) { return widen(random.uniform<cdouble>()); };
    const dia_matrix a = make_dia(order, order, {lower ? -1 : 1}, full_digits);
    wide_columns b{wide_vector(order)};
    for (wide& value : b[0]) value = full_digits(0, 0);
    std::vector<T> x;
    for (const wide value : b[0]) x.push_back(narrow<T>(value));
    for (index t = 0; t < order; ++t) {
      const index i = lower ? t : order - 1 - t;  // The row solved, whose value moves on.
      const index target = lower ? i + 1 : i - 1;
      if (target < 0 || target >= order) continue;
      const T v = narrow<T>(a.diagonals[0][target]);
      x[target] = x[target] - (value_leads ? led_product(v, x[i]) : led_product(x[i], v));
    }
    const wide_vector actual = find_solver(full)({a, b}, {{0, 1}});
    EXPECT_TRUE(same_bits(slice ? wide_vector(actual.begin(), actual.begin() + order) : actual, x));
  };
  check(cfloat{}, "cdia1ntluf__svout_seq", false);
  check(cdouble{}, "zdia1ntuuf__svout_seq", true);
  check(cfloat{}, "cdia1ntluf__smout_par", true);
  check(cdouble{}, "zdia1ntluf__smout_par", false);
}

TEST(DiaSolves, SolveEachColumnOfASliceAsAlone) {
  // All the digits, so that a column whose terms came in another order, or that took another
  // row's divisor or another column's value, shows in its last bits. Nine columns make whole
  // groups and a rest where the nearest distance is 1, and a double complex slice of fewer than 16
  // divides every column in the wide format, as one column alone does.
  for (const char* stem :
       {"ddia1ntlnf", "sdia1ttunf", "cdia1ntunf", "zdia1ctlnf", "zdia1ntluf", "ddia1ttuuf"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem + "__smout_par";
    const kernel_name name(full.c_str());
    for (const auto& distances :
         {std::vector<index>{-9, -4, -1, 0, 1, 5, 8}, std::vector<index>{-10, -3, 0, 3, 7, 11}}) {
      SCOPED_TRACE(testing::Message() << full << ", nearest of " << distances[0]);
      random_source random(3);
      const auto digits = [&] {
        const cdouble z = random.uniform<cdouble>();
        return name.complex() ? widen(z) : wide(z.re);
      };
      constexpr index order = 29, width = 9;
      const dia_matrix a = make_dia(order, order, distances, [&](index i, index j) {
        return i == j ? digits() + wide(4) : digits();
      });
      wide_columns b(width, wide_vector(order));
      for (auto& column : b)
        for (wide& value : column) value = digits();
      std::vector<range> alone;
      for (index j = 0; j < width; ++j) alone.push_back({j, j + 1});
      const system s{a, b};
      EXPECT_TRUE(same_bits(find_solver(full)(s, {{0, width}}), find_solver(full)(s, alone)));
    }
  }
}

TEST(DiaSolves, DivideByEveryStoredMainDiagonal) {
  for (const char* stem : {"ddia1nd_nf__svout_seq", "cdia1cd_nf__smout_seq"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem;
    SCOPED_TRACE(full);
    const kernel_name name(full.c_str());
    const dia_matrix a = make_dia(13, 13, {2, 0, -1, 0}, [&](index i, index j) {
      return i == j ? power_of_two(i + j % 2, name.complex()) : wide(std::nan(""));
    });
    random_source random(5);
    const wide_columns b = random_columns(random, 13, 3, {name.complex()});
    wide_columns x = b;
    for (auto& column : x)
      for (index i = 0; i < 13; ++i) {
        const auto divisor = [&](int s) {
          return name.operation == 'c' ? std::conj(a.diagonals[s][i]) : a.diagonals[s][i];
        };
        column[i] = column[i] / divisor(1) / divisor(3);
      }
    const bool many = full.find("smout") != std::string::npos;
    const system s{a, many ? b : wide_columns{b[0]}};
    EXPECT_TRUE(same_values(find_solver(full)(s), many ? dense_array(x, 'f').elements : x[0]));
  }
}

/// The real quotient of the solves, step by step: x times the processor's estimate of 1 / w,
/// refined once in double precision, or a true division where the estimate is zero or NaN, or
/// unrefined and infinite.
template <class T>
T reciprocal_quotient(T x, T w) {
  T r = simd::approx_recip(w);
  if constexpr (std::is_same_v<T, double>)
    r = std::fma(r, std::fma(-w, r, 1.0), r);
  else if (std::isinf(r))
    r = std::numeric_limits<T>::quiet_NaN();
  return r == 0 || std::isnan(r) ? x / w : x * r;
}

template <class T>
void check_real_quotients(char letter) {
  using limits = std::numeric_limits<T>;
  // Ordinary divisors, and zero, subnormal, huge, infinite and NaN ones, of which the estimate is
  // of no use.
  const struct {
    T x, w;
  } ordinary[] = {{5.3, 1.38},  {1.7, -1.75}, {3.8, -2.49}, {1.1, 2.86},  {2.9, 3.6},
                  {2.9, -3.97}, {1.7, -4.71}, {3.5, 5.08},  {2.6, -5.45}, {1.1, 5.82}},
    special[] = {{1.5, 0},
                 {0, 0},
                 {-2, T(-0.0)},
                 {7 * limits::denorm_min(), 3 * limits::denorm_min()},
                 {1, std::ldexp(T(1.5), limits::max_exponent - 2)},
                 {2.5, limits::infinity()},
                 {-2.5, limits::infinity()},
                 {1, limits::quiet_NaN()}};
  // Found by search: every one of these quotients differs from the true one in its last bit.
  for (const auto& [x, w] : ordinary) ASSERT_FALSE(same_bits(reciprocal_quotient(x, w), x / w));

  const std::string prefix = std::string("qel_spblas_avx512_kor_") + letter;
  const auto check = [&](const std::string& stem, const std::vector<index>& distances,
                         const auto& rows) {
    const std::string full = prefix + stem;
    SCOPED_TRACE(testing::Message() << full << ", " << std::size(rows) << " rows");
    const index m = index(std::size(rows));
    const bool many = full.find("__sm") != std::string::npos;
    // The terms off the diagonal are zero, so that every row is its own quotient.
    const dia_matrix a = make_dia(m, m, distances, [&](index i, index j) {
      return i == j ? wide(rows[std::size_t(i)].w) : wide(0);
    });
    wide_vector b, x;
    for (const auto& [dividend, divisor] : rows) {
      b.push_back(dividend);
      x.push_back(reciprocal_quotient(dividend, divisor));
    }
    const index columns = many ? 3 : 1;
    const system s{a, wide_columns(columns, b)};
    const wide_columns expected(columns, x);
    EXPECT_TRUE(same_bits(find_solver(full)(s, {{0, columns}}),
                          many ? dense_array(expected, 'f').elements : expected[0]));
  };
  // Rows in vectors with a masked rest, on the road that solves one row after the other, and in
  // short blocks. A quotient that is not finite would spread through a zero term to the rows
  // after it, so that only the ordinary rows go into a system with terms off the diagonal.
  const struct {
    const char* stem;
    std::vector<index> distances;
    bool terms;
  } members[] = {
      {"dia1nd_nf__svout_seq", {0}, false},   {"dia1nd_nf__smout_seq", {-3, 0, 2}, false},
      {"dia1ntlnf__svout_seq", {0}, false},   {"dia1ntlnf__svout_seq", {-1, 0}, true},
      {"dia1ttunf__svout_seq", {0, 1}, true}, {"dia1ntunf__smout_par", {0}, false},
      {"dia1ntunf__smout_par", {0, 1}, true}, {"dia1ttlnf__smout_par", {-2, 0}, true}};
  using row = std::decay_t<decltype(ordinary[0])>;
  std::vector<row> all(std::begin(ordinary), std::end(ordinary));
  all.insert(all.end(), std::begin(special), std::end(special));
  for (const auto& [stem, distances, terms] : members) {
    check(stem, distances,
          terms ? std::vector<row>(std::begin(ordinary), std::end(ordinary)) : all);
    // Each row alone in its system, which takes the scalar forms, and each special row solved
    // last, after the ordinary ones.
    for (const row& one : all) check(stem, distances, std::vector<row>{one});
    const bool forwards = (stem[6] == 'l') == (stem[4] == 'n');
    for (const row& last : special) {
      std::vector<row> rows(std::begin(ordinary), std::end(ordinary));
      rows.insert(forwards ? rows.end() : rows.begin(), last);
      check(stem, distances, rows);
    }
  }
}

TEST(DiaSolves, DivideRealsByARefinedReciprocal) {
  check_real_quotients<float>('s');
  check_real_quotients<double>('d');
}

TEST(DiaSolves, ScaleComplexDivisors) {
  // The square of 2^1000 (1 + i) overflows, but neither quotient does.
  const wide big = std::ldexp(1.0L, 1000) * wide(1, 1), quotient(3, -1);
  for (const char* stem : {"zdia1ntlnf__svout_seq", "zdia1ctunf__smout_par"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem;
    SCOPED_TRACE(full);
    const bool many = is_slice(full);
    const wide divisor = many ? std::conj(big) : big;
    const system s{make_dia(5, 5, {0}, [&](index, index) { return big; }),
                   wide_columns(many ? 20 : 1, wide_vector(5, divisor * quotient))};
    const wide_columns x(many ? 20 : 1, wide_vector(5, quotient));
    EXPECT_TRUE(
        same_values(find_solver(full)(s, {{0, 20}}), many ? dense_array(x, 'f').elements : x[0]));
  }
}

TEST(DiaSolves, RecoverComplexQuotientsOfOperandsWithAnInfinitePart) {
  // A NaN beside the infinite part: (oo, NaN) / (1, 0) has infinite parts, and a finite dividend
  // over (oo, NaN) gives zeros. The triangular members also take a zero neighbour diagonal, which
  // solves one row after the other, the zeros first.
  const long double oo = INFINITY, nan = std::numeric_limits<long double>::quiet_NaN();
  const wide_vector divisors{{1, 0}, {oo, nan}}, dividends{{oo, nan}, {1, 2}},
      quotients{{oo, oo}, {0, 0}};
  for (const char* stem :
       {"cdia1nd_nf__svout_seq", "zdia1cd_nf__smout_seq", "zdia1ntlnf__svout_seq",
        "cdia1ttunf__smout_par", "zdia1ntunf__smout_par", "cdia1ctlnf__svout_seq"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem;
    const kernel_name name(full.c_str());
    const bool many = full.find("__sm") != std::string::npos, conjugate = stem[4] == 'c';
    const bool forwards = (name.triangle == 'l') == (name.operation == 'n');
    for (const bool neighbour : {false, name.structure == 't'}) {
      SCOPED_TRACE(testing::Message() << full << ", neighbour " << neighbour);
      // The first row solved is the second of the vectors.
      const auto row = [&](const wide_vector& v, index i) {
        return v[std::size_t(neighbour && forwards ? 1 - i : i)];
      };
      std::vector<index> distances{0};
      if (neighbour)
        distances.insert(name.triangle == 'l' ? distances.begin() : distances.end(),
                         name.triangle == 'l' ? -1 : 1);
      // Whole groups of 16 columns in a slice, which the scaled quotient divides.
      const index columns = many ? 16 : 1;
      wide_columns b(columns, wide_vector(2)), x = b;
      for (index i = 0; i < 2; ++i)
        for (index j = 0; j < columns; ++j)
          b[j][i] = row(dividends, i), x[j][i] = row(quotients, i);
      const system s{make_dia(2, 2, distances,
                              [&](index i, index j) {
                                const wide d = row(divisors, i);
                                return i != j ? wide(0) : conjugate ? std::conj(d) : d;
                              }),
                     b};
      EXPECT_TRUE(same_bits(find_solver(full)(s, {{0, columns}}),
                            many ? dense_array(x, 'f').elements : x[0]));
    }
  }
}

TEST(DiaSolves, DivideTheRestOfASliceInTheWideFormat) {
  // A zero divisor: the scaled quotient recovers infinities, the wide one gives NaN. Which one a
  // column gets depends on its place in the slice.
  const std::string full = "qel_spblas_avx512_kor_zdia1ntlnf__smout_par";
  const wide infinite(INFINITY, INFINITY), nan(NAN, NAN);
  const system s{make_dia(1, 1, {0}, [](index, index) { return wide(0); }),
                 wide_columns(20, wide_vector(1, wide(1, 2)))};
  for (const auto& [slices, scaled] :
       {std::pair<std::vector<range>, range>{{{0, 20}}, {0, 16}}, {{{0, 4}, {4, 20}}, {4, 20}}}) {
    wide_columns x(20, wide_vector(1, nan));
    for (index j = scaled.begin; j < scaled.end; ++j) x[j][0] = infinite;
    EXPECT_TRUE(same_values(find_solver(full)(s, slices), dense_array(x, 'f').elements));
  }
}

TEST(DiaSolves, LeaveEmptySystemsAlone) {
  for (const char* stem :
       {"ddia1ntlnf__svout_seq", "sdia1ttuuf__smout_par", "cdia1cd_nf__svout_seq"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem;
    SCOPED_TRACE(full);
    const known_solution k = make_system(kernel_name(full.c_str()), distance_sets[0].distances, 2);
    const wide_columns b = is_slice(full) ? k.s.b : wide_columns{k.s.b[0]};
    EXPECT_TRUE(same_values(find_solver(full)({k.s.a, b, 0}, {{0, 2}}),
                            is_slice(full) ? dense_array(b, 'f').elements : b[0]));
  }
}

}  // namespace
}  // namespace qel::test
