// The BSR matrix products against dense operators that the tests build from the stored blocks, and
// the orders of their sums. Entries are small integers, so that every order of arithmetic gives
// the exact result; entries that a kernel must not read are NaN, and sentinels fill the padding
// of dense operands.
#include <cmath>
#include <string>

#include "qel/spblas.h"
#include "tests/spblas/bsr/products.h"

namespace qel::test {
namespace {

const wide nan = widen(poison<cdouble>);

enum class family { symmetric, hermitian, skew, general, triangular, diagonal };

struct mm_kernel {
  kernel_row row;
  family kind;
};

std::vector<mm_kernel> mm_kernels() {
  std::vector<mm_kernel> all;
  const auto add = [&](std::initializer_list<kernel_row> rows, family kind) {
    for (const kernel_row& r : rows) all.push_back({r, kind});
  };
  add({QEL_BSR_MM_SYMMETRIC_MEMBERS(QEL_ROW)}, family::symmetric);
  add({QEL_BSR_MM_HERMITIAN_MEMBERS(QEL_ROW)}, family::hermitian);
  add({QEL_BSR_MM_SKEW_MEMBERS(QEL_ROW)}, family::skew);
  add({QEL_BSR_MM_GENERAL_MEMBERS(QEL_ROW)}, family::general);
  add({QEL_BSR_MM_TRIANGULAR_MEMBERS(QEL_ROW)}, family::triangular);
  add({QEL_BSR_MM_DIAGONAL_MEMBERS(QEL_ROW)}, family::diagonal);
  return all;
}

/// The flags of one call: code (op or first flag), triangle and diagonal flags.
struct flags {
  index code, lower, diag;
};

struct mm_case {
  family kind;
  int base;
  bool complex;
  flags f;
  index n;
};

bool takes_one_column(const mm_case& c) {
  return c.base == 1 &&
         (c.kind == family::skew || c.kind == family::triangular || c.kind == family::diagonal);
}
bool has_sixteen_arguments(family kind) {
  return kind == family::symmetric || kind == family::hermitian || kind == family::triangular;
}

/// Whether the call computes anything, and if so the rule of its operator.
bool rule_of(const mm_case& c, index lb, entry_rule& rule, bool& transposed, bool& unit_identity) {
  transposed = false;
  unit_identity = false;
  const bool lower = c.f.lower == 1;
  struct forms {
    bool conj_direct = false, conj_mirror = false, conj_diag = false, negate = false;
  } m;
  switch (c.kind) {
    case family::symmetric:
    case family::hermitian: {
      if (c.f.code < 0 || c.f.code > 2) return false;
      const bool cx = c.complex;
      if (c.kind == family::symmetric)
        m = {cx && c.f.code == 2, cx && c.f.code == 2, cx && c.f.code == 2};
      else
        m = {c.f.code != 0, c.f.code != 1, c.f.code == 2};
      break;
    }
    case family::skew: m.negate = true; break;
    case family::general: {
      const bool known = c.f.code == 0 || c.f.code == 1 || c.f.code == 2;
      if (!known && c.base == 0) return false;
      transposed = c.f.code != 1;
      const bool conjugate = c.complex && c.f.code != 1 && c.f.code != 0;
      rule = [=](index i, index j, index r, index k, wide a, dense_operator& op) {
        const index row = i * lb + r, column = j * lb + k;
        (transposed ? op(column, row) : op(row, column)) += conj_if(conjugate, a);
        return true;
      };
      return true;
    }
    case family::triangular: {
      transposed = c.f.code != 1;
      const bool stored = c.f.diag == 1, tr = transposed;
      rule = [=](index i, index j, index r, index k, wide a, dense_operator& op) {
        const index row = i * lb + r, column = j * lb + k;
        wide& target = tr ? op(column, row) : op(row, column);
        if (i == j && r == k) {
          target += stored ? a : wide(1);  // One identity for each diagonal block stored.
          return stored;
        }
        if (i == j ? (r > k) != lower : (j < i) != lower) return false;
        target += a;
        return true;
      };
      return true;
    }
    case family::diagonal: {
      unit_identity = c.f.code != 1;
      const bool stored = !unit_identity;
      rule = [=](index i, index j, index r, index k, wide a, dense_operator& op) {
        if (!stored || i != j || r != k) return false;
        op(i * lb + r, i * lb + r) += a;
        return true;
      };
      return true;
    }
  }
  const bool with_diag = c.kind != family::skew && c.f.diag != 0;
  rule = [=](index i, index j, index r, index k, wide a, dense_operator& op) {
    const index row = i * lb + r, column = j * lb + k;
    if (i == j && r == k) {
      if (!with_diag) return false;
      op(row, row) += conj_if(m.conj_diag, a);
      return true;
    }
    if (i == j ? (r > k) != lower : (j < i) != lower) return false;
    op(row, column) += conj_if(m.conj_direct, a);
    op(column, row) += (m.negate ? -wide(1) : wide(1)) * conj_if(m.conj_mirror, a);
    return true;
  };
  return true;
}

std::vector<flags> flag_sets(family kind, bool base0) {
  switch (kind) {
    case family::symmetric:
    case family::hermitian:
      return {{0, 1, 1}, {1, 1, 7},  {2, 1, 1}, {0, 0, 0},
              {1, 2, 1}, {2, -1, 0}, {3, 1, 1}, {-1, 0, 1}};
    case family::skew: return {{1, 1, 0}, {0, 0, 0}, {2, 2, 0}};
    case family::general:
      return base0 ? std::vector<flags>{{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}}
                   : std::vector<flags>{{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    case family::triangular:
      return {{1, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 2, 5}, {3, 0, 0}};
    default: return {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}};
  }
}

/// What the data of a comparison with the dense operator hold.
enum class special {
  none,      ///< Small integers.
  infinity,  ///< Positive entries and B, alpha an infinity: each used entry gives alpha's.
  nan_in_b,  ///< Positive entries and B, and a NaN at row lb of B, the first of block row 1.
};

void check_against_dense(const mm_kernel& k, flags f, block_sizes size, index n, special data) {
  const int base = base_of(k.row.name);
  const mm_case c{k.kind, base, k.row.complex, f, n};
  const index lb = size.lb, m = size.rows;
  const bool general = k.kind == family::general;
  const index columns = general ? m + 2 : m;
  SCOPED_TRACE(std::string(k.row.name) + " code " + std::to_string(f.code) + " lower " +
               std::to_string(f.lower) + " diag " + std::to_string(f.diag) + " lb " +
               std::to_string(lb) + " n " + std::to_string(n) +
               (data == special::infinity   ? ", alpha inf"
                : data == special::nan_in_b ? ", NaN in B"
                                            : ""));
  random_source random(lb * 100 + n);
  const data_kind kind{k.row.complex};
  auto a = random_block_matrix(random, m, columns, lb, kind, {0, 9, 3, 1}, true, true);
  // The last block row goes without its diagonal block.
  std::erase_if(a.rows[m - 1], [&](const stored_block& b) { return b.column == m - 1; });
  if (data != special::none)
    for (auto& row : a.rows)
      for (stored_block& block : row) block.entries = positive(block.entries);
  entry_rule rule;
  bool transposed = false, identity = false;
  const bool computes = rule_of(c, lb, rule, transposed, identity);
  const index out_rows = (transposed ? columns : m) * lb, in_rows = (transposed ? m : columns) * lb;
  expanded e = computes ? expand(a, out_rows, in_rows, rule)
                        : expanded{a, dense_operator(out_rows, in_rows)};
  if (identity)
    for (index t = 0; t < out_rows; ++t) e.op(t, t) = 1;
  const index used_n = takes_one_column(c) ? 1 : n;
  auto b = random_dense(random, in_rows, used_n, kind);
  const auto c0 = random_dense(random, out_rows, used_n, kind);
  wide alpha = k.row.complex ? wide(1, 2) : wide(-2);
  if (data != special::none)
    for (auto& column : b) column = positive(column);
  if (data == special::nan_in_b)
    for (auto& column : b) column[lb] = nan;
  if (data == special::infinity)
    alpha = std::numeric_limits<long double>::infinity() * (n % 2 ? -1 : 1);
  auto expected_columns = multiply_add(c0, alpha, e.op, b);
  // Where alpha meets the sum of a row of op without entries, it meets 0; where it meets each
  // entry, nothing. Each road has its own, so these rows go unchecked.
  std::vector<index> unchecked;
  for (index t = 0; t < out_rows && data == special::infinity; ++t) {
    bool empty = true;
    for (index s = 0; s < in_rows; ++s) empty = empty && e.op(t, s) == wide(0);
    if (empty) unchecked.push_back(t);
  }
  const index shift = base == 0 ? 2 : -1;  // Undone by the stored columns.
  dense_test_array b_array(b, base == 0), c_array(c0, base == 0);
  dense_test_array expected(expected_columns, base == 0);
  with_types(k.row, [&](auto t, auto integer) {
    using T = decltype(t);
    using I = decltype(integer);
    const bsr_test_arrays<T, I> arrays(e.stored,
                                       {.base = base, .origin = 3, .shift = shift, .gap = 1});
    const auto bs = narrowed<T>(b_array.elements);
    auto cs = narrowed<T>(c_array.elements);
    const T alpha_t = narrow<T>(alpha);
    const I code = I(f.code), lower = I(f.lower), diag = I(f.diag), m_i = I(m),
            n_i = I(takes_one_column(c) ? 7 : n), lb_i = I(lb),
            ldb = I(used_n == 1 ? -5 : b_array.ld), ldc = I(used_n == 1 ? -5 : c_array.ld),
            shift_i = I(shift);
    const I* first_flag = k.kind == family::skew ? &lower : &code;
    if (has_sixteen_arguments(k.kind)) {
      using kernel =
          void(const I*, const I*, const I*, const I*, const I*, const I*, const T*, const T*,
               const I*, const I*, const I*, const T*, const I*, T*, const I*, const I*);
      reinterpret_cast<kernel*>(k.row.address)(&code, &lower, &diag, &m_i, &n_i, &lb_i, &alpha_t,
                                               arrays.values.data(), arrays.columns.data(),
                                               arrays.begins.data(), arrays.ends.data(), bs.data(),
                                               &ldb, cs.data(), &ldc, &shift_i);
    } else {
      using kernel = void(const I*, const I*, const I*, const I*, const T*, const T*, const I*,
                          const I*, const I*, const T*, const I*, T*, const I*, const I*);
      reinterpret_cast<kernel*>(k.row.address)(
          first_flag, &m_i, &n_i, &lb_i, &alpha_t, arrays.values.data(), arrays.columns.data(),
          arrays.begins.data(), arrays.ends.data(), bs.data(), &ldb, cs.data(), &ldc, &shift_i);
    }
    auto want = narrowed<T>(expected.elements);
    for (const index t : unchecked)
      for (index j = 0; j < used_n; ++j) {
        const index at = expected.by_rows ? t * expected.ld + j : t + j * expected.ld;
        want[at] = cs[at];
      }
    EXPECT_TRUE(same_values(cs, want));
  });
}

const block_sizes mm_sizes[] = {{1, 9, 9}, {2, 6, 6}, {3, 5, 5}, {4, 4, 4},
                                {5, 3, 3}, {7, 3, 3}, {17, 2, 2}};

TEST(BsrMatrixProducts, MatchTheDenseOperator) {
  for (const mm_kernel& k : mm_kernels())
    for (const flags f : flag_sets(k.kind, base_of(k.row.name) == 0))
      for (const block_sizes& size : mm_sizes)
        for (const index n : {1, 2, 3, 17}) check_against_dense(k, f, size, n, special::none);
}

// An infinite alpha gives infinities, and a NaN in B gives NaN only in the rows that use it: the
// lanes beyond a block or a run must carry neither into a sum. Skew matrices have entries of both
// signs, and complex products meet infinities in both parts: they take only the NaN.
TEST(BsrMatrixProducts, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  for (const mm_kernel& k : mm_kernels())
    for (const flags f : flag_sets(k.kind, base_of(k.row.name) == 0))
      for (const block_sizes& size : mm_sizes)
        for (const index n : {1, 2, 17}) {
          if (!k.row.complex && k.kind != family::skew)
            check_against_dense(k, f, size, n, special::infinity);
          check_against_dense(k, f, size, n, special::nan_in_b);
        }
}

/// Code 2 of a complex symmetric product is code 0 on conjugated values, bit for bit; codes 0 and
/// 1 are equal bits, and for real data code 2 too.
TEST(BsrMatrixProducts, SymmetricCodesAgreeBitForBit) {
  const kernel_row symmetric[] = {QEL_BSR_MM_SYMMETRIC_MEMBERS(QEL_ROW)};
  for (const kernel_row& k : symmetric) {
    const int base = base_of(k.name);
    for (const index n : {1, 4}) {
      SCOPED_TRACE(std::string(k.name) + " n " + std::to_string(n));
      random_source random(7);
      const index m = 3, lb = 3;
      const data_kind kind{k.complex, digits::all};
      const auto a = random_block_matrix(random, m, m, lb, kind, {3}, false, true);
      auto conjugated = a;
      for (auto& row : conjugated.rows)
        for (auto& block : row)
          for (wide& v : block.entries) v = std::conj(v);
      const auto b = random_vector(random, m * lb * n, kind);
      const auto c0 = random_vector(random, m * lb * n, kind);
      with_types(k, [&](auto t, auto integer) {
        using T = decltype(t);
        using I = decltype(integer);
        const bsr_test_arrays<T, I> arrays(a, {.base = base}),
            conjugated_arrays(conjugated, {.base = base});
        const auto bs = narrowed<T>(b);
        const T alpha = narrow<T>(wide(0.75, k.complex ? -1.25 : 0));
        const I lower = 1, diag = 1, m_i = I(m), n_i = I(n), lb_i = I(lb),
                ld = I(base == 0 ? n : m * lb), zero = 0;
        const auto run = [&](I code, const bsr_test_arrays<T, I>& x) {
          auto c = narrowed<T>(c0);
          using kernel =
              void(const I*, const I*, const I*, const I*, const I*, const I*, const T*, const T*,
                   const I*, const I*, const I*, const T*, const I*, T*, const I*, const I*);
          reinterpret_cast<kernel*>(k.address)(&code, &lower, &diag, &m_i, &n_i, &lb_i, &alpha,
                                               x.values.data(), x.columns.data(), x.begins.data(),
                                               x.ends.data(), bs.data(), &ld, c.data(), &ld, &zero);
          return c;
        };
        EXPECT_TRUE(same_bits(run(0, arrays), run(1, arrays)));
        EXPECT_TRUE(same_bits(run(2, arrays), run(0, k.complex ? conjugated_arrays : arrays)));
      });
    }
  }
}

/// One column, zero-based: an off-diagonal block adds its direct terms one at a time and each of
/// its mirror terms as a sum in two accumulators of 8 lanes, folded in a fixed tree.
TEST(BsrMatrixProducts, ZeroBasedColumnSumsInOrder) {
  random_source random(4);
  const std::int64_t code = 0, lower = 1, diag = 1, m = 2, n = 1, lb = 20, columns[] = {0},
                     begins[] = {0, 0}, ends[] = {0, 1}, zero = 0;
  const auto values = random.uniforms<double>(lb * lb);
  const auto b = random.uniforms<double>(m * lb);
  const auto c0 = random.uniforms<double>(m * lb);
  const double alpha = -0.3;
  auto c = c0;
  qel_spblas_avx512_kor_cspblas_dbsrmmsym(&code, &lower, &diag, &m, &n, &lb, &alpha, values.data(),
                                          columns, begins, ends, b.data(), nullptr, c.data(),
                                          nullptr, &zero);
  std::vector<double> expected(c0.begin(), c0.end());
  for (std::int64_t k = 0; k < lb; ++k)
    for (std::int64_t r = 0; r < lb; ++r)
      expected[lb + r] = std::fma(alpha * values[r * lb + k], b[k], expected[lb + r]);
  for (std::int64_t k = 0; k < lb; ++k) {
    double lanes[2][8] = {};
    for (std::int64_t r = 0; r < lb; ++r) {
      double& partial = lanes[r >= 8 && r < 16][r % 8];
      partial = std::fma(values[r * lb + k], alpha * b[lb + r], partial);
    }
    double h[4];
    for (int l = 0; l < 4; ++l)
      h[l] = (lanes[0][l] + lanes[1][l]) + (lanes[0][l + 4] + lanes[1][l + 4]);
    expected[k] = expected[k] + ((h[1] + h[2]) + (h[0] + h[3]));
  }
  EXPECT_TRUE(same_bits(c, expected));
}

/// alpha = 0 takes no shortcut: NaN in a used entry still reaches C.
TEST(BsrMatrixProducts, ZeroAlphaStillReadsTheEntries) {
  const std::int64_t op = 1, m = 1, n = 1, lb = 1, columns[] = {1}, begins[] = {0}, ends[] = {1},
                     shift = 0;
  const double alpha = 0, values[] = {std::numeric_limits<double>::quiet_NaN()}, b[] = {1};
  double c[] = {2};
  qel_spblas_avx512_kor_dbsrmmgen(&op, &m, &n, &lb, &alpha, values, columns, begins, ends, b, &n, c,
                                  &n, &shift);
  EXPECT_TRUE(std::isnan(c[0]));
}

/// A run of block rows, handed over with shifted pointers and the offset argument, makes the same
/// contributions as those rows do in the whole call.
TEST(BsrMatrixProducts, RowRunsWithOffsetsSumToTheWholeCall) {
  random_source random(11);
  const std::int64_t m = 6, lb = 2, n = 1, lower = 1, diag = 1, zero = 0;
  const auto a = random_block_matrix(random, m, m, lb, {false}, {3, 2}, false, true);
  const bsr_test_arrays<double, std::int64_t> arrays(a, {});
  const auto b = narrowed<double>(random_vector(random, m * lb, {false}));
  const double alpha = 2;
  for (const std::int64_t code : {0, 2}) {
    std::vector<double> whole(m * lb, 0), parts(m * lb, 0);
    qel_spblas_avx512_kor_cspblas_dbsrmmsym(
        &code, &lower, &diag, &m, &n, &lb, &alpha, arrays.values.data(), arrays.columns.data(),
        arrays.begins.data(), arrays.ends.data(), b.data(), &n, whole.data(), &n, &zero);
    for (const std::int64_t r0 : {0, 4}) {
      const std::int64_t rows = r0 == 0 ? 4 : 2, first = arrays.begins[r0];
      qel_spblas_avx512_kor_cspblas_dbsrmmsym(
          &code, &lower, &diag, &rows, &n, &lb, &alpha, arrays.values.data() + first * lb * lb,
          arrays.columns.data() + first, arrays.begins.data() + r0, arrays.ends.data() + r0,
          b.data() + r0 * lb, &n, parts.data() + r0 * lb, &n, &r0);
    }
    EXPECT_TRUE(same_values(parts, whole));
  }
}

TEST(BsrMatrixProducts, EmptyMatrixReadsNoPointer) {
  const std::int64_t code = 1, m = 0, n = 1, lb = 2, shift = 0;
  const double alpha = 1;
  double c[2] = {1, 2};
  qel_spblas_avx512_kor_dbsrmmgen(&code, &m, &n, &lb, &alpha, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &n, c, &n, &shift);
  qel_spblas_avx512_kor_dbsrmmsym(&code, &code, &code, &m, &n, &lb, &alpha, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &n, c, &n, &shift);
  qel_spblas_avx512_kor_dbsrmmskew(&code, &m, &n, &lb, &alpha, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, &n, c, &n, &shift);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], 2);
}

/// The real symmetric products of one column as their order is written out. A run's sum goes into
/// two accumulators of a vector's lanes by double steps, the rest into the first, and folds in the
/// tree of its precision. In the zero-based kernels alpha meets the entry in the terms added to C
/// at once and b in the sums; in the one-based kernels the other way round. Complex double sums
/// may add the products past the last double step onto the target one at a time. A diagonal block's
/// stored lines add their strict terms at once and sum them into their own row, then the diagonal.
/// Where a modelled run's products past the last double step go.
enum class tail_mode { lanes, onto_target, apart };

template <class T>
T modelled_add_run(T target, index len, const std::function<T(index)>& x,
                   const std::function<T(index)>& y, tail_mode tail = tail_mode::lanes,
                   bool by_halves = false) {
  constexpr int W = 64 / sizeof(T);
  T acc[2][W] = {}, apart{};
  const index whole = len - len % (2 * W);
  for (index e = 0; e < len; ++e) {
    if (e >= whole && tail != tail_mode::lanes) {
      (tail == tail_mode::apart ? apart : target) =
          (tail == tail_mode::apart ? apart : target) + led_product(x(e), y(e));
      continue;
    }
    T& partial = acc[e < whole && e % (2 * W) >= W][e % W];
    partial = fused(x(e), y(e), partial);
  }
  T s[W];
  for (int l = 0; l < W; ++l) s[l] = acc[0][l] + acc[1][l];
  if (by_halves) {
    for (int half = W / 2; half >= 1; half /= 2)
      for (int l = 0; l < half; ++l) s[l] = s[l] + s[l + half];
    return target + (tail == tail_mode::apart ? s[0] + apart : s[0]);
  }
  if constexpr (std::is_same_v<T, float>) {
    T h[8];
    for (int l = 0; l < 8; ++l) h[l] = s[l] + s[l + 8];
    return target + (((h[0] + h[6]) + (h[2] + h[4])) + ((h[1] + h[7]) + (h[3] + h[5])));
  } else {
    for (int half = W / 2; half >= 4; half /= 2)
      for (int l = 0; l < half; ++l) s[l] = s[l] + s[l + half];
    return target + ((s[1] + s[2]) + (s[0] + s[3]));
  }
}

template <class T, class I>
using sym_mm_kernel = void (*)(const I*, const I*, const I*, const I*, const I*, const I*, const T*,
                               const T*, const I*, const I*, const I*, const T*, const I*, T*,
                               const I*, const I*);

template <class T, class I>
using skew_mm_kernel = void (*)(const I*, const I*, const I*, const I*, const T*, const T*,
                                const I*, const I*, const I*, const T*, const I*, T*, const I*,
                                const I*);

/// One column on three block rows: row 0 holds its diagonal block and one of each triangle; row 1
/// repeats a block.
template <class T, class I>
void check_mirrored_column(sym_mm_kernel<T, I> kernel, int base) {
  for (const I lb : {1, 3, 8, 17, 33})
    for (const I lower : {1, 0})
      for (const I diag : {1, 0}) {
        SCOPED_TRACE(std::to_string(lb) + " " + std::to_string(lower) + " " + std::to_string(diag));
        random_source random(lb * 4 + lower * 2 + diag);
        const I m = 3, cols0[] = {1, 0, 2, 0, 1, 1, 2, 2};
        const I begins[] = {0, 3, 6}, ends[] = {3, 6, 8};
        I cols[8];
        for (int p = 0; p < 8; ++p) cols[p] = I(cols0[p] + base);
        const index rows = m * lb;
        const auto values = random.uniforms<T>(8 * lb * lb);
        const auto b = random.uniforms<T>(rows);
        const auto c0 = random.uniforms<T>(rows);
        const T alpha = is_complex<T> ? random.uniform<T>() : make<T>(0.7);
        std::vector<T> c(c0.begin(), c0.end()), expected = c;
        const I code = 0, n = 1, shift = 0;
        kernel(&code, &lower, &diag, &m, &n, &lb, &alpha, values.data(), cols, begins, ends,
               b.data(), nullptr, c.data(), nullptr, &shift);
        const auto entry = [&](index p, index r, index k) {
          return values[p * lb * lb + (base == 0 ? r * lb + k : k * lb + r)];
        };
        const auto scaled = [&](T a) { return led_product(alpha, a); };
        // A stored line t: a row of a row-major block, a column of a column-major one.
        const auto on_line = [&](index p, index t, index u) {
          return base == 0 ? entry(p, t, u) : entry(p, u, t);
        };
        const bool before = (lower == 1) == (base == 0);
        for (index i = 0; i < m; ++i)
          for (index p = begins[i]; p < ends[i]; ++p) {
            const index q = cols0[p], r0 = i * lb, d = q * lb;
            if (q == i) {
              for (index t = 0; t < lb; ++t) {
                const index begin = before ? 0 : t + 1, end = before ? t : lb;
                if (begin < end) {
                  const T v = scaled(b[r0 + t]);
                  for (index u = begin; u < end; ++u)
                    expected[r0 + u] = fused(on_line(p, t, u), v, expected[r0 + u]);
                  expected[r0 + t] = modelled_add_run<T>(
                      expected[r0 + t], end - begin,
                      [&](index e) { return scaled(on_line(p, t, begin + e)); },
                      [&](index e) { return b[r0 + begin + e]; });
                }
                if (diag != 0)
                  expected[r0 + t] = fused(scaled(entry(p, t, t)), b[r0 + t], expected[r0 + t]);
              }
              continue;
            }
            if ((q < i) != (lower == 1)) continue;
            for (index k = 0; k < lb; ++k)
              for (index r = 0; r < lb; ++r)
                expected[r0 + r] = base == 0
                                       ? fused(scaled(entry(p, r, k)), b[d + k], expected[r0 + r])
                                       : fused(entry(p, r, k), scaled(b[d + k]), expected[r0 + r]);
            for (index k = 0; k < lb; ++k)
              expected[d + k] = modelled_add_run<T>(
                  expected[d + k], lb,
                  [&](index r) { return base == 0 ? entry(p, r, k) : scaled(entry(p, r, k)); },
                  [&](index r) { return base == 0 ? scaled(b[r0 + r]) : b[r0 + r]; });
          }
        EXPECT_TRUE(same_bits(c, expected));
      }
}

TEST(BsrMatrixProducts, RealSymmetricColumnsSumTheirRuns) {
  using wide = std::int64_t;
  using narrow = std::int32_t;
  check_mirrored_column<double, wide>(qel_spblas_avx512_kor_cspblas_dbsrmmsym, 0);
  check_mirrored_column<float, wide>(qel_spblas_avx512_kor_cspblas_sbsrmmsym, 0);
  check_mirrored_column<double, wide>(qel_spblas_avx512_kor_dbsrmmsym, 1);
  check_mirrored_column<float, wide>(qel_spblas_avx512_kor_sbsrmmsym, 1);
  check_mirrored_column<float, narrow>(qel_spblas_lp64_avx512_kor_cspblas_sbsrmmsym, 0);
  check_mirrored_column<double, narrow>(qel_spblas_lp64_avx512_kor_dbsrmmsym, 1);
}

/// Values of either sign across 40 binades, with all their digits in use, so that the orders of
/// their sums give different bits.
template <class T>
guarded_array<T> spread_values(random_source& random, index size) {
  const auto one = [&] {
    const double digits = 1 + std::abs(random.uniform<double>());
    return std::ldexp(random.bits() % 2 ? digits : -digits, int(random.between(-20, 19)));
  };
  guarded_array<T> values(size);
  for (T& x : values) x = make<T>(one(), one());
  return values;
}

/// A kernel, and what its steps say of the order that its checker models.
template <class Rule>
struct ruled_kernel {
  kernel_row kernel;
  Rule rule;
};

/// Three block rows of eight blocks, with entries, b, C and alpha from `spread_values`: row 0 holds
/// its diagonal block and one of each triangle; row 1 repeats its diagonal block.
template <class T, class I>
struct spread_block_rows {
  static constexpr I m = 3, begins[3] = {0, 3, 6}, ends[3] = {3, 6, 8};
  static constexpr I cols0[8] = {1, 0, 2, 0, 1, 1, 2, 2};  ///< Counted from 0.
  I cols[8];                                               ///< In the kernel's base.
  index rows;
  guarded_array<T> values, b, c0;
  T alpha;

