#include <map>

#include "qel/spblas.h"
#include "tests/spblas/dense_oracle.h"
#include "tests/support/lane_model.h"

namespace qel::test {
namespace {

struct operands {
  wide_csr a;
  index m, n, k;
  wide alpha, beta;
  dense_array b, c;
  std::vector<range> slices;  ///< One call for each; the diagonal members do all at once.
};

using any_kernel = void (*)();

template <class T, class I, class Kernel>
wide_vector call(any_kernel address, const operands& in) {
  const csr_arrays<T, I> a(in.a);
  const I m = in.m, n = in.n, k = in.k, ldb = in.b.ld, ldc = in.c.ld;
  const T alpha = narrow<T>(in.alpha), beta = narrow<T>(in.beta);
  const auto b = narrow_all<T>(in.b.elements);
  auto c = narrow_all<T>(in.c.elements);
  const auto with = [&](auto... slice) {
    reinterpret_cast<Kernel*>(address)(slice..., &m, &n, &k, &alpha, a.values.data(),
                                       a.columns.data(), a.begins.data(), a.ends.data(), b.data(),
                                       &ldb, c.data(), &ldc, &beta);
  };
  if constexpr (std::is_invocable_v<Kernel, I*, I*, I*, T*, T*, I*, I*, I*, T*, I*, T*, I*, T*>) {
    with();
  } else {
    for (const range slice : in.slices) {
      const I first = slice.begin + 1, last = slice.end;
      with(&first, &last);
    }
  }
  return widen_all(c);
}

struct kernel {
  const char* name;
  any_kernel address;
  wide_vector (*caller)(any_kernel, const operands&);

  wide_vector operator()(const operands& in) const { return caller(address, in); }
};

#define QEL_ROW(name, T, I) {#name, reinterpret_cast<any_kernel>(name), call<T, I, decltype(name)>},
const kernel kernels[] = {QEL_CSR_MM_PAR_MEMBERS(QEL_ROW) QEL_CSR_MM_DIAGONAL_MEMBERS(QEL_ROW)};

const kernel& find_kernel(const std::string& part_of_name) {
  return *std::ranges::find_if(kernels, [&](const kernel& k) {
    return std::string(k.name).find(part_of_name) != std::string::npos;
  });
}

bool is_direct_general(const kernel_name& name) {
  return name.structure == 'g' && (name.operation == 'n' || name.operation == 's');
}
bool slices_rows(const kernel_name& name) { return is_direct_general(name) && name.layout == 'c'; }

constexpr index order = 68;
const wide nan = widen(poison<cdouble>);

enum class storage {
  mixed,    ///< Both triangles, with NaN in every entry that must be ignored.
  repeats,  ///< Only the used part, with repeated columns. Also beta = 0 over NaN.
};

/// What the members with the same letters, but for precision, base and layout, must compute.
struct problem {
  sparse_matrix a;
  wide alpha, beta;
  wide_columns b, c, result;

  problem(const kernel_name& name, index n, storage stored, digits filled) {
    random_source random;
    const data_kind kind{name.complex(), filled};
    const bool transposed =
        name.structure == 't' && (name.operation == 't' || name.operation == 'c');
    a = random_matrix(random, order, order + (name.structure == 'g' || transposed ? 5 : 0), kind);
    alpha = {2, -1.0L * kind.complex}, beta = {-3, 2.0L * kind.complex};
    if (filled == digits::all) alpha = random_vector(random, 1, kind)[0];
    if (stored == storage::repeats) {
      for (index i = 0; i < order; ++i)
        for (auto& [j, value] : a.rows[i]) j = j % 5 == 0 ? i : j / 2 * 2;
      a = filtered(a, [&](index i, index j) { return name.uses(i, j); });
      beta = -0.0L;
    }
    const sparse_matrix op = operator_of(name, a);
    // A skew product adds the other entries and takes them out again, so they must be finite.
    if (name.structure != 'a') a = poison_unused(name, a);
    b = random_columns(random, op.columns, n, kind);
    c = random_columns(random, op.size(), n, kind);
    if (stored == storage::repeats)
      c.assign(n, wide_vector(op.size(), kind.complex ? nan : nan.real()));
    result = product(alpha, op, b, beta, c, {0, n});
  }

  operands input(const kernel_name& name, std::vector<range> slices) const {
    return {wide_csr(a, {.base = name.base, .origin = 7, .gap = 2}),
            a.size(),
            index(b.size()),
            a.columns,
            alpha,
            beta,
            {b, name.layout, 1},
            {c, name.layout},
            slices};
  }

