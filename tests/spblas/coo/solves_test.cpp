#include <cmath>
#include <optional>
#include <sstream>

#include "qel/spblas.h"
#include "support/range.h"
#include "tests/spblas/coo/coo_entries.h"
#include "tests/spblas/coo/substitution_model.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

/// Runs `solve` under each refusal of an allocation in turn: every run that met its refusal gives
/// `expected`.
void expect_under_refusals(const std::function<wide_vector()>& solve, const wide_vector& expected,
                           const std::string& what) {
  refuse_each_allocation([&] {
    const wide_vector y = solve();
    if (refusal_met()) {
      EXPECT_TRUE(same_values(y, expected)) << what;
    }
  });
}

/// y on return should be `solution`: one column of `order` elements after the other. Entries are
/// from 0 and in storage order.
struct solve_problem {
  index order;
  std::vector<coo_entry> entries;
  wide_vector y, solution;
};

template <class T, class I, class Kernel>
wide_vector call(Kernel* kernel, const kernel_name& name, const solve_problem& in) {
  guarded_array<T> values(index(in.entries.size()));
  guarded_array<I> rows(values.size()), columns(values.size());
  for (index p = 0; p < values.size(); ++p) {
    const auto& [i, j, value] = in.entries[p];
    values[p] = narrow<T>(value);
    rows[p] = I(i + name.base), columns[p] = I(j + name.base);
  }
  auto y = narrow_all<T>(in.y);
  const I m = name.structure == 'd' ? -1 : I(in.order), nnz = I(values.size());
  kernel(&m, nullptr, nullptr, values.data(), rows.data(), columns.data(), &nnz, nullptr, y.data());
  return widen_all(y);
}

struct kernel {
  kernel_name name;
  wide_vector (*run)(const kernel_name&, const solve_problem&);
};

