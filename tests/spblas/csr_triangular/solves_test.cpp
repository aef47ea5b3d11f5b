/*
 * Checks the triangular CSR solve kernels against systems built backwards from a known solution.
 * Kernels of differing signatures share one table behind an erased pointer; `call` restores the
 * type, narrows the operands, solves in place and widens the array again. `for_each_member` builds
 * a problem from a member's letters and hands it to a test, which may change slices, shift or
 * expected columns before the run.
 */
#include <map>

#include "qel/spblas.h"
#include "tests/spblas/dense_oracle.h"

namespace qel::test {
namespace {

struct operands {
  sparse_matrix a;
  wide alpha;
  wide_columns b;
  std::vector<range> slices;
  index shift = 0;
};

using any_kernel = void (*)();

/// A kernel for one vector is called for each column of the slices.
template <class T, class I, class Kernel>
wide_vector call(any_kernel address, const kernel_name& name, const operands& in) {
  constexpr bool vector = std::is_invocable_v<Kernel, I*, T*, T*, I*, I*, I*, T*>;
  // The offset of the stored indices cancels the shift. With shift 5, column i is stored as i + 5
  // for a zero-based slice member and as i - 4 for a one-based one, where adding 5 gives i + 1.
  const index base = vector ? name.base : name.base == 0 ? in.shift : 1 - in.shift;
  const csr_arrays<T, I> a(in.a, {.base = base, .origin = 7, .gap = 2});
  const dense_array b(in.b, vector ? 'f' : name.layout);
  const I m = in.a.size(), n = in.b.size(), ld = b.ld, shift = in.shift;
  const T scalar = narrow<T>(in.alpha), *alpha = name.structure == 'd' ? &scalar : nullptr;
  // Right sides go in and solutions come out in this one array. It is returned with its sentinels,
  // so a stray write between columns fails the comparison.
  auto c = narrow_all<T>(b.elements);
  const auto solve = reinterpret_cast<Kernel*>(address);
  for (const range slice : in.slices) {
    if constexpr (vector) {
      for (index j = slice.begin; j < slice.end; ++j)
        solve(&m, alpha, a.values.data(), a.columns.data(), a.begins.data(), a.ends.data(),
              c.data() + j * ld);
    } else {
      const I first = slice.begin + 1, last = slice.end;
      solve(&first, &last, &m, &n, alpha, a.values.data(), a.columns.data(), a.begins.data(),
            a.ends.data(), c.data(), &ld, &shift);
    }
  }
  return widen_all(c);
}

struct kernel {
  const char* name;
  any_kernel address;
  wide_vector (*caller)(any_kernel, const kernel_name&, const operands&);

  wide_vector operator()(const operands& in) const { return caller(address, name, in); }
  bool many() const { return std::string_view(name).ends_with("par"); }
  /// Columns as `operator()` returns them.
  wide_vector stored(const wide_columns& x) const {
    return dense_array(x, many() ? kernel_name(name).layout : 'f').elements;
  }
};

// The table needs one pointer type. `decltype(name)` lets `call` cast back to the kernel's own
// type, since calling through another one is undefined.
#define QEL_ROW(name, T, I) {#name, reinterpret_cast<any_kernel>(name), call<T, I, decltype(name)>},
const kernel kernels[] = {QEL_CSR_SV_MEMBERS(QEL_ROW) QEL_CSR_SM_MEMBERS(QEL_ROW)};

bool is_single_precision(const kernel_name& name) { return name.type == 's' || name.type == 'c'; }

bool asks_for_memory(const kernel& run) {
  const kernel_name name(run.name);
  return run.many() && name.triangle == 'l' && (name.operation == 'n' || name.operation == 's');
}

/// A system made from its solution, with NaN in every entry that the kernel must ignore.
struct problem {
  operands in;
  wide_columns x;