  /// Blocks of lb x lb; b and C of n columns.
  spread_block_rows(random_source& random, int base, I lb, I n)
      : rows(m * lb),
        values(spread_values<T>(random, 8 * lb * lb)),
        b(spread_values<T>(random, rows * n)),
        c0(spread_values<T>(random, rows * n)),
        alpha(spread_values<T>(random, 1)[0]) {
    for (int p = 0; p < 8; ++p) cols[p] = I(cols0[p] + base);
  }
};

/// The lanes of a skew product's two accumulators folded to one value: s = first + second lane by
/// lane; double w_l = s_(l+4) + s_l, then (w_2 + w_1) + (w_3 + w_0); single w_l = s_(l+8) + s_l,
/// then ((w_7 + w_1) + (w_5 + w_3)) + ((w_6 + w_0) + (w_4 + w_2)); complex by halves down to one.
template <class T, int W>
T skew_fold(const T (&acc)[2][W]) {
  T s[W];
  for (int l = 0; l < W; ++l) s[l] = acc[0][l] + acc[1][l];
  if constexpr (is_complex<T>) {
    for (int half = W / 2; half >= 1; half /= 2)
      for (int l = 0; l < half; ++l) s[l] = s[l] + s[l + half];
    return s[0];
  } else if constexpr (std::is_same_v<T, double>) {
    T w[4];
    for (int l = 0; l < 4; ++l) w[l] = s[l + 4] + s[l];
    return (w[2] + w[1]) + (w[3] + w[0]);
  } else {
    T w[8];
    for (int l = 0; l < 8; ++l) w[l] = s[l + 8] + s[l];
    return ((w[7] + w[1]) + (w[5] + w[3])) + ((w[6] + w[0]) + (w[4] + w[2]));
  }
}

/// A skew product's dot sum of `len` terms: steps of two vectors, the first vector's terms into
/// the first accumulator and the second's into the second; the terms past the last step into the
/// first accumulator's lanes or, given `rest`, one at a time into *rest. `add(sum, e)` is `sum`
/// with term e added.
template <class T, class Add>
T skew_sum(index len, Add add, T* rest) {
  constexpr int W = 64 / sizeof(T);
  T acc[2][W] = {};
  const index whole = len - len % (2 * W);
  for (index e = 0; e < len; ++e) {
    T& sum = e >= whole && rest ? *rest : acc[e < whole && e % (2 * W) >= W][e % W];
    sum = add(sum, e);
  }
  return skew_fold(acc);
}

/// Where a skew product of one column departs from the common steps. `entry_leads_alpha`: the
/// one-based complex single members scale an entry as a alpha in their mirror sums and lead the
/// direct terms of diagonal blocks with the scaled b. `rest_onto_c`: the terms of an off-diagonal
/// block's mirror sum past its last double step go one at a time onto the old C element.
/// `line_rest_apart`: those of a zero-based diagonal block's row go into a sum of their own.
struct skew_order {
  bool entry_leads_alpha = false, rest_onto_c = false, line_rest_apart = false;
};

using skew_column_row = ruled_kernel<skew_order>;

/// A skew product of one column against its steps, on three block rows: row 0 holds its diagonal
/// block and one of each triangle; row 1 repeats its diagonal block.
///   One-based: an off-diagonal block adds, column k after column k, fma(B(r, k), alpha b, C) to
///   its rows, and then subtracts from row k of its block column the sum of the b(r) (alpha B(r,
///   k)); a diagonal block's column k adds fma(B(r, k), alpha b(k), C) to each row r of its
///   triangle and subtracts b(r) (alpha B(r, k)) from C(k) at once, r rising.
///   Zero-based: an off-diagonal block adds fma(alpha B(r, k), b(k), C), column after column, and
///   then subtracts from row k of its block column the sum of the B(r, k) (alpha b(r)); a diagonal
///   block's row r subtracts B(r, k) (alpha b(r)) from each C(k) at once, and adds the sum of the
///   (alpha B(r, k)) b(k) to C(r).
/// Real members fuse each term into its sum, complex ones round each product first.
template <class T, class I>
void check_skew_column(const skew_column_row& row) {
  const auto kernel = reinterpret_cast<skew_mm_kernel<T, I>>(row.kernel.address);
  const int base = base_of(row.kernel.name);
  const skew_order order = row.rule;
  // c + x y, or c - x y.
  const auto plus = [](T x, T y, T c) { return fused(x, y, c); };
  const auto minus = [](T x, T y, T c) {
    if constexpr (is_complex<T>)
      return c - led_product(x, y);
    else
      return std::fma(-x, y, c);
  };
  for (const I lb : {1, 2, 5, 9, 17, 33})
    for (const I lower : {1, 0}) {
      SCOPED_TRACE(std::string(row.kernel.name) + " " + std::to_string(lb) + " " +
                   std::to_string(lower));
      random_source random(lb * 2 + lower);
      const I n = 1, shift = 0;
      const spread_block_rows<T, I> g(random, base, lb, n);
      const auto &values = g.values, &b = g.b;
      const T alpha = g.alpha;
      std::vector<T> c(g.c0.begin(), g.c0.end()), x = c;
      kernel(&lower, &g.m, &n, &lb, &alpha, values.data(), g.cols, g.begins, g.ends, b.data(),
             nullptr, c.data(), nullptr, &shift);
      const auto scaled = [&](T v) { return led_product(alpha, v); };
      for (index i = 0; i < g.m; ++i)
        for (index p = g.begins[i]; p < g.ends[i]; ++p) {
          const index q = g.cols0[p], r0 = i * lb, d = q * lb;
          const auto a = [&](index r, index k) {
            return values[p * lb * lb + (base == 0 ? r * lb + k : k * lb + r)];
          };
          // The strict triangle: row r's entries k < r in the lower one, k > r in the upper.
          const auto used = [&](index r, index k) { return lower == 1 ? k < r : k > r; };
          if (q == i && base == 1) {
            for (index k = 0; k < lb; ++k) {
              const T beta = scaled(b[r0 + k]);
              for (index r = 0; r < lb; ++r) {
                if (!used(r, k)) continue;
                x[r0 + r] = order.entry_leads_alpha ? plus(beta, a(r, k), x[r0 + r])
                                                    : plus(a(r, k), beta, x[r0 + r]);
                x[r0 + k] = minus(b[r0 + r], scaled(a(r, k)), x[r0 + k]);
              }
            }
            continue;
          }
          if (q == i) {
            for (index r = 0; r < lb; ++r) {
              index first = 0, len = 0;
              for (index k = 0; k < lb; ++k)
                if (used(r, k)) len++, first = len == 1 ? k : first;
              if (len == 0) continue;
              const T beta = scaled(b[r0 + r]);
              for (index k = first; k < first + len; ++k)
                x[r0 + k] = minus(a(r, k), beta, x[r0 + k]);
              T rest{};
              const T sum = skew_sum<T>(
                  len,
                  [&](T s, index e) { return plus(scaled(a(r, first + e)), b[r0 + first + e], s); },
                  order.line_rest_apart ? &rest : nullptr);
              x[r0 + r] = order.line_rest_apart ? x[r0 + r] + (sum + rest) : sum + x[r0 + r];
            }
            continue;
          }
          if ((q < i) != (lower == 1)) continue;
          for (index k = 0; k < lb; ++k)
            for (index r = 0; r < lb; ++r)
              x[r0 + r] = base == 0 ? plus(scaled(a(r, k)), b[d + k], x[r0 + r])
                                    : plus(a(r, k), scaled(b[d + k]), x[r0 + r]);
          for (index k = 0; k < lb; ++k) {
            T old = x[d + k];
            const auto term = [&](T s, index r) {
              if (base == 0) return minus(a(r, k), scaled(b[r0 + r]), s);
              const T e = order.entry_leads_alpha ? led_product(a(r, k), alpha) : scaled(a(r, k));
              return minus(b[r0 + r], e, s);
            };
            const T sum = skew_sum<T>(lb, term, order.rest_onto_c ? &old : nullptr);
            x[d + k] = sum + old;
          }
        }
      EXPECT_TRUE(same_bits(c, x));
    }
}

/// The skew products of one column, a row for each, with what their steps say of the orders in
/// which they sum and of the factors that lead their complex products.
TEST(BsrMatrixProducts, SkewColumnsKeepTheirOrder) {
  using wide = std::int64_t;
  using narrow = std::int32_t;
  const skew_order plain{}, onto_c{.rest_onto_c = true},
      onto_c_apart{.rest_onto_c = true, .line_rest_apart = true};
  const skew_column_row rows[] = {
      // One-based, 64-bit integers, and the complex single member with 32-bit ones: the mirror
      // terms of a diagonal block's column one at a time; complex double sends the rest of an
      // off-diagonal block's sums onto C.
      {QEL_ROW(qel_spblas_avx512_kor_dbsrmmskew, double, wide) plain},
      {QEL_ROW(qel_spblas_avx512_kor_sbsrmmskew, float, wide) plain},
      {QEL_ROW(qel_spblas_avx512_kor_zbsrmmskew, cdouble, wide) onto_c},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cbsrmmskew, cfloat, narrow){.entry_leads_alpha = true}},
      // One-based, 32-bit integers: the same.
      {QEL_ROW(qel_spblas_lp64_avx512_kor_sbsrmmskew, float, narrow) plain},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_dbsrmmskew, double, narrow) plain},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_zbsrmmskew, cdouble, narrow) onto_c},
      // Zero-based: complex double sends the rest of an off-diagonal block's sums onto C, and that
      // of a diagonal block's row into a sum of its own.
      {QEL_ROW(qel_spblas_avx512_kor_cspblas_dbsrmmskew, double, wide) plain},
      {QEL_ROW(qel_spblas_avx512_kor_cspblas_sbsrmmskew, float, wide) plain},
      {QEL_ROW(qel_spblas_avx512_kor_cspblas_zbsrmmskew, cdouble, wide) onto_c_apart},
      {QEL_ROW(qel_spblas_avx512_kor_cspblas_cbsrmmskew, cfloat, wide) plain},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cspblas_cbsrmmskew, cfloat, narrow) plain},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cspblas_sbsrmmskew, float, narrow) plain},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cspblas_dbsrmmskew, double, narrow) plain},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cspblas_zbsrmmskew, cdouble, narrow) onto_c_apart},
  };
  for (const skew_column_row& row : rows)
    with_types(row.kernel,
               [&](auto t, auto i) { check_skew_column<decltype(t), decltype(i)>(row); });
}