#define QEL_ROW(name, T, I) \
  {#name, [](const kernel_name& n, const solve_problem& in) { return call<T, I>(name, n, in); }},
const std::vector<kernel> solves{QEL_COO_SV_MEMBERS(QEL_ROW)};

const wide nan = widen(poison<cdouble>);

/// A triangle with whole numbers and power-of-two divisors, so that the solution is exact in any
/// order. Rows are long enough for every sum shape; entries the member must ignore are NaN, and
/// so is an earlier diagonal entry of a row, which the last one replaces.
solve_problem triangular_problem(const kernel_name& name, index order = 45, index columns = 1) {
  random_source random(11);
  const data_kind kind{name.complex()};
  const bool lower = name.triangle == 'l', unit = name.diagonal == 'u';
  solve_problem p{order, {}, {}, random_vector(random, order * columns, kind)};
  std::vector<wide> divisor(order, 1);
  std::vector<coo_entry> replaced;  // Diagonal entries that come first, and do not count.
  for (index i = 0; i < order; ++i) {
    const index length = i % 5 == 0 ? 40 : i % 3;  // 40 > 32 and a rest.
    for (index k = 0; k < length; ++k) {
      const index j = random.between(0, order - 1);
      if (j == i) continue;
      const bool used = (j < i) == lower;
      p.entries.push_back({i, j, used ? random_vector(random, 1, kind)[0] : nan});
    }
    if (i % 7 == 2) replaced.push_back({i, i, nan});
    divisor[i] = wide(std::ldexp(1.0L, int(i % 3)) * (i % 2 ? -1 : 1));
    p.entries.push_back({i, i, unit ? nan : divisor[i]});
  }
  for (index k = index(p.entries.size()) - 1; k > 0; --k)
    std::swap(p.entries[k], p.entries[random.between(0, k)]);
  p.entries.insert(p.entries.begin(), replaced.begin(), replaced.end());
  std::vector<wide_vector> dense(order, wide_vector(order));
  for (const auto& [i, j, value] : p.entries)
    if (i != j && (j < i) == lower) dense[i][j] += name.operation == 's' ? std::conj(value) : value;
  p.y = p.solution;
  for (index k = 0; k < columns; ++k) {
    const wide* x = p.solution.data() + k * order;
    for (index i = 0; i < order; ++i) {
      wide& y = p.y[k * order + i];
      y *= unit ? 1 : divisor[i];
      for (index j = 0; j < order; ++j) y += dense[i][j] * x[j];
    }
  }
  return p;
}

TEST(CooSolve, EveryTriangularMemberMatchesItsName) {
  for (const auto& [name, run] : solves) {
    if (name.structure != 't') continue;
    const solve_problem p = triangular_problem(name);
    EXPECT_TRUE(same_values(run(name, p), p.solution)) << name.full;
  }
}

TEST(CooSolve, RefusedMemoryMeansTheScanWithTheSameSolution) {
  for (const auto& [name, run] : solves) {
    if (name.structure != 't') continue;
    const solve_problem p = triangular_problem(name, 20);
    const int refusals = refuse_each_allocation(
        [&, &run = run, &name = name] { EXPECT_TRUE(same_values(run(name, p), p.solution)); });
    EXPECT_EQ(refusals, name.diagonal == 'u' ? 4 : 5) << name.full;
  }
}

TEST(CooSolve, ARowWithoutDiagonalDividesByZero) {
  for (const auto& [name, run] : solves) {
    if (name.structure != 't' || name.diagonal == 'u') continue;
    solve_problem p = triangular_problem(name, 20);
    std::erase_if(p.entries, [](const coo_entry& e) { return e.row == 6 && e.column == 6; });
    refuse_each_allocation([&, &run = run, &name = name] {
      const wide solved = run(name, p)[6];
      EXPECT_FALSE(std::isfinite(solved.real()) && std::isfinite(solved.imag())) << name.full;
    });
  }
}

TEST(CooSolve, DiagonalMembersDivideByEachDiagonalEntry) {
  for (const auto& [name, run] : solves) {
    if (name.structure != 'd') continue;
    const wide two = name.complex() ? wide(0, 2) : wide(2);
    // Row 1 is divided twice, row 2 not at all; (0, 3) is off the diagonal.
    solve_problem p{4, {{1, 1, two}, {0, 3, nan}, {3, 3, -4}, {1, 1, 4}}, {8, 16, 5, 12}, {}};
    const wide twice = name.operation == 's' ? std::conj(two) : two;
    p.solution = {8, wide(16) / twice / wide(4), 5, -3};
    EXPECT_TRUE(same_values(run(name, p), p.solution)) << name.full;
  }
}

TEST(CooSolve, NoRowsAndNoEntriesChangeNothing) {
  for (const auto& [name, run] : solves) {
    solve_problem p{0, {}, {3, 4}, {3, 4}};
    EXPECT_TRUE(same_values(run(name, p), p.solution)) << name.full;
    if (name.diagonal == 'u' || name.structure == 'd') {
      p.order = 2;
      EXPECT_TRUE(same_values(run(name, p), p.solution)) << name.full;
    }
  }
}

TEST(CooSolve, ComplexDivisorsNearTheEndsOfTheRange) {
  for (const auto& [name, run] : solves) {
    if (!name.complex() || name.diagonal == 'u') continue;
    const long double big = name.type == 'c' ? 1e30L : 1e300L;
    for (const long double size : {big, 1 / big}) {
      solve_problem p{1, {{0, 0, wide(size, size)}}, {wide(size, 0)}, {}};
      p.solution = {name.operation == 's' ? wide(0.5, 0.5) : wide(0.5, -0.5)};
      EXPECT_TRUE(within(run(name, p), p.solution, 4 * (name.type == 'c' ? 0x1p-24L : 0x1p-53L)))
          << name.full << " " << size;
    }
  }
}

/// What a solve with one vector leaves in y by its member's steps (substitution_model.h).
wide_vector steps_model(const kernel_name& name, const solve_problem& p) {
  switch (name.type) {
    case 's': return widen_all(one_vector_solve_model<float>(name, p.order, p.entries, p.y));
    case 'd': return widen_all(one_vector_solve_model<double>(name, p.order, p.entries, p.y));
    case 'c': return widen_all(one_vector_solve_model<cfloat>(name, p.order, p.entries, p.y));
    default: return widen_all(one_vector_solve_model<cdouble>(name, p.order, p.entries, p.y));
  }
}

/// A value whose place in a sum shows in the last bits, from the tests' common generator.
wide telling_value(std::mt19937_64& bits, const kernel_name& name) {
  switch (name.type) {
    case 's': return widen(order_probes<float>(bits, 1)[0]);
    case 'd': return widen(order_probes<double>(bits, 1)[0]);
    case 'c': return widen(order_probes<cfloat>(bits, 1)[0]);
    default: return widen(order_probes<cdouble>(bits, 1)[0]);
  }
}

/// All digits, with a size from 2^low to 2^high.
wide digits_value(random_source& random, const kernel_name& name, int low, int high) {
  const auto part = [&] {
    return std::ldexp(static_cast<long double>(random.uniform<double>()),
                      int(random.between(low, high)));
  };
  const long double re = part();
  return name.complex() ? wide(re, part()) : wide(re);
}

/// For a triangular member: a row of each length that some sum shape tells apart, after eight rows
/// with no terms, from which most terms take their x. The others take it from a row solved before,
/// by a small value, so that no solution grows far. Entries are shuffled; those of the other
/// triangle, and an earlier diagonal entry of some rows, are NaN. For a diagonal member: repeated
/// diagonal entries among entries off the diagonal.
solve_problem order_problem(const kernel_name& name, std::uint64_t seed) {
  random_source random(seed);
  std::mt19937_64 bits(seed);
  if (name.structure == 'd') {
    solve_problem p{10, {}, {}, {}};
    for (index k = 0; k < 40; ++k) {
      const index i = random.between(0, 9), j = random.between(0, 3) ? i : random.between(0, 9);
      p.entries.push_back({i, j, i == j ? digits_value(random, name, -20, 20) : nan});
    }
    for (index i = 0; i < 10; ++i) p.y.push_back(digits_value(random, name, -20, 20));
    return p;
  }
  const bool lower = name.triangle == 'l', unit = name.diagonal == 'u';
  const std::vector<index> lengths{0,  1,  2,  3,  4,  5,  7,  8,  9,  15, 16,
                                   17, 31, 32, 33, 40, 63, 64, 65, 70, 97, 130};
  constexpr index sources = 8;
  const index order = sources + index(lengths.size());
  const auto row_at = [&](index k) { return lower ? k : order - 1 - k; };  // In the walk's order.
  solve_problem p{order, {}, {}, {}};
  std::vector<coo_entry> replaced;
  for (index k = 0; k < order; ++k) {
    const index i = row_at(k);
    const index length = k < sources ? 0 : lengths[k - sources];
    for (index t = 0; t < length; ++t) {
      const bool from_source = random.between(0, 7) != 0;
      const index j = row_at(random.between(0, (from_source ? sources : k) - 1));
      p.entries.push_back({i, j, telling_value(bits, name) * (from_source ? 1 : 0x1p-30L)});
    }
    if (k + 1 < order) p.entries.push_back({i, row_at(random.between(k + 1, order - 1)), nan});
    if (k % 3 == 1) replaced.push_back({i, i, nan});
    const wide divisor = k < sources ? wide(std::ldexp(1.0L, int(random.between(-3, 3))))
                                     : digits_value(random, name, 0, 20);
    p.entries.push_back({i, i, unit ? nan : divisor});
  }
  for (index k = index(p.entries.size()) - 1; k > 0; --k)
    std::swap(p.entries[k], p.entries[random.between(0, k)]);
  p.entries.insert(p.entries.begin(), replaced.begin(), replaced.end());
  for (index i = 0; i < order; ++i) p.y.push_back(telling_value(bits, name));
  return p;
}

/// Problems per member in the comparison of orders.
constexpr std::uint64_t order_problems = 6;

// The indexed path of every triangular member and every diagonal member, bit for bit against the
// member's steps: the walk of a row, its sum's shape, the leading factor and the quotient.
TEST(CooSolve, OneVectorSolvesKeepTheirMembersSteps) {
  for (const auto& [name, run] : solves)
    for (std::uint64_t seed = 1; seed <= order_problems; ++seed) {
      const solve_problem p = order_problem(name, seed);
      EXPECT_TRUE(same_bits(run(name, p), steps_model(name, p))) << name.full << " " << seed;
    }
}

/// Dividends and divisors where the quotients of the members part ways with one another or with
/// the true division: quotients in the highest subnormal binades, subnormal and huge divisors,
/// overflow, zeros, infinities and NaNs; for complex data parts near the ends of the range.
std::vector<std::pair<wide, wide>> quotient_cases(const kernel_name& name) {
  random_source random(3);
  const bool single = name.type == 's' || name.type == 'c';
  const int least = single ? -126 : -1022, most = single ? 127 : 1023;
  const long double inf = INFINITY, not_a_number = NAN;
  const auto digits = [&](int exponent) {
    return std::ldexp(static_cast<long double>(random.uniform<double>()), exponent);
  };
  std::vector<std::pair<wide, wide>> cases;
  if (!name.complex()) {
    for (int below = 1; below <= 3; ++below)
      for (int k = 0; k < 16; ++k) {
        const int e = int(random.between(-40, 40));
        cases.push_back({digits(e + least - below), digits(e)});
      }
    for (int k = 0; k < 8; ++k) {
      cases.push_back({digits(least - 5), digits(least - 10)});
      cases.push_back({digits(-3), digits(most - 1)});
      cases.push_back({digits(most - 2), digits(-3)});
    }
    for (const auto& [z, d] : std::vector<std::pair<long double, long double>>{{1, 0},
                                                                               {-1, -0.0L},
                                                                               {0, 3},
                                                                               {-0.0L, 3},
                                                                               {0, 0},
                                                                               {inf, 2},
                                                                               {2, inf},
                                                                               {inf, inf},
                                                                               {not_a_number, 2},
                                                                               {2, not_a_number},
                                                                               {1, 3}})
      cases.push_back({z, d});
  } else {
    const long double big = single ? 1e30L : 1e300L, tiny = 1 / big;
    for (const long double size : {big, tiny}) {
      cases.push_back({wide(size, 0), wide(size, size)});
      cases.push_back({wide(size, -size), wide(-size, size / 3)});
    }
    for (int k = 0; k < 16; ++k) {
      cases.push_back({digits_value(random, name, -40, 40), digits_value(random, name, -40, 40)});
      cases.push_back(
          {wide(digits(least + 2), digits(least - 3)), wide(digits(least - 6), digits(least + 1))});
    }
    cases.push_back({wide(1, 2), wide(0, 0)});
    cases.push_back({wide(1, 2), wide(-0.0L, 0)});
    cases.push_back({wide(0, 0), wide(3, 1)});
    cases.push_back({wide(inf, 1), wide(2, 1)});
    cases.push_back({wide(1, 1), wide(inf, 1)});
    cases.push_back({wide(1, not_a_number), wide(2, 1)});
  }
  return cases;
}

// Each member's quotient, bit for bit: in the diagonal members, and in the triangular ones with a
// stored diagonal on the indexed path and on the scan.
TEST(CooSolve, OneVectorQuotientsFollowTheirMembersSteps) {
  for (const auto& [name, run] : solves) {
    if (name.diagonal == 'u') continue;
    for (const auto& [z, d] : quotient_cases(name)) {
      const solve_problem p{1, {{0, 0, d}}, {z}, {}};
      const wide_vector expected = steps_model(name, p);
      std::ostringstream what_stream;
      what_stream << name.full << " " << std::hexfloat << z << " / " << d;
      const std::string what = what_stream.str();
      EXPECT_TRUE(same_bits(run(name, p), expected)) << what;
      if (name.structure == 't')
        expect_under_refusals([&, &run = run, &name = name] { return run(name, p); }, expected,
                              what);
    }
  }
}

/// A solve with many columns, on the columns `slice` of y; the others must stay as they are.
template <class T, class I, class Kernel>
wide_vector call_columns(Kernel* kernel, const kernel_name& name, const solve_problem& in,
                         range slice) {
  const coo_arrays<T, I> a(name, in.entries);
  const index columns = index(in.y.size()) / in.order;
  const bool by_rows = name.layout == 'c';
  const index ld = by_rows ? columns + 2 : in.order + 3;
  const auto at = [&](index i, index j) { return by_rows ? i * ld + j : i + j * ld; };
  guarded_array<T> y(by_rows ? in.order * ld : columns * ld, sentinel<T>);
  for (index j = 0; j < columns; ++j)
    for (index i = 0; i < in.order; ++i) y[at(i, j)] = narrow<T>(in.y[j * in.order + i]);
  const I first = I(slice.begin + 1), last = I(slice.end), ldy = I(ld);
  const I m = name.structure == 'd' ? -1 : I(in.order), nnz = I(a.values.size());
  kernel(&first, &last, &m, nullptr, nullptr, a.values.data(), a.rows.data(), a.columns.data(),
         &nnz, y.data(), &ldy);
  wide_vector result(in.y.size());
  for (index j = 0; j < columns; ++j)
    for (index i = 0; i < in.order; ++i) result[j * in.order + i] = widen(y[at(i, j)]);
  return result;
}

struct columns_kernel {
  kernel_name name;
  wide_vector (*run)(const kernel_name&, const solve_problem&, range);
};

#define QEL_COLUMNS_ROW(name, T, I)                                        \
  {#name, [](const kernel_name& n, const solve_problem& in, range slice) { \
     return call_columns<T, I>(name, n, in, slice);                        \
   }},
