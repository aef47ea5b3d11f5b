#include <sys/mman.h>

#include <cmath>
#include <map>

#include "qel/spblas.h"
#include "tests/spblas/dia/dia_matrix.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

/// Unsorted, with a repeated distance, the main diagonal twice and distances beyond the matrix.
const std::vector<index> mixed_distances{-3, 5, 0, -1, 2, 5, -60, 70, 1, -2, 0, 33};

struct problem {
  dia_matrix a;
  index m, k;  ///< Of op(A).
  wide alpha;
  wide_columns x, y;  ///< A vector is a single column.
};

using any_kernel = void (*)();

/// The kernel's output for the columns `slices` (all columns for a product with a vector).
template <class T, class I, class Kernel>
wide_vector call(any_kernel address, const problem& p, const std::vector<range>& slices) {
  const I m = p.m, k = p.k, ld = p.a.ld(), count = I(p.a.distances.size());
  const guarded_array<I> distances(p.a.distances);
  const auto values = narrow_array<T>(p.a.array());
  const T alpha = narrow<T>(p.alpha);
  Kernel* kernel = reinterpret_cast<Kernel*>(address);
  if constexpr (std::is_invocable_v<Kernel, I*, I*, I*, I*, T*, T*, I*, I*, I*, T*, T*>) {
    const auto x = narrow_array<T>(p.x[0]);
    auto y = narrow_array<T>(p.y[0]);
    const I unread = 99;
    kernel(&unread, &unread, &m, &k, &alpha, values.data(), &ld, distances.data(), &count, x.data(),
           y.data());
    return widen_all(y);
  } else {
    const dense_array b(p.x, 'f', 1), c(p.y, 'f');
    const auto b_array = narrow_array<T>(b.elements);
    auto c_array = narrow_array<T>(c.elements);
    const I ldb = b.ld, ldc = c.ld;
    const T beta = poison<T>;
    for (const range slice : slices) {
      const I first = slice.begin + 1, last = slice.end;
      kernel(&first, &last, &m, &k, &alpha, values.data(), &ld, distances.data(), &count,
             b_array.data(), &ldb, &beta, c_array.data(), &ldc);
    }
    return widen_all(c_array);
  }
}

struct kernel {
  const char* name;
  any_kernel address;
  wide_vector (*caller)(any_kernel, const problem&, const std::vector<range>&);
  bool matrix;

  wide_vector operator()(const problem& p, const std::vector<range>& slices = {}) const {
    return caller(address, p, slices);
  }
};