/// The zero-based complex skew products of several columns, which add one term at a time, against
/// a model of their walk: block rows rising, blocks in storage order; an off-diagonal block adds
/// all its direct terms and then all its mirror terms, entry after entry in storage order, and a
/// diagonal block both terms of each strict entry of its triangle, row by row. alpha leads the
/// entry and the scaled entry leads b in every term.
template <class T, class I>
void check_skew_entries(skew_mm_kernel<T, I> kernel, int base, I n) {
  for (const I lb : {1, 3, 5})
    for (const I lower : {1, 0}) {
      SCOPED_TRACE(std::to_string(lb) + " " + std::to_string(lower));
      random_source random(lb * 2 + lower);
      const I m = 3, shift = 0, cols0[] = {1, 0, 2, 0, 1, 1, 2, 2};
      const I begins[] = {0, 3, 6}, ends[] = {3, 6, 8};
      I cols[8];
      for (int p = 0; p < 8; ++p) cols[p] = I(cols0[p] + base);
      const index rows = m * lb;
      const I ld = base == 0 ? n : I(rows);
      const auto values = random.uniforms<T>(8 * lb * lb);
      const auto b = random.uniforms<T>(rows * n);
      const auto c0 = random.uniforms<T>(rows * n);
      const T alpha = random.uniform<T>();
      std::vector<T> c(c0.begin(), c0.end()), expected = c;
      kernel(&lower, &m, &n, &lb, &alpha, values.data(), cols, begins, ends, b.data(), &ld,
             c.data(), &ld, &shift);
      const auto at = [&](auto& v, index row, index j) -> auto& {
        return v[base == 0 ? row * ld + j : row + j * ld];
      };
      // C(to) += (alpha value) B(from).
      const auto add = [&](index to, index from, T value) {
        for (index j = 0; j < n; ++j) {
          const T x = b[base == 0 ? from * ld + j : from + j * ld];
          T& target = at(expected, to, j);
          target = fused(led_product(alpha, value), x, target);
        }
      };
      const auto entry = [&](index p, index r, index k) {
        return values[p * lb * lb + (base == 0 ? r * lb + k : k * lb + r)];
      };
      const bool before = (lower == 1) == (base == 0);
      for (index i = 0; i < m; ++i)
        for (index p = begins[i]; p < ends[i]; ++p) {
          const index q = cols0[p], r0 = i * lb, d = q * lb;
          if (q == i) {
            for (index t = 0; t < lb; ++t)
              for (index u = before ? 0 : t + 1; u < (before ? t : lb); ++u) {
                const index r = base == 0 ? t : u, k = base == 0 ? u : t;
                add(r0 + r, r0 + k, entry(p, r, k));
                add(r0 + k, r0 + r, T{} - entry(p, r, k));
              }
            continue;
          }
          if ((q < i) != (lower == 1)) continue;
          for (const bool mirror : {false, true})
            for (index t = 0; t < lb; ++t)
              for (index u = 0; u < lb; ++u) {
                const index r = base == 0 ? t : u, k = base == 0 ? u : t;
                if (mirror)
                  add(d + k, r0 + r, T{} - entry(p, r, k));
                else
                  add(r0 + r, d + k, entry(p, r, k));
              }
        }
      EXPECT_TRUE(same_bits(c, expected));
    }
}