const std::vector<columns_kernel> column_solves{QEL_COO_SM_MEMBERS(QEL_COLUMNS_ROW)};

/// What a solve of the columns `slice` should leave: the solution there, y elsewhere.
wide_vector solved_in(const solve_problem& p, range slice) {
  wide_vector expected = p.y;
  std::copy(p.solution.begin() + slice.begin * p.order, p.solution.begin() + slice.end * p.order,
            expected.begin() + slice.begin * p.order);
  return expected;
}

TEST(CooSolve, ManyColumnsAreSolvedInTheSliceAlone) {
  for (const auto& [name, run] : column_solves) {
    if (name.structure != 't') continue;
    const solve_problem p = triangular_problem(name, 40, 21);
    for (const range slice : {range{0, 21}, {2, 19}, {3, 4}, {7, 7}})
      EXPECT_TRUE(same_values(run(name, p, slice), solved_in(p, slice)))
          << name.full << " " << slice.begin << ".." << slice.end;
  }
}

TEST(CooSolve, ManyColumnsSurviveRefusedMemory) {
  for (const auto& [name, run] : column_solves) {
    if (name.structure != 't') continue;
    const solve_problem p = triangular_problem(name, 20, 10);
    const int refusals = refuse_each_allocation([&, &run = run, &name = name] {
      EXPECT_TRUE(same_values(run(name, p, {1, 10}), solved_in(p, {1, 10}))) << name.full;
    });
    EXPECT_EQ(refusals, name.diagonal == 'u' ? 4 : 5) << name.full;
  }
}