  /// The array C after a call with this slice.
  wide_vector expected(const kernel_name& name, range slice) const {
    wide_columns after = c;
    for (index j = 0; j < index(c.size()); ++j)
      for (index i = 0; i < index(c[j].size()); ++i)
        if (name.structure == 'd' || slice.contains(slices_rows(name) ? i : j))
          after[j][i] = result[j][i];
    return dense_array(after, name.layout).elements;
  }

  range all(const kernel_name& name) const {
    return {0, slices_rows(name) ? order : index(b.size())};
  }
};

using check = std::function<void(const kernel&, const kernel_name&, const problem&)>;

void for_each_member(index n, storage stored, digits filled, const check& body) {
  std::map<std::string, problem> problems;
  for (const kernel& run : kernels) {
    const kernel_name name(run.name);
    const std::string key{name.complex(), name.operation, name.structure, name.triangle,
                          name.diagonal};
    SCOPED_TRACE(run.name);
    body(run, name, problems.try_emplace(key, name, n, stored, filled).first->second);
  }
}

TEST(CsrMm, EveryMemberMatchesItsNameInItsSlice) {
  for_each_member(20, storage::mixed, digits::few, [](auto& run, auto& name, auto& p) {
    const range slice{1, p.all(name).end - 1};
    EXPECT_TRUE(same_values(run(p.input(name, {slice, {5, 2}})), p.expected(name, slice)));
  });
}

TEST(CsrMm, RepeatedEntriesCountAndZeroBetaClears) {
  for_each_member(3, storage::repeats, digits::few, [](auto& run, auto& name, auto& p) {
    EXPECT_TRUE(same_values(run(p.input(name, {p.all(name)})), p.expected(name, p.all(name))));
  });
}

// An infinite alpha gives infinities, and a NaN in B gives NaN only in the rows that use it: the
// lanes beyond a row's entries or B's columns must carry neither into a sum. Only the used part
// is stored, and entries and B are positive. Skew matrices have entries of both signs, and complex
// products meet infinities in both parts: they take only the NaN. Where alpha meets the sum of a
// row without entries, or without stored entries of its own, it meets 0; where it meets each
// entry, nothing: those rows hold NaN in C.
TEST(CsrMm, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  for_each_member(19, storage::mixed, digits::few, [](auto& run, auto& name, problem p) {
    const auto uses = [&](index i, index j) { return name.uses(i, j); };
    p.a = filtered(p.a, uses);
    for (auto& row : p.a.rows)
      for (auto& entry : row) entry.value = positive(entry.value);
    const sparse_matrix op = operator_of(name, p.a);
    for (auto& column : p.b) column = positive(column);
    const range all = p.all(name);
    if (!name.complex() && name.structure != 'a') {
      problem q = p;
      q.alpha = std::numeric_limits<long double>::infinity();
      q.result = product(q.alpha, op, q.b, q.beta, q.c, {0, index(q.b.size())});
      for (index i = 0; i < op.size(); ++i)
        if (op.rows[i].empty() || (i < p.a.size() && p.a.rows[i].empty()))
          for (index j = 0; j < index(q.b.size()); ++j) q.result[j][i] = q.c[j][i] = nan;
      EXPECT_TRUE(same_values(run(q.input(name, {all})), as_given(false, q.expected(name, all))))
          << "alpha inf";
    }
    for (auto& column : p.b) column[17] = nan;
    p.result = product(p.alpha, op, p.b, p.beta, p.c, {0, index(p.b.size())});
    EXPECT_TRUE(
        same_values(run(p.input(name, {all})), as_given(name.complex(), p.expected(name, all))))
        << "NaN in B";
  });
}

// A slice of one column runs its lanes along the sparse row, a wider one across the columns.
TEST(CsrMm, SlicesGiveTheBitsOfOneCall) {
  for_each_member(17, storage::mixed, digits::all, [](auto& run, auto& name, auto& p) {
    const range all = p.all(name);
    const wide_vector whole = run(p.input(name, {all}));
    EXPECT_TRUE(
        within(whole, p.expected(name, all),
               64 * (name.type == 's' || name.type == 'c' ? epsilon<float> : epsilon<double>)));
    EXPECT_TRUE(same_bits(run(p.input(name, {{1, all.end}, {0, 1}})), whole));
  });
}

TEST(CsrMm, RowMajorProductsOfEveryWidth) {
  for (const char* stem : {"scsr0ng__c", "dcsr1ng__c", "ccsr0sg__c", "zcsr1ng__c"})
    for (const index n : {1, 4, 8, 16, 24, 32, 40, 49, 75, 90, 111, 131}) {
      const kernel& run = find_kernel(stem);
      const problem p(run.name, n, storage::mixed, digits::few);
      const range rows{0, order};
      EXPECT_TRUE(same_values(run(p.input(run.name, {rows})), p.expected(run.name, rows)))
          << stem << n;
    }
}

// The estimate looks at n and at the last row's end, so a small problem can pass for a large one.
TEST(CsrMm, ColumnMajorLoopOrdersAgree) {
  for (const char* stem : {"scsr0ng__f", "dcsr1ng__f", "ccsr0sg__f", "zcsr1ng__f"}) {
    const kernel& run = find_kernel(stem);
    const kernel_name name(run.name);
    const problem p(name, 20, storage::mixed, digits::all);
    const operands by_columns = p.input(name, {p.all(name)});
    operands by_rows = by_columns, by_blocks = by_columns, negative_length = by_columns;
    by_rows.a = wide_csr(p.a, {.base = name.base, .origin = 5'000'000});
    by_blocks.n = negative_length.n = 23'000;
    negative_length.a = wide_csr(p.a, {.base = name.base, .origin = -2000});
    for (const operands& in : {by_rows, by_blocks, negative_length})
      EXPECT_TRUE(same_bits(run(in), run(by_columns))) << stem;
  }
}

TEST(CsrMm, NoRowsReadNoArrays) {
  for (const kernel& run : kernels) {
    const kernel_name name(run.name);
    if (name.type != 'd') continue;
    const dense_array none({{}}, name.layout), one({{5}}, name.layout);
    operands in{wide_csr({}, {}), 0, 1, 1, 1, 2, none, one, {{0, !slices_rows(name)}}};
    in.a.begins.clear();
    EXPECT_TRUE(same_values(run(in), name.operation == 't' ? 10.0 : 5.0)) << run.name;
  }
}

TEST(CsrMm, CoincidingElementsAreScaledEachTime) {
  for (const char* stem : {"dcsr0tg__c", "dcsr0ttlnc", "dcsr0ntlnf"}) {
    const bool by_rows = stem[9] == 'c';
    const index m = by_rows ? 3 : 1, n = by_rows ? 1 : 3;
    const sparse_matrix empty{m, std::vector<std::vector<sparse_entry>>(m)};
    dense_array c({{1}}, stem[9]);
    c.ld = 0;
    const dense_array b(wide_columns(n, wide_vector(m)), stem[9]);
    EXPECT_TRUE(
        same_values(find_kernel(stem)({wide_csr(empty, {}), m, n, m, 1, 2, b, c, {{0, n}}}), 8.0))
        << stem;
  }
}

// The last row of a lower triangle, against its sum written out: blocks of 16 in two accumulators
// and a masked rest with alpha on the values, or blocks of 8 and a scalar rest with alpha on the
// sum.
TEST(CsrMm, RowSumsKeepTheirOrder) {
  for (const char* stem : {"dcsr0ntlnc", "dcsr1nal_f", "dcsr0nslnc", "dcsr1ng__f"})
    for (const index size : {7, 9, 27, 45, 67}) {
      const kernel& run = find_kernel(stem);
      const kernel_name name(run.name);
      random_source random(size);
      problem p(name, 2, storage::repeats, digits::all);
      p.a.rows.assign(order, {});
      const bool on_values = name.structure == 't' || name.structure == 'a';
      const index block = on_values ? 16 : 8;
      const double alpha = narrow<double>(p.alpha);
      double lane[16] = {}, rest = 0;
      for (index k = 0; k < size; ++k) {
        const double value = random.uniform<double>();
        p.a.rows.back().push_back({k, value});
        double& sum = k < round_down(size, block) ? lane[k % block]
                      : on_values                 ? lane[k % 8]
                                                  : rest;
        sum = fma(on_values ? alpha * value : value, narrow<double>(p.b[1][k]), sum);
      }
      const auto pair = [&](int l) {
        return (lane[l] + lane[l + 8]) + (lane[l + 4] + lane[l + 12]);
      };
      const double sum = (pair(1) + pair(2)) + (pair(0) + pair(3)) + rest;
      EXPECT_TRUE(same_bits(run(p.input(name, {{0, 2}})).back(), on_values ? sum : alpha * sum))
          << stem << size;
    }
}

/// A real skew product as its three passes form it: every entry into its own row, then, column by
/// column, the used triangle mirrored and the other entries taken out of the row again.
template <class T>
void skew_by_passes(const kernel_name& name, const sparse_matrix& a, T alpha, const T* b, index ldb,
                    T beta, T* c, index ldc, index n) {
  constexpr index lanes = std::is_same_v<T, float> ? 16 : 8;
  const bool by_rows = name.layout == 'c';
  const auto at = [&](auto* x, index ld, index r, index j) -> auto& {
    return by_rows ? x[r * ld + j] : x[r + j * ld];
  };
  const auto term = [&](const sparse_entry& e) { return alpha * narrow<T>(e.value); };
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < a.size(); ++i) at(c, ldc, i, j) *= beta;
  for (index i = 0; i < a.size(); ++i) {
    const auto& row = a.rows[i];
    const index size = index(row.size()), blocked = round_down(size, 2 * lanes);
    if (size == 0) continue;
    for (index j = 0; j < n; ++j) {
      std::vector<T> first(lanes), second(lanes);
      for (index k = 0; k < size; ++k) {
        if (k == blocked && is_single<T>)  // Single precision merges before its rest.
          for (index l = 0; l < lanes; ++l) first[l] += second[l];
        T& sum = (k < blocked && k % (2 * lanes) >= lanes ? second : first)[k % lanes];
        sum = std::fma(at(b, ldb, row[k].column, j), term(row[k]), sum);
      }
      if (blocked == size && is_single<T>)
        for (index l = 0; l < lanes; ++l) first[l] += second[l];
      if (!is_single<T>)
        for (index l = 0; l < lanes; ++l) first[l] += second[l];
      at(c, ldc, i, j) = model_fold(first) + at(c, ldc, i, j);
    }
  }
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < a.size(); ++i) {
      std::vector<T> kept(lanes);
      const auto& row = a.rows[i];
      for (index k = 0; k < index(row.size()); ++k) {
        const index column = row[k].column;
        if (name.triangle == 'l' ? column < i : column > i)
          at(c, ldc, column, j) = std::fma(-term(row[k]), at(b, ldb, i, j), at(c, ldc, column, j));
        else
          kept[k % lanes] = std::fma(at(b, ldb, column, j), term(row[k]), kept[k % lanes]);
      }
      at(c, ldc, i, j) = at(c, ldc, i, j) - model_fold(kept);
    }
}