TEST(BsrMatrixProducts, ComplexSkewTermsGoOneAtATime) {
  check_skew_entries<cfloat, std::int64_t>(qel_spblas_avx512_kor_cspblas_cbsrmmskew, 0, 3);
  check_skew_entries<cdouble, std::int32_t>(qel_spblas_lp64_avx512_kor_cspblas_zbsrmmskew, 0, 3);
}

/// Zero-based triangular products of one column against a model of their order. Plain: a block
/// used whole adds its terms to C at once, alpha on the entry; a row of a diagonal block's
/// triangle sums its terms and adds the sum once. Transposed: a column of a block used whole sums
/// its entries against alpha x; a row of a diagonal block adds its terms at once, alpha x leading.
/// The last row stores its diagonal block twice, the second none.
template <class T, class I>
using tr_mm_kernel = sym_mm_kernel<T, I>;

template <class T, class I>
void check_triangular_column(tr_mm_kernel<T, I> kernel) {
  for (const I lb : {1, 3, 9, 17, 33})
    for (const I code : {1, 0})
      for (const I uplo : {1, 0})
        for (const I diag : {1, 0}) {
          SCOPED_TRACE(std::to_string(lb) + " " + std::to_string(code) + " " +
                       std::to_string(uplo) + " " + std::to_string(diag));
          random_source random(lb * 8 + code * 4 + uplo * 2 + diag);
          const I m = 3, n = 1, shift = 0, cols[] = {2, 0, 1, 0, 2, 2, 1, 2};
          const I begins[] = {0, 3, 5}, ends[] = {3, 5, 8};
          const index rows = m * lb;
          const auto values = random.uniforms<T>(8 * lb * lb);
          const auto b = random.uniforms<T>(rows);
          const auto c0 = random.uniforms<T>(rows);
          const T alpha = random.uniforms<T>(1)[0];
          std::vector<T> c(c0.begin(), c0.end()), expected = c;
          kernel(&code, &uplo, &diag, &m, &n, &lb, &alpha, values.data(), cols, begins, ends,
                 b.data(), nullptr, c.data(), nullptr, &shift);
          const bool lower = uplo == 1, stored = diag == 1;
          const tail_mode onto =
              std::is_same_v<T, cdouble> ? tail_mode::onto_target : tail_mode::lanes;
          const auto a = [&](index p, index r, index k) {
            return values[p * lb * lb + r * lb + k];
          };
          for (index i = 0; i < m; ++i)
            for (index p = begins[i]; p < ends[i]; ++p) {
              const index q = cols[p], own = i * lb, other = q * lb;
              if (q == i) {
                for (index r = 0; r < lb; ++r) {
                  const index begin = lower ? 0 : stored ? r : r + 1;
                  const index end = !lower ? lb : stored ? r + 1 : r;
                  if (begin >= end) continue;
                  if (code == 1) {
                    expected[own + r] = modelled_add_run<T>(
                        expected[own + r], end - begin,
                        [&](index e) { return led_product(alpha, a(p, r, begin + e)); },
                        [&](index e) { return b[own + begin + e]; }, onto);
                  } else {
                    const T v = led_product(alpha, b[own + r]);
                    for (index k = begin; k < end; ++k)
                      expected[own + k] = fused(v, a(p, r, k), expected[own + k]);
                  }
                }
                if (!stored)
                  for (index t = 0; t < lb; ++t)
                    expected[own + t] = fused(alpha, b[own + t], expected[own + t]);
                continue;
              }
              if ((q < i) != lower) continue;
              for (index k = 0; k < lb; ++k) {
                if (code == 1) {
                  for (index r = 0; r < lb; ++r)
                    expected[own + r] =
                        fused(led_product(alpha, a(p, r, k)), b[other + k], expected[own + r]);
                } else {
                  expected[other + k] = modelled_add_run<T>(
                      expected[other + k], lb, [&](index r) { return a(p, r, k); },
                      [&](index r) { return led_product(alpha, b[own + r]); }, onto);
                }
              }
            }
          EXPECT_TRUE(same_bits(c, expected));
        }
}