// Nine equal columns with values of many digits: each column of a block, and the lone column
// after it, keeps the bits of the column solved by itself.
TEST(CooSolve, RealColumnsHaveTheBitsOfALoneColumn) {
  for (const auto& [name, run] : column_solves) {
    if (name.complex() || name.structure != 't') continue;
    random_source random(5);
    const data_kind kind{false, digits::all};
    const index order = 30;
    solve_problem p = triangular_problem(name, order, 1);
    for (auto& entry : p.entries)
      if (entry.row != entry.column) entry.value = random_vector(random, 1, kind)[0];
    const wide_vector column = random_vector(random, order, kind);
    for (index j = 0; j < 9; ++j) p.y.insert(p.y.end(), column.begin(), column.end());
    p.y.erase(p.y.begin(), p.y.begin() + order);
    const wide_vector lone = run(name, p, {0, 1}), together = run(name, p, {0, 9});
    for (index j = 0; j < 9; ++j)
      EXPECT_TRUE(
          same_values(wide_vector(together.begin() + j * order, together.begin() + (j + 1) * order),
                      wide_vector(lone.begin(), lone.begin() + order)))
          << name.full << " column " << j;
  }
}

TEST(CooSolve, ManyColumnsOfADiagonal) {
  for (const auto& [name, run] : column_solves) {
    if (name.structure != 'd') continue;
    const wide two = name.complex() ? wide(0, 2) : wide(2);
    const wide twice = name.operation == 's' ? std::conj(two) : two;
    solve_problem p{4, {{1, 1, two}, {0, 3, nan}, {3, 3, -4}, {1, 1, 4}}, {}, {}};
    // 35 columns, 34 in the slice: whole blocks of lanes, then a masked group, in row-major y.
    for (index j = 0; j < 35; ++j) {
      const long double scale = j + 1;
      p.y.insert(p.y.end(), {wide(8 * scale), wide(16 * scale), wide(5 * scale), wide(12 * scale)});
      p.solution.insert(p.solution.end(), {wide(8 * scale), wide(16 * scale) / twice / wide(4),
                                           wide(5 * scale), wide(-3 * scale)});
    }
    EXPECT_TRUE(same_values(run(name, p, {1, 35}), solved_in(p, {1, 35}))) << name.full;
  }
}