  problem(const kernel_name& name, index n, digits filled) {
    constexpr index order = 80;
    random_source random;
    const data_kind kind{name.complex(), filled};
    sparse_matrix a = solvable_matrix(random, order, kind);
    // Even rows keep a stored diagonal and odd rows have none, so a unit member can neither use it
    // nor rely on its place.
    if (name.diagonal == 'u')
      a = filtered(a, [](index i, index j) { return i != j || i % 2 == 0; });
    x = random_columns(random, order, n, kind);
    in = {poison_unused(name, a),
          {2, -1.0L * kind.complex},
          product(1, operator_of(name, a), x, 0, x, {0, n}),
          {{0, n}}};
    // A d member returns alpha times the solution. `b` is already formed from the unscaled `x`, so
    // the scaling has to come after it.
    if (name.structure != 'd') return;
    for (wide_vector& column : x)
      for (wide& element : column) element *= in.alpha;
  }
};

void for_each_member(index n, digits filled,
                     const std::function<void(const kernel&, problem)>& body) {
  // The key leaves out precision, integer width, base and layout: members that differ in these
  // alone share one problem. Each body gets a copy, so its changes do not reach the next member.
  std::map<std::string, problem> problems;
  for (const kernel& run : kernels) {
    const kernel_name name(run.name);
    const std::string key{name.complex(), name.operation, name.structure, name.triangle,
                          name.diagonal};
    SCOPED_TRACE(run.name);
    body(run, problems.try_emplace(key, name, n, filled).first->second);
  }
}

TEST(CsrSolve, EveryMemberSolvesItsSliceExactly) {
  for_each_member(21, digits::few, [](const kernel& run, problem p) {
    // Columns 1 to 19 are solved, and {5, 2} is empty. Columns 0 and 20 must still hold their
    // right sides.
    p.in.slices = {{1, 20}, {5, 2}};
    p.in.shift = kernel_name(run.name).lp64 ? -3 : 5;
    p.x.front() = p.in.b.front(), p.x.back() = p.in.b.back();
    EXPECT_TRUE(same_values(run(p.in), run.stored(p.x)));
  });
}

TEST(CsrSolve, RandomSystemsInAnySlices) {
  for_each_member(17, digits::all, [](const kernel& run, problem p) {
    const wide_vector whole = run(p.in);
    const long double unit = is_single_precision(run.name) ? epsilon<float> : epsilon<double>;
    EXPECT_TRUE(within(whole, run.stored(p.x), 16 * unit));
    // There a column's place in a group of four decides which factor leads.
    if (kernel_name(run.name).type == 'c' && asks_for_memory(run)) return;
    // Columns 1 to 16 each move up one place in their slice and column 0 is solved alone, yet no
    // bit may change.
    p.in.slices = {{1, 17}, {0, 1}};
    EXPECT_TRUE(same_bits(run(p.in), whole));
  });
}

TEST(CsrSolve, RefusedWorkMemoryHasAFallback) {
  for_each_member(5, digits::few, [](const kernel& run, problem p) {
    const int refusals =
        refuse_each_allocation([&] { EXPECT_TRUE(same_values(run(p.in), run.stored(p.x))); });
    EXPECT_EQ(refusals, asks_for_memory(run));
  });
}

// 3 / 10 is not 3 (1 / 10) in double precision.
TEST(CsrSolve, SomeDivideAndSomeMultiply) {
  const operands in{{1, {{{0, 10}}}}, 1, {{3}}, {{0, 1}}};
  for (const kernel& run : kernels) {
    const kernel_name name(run.name);
    if (name.type != 'd' || name.diagonal == 'u') continue;
    const bool multiplies = name.structure == 'd' || (run.many() && name.operation == 'n');
    refuse_each_allocation([&] {
      const wide_vector x = run(in);
      // `refusal_met` is asked after the solve, because the refusal happens during it. A member
      // that met one is expected to divide, even if it multiplies otherwise.
      const double expected = multiplies && !refusal_met() ? 3 * (1 / 10.0) : 3 / 10.0;
      EXPECT_TRUE(same_bits(x, expected)) << run.name;
    });
  }
}

// The search leaves the row, and the arrays, at one end or the other.
TEST(CsrSolve, MissingDiagonalIsAZeroDivisor) {
  for (const kernel& run : kernels) {
    const kernel_name name(run.name);
    if (name.diagonal == 'u') continue;
    const bool backwards = name.triangle == 'l' && (name.operation == 't' || name.operation == 'c');
    // Both rows store one entry in the same column. Forwards that is column 0, so row 1 lacks its
    // diagonal and the last unknown is not finite; backwards it is column 1, and row 0 and the
    // first unknown take these parts.
    const sparse_matrix no_diagonal{2, {{{backwards, 1}}, {{backwards, 1}}}}, empty{1, {{}}};
    for (const sparse_matrix& a : {no_diagonal, empty}) {
      const wide_vector x = run({a, 1, wide_columns(2, wide_vector(a.size(), 3)), {{0, 2}}});
      EXPECT_FALSE(std::isfinite((backwards ? x.front() : x.back()).real())) << run.name;
    }
    EXPECT_TRUE(run({{}, 1, {{}}, {{0, 1}}}).empty());
  }
}

TEST(CsrSolve, ComplexDivisorsOfExtremeSize) {
  for (const kernel& run : kernels) {
    const kernel_name name(run.name);
    if (!name.complex() || name.diagonal == 'u') continue;
    const int exponent = is_single_precision(name) ? 100 : 665;
    // The squared modulus of the divisor leaves the type's range: for single precision 2^100 (1 +
    // i) gives 2^201, beyond the largest float, and the inverse size gives 2^-199, which
    // underflows to zero.
    for (const long double size : {std::ldexp(1.0L, exponent), std::ldexp(1.0L, -exponent)}) {
      const sparse_matrix a{1, {{{0, {size, size}}}}};
      const wide_columns x(2, {{3, 1}});
      const operands in{a, 1, product(1, operator_of(name, a), x, 0, x, {0, 2}), {{0, 2}}};
      EXPECT_TRUE(same_values(run(in), run.stored(x))) << run.name;
    }
  }
}

}  // namespace
}  // namespace qel::test