TEST(BsrMatrixProducts, ZeroBasedTriangularColumnsSumTheirRuns) {
  check_triangular_column<float, std::int64_t>(qel_spblas_avx512_kor_cspblas_sbsrmmtr);
  check_triangular_column<double, std::int64_t>(qel_spblas_avx512_kor_cspblas_dbsrmmtr);
  check_triangular_column<cfloat, std::int64_t>(qel_spblas_avx512_kor_cspblas_cbsrmmtr);
  check_triangular_column<cdouble, std::int64_t>(qel_spblas_avx512_kor_cspblas_zbsrmmtr);
  check_triangular_column<double, std::int32_t>(qel_spblas_lp64_avx512_kor_cspblas_dbsrmmtr);
  check_triangular_column<cdouble, std::int32_t>(qel_spblas_lp64_avx512_kor_cspblas_zbsrmmtr);
}

template <class T, class I>
using gen_mm_kernel = void (*)(const I*, const I*, const I*, const I*, const T*, const T*, const I*,
                               const I*, const I*, const T*, const I*, T*, const I*, const I*);

/// The zero-based general product of one column against a model of each row's dot product. Real
/// blocks of 1 to 4 group their products as written out, blocks of 3 of the 32-bit kernels with
/// the first term apart; complex ones of 2 to 4 sum a row's products rising and add alpha times
/// the sum. Wider blocks sum alpha times the entry against x in the lanes of two accumulators,
/// folded by halves and added to C last; complex double adds the products past the last double
/// step onto C first.
template <class T>
T modelled_row_dot(const T* a, const T* x, index lb, T alpha, T y, bool first_apart) {
  if constexpr (!is_complex<T>) {
    switch (lb) {
      case 1: return std::fma(alpha * a[0], x[0], y);
      case 2: return std::fma(alpha, std::fma(a[0], x[0], a[1] * x[1]), y);
      case 3:
        if (!first_apart)
          return std::fma(alpha, std::fma(a[0], x[0], std::fma(a[1], x[1], a[2] * x[2])), y);
        return std::fma(alpha, std::fma(a[1], x[1], a[2] * x[2]), std::fma(alpha * x[0], a[0], y));
      case 4:
        return std::fma(alpha,
                        std::fma(a[1], x[1], a[2] * x[2]) + std::fma(a[0], x[0], a[3] * x[3]), y);
      default: break;
    }
  } else if (lb == 1) {
    return y + led_product(led_product(alpha, a[0]), x[0]);
  } else if (lb <= 4) {
    T sum = led_product(a[0], x[0]);
    for (index k = 1; k < lb; ++k) sum = sum + led_product(a[k], x[k]);
    return y + led_product(alpha, sum);
  }
  return modelled_add_run<T>(
      y, lb, [&](index k) { return led_product(alpha, a[k]); }, [&](index k) { return x[k]; },
      std::is_same_v<T, cdouble> ? tail_mode::onto_target : tail_mode::lanes, true);
}

template <class T, class I>
void check_general_column(gen_mm_kernel<T, I> kernel) {
  for (const I lb : {1, 2, 3, 4, 5, 9, 17}) {
    SCOPED_TRACE(lb);
    random_source random(lb * 3);
    // Four blocks a row, unsorted, the last one repeated; the last block row is empty.
    const I op = 1, m = 6, n = 1, shift = 0;
    std::vector<I> cols, begins, ends;
    for (I i = 0; i < m; ++i) {
      begins.push_back(I(cols.size()));
      for (const I k : {3, 0, 5, 5})
        if (i < m - 1) cols.push_back((i + k) % m);
      ends.push_back(I(cols.size()));
    }
    const index rows = m * lb;
    const auto values = random.uniforms<T>(index(cols.size()) * lb * lb);
    const auto b = random.uniforms<T>(rows);
    const auto c0 = random.uniforms<T>(rows);
    const T alpha = random.uniforms<T>(1)[0];
    std::vector<T> c(c0.begin(), c0.end()), expected = c;
    kernel(&op, &m, &n, &lb, &alpha, values.data(), cols.data(), begins.data(), ends.data(),
           b.data(), nullptr, c.data(), nullptr, &shift);
    for (index i = 0; i < m; ++i)
      for (index p = begins[i]; p < ends[i]; ++p)
        for (index r = 0; r < lb; ++r)
          expected[i * lb + r] =
              modelled_row_dot(values.data() + (p * lb + r) * lb, b.data() + cols[p] * lb, lb,
                               alpha, expected[i * lb + r], sizeof(I) == 4);
    EXPECT_TRUE(same_bits(c, expected));
  }
}