/// How many leading columns of a slice of `count` a complex member divides with the scaled vector
/// quotient; the others take the quotient of one element at a time.
index vector_quotients(const kernel_name& name, index count) {
  const index block = name.type == 'z' && name.lp64 ? 16 : 8;
  if (name.structure == 'd') {
    if (name.layout == 'f') return 0;
    return name.type == 'c' ? count : count / block * block;
  }
  if (name.type == 'z' || !name.lp64) return count / block * block;
  const bool alone = name.triangle == 'l' && (name.layout == 'c' || name.operation == 's');
  return alone ? 0 : count;
}

// A zero divisor tells the two quotients apart: the vector one gives infinities, the other NaN.
TEST(CooSolve, ComplexColumnsTakeTheVectorQuotientInTheirBlocks) {
  for (const auto& [name, run] : column_solves) {
    if (!name.complex() || name.diagonal == 'u') continue;
    solve_problem p{1, {{0, 0, 0}}, wide_vector(13, wide(1, 2)), {}};
    const range slice{2, 13};
    const wide_vector y = run(name, p, slice);
    const index vector = vector_quotients(name, slice.size());
    for (index j = 0; j < 13; ++j) {
      const bool inside = j >= slice.begin, infinite = inside && j - slice.begin < vector;
      const wide expected = !inside    ? wide(1, 2)
                            : infinite ? wide(INFINITY, INFINITY)
                                       : wide(NAN, NAN);
      EXPECT_TRUE(same_values(wide_vector{y[j]}, wide_vector{expected})) << name.full << " " << j;
    }
  }
}

/// ((s0 + s1) + s2) + s3 over groups of four terms, and the rest one at a time; or one chain.
template <class R>
wide row_sum_model(const wide_vector& terms, bool four_way) {
  using C = std::complex<R>;
  C sum{};
  std::size_t t = 0;
  if (four_way && terms.size() >= 4) {
    C s[4]{};
    for (; t + 4 <= terms.size(); t += 4)
      for (int k = 0; k < 4; ++k) s[k] += C(terms[t + k]);
    sum = ((s[0] + s[1]) + s[2]) + s[3];
  }
  for (; t < terms.size(); ++t) sum += C(terms[t]);
  return wide(sum);
}

// Nine terms of one row, each a value times 1: four partial sums and a rest, or one chain.
TEST(CooSolve, UnitComplexColumnsSumARowInTheirOrder) {
  for (const auto& [name, run] : column_solves) {
    if (!name.complex() || name.structure != 't' || name.diagonal != 'u') continue;
    const bool lower = name.triangle == 'l', single = name.type == 'c';
    const bool chain = single && name.lp64 &&
                       (lower ? name.layout == 'c' || name.operation == 's'
                              : name.layout == 'c' && name.operation == 's');
    const index row = lower ? 9 : 0;
    solve_problem p{10, {}, {}, {}};
    // In the order of the substitution: one chain loses the quarter ulps next to 1, four keep them.
    const long double h = single ? 0x1p-25L : 0x1p-54L;
    wide_vector walk;
    for (const long double re : {1.0L, h, h, h, -1.0L, h, h, h, h})
      walk.push_back(wide(re, re / 2));
    for (index k = 0; k < 9; ++k) {
      const wide term = walk[lower ? k : 8 - k];
      p.entries.push_back({row, lower ? k : k + 1, name.operation == 's' ? std::conj(term) : term});
    }
    const wide four = single ? row_sum_model<float>(walk, true) : row_sum_model<double>(walk, true);
    const wide one =
        single ? row_sum_model<float>(walk, false) : row_sum_model<double>(walk, false);
    ASSERT_NE(four, one);  // Else the data could not tell the orders apart.
    for (index j = 0; j < 3; ++j) {
      for (index i = 0; i < 10; ++i) p.y.push_back(i == row ? 0 : 1);
      for (index i = 0; i < 10; ++i) p.solution.push_back(i == row ? -(chain ? one : four) : 1);
    }
    EXPECT_TRUE(same_values(run(name, p, {0, 3}), p.solution)) << name.full;
  }
}

/// The double complex members whose scanning path keeps one running sum, and whether the value
/// leads its terms there.
std::optional<bool> running_scan(const kernel_name& name, bool many_columns) {
  if (name.type != 'z' || name.structure != 't') return {};
  const bool lower = name.triangle == 'l', conjugated = name.operation == 's';
  if (many_columns) {
    if (name.diagonal == 'u' && (!lower || name.layout == 'c' || name.lp64)) return {};
    return name.layout == 'c' && (!lower || name.lp64);
  }
  if (name.diagonal == 'u' && (!lower || name.base == 0 || name.lp64 || conjugated)) return {};
  return !conjugated;
}

/// Random values with a power-of-two diagonal, so that only the sums round.
solve_problem rounding_problem(index columns, index per_row = 20) {
  random_source random(5);
  const index order = 12;
  solve_problem p{order, {}, {}, {}};
  for (index i = 0; i < order; ++i) {
    for (index k = 0; k < per_row; ++k) {
      const index j = random.between(0, order - 1);
      if (j != i) p.entries.push_back({i, j, widen(random.uniform<cdouble>())});
    }
    p.entries.push_back({i, i, wide(std::ldexp(1.0L, int(i % 3)))});
  }
  for (index k = 0; k < order * columns; ++k) p.y.push_back(widen(random.uniform<cdouble>()));
  return p;
}