// Rows of every length hold their diagonal and both triangles, which the correction takes out in
// an order of its own, so that even exact cancellation leaves the last bits of the three passes.
TEST(CsrMm, SkewProductsSumWholeRowsAndCorrectThem) {
  random_source random(33);
  sparse_matrix a = random_matrix(random, order, order, {false, digits::all});
  for (index i = 0; i < order; ++i) {
    auto& row = a.rows[i];
    if (std::ranges::none_of(row, [&](const sparse_entry& e) { return e.column == i; }))
      row.insert(row.begin() + index(row.size()) / 2, {i, random.uniform<double>()});
  }
  const index n = 3;
  const wide alpha = random.uniform<double>(), beta = random.uniform<double>();
  const wide_columns b = random_columns(random, order, n, {false, digits::all});
  const wide_columns c = random_columns(random, order, n, {false, digits::all});
  for (const kernel& run : kernels) {
    const kernel_name name(run.name);
    if (name.structure != 'a' || name.complex()) continue;
    const dense_array b_array(b, name.layout, 1), c_array(c, name.layout);
    const operands in{wide_csr(a, {.base = name.base, .origin = 3}),
                      order,
                      n,
                      order,
                      alpha,
                      beta,
                      b_array,
                      c_array,
                      {{0, n}}};
    const auto expected = [&]<class T>(T) {
      const auto bs = narrow_all<T>(b_array.elements);
      auto cs = narrow_all<T>(c_array.elements);
      skew_by_passes(name, a, narrow<T>(alpha), bs.data(), b_array.ld, narrow<T>(beta), cs.data(),
                     c_array.ld, n);
      return widen_all(cs);
    };
    EXPECT_TRUE(same_bits(run(in), name.type == 's' ? expected(0.0f) : expected(0.0))) << run.name;
  }
}

}  // namespace
}  // namespace qel::test