TEST(BsrMatrixProducts, ZeroBasedGeneralColumnsSumEachRowInOrder) {
  check_general_column<float, std::int64_t>(qel_spblas_avx512_kor_cspblas_sbsrmmgen);
  check_general_column<double, std::int64_t>(qel_spblas_avx512_kor_cspblas_dbsrmmgen);
  check_general_column<cfloat, std::int64_t>(qel_spblas_avx512_kor_cspblas_cbsrmmgen);
  check_general_column<cdouble, std::int64_t>(qel_spblas_avx512_kor_cspblas_zbsrmmgen);
  check_general_column<double, std::int32_t>(qel_spblas_lp64_avx512_kor_cspblas_dbsrmmgen);
  check_general_column<float, std::int32_t>(qel_spblas_lp64_avx512_kor_cspblas_sbsrmmgen);
}

/// One-based general and triangular products of random data against a model of their order.
/// Plain blocks scale the entry of B by alpha and fuse each used product into C, block column by
/// block column, the entry leading. General blocks of 2 and 3 sum an entry's products, B leading,
/// and add alpha times the sum; transposed blocks of 3 of the 32-bit real kernels add
/// (alpha a_0) B_0 first and then alpha times the rest. Other transposed blocks sum each column's
/// used products in lanes, B leading alpha times the entry, folded in the tree of their precision,
/// complex ones by halves; complex double adds the products past the last double step onto C
/// first. A unit diagonal adds B alpha, B leading, after its block. Unsorted and repeated block
/// columns; the last row of the triangular case has two diagonal blocks, the first none.
template <class T, class I>
void check_one_based_ordered_blocks(gen_mm_kernel<T, I> general, sym_mm_kernel<T, I> triangular) {
  constexpr bool first_apart = sizeof(I) == 4 && !is_complex<T>;
  for (const I lb : {1, 2, 3, 5, 9, 17})
    for (const I code : {1, 0, 2})
      for (const int kind : {0, 1, 2, 3, 4}) {  // General, then the triangles and diagonals.
        const bool is_general = kind == 0, lower = kind == 1 || kind == 2;
        const bool stored = kind == 1 || kind == 3;
        const I n = is_general ? 3 : 1, uplo = lower, diag = stored;
        if (!is_general && code == 2) continue;
        SCOPED_TRACE(std::to_string(lb) + " " + std::to_string(code) + " " + std::to_string(kind));
        random_source random(lb * 16 + code * 5 + kind);
        const I m = 3, cols[] = {3, 1, 2, 3, 1, 3, 2}, begins[] = {1, 3, 5}, ends[] = {3, 5, 8};
        const I shift = 0, rows = m * lb;
        const auto values = random.uniforms<T>(7 * lb * lb);
        const auto b = random.uniforms<T>(rows * n);
        const auto c0 = random.uniforms<T>(rows * n);
        const T alpha = random.uniforms<T>(1)[0];
        std::vector<T> c(c0.begin(), c0.end()), expected = c;
        if (is_general)
          general(&code, &m, &n, &lb, &alpha, values.data(), cols, begins, ends, b.data(), &rows,
                  c.data(), &rows, &shift);
        else
          triangular(&code, &uplo, &diag, &m, &n, &lb, &alpha, values.data(), cols, begins, ends,
                     b.data(), &rows, c.data(), &rows, &shift);
        const bool alpha_on_sum = is_general && (lb == 2 || lb == 3);
        const bool conjugate = code != 1 && code != 0;
        for (index i = 0; i < m; ++i)
          for (index p = begins[i] - 1; p < ends[i] - 1; ++p) {
            const index q = cols[p] - 1, own = i * lb, other = q * lb;
            const index from = code == 1 ? other : own, to = code == 1 ? own : other;
            const auto a = [&](index r, index k) {
              const T e = values[p * lb * lb + r + k * lb];
              return conjugate ? qel::conj(e) : e;
            };
            if (!is_general && q != i && (q < i) != lower) continue;
            // The used rows of block column k.
            const auto rows_of = [&](index k) {
              if (is_general || q != i) return range{0, lb};
              return lower ? range{stored ? k : k + 1, lb} : range{0, stored ? k + 1 : k};
            };
            for (index j = 0; j < n; ++j) {
              T* cj = expected.data() + j * rows;
              const T* bj = b.data() + j * rows;
              for (index t = 0; t < lb; ++t) {
                if constexpr (first_apart)
                  if (alpha_on_sum && lb == 3 && code != 1) {
                    const T head = std::fma(alpha * a(0, t), bj[own], cj[other + t]);
                    cj[other + t] = std::fma(
                        alpha, std::fma(a(1, t), bj[own + 1], a(2, t) * bj[own + 2]), head);
                    continue;
                  }
                if (alpha_on_sum) {
                  T sum{};
                  for (index u = 0; u < lb; ++u)
                    sum = fused(bj[from + u], code == 1 ? a(t, u) : a(u, t), sum);
                  cj[to + t] = fused(alpha, sum, cj[to + t]);
                  continue;
                }
                const range used = rows_of(t);
                if (code == 1) {
                  const T x = led_product(alpha, bj[other + t]);
                  for (index r = used.begin; r < used.end; ++r)
                    cj[own + r] = fused(a(r, t), x, cj[own + r]);
                } else if (!used.empty()) {
                  cj[other + t] = modelled_add_run<T>(
                      cj[other + t], used.size(), [&](index e) { return bj[own + used.begin + e]; },
                      [&](index e) { return led_product(a(used.begin + e, t), alpha); },
                      std::is_same_v<T, cdouble> ? tail_mode::onto_target : tail_mode::lanes,
                      is_complex<T>);
                }
              }
              if (!is_general && q == i && !stored)
                for (index t = 0; t < lb; ++t) cj[own + t] = fused(bj[own + t], alpha, cj[own + t]);
            }
          }
        EXPECT_TRUE(same_bits(c, expected));
      }
}

TEST(BsrMatrixProducts, OneBasedGeneralAndTriangularBlocksKeepTheirOrder) {
  check_one_based_ordered_blocks<float>(qel_spblas_avx512_kor_sbsrmmgen,
                                        qel_spblas_avx512_kor_sbsrmmtr);
  check_one_based_ordered_blocks<double>(qel_spblas_avx512_kor_dbsrmmgen,
                                         qel_spblas_avx512_kor_dbsrmmtr);
  check_one_based_ordered_blocks<cfloat>(qel_spblas_avx512_kor_cbsrmmgen,
                                         qel_spblas_avx512_kor_cbsrmmtr);
  check_one_based_ordered_blocks<cdouble>(qel_spblas_avx512_kor_zbsrmmgen,
                                          qel_spblas_avx512_kor_zbsrmmtr);
  check_one_based_ordered_blocks<float>(qel_spblas_lp64_avx512_kor_sbsrmmgen,
                                        qel_spblas_lp64_avx512_kor_sbsrmmtr);
  check_one_based_ordered_blocks<double>(qel_spblas_lp64_avx512_kor_dbsrmmgen,
                                         qel_spblas_lp64_avx512_kor_dbsrmmtr);
  check_one_based_ordered_blocks<cfloat>(qel_spblas_lp64_avx512_kor_cbsrmmgen,
                                         qel_spblas_lp64_avx512_kor_cbsrmmtr);
  check_one_based_ordered_blocks<cdouble>(qel_spblas_lp64_avx512_kor_zbsrmmgen,
                                          qel_spblas_lp64_avx512_kor_zbsrmmtr);
}

/// The leading factors of a complex symmetric or Hermitian product of several columns, as its
/// member's steps fix them. Every term goes into C at once, s = alpha a formed first, with alpha
/// or the entry leading; then s or B leads the terms of off-diagonal blocks, of the pairs of a
/// diagonal block's strict entries, and of its diagonal entries in each triangle.
struct column_leading_factors {
  bool hermitian, entry_leads_alpha, row_b_leads, pair_b_leads, lower_diagonal_b_leads,
      upper_diagonal_b_leads;
};

using column_leads_row = ruled_kernel<column_leading_factors>;