/// The solution of the scan that takes each row's entries one by one in storage order.
wide_vector running_scan_model(const kernel_name& name, const solve_problem& p, bool value_leads) {
  const bool lower = name.triangle == 'l', unit = name.diagonal == 'u';
  wide_vector result = p.y;
  for (index k = 0; k * p.order < index(p.y.size()); ++k) {
    wide* x = result.data() + k * p.order;
    for (index t = 0; t < p.order; ++t) {
      const index i = lower ? t : p.order - 1 - t;
      cdouble sum{0, 0};
      wide divisor = 1;
      for (const auto& [r, c, value] : p.entries) {
        const wide v = name.operation == 's' ? std::conj(value) : value;
        if (r != i) continue;
        if (c == i) divisor = v;
        if (c == i || (c < i) != lower) continue;
        const cdouble term = value_leads ? led_product(narrow<cdouble>(v), narrow<cdouble>(x[c]))
                                         : led_product(narrow<cdouble>(x[c]), narrow<cdouble>(v));
        sum = {sum.re + term.re, sum.im + term.im};
      }
      const cdouble xi = narrow<cdouble>(x[i]);
      const wide rest = widen(cdouble{xi.re - sum.re, xi.im - sum.im});
      x[i] = unit ? rest : rest / divisor.real();
    }
  }
  return result;
}

// The scan's sums in storage order, bit for bit, with one vector and with many columns.
TEST(CooSolve, RunningScansAddARowInStorageOrder) {
  int members = 0;
  for (const auto& [name, run] : solves)
    if (const auto value_leads = running_scan(name, false)) {
      const solve_problem p = rounding_problem(1);
      const wide_vector expected = running_scan_model(name, p, *value_leads);
      ++members;
      expect_under_refusals([&, &run = run, &name = name] { return run(name, p); }, expected,
                            name.full);
    }
  for (const auto& [name, run] : column_solves)
    if (const auto value_leads = running_scan(name, true)) {
      const solve_problem p = rounding_problem(3);
      const wide_vector expected = running_scan_model(name, p, *value_leads);
      ++members;
      expect_under_refusals(
          [&, &run = run, &name = name] {
            return run(name, p, {0, 3});
          },
          expected, name.full);
    }
  EXPECT_EQ(members, 17 + 18);
}

/// The lane sums of a complex scan with one vector: steps of `sums` groups of `lanes` entries,
/// then masked steps of `rest_step` entries into the same sums, or with `rest_step` 0 a sum of
/// its own, whose terms have the value leading when `rest_value_leads`.
struct lane_scan {
  int sums, lanes, rest_step;
  bool rest_value_leads, value_leads = true;
  bool onto_total = false;  ///< The tail's terms go one at a time onto the total of the lanes.
};

/// With many columns the value leads every product of the row-major upper solves and of the double
/// complex row-major ones with 32-bit integers, x every other.
std::optional<lane_scan> many_column_lane_scan_of(const kernel_name& name) {
  if (!name.complex() || name.structure != 't' || running_scan(name, true)) return {};
  const bool lower = name.triangle == 'l', by_rows = name.layout == 'c',
             unit = name.diagonal == 'u';
  const bool leads = by_rows && (!lower || (name.type == 'z' && name.lp64));
  if (name.type == 'z') return lane_scan{2, 4, 0, leads, leads};
  if (by_rows && !lower && unit && name.operation == 's') return lane_scan{1, 8, 8, leads, leads};
  if (!name.lp64 || (by_rows && unit)) return lane_scan{1, 8, 0, leads, leads};
  return lane_scan{2, 8, unit ? 16 : 0, leads, leads};
}

std::optional<lane_scan> lane_scan_of(const kernel_name& name) {
  if (!name.complex() || name.structure != 't' || running_scan(name, false)) return {};
  const bool conjugated = name.operation == 's', unit = name.diagonal == 'u';
  if (name.type == 'c') {
    if (!name.lp64) return lane_scan{1, 8, 0, true, true, true};
    if (unit) return lane_scan{2, 8, 16, true};
    return lane_scan{2, 8, conjugated && name.base == 0 ? 8 : 0, true};
  }
  if (!name.lp64) return lane_scan{2, 4, 0, !conjugated};
  const int tail = name.triangle == 'u' ? 8 : name.base == 0 ? 16 : 0;
  return lane_scan{4, 4, tail, !conjugated};
}

/// A shuffled problem of one column whose last entries are terms of `row` from both triangles,
/// lower and upper by turns, so that where a scan's tail puts them shows in the last bits.
solve_problem ending_in_row(index row) {
  // Sixty entries a row, so that the lanes which the tails reach already hold sums.
  solve_problem p = rounding_problem(1, 60);
  random_source random(9);
  for (index k = index(p.entries.size()) - 1; k > 0; --k)
    std::swap(p.entries[k], p.entries[random.between(0, k)]);
  std::vector<coo_entry> lower, upper, rest;
  for (const coo_entry& e : p.entries) {
    const bool moved = e.row == row && e.column != row && lower.size() + upper.size() < 12;
    if (!moved)
      rest.push_back(e);
    else
      (e.column < row ? lower : upper).push_back(e);
  }
  for (std::size_t k = 0; k < std::max(lower.size(), upper.size()); ++k) {
    if (k < lower.size()) rest.push_back(lower[k]);
    if (k < upper.size()) rest.push_back(upper[k]);
  }
  p.entries = rest;
  return p;
}