#define QEL_MV_ROW(name, T, I) \
  {#name, reinterpret_cast<any_kernel>(name), call<T, I, decltype(name)>, false},
#define QEL_MM_ROW(name, T, I) \
  {#name, reinterpret_cast<any_kernel>(name), call<T, I, decltype(name)>, true},
const kernel kernels[] = {QEL_DIA_MV_MEMBERS(QEL_MV_ROW) QEL_DIA_MM_MEMBERS(QEL_MM_ROW)};

const kernel& find_kernel(const std::string& name) {
  return *std::ranges::find_if(kernels, [&](const kernel& k) { return k.name == name; });
}

/// A random problem for the member, with every unread entry NaN. Only general matrices are not
/// square. `columns` is 1 for a vector.
problem make_problem(const kernel_name& name, index columns, digits filled,
                     const std::vector<index>& distances = mixed_distances, index order = 41) {
  random_source random(7);
  const data_kind kind{name.complex(), filled};
  const bool general = name.structure == 'g';
  const index m = order, k = general ? order + 6 : order;
  const bool transposes = name.operation != 'n' && (general || name.structure == 't');
  problem p{
      random_dia(random, transposes ? k : m, transposes ? m : k, distances, kind),
      m,
      k,
      filled == digits::few ? wide(2, -1.0L * kind.complex) : random_vector(random, 1, kind)[0],
      {},
      {}};
  poison_unused(name, p.a);
  p.x = random_columns(random, std::max(m, k), columns, kind);
  p.y = random_columns(random, std::max(m, k), columns, kind);
  if (general) {
    for (auto& column : p.x) column.resize(k);
    for (auto& column : p.y) column.resize(m);
  }
  return p;
}

/// y + alpha op(A) x in the columns of the slices, and the array as the kernel leaves it.
wide_vector expected(const kernel_name& name, const problem& p, bool matrix,
                     const std::vector<range>& slices) {
  const sparse_matrix op = operator_of(name, p.a);
  wide_columns after = p.y;
  for (const range slice : slices) after = product(p.alpha, op, p.x, 1, after, slice);
  return matrix ? dense_array(after, 'f').elements : after[0];
}

TEST(DiaProducts, MatchTheDenseOracle) {
  // Column 0 lies outside the slices, which take one column, then nine.
  const std::vector<range> slices{{1, 2}, {2, 11}};
  for (const kernel& run : kernels) {
    SCOPED_TRACE(run.name);
    const kernel_name name(run.name);
    const problem p = make_problem(name, run.matrix ? 11 : 1, digits::few);
    const std::vector<range> used = run.matrix ? slices : std::vector<range>{{0, 1}};
    EXPECT_TRUE(same_values(run(p, slices), expected(name, p, run.matrix, used)));
  }
}

// An infinite alpha gives infinities, and a NaN in x gives NaN only in the rows that use it: the
// lanes beyond a diagonal's run must carry neither into a sum. Entries and x are positive. Skew
// matrices have entries of both signs, and complex products meet infinities in both parts: they
// take only the NaN. Where alpha meets the sum of a row without entries, it meets 0; where it
// meets each entry, nothing: those rows hold NaN in y.
TEST(DiaProducts, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  const wide nan = widen(poison<cdouble>);
  const std::vector<range> slices{{0, 11}};
  for (const kernel& run : kernels) {
    SCOPED_TRACE(run.name);
    const kernel_name name(run.name);
    problem p = make_problem(name, run.matrix ? 11 : 1, digits::few);
    for (auto& diagonal : p.a.diagonals) diagonal = positive(diagonal);
    for (auto& column : p.x) column = positive(column);
    const std::vector<range> used = run.matrix ? slices : std::vector<range>{{0, 1}};
    if (!name.complex() && name.structure != 'a') {
      problem q = p;
      q.alpha = std::numeric_limits<long double>::infinity();
      const sparse_matrix op = operator_of(name, q.a);
      for (index i = 0; i < op.size(); ++i)
        if (op.rows[i].empty())
          for (auto& column : q.y) column[i] = nan;
      EXPECT_TRUE(same_values(run(q, slices), as_given(false, expected(name, q, run.matrix, used))))
          << "alpha inf";
    }
    for (auto& column : p.x) column[17] = nan;
    EXPECT_TRUE(
        same_values(run(p, slices), as_given(name.complex(), expected(name, p, run.matrix, used))))
        << "NaN in x";
  }
}

TEST(DiaProducts, GiveTheBitsOfTheOtherIntegerWidth) {
  for (const kernel& run : kernels) {
    const std::string full = run.name;
    if (full.find("lp64") == std::string::npos) continue;
    SCOPED_TRACE(run.name);
    const kernel& twin = find_kernel("qel_spblas_avx512_kor_" + full.substr(full.find("kor_") + 4));
    const problem p = make_problem(kernel_name(run.name), run.matrix ? 19 : 1, digits::all);
    EXPECT_TRUE(same_bits(run(p, {{0, 19}}), twin(p, {{0, 19}})));
  }
}

TEST(DiaProducts, TakeColumnBlocksBeforeTheStoredOrder) {
  // Row i meets column i + 5000 in the second block of columns, and column i in the first.
  const kernel_name name("qel_spblas_avx512_kor_ddia1ng__f__mvout_par");
  problem p = make_problem(name, 1, digits::all, {5000, 0}, 10);
  p.k = 10000;
  random_source random(3);
  p.a = random_dia(random, 10, p.k, {5000, 0}, {false, digits::all});
  p.x[0] = random_vector(random, p.k, {false, digits::all});
  const double alpha = double(p.alpha.real());
  std::vector<double> y;
  for (index i = 0; i < 10; ++i) {
    const auto value = [&](int s) { return double(p.a.diagonals[s][i].real()); };
    const auto x = [&](index j) { return double(p.x[0][j].real()); };
    const double first = std::fma(alpha * value(1), x(i), double(p.y[0][i].real()));
    y.push_back(std::fma(alpha * value(0), x(i + 5000), first));
  }
  EXPECT_TRUE(same_bits(find_kernel(name.full)(p), y));
}

TEST(DiaProducts, LetTheFactorsOfComplexProductsLeadAsTheMembersDo) {
  // y += x (v alpha) for the vectors, C += B (v alpha) for double complex slices, and
  // C += (alpha v) B for single complex ones.
  constexpr index order = 200;
  const auto check = [](auto zero, const std::string& stem, bool matrix, bool alpha_leads) {
    using T = decltype(zero);
    const std::string full = "qel_spblas_avx512_kor_" + stem;
    SCOPED_TRACE(full);
    // All the digits of a double, so that the lead shows in some of the last bits.
    problem p = make_problem(kernel_name(full.c_str()), 1, digits::all, {1, 0, -2}, order);
    random_source random(4);
    const auto full_digits = [&](index, index) { return widen(random.uniform<cdouble>()); };
    p.k = p.m;
    p.a = make_dia(order, order, {1, 0, -2}, full_digits);
    p.x[0].resize(order);
    for (wide& value : p.x[0]) value = full_digits(0, 0);
    p.alpha = full_digits(0, 0);
    const T alpha = narrow<T>(p.alpha);
    std::vector<T> y;
    for (const wide value : p.y[0]) y.push_back(narrow<T>(value));
    for (std::size_t s = 0; s < 3; ++s) {
      for (index i = 0; i < order; ++i) {
        const index j = i + p.a.distances[s];
        if (j < 0 || j >= order) continue;
        const T v = narrow<T>(p.a.diagonals[s][i]), x = narrow<T>(p.x[0][j]);
        const T term = alpha_leads ? led_product(led_product(alpha, v), x)
                                   : led_product(x, led_product(v, alpha));
        y[i] = y[i] + term;
      }
    }
    const wide_vector actual = find_kernel(full)(p, {{0, 1}});
    EXPECT_TRUE(
        same_bits(matrix ? wide_vector(actual.begin(), actual.begin() + order) : actual, y));
  };
  check(cfloat{}, "cdia1ng__f__mvout_par", false, false);
  check(cdouble{}, "zdia1ng__f__mvout_par", false, false);
  check(cfloat{}, "cdia1ng__f__mmout_par", true, true);
  check(cdouble{}, "zdia1ng__f__mmout_par", true, false);
}

TEST(DiaProducts, ApplyDiagonalsThatCrossBlockBorders) {
  // Two blocks of rows and nine of columns; the distances cross both kinds of border.
  for (const char* stem :
       {"ddia1ng__f__mvout_par", "ddia1nsunf__mvout_par", "zdia1nhlnf__mvout_par",
        "sdia1tal_f__mmout_par", "cdia1ctluf__mmout_par"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem;
    SCOPED_TRACE(full);
    const kernel_name name(full.c_str());
    const kernel& run = find_kernel(full);
    const problem p = make_problem(name, run.matrix ? 3 : 1, digits::few,
                                   {-1, 3, -7000, 12000, 0, 4999, -20001}, 45000);
    const std::vector<range> slices{{0, run.matrix ? 3 : 1}};
    EXPECT_TRUE(same_values(run(p, slices), expected(name, p, run.matrix, slices)));
  }
}

TEST(DiaProducts, AddTheMirrorTermsOfARowInTheOrderOfTheRows) {
  // Near distances, so that one element gets a direct and a mirror term from one diagonal: from
  // the row above first. All the digits, so that the order shows in the last bits.
  const auto check = [](auto zero, const char* stem, bool upper, real_t<decltype(zero)> sign) {
    using T = decltype(zero);
    const std::string full = std::string("qel_spblas_lp64_avx512_kor_") + stem;
    SCOPED_TRACE(full);
    const kernel_name name(full.c_str());
    const std::vector<index> distances{-1, 1, 0, -2, 2, -17, 17, -1};
    for (const index n : {1, 5}) {
      const problem p = make_problem(name, n, digits::all, distances, 300);
      const T alpha = narrow<T>(p.alpha);
      std::vector<std::vector<T>> c(n);
      for (index j = 0; j < n; ++j)
        for (const wide value : p.y[j]) c[j].push_back(narrow<T>(value));
      const auto b = [&](index i, index j) { return narrow<T>(p.x[j][i]); };
      for (std::size_t s = 0; s < distances.size(); ++s) {
        const index d = distances[s];
        if (upper ? d < 0 : d > 0) continue;
        if (sign < 0 && d == 0) continue;  // A skew matrix has no main diagonal.
        for (index i = 0; i < p.m; ++i) {
          if (!p.a.inside(i, d)) continue;
          const T w = alpha * narrow<T>(p.a.diagonals[s][i]);
          for (index j = 0; j < n; ++j) {
            c[j][i] = std::fma(b(i + d, j), w, c[j][i]);
            if (d != 0) c[j][i + d] = std::fma(sign * b(i, j), w, c[j][i + d]);
          }
        }
      }
      wide_columns after(n);
      for (index j = 0; j < n; ++j) after[j] = widen_all(c[j]);
      EXPECT_TRUE(same_bits(find_kernel(full)(p, {{0, n}}), dense_array(after, 'f').elements));
    }
  };
  check(0.0, "ddia1nslnf__mmout_par", false, 1);
  check(0.0, "ddia1nsunf__mmout_par", true, 1);
  check(0.0f, "sdia1nau_f__mmout_par", true, -1);
  check(0.0f, "sdia1nal_f__mmout_par", false, -1);
}

template <class T>
using mm_kernel = void(const int64_t*, const int64_t*, const int64_t*, const int64_t*, const T*,
                       const T*, const int64_t*, const int64_t*, const int64_t*, const T*,
                       const int64_t*, const T*, T*, const int64_t*);

TEST(DiaProducts, AddAllColumnsIntoOneWhereTheyShareIt) {
  // ldc = 0: every column of the slice is the same storage, and gets its terms in turn.
  for (const char* stem :
       {"ddia1nslnf__mmout_par", "cdia1ng__f__mmout_par", "sdia1nau_f__mmout_par"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem;
    SCOPED_TRACE(full);
    const kernel_name name(full.c_str());
    problem p = make_problem(name, 20, digits::few);
    const sparse_matrix op = operator_of(name, p.a);
    wide_columns one{p.y[0]};
    for (index j = 0; j < 20; ++j) one[0] = product(p.alpha, op, p.x[j], 1, one[0]);
    // Only column 0 of C exists; its sentinels guard what follows.
    const auto call = [&]<class T>(T) {
      const int64_t m = p.m, k = p.k, ld = p.a.ld(), count = p.a.distances.size(), first = 1,
                    last = 20, zero = 0;
      const guarded_array<int64_t> distances(p.a.distances);
      const auto values = narrow_array<T>(p.a.array());
      const dense_array b(p.x, 'f', 1);
      const auto b_array = narrow_array<T>(b.elements);
      auto c = narrow_array<T>(p.y[0]);
      const T alpha = narrow<T>(p.alpha);
      const int64_t ldb = b.ld;
      reinterpret_cast<mm_kernel<T>*>(find_kernel(full).address)(
          &first, &last, &m, &k, &alpha, values.data(), &ld, distances.data(), &count,
          b_array.data(), &ldb, &alpha, c.data(), &zero);
      return widen_all(c);
    };
    const wide_vector actual = name.type == 'd'   ? call(0.0)
                               : name.type == 's' ? call(0.0f)
                                                  : call(cfloat{});
    EXPECT_TRUE(same_values(actual, one[0]));
  }
}

/// Zeros that only take memory where they are written.
struct sparse_zeros {
  std::size_t bytes;
  void* data;

  explicit sparse_zeros(std::size_t bytes)
      : bytes(bytes),
        data(mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~sparse_zeros() {
    if (data != MAP_FAILED) munmap(data, bytes);
  }
};

TEST(DiaProducts, ReachColumnsBeyondThirtyTwoBitOffsets) {
  // 17 columns 2^29 + 5 floats apart, so that byte offsets between lanes leave 32 bits.
  const int32_t m = 8, n = 17, ld = (1 << 29) + 5, first = 1, last = n, count = 3;
  const std::size_t bytes = std::size_t(ld) * n * sizeof(float);
  sparse_zeros b_memory(bytes), c_memory(bytes);
  ASSERT_NE(b_memory.data, MAP_FAILED);
  ASSERT_NE(c_memory.data, MAP_FAILED);
  auto* b = static_cast<float*>(b_memory.data);
  auto* c = static_cast<float*>(c_memory.data);

  const kernel_name name("qel_spblas_lp64_avx512_kor_sdia1ng__f__mmout_par");
  random_source random(9);
  const dia_matrix a = random_dia(random, m, m, {-1, 0, 2}, {false});
  const wide_columns x = random_columns(random, m, n, {false}),
                     y = random_columns(random, m, n, {false});
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < m; ++i)
      b[i + index{j} * ld] = float(x[j][i].real()), c[i + index{j} * ld] = float(y[j][i].real());
  const guarded_array<int32_t> distances(a.distances);
  const auto values = narrow_array<float>(a.array());
  const int32_t lval = a.ld();
  const float alpha = 3;
  qel_spblas_lp64_avx512_kor_sdia1ng__f__mmout_par(&first, &last, &m, &m, &alpha, values.data(),
                                                   &lval, distances.data(), &count, b, &ld, &alpha,
                                                   c, &ld);
  const wide_columns expected = product(3, operator_of(name, a), x, 1, y, {0, n});
  for (int32_t j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    EXPECT_TRUE(same_values(std::vector<float>(c + index{j} * ld, c + index{j} * ld + m + 1), [&] {
      wide_vector column = expected[j];
      column.push_back(0);  // The row below is not written.
      return column;
    }()));
  }
}

TEST(DiaProducts, ReturnAtOnceForEmptySizes) {
  // A unit member adds alpha x only once it has blocks to walk.
  for (const char* stem : {"ddia1nsluf__mvout_par", "zdia1ttuuf__mvout_par"}) {
    const std::string full = std::string("qel_spblas_avx512_kor_") + stem;
    SCOPED_TRACE(full);
    problem p = make_problem(kernel_name(full.c_str()), 1, digits::few);
    for (const auto& [m, k] : {std::pair<index, index>{0, 41}, {41, 0}}) {
      p.m = m, p.k = k;
      EXPECT_TRUE(same_values(find_kernel(full)(p), p.y[0]));
    }
  }
}

}  // namespace
}  // namespace qel::test