template <class T, class I>
void check_complex_symmetric_columns(const column_leads_row& row) {
  const auto kernel = reinterpret_cast<sym_mm_kernel<T, I>>(row.kernel.address);
  const int base = base_of(row.kernel.name);
  const column_leading_factors rule = row.rule;
  for (const I lb : {1, 2, 5})
    for (const I code : {0, 1, 2})
      for (const I lower : {1, 0}) {
        SCOPED_TRACE(std::string(row.kernel.name) + " " + std::to_string(lb) + " " +
                     std::to_string(code) + " " + std::to_string(lower));
        random_source random(lb * 4 + code + lower);
        const I n = 3, diag = 1, shift = 0;
        const spread_block_rows<T, I> g(random, base, lb, n);
        const auto &values = g.values, &b = g.b;
        const T alpha = g.alpha;
        const I ld = base == 0 ? n : I(g.rows);
        std::vector<T> c(g.c0.begin(), g.c0.end()), expected = c;
        kernel(&code, &lower, &diag, &g.m, &n, &lb, &alpha, values.data(), g.cols, g.begins, g.ends,
               b.data(), &ld, c.data(), &ld, &shift);
        const auto at = [&](auto& v, index row, index j) -> auto& {
          return v[base == 0 ? row * ld + j : row + j * ld];
        };
        // Whether the direct, mirror and diagonal terms take the conjugate.
        const bool direct = rule.hermitian ? code != 0 : code == 2;
        const bool mirrored = rule.hermitian ? code != 1 : code == 2, diagonal = code == 2;
        const auto entry = [&](index p, index r, index k, bool conjugate) {
          const T e = values[p * lb * lb + (base == 0 ? r * lb + k : k * lb + r)];
          return conjugate ? qel::conj(e) : e;
        };
        const auto scaled = [&](T a) {
          return rule.entry_leads_alpha ? led_product(a, alpha) : led_product(alpha, a);
        };
        // C(to) += s B(from) over the columns, B leading or s.
        const auto add = [&](index to, index from, T s, bool b_leads) {
          for (index j = 0; j < n; ++j) {
            const T x = b[base == 0 ? from * ld + j : from + j * ld];
            at(expected, to, j) =
                at(expected, to, j) + (b_leads ? led_product(x, s) : led_product(s, x));
          }
        };
        const bool diagonal_b_leads =
            lower == 1 ? rule.lower_diagonal_b_leads : rule.upper_diagonal_b_leads;
        const bool before = (lower == 1) == (base == 0);
        for (index i = 0; i < g.m; ++i)
          for (index p = g.begins[i]; p < g.ends[i]; ++p) {
            const index q = g.cols0[p], r0 = i * lb, d = q * lb;
            if (q == i) {
              for (index t = 0; t < lb; ++t) {
                const index begin = before ? 0 : t + 1, end = before ? t : lb;
                for (index u = begin; u < end; ++u) {
                  const index r = base == 0 ? t : u, k = base == 0 ? u : t;
                  add(r0 + r, r0 + k, scaled(entry(p, r, k, direct)), rule.pair_b_leads);
                  add(r0 + k, r0 + r, scaled(entry(p, r, k, mirrored)), rule.pair_b_leads);
                }
                add(r0 + t, r0 + t, scaled(entry(p, t, t, diagonal)), diagonal_b_leads);
              }
              continue;
            }
            if ((q < i) != (lower == 1)) continue;
            for (const bool mirror : {false, true})
              for (index t = 0; t < lb; ++t)
                for (index u = 0; u < lb; ++u) {
                  const index r = base == 0 ? t : u, k = base == 0 ? u : t;
                  const T s = scaled(entry(p, r, k, mirror ? mirrored : direct));
                  if (mirror)
                    add(d + k, r0 + r, s, rule.row_b_leads);
                  else
                    add(r0 + r, d + k, s, rule.row_b_leads);
                }
          }
        EXPECT_TRUE(same_bits(c, expected));
      }
}

/// The complex symmetric and Hermitian products of several columns, a row for each member whose
/// steps fix its leading factors.
TEST(BsrMatrixProducts, ComplexSymmetricColumnsKeepTheirLeadingFactors) {
  using wide = std::int64_t;
  using narrow = std::int32_t;
  // Complex single, zero-based: alpha leads s; B the terms of off-diagonal blocks and diagonal
  // entries, s those of the pairs.
  const column_leading_factors zero_based{false, false, true, false, true, true};
  // Complex single, one-based, 64-bit integers: alpha leads s, and s every term.
  const column_leading_factors one_based{false, false, false, false, false, false};
  // Complex single, one-based, 32-bit integers: the same, but B leads the diagonal terms of the
  // upper triangle.
  const column_leading_factors one_based_narrow{false, false, false, false, false, true};
  // Complex double: the entry leads s, and B every term.
  const column_leading_factors double_rule{false, true, true, true, true, true};
  const auto hermitian = [](column_leading_factors rule) {
    rule.hermitian = true;
    return rule;
  };
  const column_leads_row rows[] = {
      {QEL_ROW(qel_spblas_avx512_kor_cspblas_cbsrmmsym, cfloat, wide) zero_based},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cspblas_cbsrmmsym, cfloat, narrow) zero_based},
      {QEL_ROW(qel_spblas_avx512_kor_cspblas_cbsrmmher, cfloat, wide) hermitian(zero_based)},
      {QEL_ROW(qel_spblas_avx512_kor_cbsrmmsym, cfloat, wide) one_based},
      {QEL_ROW(qel_spblas_avx512_kor_cbsrmmher, cfloat, wide) hermitian(one_based)},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cbsrmmsym, cfloat, narrow) one_based_narrow},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cbsrmmher, cfloat, narrow) hermitian(one_based_narrow)},
      {QEL_ROW(qel_spblas_avx512_kor_cspblas_zbsrmmsym, cdouble, wide) double_rule},
      {QEL_ROW(qel_spblas_avx512_kor_zbsrmmsym, cdouble, wide) double_rule},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_zbsrmmsym, cdouble, narrow) double_rule},
      {QEL_ROW(qel_spblas_lp64_avx512_kor_cspblas_zbsrmmsym, cdouble, narrow) double_rule},
      {QEL_ROW(qel_spblas_avx512_kor_zbsrmmher, cdouble, wide) hermitian(double_rule)},
  };
  for (const column_leads_row& row : rows)
    with_types(row.kernel, [&](auto t, auto i) {
      if constexpr (is_complex<decltype(t)>)
        check_complex_symmetric_columns<decltype(t), decltype(i)>(row);
    });
}

/// A symmetric product of one column on three block rows of lb x lb blocks, the diagonal block
/// among the stored ones of each: entries, b, C and alpha drawn at random in this order, from a
/// seed of the call's codes, and C as the kernel leaves it.
template <class T, class I>
struct symmetric_column {
  static constexpr I m = 3, n = 1, shift = 0;
  static constexpr I cols0[8] = {1, 0, 2, 0, 1, 1, 2, 2}, begins[3] = {0, 3, 6},
                     ends[3] = {3, 6, 8};
  random_source random;
  const guarded_array<T> values, b, c0;
  const T alpha;
  std::vector<T> c;

  symmetric_column(sym_mm_kernel<T, I> kernel, I code, I lower, I diag, I lb, int base)
      : random(lb * 8 + code * 2 + lower * 4 + diag),
        values(random.uniforms<T>(8 * lb * lb)),
        b(random.uniforms<T>(m * lb)),
        c0(random.uniforms<T>(m * lb)),
        alpha(random.uniforms<T>(1)[0]),
        c(c0.begin(), c0.end()) {
    I cols[8];
    for (int p = 0; p < 8; ++p) cols[p] = I(cols0[p] + base);
    kernel(&code, &lower, &diag, &m, &n, &lb, &alpha, values.data(), cols, begins, ends, b.data(),
           nullptr, c.data(), nullptr, &shift);
  }
};

/// Runs `check(run, lb, code, lower, diag)` on the symmetric column of each block size, code,
/// triangle and diagonal, each under a trace that names them.
template <class T, class I, class Check>
void for_each_symmetric_column(sym_mm_kernel<T, I> kernel, int base, std::initializer_list<I> sizes,
                               std::initializer_list<I> codes, Check check) {
  for (const I lb : sizes)
    for (const I code : codes)
      for (const I lower : {1, 0})
        for (const I diag : {1, 0}) {
          SCOPED_TRACE(std::to_string(lb) + " " + std::to_string(code) + " " +
                       std::to_string(lower) + " " + std::to_string(diag));
          check(symmetric_column<T, I>(kernel, code, lower, diag, lb, base), lb, code, lower, diag);
        }
}

/// The complex double symmetric products of one column as their order is written out: alpha led
/// by the other factor; an entry leading its terms with a scaled b, b leading its terms with a
/// scaled entry, except in the direct pass of a zero-based off-diagonal block. Sums in two
/// accumulators of four lanes folded by halves; the tails of the sums of off-diagonal blocks go
/// onto C one by one, those of the lines of diagonal blocks into a sum of their own.
template <class I>
void check_complex_double_symmetric_column(sym_mm_kernel<cdouble, I> kernel, int base) {
  using T = cdouble;
  for_each_symmetric_column<T, I>(
      kernel, base, {1, 3, 8, 11, 19}, {0, 2},
      [&](const symmetric_column<T, I>& run, I lb, I code, I lower, I diag) {
        const auto& values = run.values;
        const auto& b = run.b;
        const auto& c = run.c;
        const T alpha = run.alpha;
        std::vector<T> expected(run.c0.begin(), run.c0.end());
        const I m = run.m;
        const auto& cols0 = run.cols0;
        const auto& begins = run.begins;
        const auto& ends = run.ends;
        const auto entry = [&](index p, index r, index k) {
          const T e = values[p * lb * lb + (base == 0 ? r * lb + k : k * lb + r)];
          return code == 2 ? qel::conj(e) : e;
        };
        const auto on_line = [&](index p, index t, index u) {
          return base == 0 ? entry(p, t, u) : entry(p, u, t);
        };
        const auto scaled = [&](T x) { return led_product(x, alpha); };
        const bool before = (lower == 1) == (base == 0);
        for (index i = 0; i < m; ++i)
          for (index p = begins[i]; p < ends[i]; ++p) {
            const index q = cols0[p], r0 = i * lb, d = q * lb;
            if (q == i) {
              for (index t = 0; t < lb; ++t) {
                const index begin = before ? 0 : t + 1, end = before ? t : lb;
                if (begin < end) {
                  const T v = scaled(b[r0 + t]);
                  for (index u = begin; u < end; ++u)
                    expected[r0 + u] = expected[r0 + u] + led_product(on_line(p, t, u), v);
                  expected[r0 + t] = modelled_add_run<T>(
                      expected[r0 + t], end - begin, [&](index e) { return b[r0 + begin + e]; },
                      [&](index e) { return scaled(on_line(p, t, begin + e)); }, tail_mode::apart,
                      true);
                }
                if (diag != 0)
                  expected[r0 + t] =
                      expected[r0 + t] + led_product(b[r0 + t], scaled(entry(p, t, t)));
              }
              continue;
            }
            if ((q < i) != (lower == 1)) continue;
            for (index k = 0; k < lb; ++k)
              for (index r = 0; r < lb; ++r)
                expected[r0 + r] =
                    expected[r0 + r] + (base == 0 ? led_product(scaled(entry(p, r, k)), b[d + k])
                                                  : led_product(entry(p, r, k), scaled(b[d + k])));
            for (index k = 0; k < lb; ++k) {
              const std::function<T(index)> a_of = [&](index r) { return entry(p, r, k); };
              const std::function<T(index)> b_of = [&](index r) { return b[r0 + r]; };
              expected[d + k] = base == 0 ? modelled_add_run<T>(
                                                expected[d + k], lb, a_of,
                                                [&](index r) { return scaled(b[r0 + r]); },
                                                tail_mode::onto_target, true)
                                          : modelled_add_run<T>(
                                                expected[d + k], lb, b_of,
                                                [&](index r) { return scaled(entry(p, r, k)); },
                                                tail_mode::onto_target, true);
            }
          }
        EXPECT_TRUE(same_bits(c, expected));
      });
}