template <class T>
wide_vector lane_scan_model(const kernel_name& name, const solve_problem& p, lane_scan shape) {
  using R = real_t<T>;
  const auto add = [](T u, T v) { return T{u.re + v.re, u.im + v.im}; };
  const bool lower = name.triangle == 'l';
  const index nnz = index(p.entries.size()), step = shape.sums * shape.lanes;
  const index whole = nnz / step * step;
  std::vector<T> x;
  for (const wide& v : p.y) x.push_back(narrow<T>(v));
  for (index t = 0; t < p.order; ++t) {
    const index i = lower ? t : p.order - 1 - t;
    std::vector<std::vector<T>> sums(shape.sums, std::vector<T>(shape.lanes, T{0, 0}));
    T rest{0, 0};
    std::vector<T> tail;
    R divisor = 1;
    for (index k = 0; k < nnz; ++k) {
      const auto& [r, c, value] = p.entries[k];
      T v = narrow<T>(value);
      if (name.operation == 's') v.im = -v.im;
      if (r != i) continue;
      if (c == i) divisor = v.re;
      if (c == i || (c < i) != lower) continue;
      if (k >= whole && shape.rest_step == 0) {
        const T term = shape.rest_value_leads ? led_product(v, x[c]) : led_product(x[c], v);
        if (shape.onto_total)
          tail.push_back(term);
        else
          rest = add(rest, term);
        continue;
      }
      const index q = k < whole ? k % step : (k - whole) % shape.rest_step;
      T& lane = sums[q / shape.lanes][q % shape.lanes];
      lane = add(lane, shape.value_leads ? led_product(v, x[c]) : led_product(x[c], v));
    }
    std::vector<T> merged = sums[0];
    for (int g = 1; g < shape.sums; ++g)
      for (int l = 0; l < shape.lanes; ++l) merged[l] = add(merged[l], sums[g][l]);
    if (shape.lanes == 8)
      for (int l = 0; l < 4; ++l) merged[l] = add(merged[l], merged[l + 4]);
    T sum = add(add(merged[0], merged[2]), add(merged[1], merged[3]));
    if (shape.rest_step == 0) sum = add(sum, rest);
    for (const T term : tail) sum = add(sum, term);
    const T difference{x[i].re - sum.re, x[i].im - sum.im};
    x[i] = name.diagonal == 'u' ? difference : T{difference.re / divisor, difference.im / divisor};
  }
  return widen_all(x);
}

// Lane sums and tails as each complex scan with one vector has them, bit for bit.
TEST(CooSolve, ComplexScansAddARowInTheirLanes) {
  int members = 0;
  for (const auto& [name, run] : solves)
    if (const auto shape = lane_scan_of(name)) {
      solve_problem p = rounding_problem(1);
      random_source random(8);
      for (index k = index(p.entries.size()) - 1; k > 0; --k)
        std::swap(p.entries[k], p.entries[random.between(0, k)]);
      const wide_vector expected = name.type == 'c' ? lane_scan_model<cfloat>(name, p, *shape)
                                                    : lane_scan_model<cdouble>(name, p, *shape);
      ++members;
      expect_under_refusals([&, &run = run, &name = name] { return run(name, p); }, expected,
                            name.full);
      // A tail that goes onto the total tells itself apart only where it holds two terms of a
      // row: every row takes its turn at the end.
      if (shape->onto_total)
        for (index row = 0; row < 12; ++row) {
          const solve_problem q = ending_in_row(row);
          expect_under_refusals([&, &run = run, &name = name] { return run(name, q); },
                                lane_scan_model<cfloat>(name, q, *shape),
                                name.full + " " + std::to_string(row));
        }
    }
  EXPECT_EQ(members, 16 + 16 + 15);
  members = 0;
  for (const auto& [name, run] : column_solves)
    if (const auto shape = many_column_lane_scan_of(name)) {
      solve_problem p = rounding_problem(1);
      random_source random(8);
      for (index k = index(p.entries.size()) - 1; k > 0; --k)
        std::swap(p.entries[k], p.entries[random.between(0, k)]);
      const wide_vector expected = name.type == 'c' ? lane_scan_model<cfloat>(name, p, *shape)
                                                    : lane_scan_model<cdouble>(name, p, *shape);
      ++members;
      expect_under_refusals(
          [&, &run = run, &name = name] {
            return run(name, p, {0, 1});
          },
          expected, name.full);
    }
  EXPECT_EQ(members, 32 + 14);
}

/// A real scan with one vector: `sums` vectors of `lanes` a step, then masked steps of `rest_step`
/// into the same sums, or a fused sum of their own with `rest_step` 0, or with `unfused` steps of
/// eight rounded products into a vector of their own that joins the first eight lanes.
struct real_scan {
  int sums, lanes, rest_step;
  bool unfused;
  bool onto_total = false;  ///< With `rest_step` 0, the tail's terms go onto the lanes' total.
};

