#include <cmath>

#include "qel/spblas.h"
#include "tests/spblas/coo/coo_entries.h"

namespace qel::test {
namespace {

/// y on return should be `solution`. Entries are from 0 and in storage order.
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
solve_problem triangular_problem(const kernel_name& name, index order = 45) {
  random_source random(11);
  const data_kind kind{name.complex()};
  const bool lower = name.triangle == 'l', unit = name.diagonal == 'u';
  solve_problem p{order, {}, {}, random_vector(random, order, kind)};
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
  for (index i = 0; i < order; ++i) {
    p.y[i] *= unit ? 1 : divisor[i];
    for (index j = 0; j < order; ++j) p.y[i] += dense[i][j] * p.solution[j];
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

}  // namespace
}  // namespace qel::test