TEST(BsrMatrixProducts, ComplexDoubleSymmetricColumnsSumTheirRuns) {
  check_complex_double_symmetric_column<std::int64_t>(qel_spblas_avx512_kor_cspblas_zbsrmmsym, 0);
  check_complex_double_symmetric_column<std::int64_t>(qel_spblas_avx512_kor_zbsrmmsym, 1);
  check_complex_double_symmetric_column<std::int32_t>(qel_spblas_lp64_avx512_kor_cspblas_zbsrmmsym,
                                                      0);
  check_complex_double_symmetric_column<std::int32_t>(qel_spblas_lp64_avx512_kor_zbsrmmsym, 1);
}

/// The complex single symmetric products of one column as their order is written out: alpha
/// leads b in the lines of diagonal blocks and in the one-based direct passes, and leads the
/// diagonal entries; the entry leads alpha in the other sums and terms, and b in a zero-based
/// mirror pass; b leads the terms of scaled entries, except in the zero-based direct pass, whose
/// double steps let the scaled entry lead. Sums in two accumulators of eight lanes, the rest in
/// the first, folded by halves.
template <class I>
void check_complex_single_symmetric_column(sym_mm_kernel<cfloat, I> kernel, int base,
                                           bool hermitian = false) {
  using T = cfloat;
  for_each_symmetric_column<T, I>(
      kernel, base, {1, 3, 8, 17, 33}, {0, 1, 2},
      [&](const symmetric_column<T, I>& run, I lb, I code, I lower, I diag) {
        const auto& values = run.values;
        const auto& b = run.b;
        const auto& c = run.c;
        const T alpha = run.alpha;
        std::vector<T> expected(run.c0.begin(), run.c0.end());
        const I m = run.m;
        const auto& cols0 = run.cols0;
        const auto& begins = run.begins;
        const auto& ends = run.ends;
        // Whether the direct, mirror and diagonal terms take the conjugate.
        const bool direct = hermitian ? code != 0 : code == 2;
        const bool mirror = hermitian ? code != 1 : code == 2, diagonal = code == 2;
        const auto entry = [&](index p, index r, index k, bool conjugate) {
          const T e = values[p * lb * lb + (base == 0 ? r * lb + k : k * lb + r)];
          return conjugate ? qel::conj(e) : e;
        };
        // A line of a diagonal block adds its mirror terms at once when it is a row, its direct
        // ones when it is a column, and sums the others.
        const auto on_line = [&](index p, index t, index u, bool spread) {
          const bool conjugate = spread == (base == 0) ? mirror : direct;
          return base == 0 ? entry(p, t, u, conjugate) : entry(p, u, t, conjugate);
        };
        const bool before = (lower == 1) == (base == 0);
        for (index i = 0; i < m; ++i)
          for (index p = begins[i]; p < ends[i]; ++p) {
            const index q = cols0[p], r0 = i * lb, d = q * lb;
            if (q == i) {
              for (index t = 0; t < lb; ++t) {
                const index begin = before ? 0 : t + 1, end = before ? t : lb;
                if (begin < end) {
                  const T v = led_product(alpha, b[r0 + t]);
                  for (index u = begin; u < end; ++u)
                    expected[r0 + u] = expected[r0 + u] + led_product(on_line(p, t, u, true), v);
                  expected[r0 + t] = modelled_add_run<T>(
                      expected[r0 + t], end - begin, [&](index e) { return b[r0 + begin + e]; },
                      [&](index e) { return led_product(on_line(p, t, begin + e, false), alpha); },
                      tail_mode::lanes, true);
                }
                if (diag != 0)
                  expected[r0 + t] =
                      expected[r0 + t] +
                      led_product(b[r0 + t], led_product(alpha, entry(p, t, t, diagonal)));
              }
              continue;
            }
            if ((q < i) != (lower == 1)) continue;
            const index whole = lb - lb % 16;
            for (index k = 0; k < lb; ++k)
              for (index r = 0; r < lb; ++r) {
                const T a = entry(p, r, k, direct), t = led_product(a, alpha);
                expected[r0 + r] =
                    expected[r0 + r] + (base == 1   ? led_product(a, led_product(alpha, b[d + k]))
                                        : r < whole ? led_product(t, b[d + k])
                                                    : led_product(b[d + k], t));
              }
            for (index k = 0; k < lb; ++k) {
              const std::function<T(index)> a_of = [&](index r) { return entry(p, r, k, mirror); };
              const std::function<T(index)> b_of = [&](index r) { return b[r0 + r]; };
              expected[d + k] =
                  base == 0
                      ? modelled_add_run<T>(
                            expected[d + k], lb, a_of,
                            [&](index r) { return led_product(b[r0 + r], alpha); },
                            tail_mode::lanes, true)
                      : modelled_add_run<T>(
                            expected[d + k], lb, b_of,
                            [&](index r) { return led_product(entry(p, r, k, mirror), alpha); },
                            tail_mode::lanes, true);
            }
          }
        EXPECT_TRUE(same_bits(c, expected));
      });
}

TEST(BsrMatrixProducts, ComplexSingleSymmetricColumnsSumTheirRuns) {
  check_complex_single_symmetric_column<std::int64_t>(qel_spblas_avx512_kor_cspblas_cbsrmmsym, 0);
  check_complex_single_symmetric_column<std::int64_t>(qel_spblas_avx512_kor_cbsrmmsym, 1);
  check_complex_single_symmetric_column<std::int32_t>(qel_spblas_lp64_avx512_kor_cspblas_cbsrmmsym,
                                                      0);
  check_complex_single_symmetric_column<std::int32_t>(qel_spblas_lp64_avx512_kor_cbsrmmsym, 1);
  check_complex_single_symmetric_column<std::int64_t>(qel_spblas_avx512_kor_cspblas_cbsrmmher, 0,
                                                      true);
  check_complex_single_symmetric_column<std::int64_t>(qel_spblas_avx512_kor_cbsrmmher, 1, true);
}

/// The one-based complex single skew product as its order is written out: alpha leads b in the
/// direct passes, and the entry alpha in the mirror sums, which subtract each product of b and the
/// scaled entry in eight lanes of two accumulators and fold them by halves. A diagonal block's
/// column subtracts its terms from its own element one at a time, alpha leading the entry, and
/// adds the others led by the scaled b.
TEST(BsrMatrixProducts, OneBasedComplexSkewKeepsItsOrder) {
  using T = cfloat;
  using I = std::int64_t;
  for (const I lb : {1, 3, 8, 17})
    for (const I lower : {1, 0}) {
      SCOPED_TRACE(std::to_string(lb) + " " + std::to_string(lower));
      random_source random(lb * 2 + lower);
      const I m = 3, n = 4, shift = 0, cols[] = {2, 1, 3, 1, 2, 2, 3, 3};
      const I begins[] = {1, 4, 7}, ends[] = {4, 7, 9};
      const index rows = m * lb;
      const auto values = random.uniforms<T>(8 * lb * lb);
      const auto b = random.uniforms<T>(rows);
      const auto c0 = random.uniforms<T>(rows);
      const T alpha = random.uniforms<T>(1)[0];
      std::vector<T> c(c0.begin(), c0.end()), expected = c;
      qel_spblas_avx512_kor_cbsrmmskew(&lower, &m, &n, &lb, &alpha, values.data(), cols, begins,
                                       ends, b.data(), nullptr, c.data(), nullptr, &shift);
      for (index i = 0; i < m; ++i)
        for (index p = begins[i] - 1; p < ends[i] - 1; ++p) {
          const index q = cols[p] - 1, r0 = i * lb, d = q * lb;
          const auto a = [&](index r, index k) { return values[p * lb * lb + k * lb + r]; };
          if (q == i) {
            for (index k = 0; k < lb; ++k) {
              const T t = led_product(alpha, b[r0 + k]);
              for (index r = lower == 1 ? k + 1 : 0; r < (lower == 1 ? lb : k); ++r) {
                expected[r0 + r] = expected[r0 + r] + led_product(t, a(r, k));
                expected[r0 + k] =
                    expected[r0 + k] - led_product(b[r0 + r], led_product(alpha, a(r, k)));
              }
            }
            continue;
          }
          if ((q < i) != (lower == 1)) continue;
          for (index k = 0; k < lb; ++k) {
            const T t = led_product(alpha, b[d + k]);
            for (index r = 0; r < lb; ++r)
              expected[r0 + r] = expected[r0 + r] + led_product(a(r, k), t);
          }
          const index whole = lb - lb % 16;
          for (index k = 0; k < lb; ++k) {
            T acc[2][8] = {};
            for (index r = 0; r < lb; ++r) {
              T& lane = acc[r < whole && r % 16 >= 8][r % 8];
              lane = lane - led_product(b[r0 + r], led_product(a(r, k), alpha));
            }
            T u[8];
            for (int l = 0; l < 8; ++l) u[l] = acc[0][l] + acc[1][l];
            for (int half = 4; half >= 1; half /= 2)
              for (int l = 0; l < half; ++l) u[l] = u[l] + u[l + half];
            expected[d + k] = u[0] + expected[d + k];
          }
        }
      EXPECT_TRUE(same_bits(c, expected));
    }
}
}  // namespace
}  // namespace qel::test