std::optional<real_scan> real_scan_of(const kernel_name& name, bool many_columns = false) {
  if (name.complex() || name.structure != 't') return {};
  const bool unit = name.diagonal == 'u';
  if (name.type == 's') {
    if (!name.lp64 && unit) return real_scan{1, 16, 8, true};
    return real_scan{1, 16, 16, false};
  }
  // With many columns: a tail step for unit triangles only, with 64-bit integers upper ones only.
  if (many_columns) {
    if (!name.lp64) return real_scan{1, 8, unit && name.triangle == 'u' ? 8 : 0, false};
    return real_scan{2, 8, unit ? 16 : 0, false};
  }
  if (!name.lp64) return real_scan{1, 8, 0, false, true};
  if (name.base == 1 && name.diagonal == 'n') return real_scan{2, 8, 0, false};
  return real_scan{2, 8, 16, false};
}

template <class R>
wide_vector real_scan_model(const kernel_name& name, const solve_problem& p, real_scan shape) {
  const bool lower = name.triangle == 'l';
  const index nnz = index(p.entries.size()), step = shape.sums * shape.lanes;
  const index whole = nnz / step * step;
  std::vector<R> x;
  for (const wide& v : p.y) x.push_back(R(v.real()));
  for (index t = 0; t < p.order; ++t) {
    const index i = lower ? t : p.order - 1 - t;
    std::vector<std::vector<R>> sums(shape.sums, std::vector<R>(shape.lanes, 0));
    std::vector<R> extra(8, 0);
    R rest = 0, divisor = 1;
    std::vector<std::pair<R, R>> tail;
    for (index k = 0; k < nnz; ++k) {
      const auto& [r, c, value] = p.entries[k];
      const R v = R(value.real());
      if (r != i) continue;
      if (c == i) divisor = v;
      if (c == i || (c < i) != lower) continue;
      if (k < whole) {
        R& lane = sums[(k % step) / shape.lanes][k % shape.lanes];
        lane = std::fma(v, x[c], lane);
      } else if (shape.unfused) {
        extra[(k - whole) % 8] += v * x[c];
      } else if (shape.rest_step == 0 && shape.onto_total) {
        tail.push_back({v, x[c]});
      } else if (shape.rest_step == 0) {
        rest = std::fma(v, x[c], rest);
      } else {
        const index q = (k - whole) % shape.rest_step;
        R& lane = sums[q / shape.lanes][q % shape.lanes];
        lane = std::fma(v, x[c], lane);
      }
    }
    std::vector<R> a = sums[0];
    if (shape.unfused)
      for (int l = 0; l < 8; ++l) a[l] += extra[l];
    for (int g = 1; g < shape.sums; ++g)
      for (int l = 0; l < shape.lanes; ++l) a[l] += sums[g][l];
    R sum;
    if (shape.lanes == 16) {
      R u[8];
      for (int l = 0; l < 8; ++l) u[l] = a[l] + a[l + 8];
      sum = ((u[0] + u[6]) + (u[2] + u[4])) + ((u[1] + u[7]) + (u[3] + u[5]));
    } else {
      R u[4];
      for (int l = 0; l < 4; ++l) u[l] = a[l] + a[l + 4];
      sum = (u[1] + u[2]) + (u[0] + u[3]);
    }
    sum += rest;
    for (const auto& [v, xc] : tail) sum = std::fma(v, xc, sum);
    x[i] = name.diagonal == 'u' ? x[i] - sum : (x[i] - sum) / divisor;
  }
  wide_vector result;
  for (const R v : x) result.push_back(v);
  return result;
}

/// A shuffled real problem of one column and what the scan `shape` makes of it.
std::pair<solve_problem, wide_vector> real_scan_case(const kernel_name& name, real_scan shape,
                                                     index row) {
  solve_problem p = ending_in_row(row);
  const auto kind = [&](wide v) { return name.type == 's' ? wide(float(v.real())) : v.real(); };
  for (auto& e : p.entries) e.value = kind(e.value);
  for (auto& v : p.y) v = kind(v);
  wide_vector expected = name.type == 's' ? real_scan_model<float>(name, p, shape)
                                          : real_scan_model<double>(name, p, shape);
  return {p, expected};
}

// Lane sums and tails as each real scan has them, bit for bit, with one vector or many columns.
// One row's tail tells two orders apart only now and then, so every row takes its turn.
TEST(CooSolve, RealScansAddARowInTheirLanes) {
  const auto check = [](const kernel_name& name, real_scan shape, auto solve) {
    for (index row = 0; row < 12; ++row) {
      const auto scan = real_scan_case(name, shape, row);
      expect_under_refusals([&] { return solve(scan.first); }, scan.second,
                            name.full + " " + std::to_string(row));
    }
  };
  int members = 0;
  for (const auto& [name, run] : solves)
    if (const auto shape = real_scan_of(name)) {
      ++members;
      check(name, *shape,
            [&, &run = run, &name = name](const solve_problem& p) { return run(name, p); });
    }
  EXPECT_EQ(members, 32);
  members = 0;
  for (const auto& [name, run] : column_solves)
    if (const auto shape = real_scan_of(name, true)) {
      ++members;
      check(name, *shape, [&, &run = run, &name = name](const solve_problem& p) {
        return run(name, p, {0, 1});
      });
    }
  EXPECT_EQ(members, 64);
}

}  // namespace
}  // namespace qel::test
