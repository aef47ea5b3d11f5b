// The orders of arithmetic of the BSR general and triangular products, each against a model of the
// steps that fix it, on inputs whose other orders round elsewhere: digits in use across 40 binades,
// with ones, minus ones and half units of the last place among them. Where the kernels may choose
// (the grouping of a sum, which factor of a complex product leads), the inputs leave no choice:
// complex entries and elements of B are purely real or purely imaginary, so that every partial
// product but one is an exact zero, and sums that may be grouped at will are of small integers.
#include <string>

#include "qel/spblas.h"
#include "tests/spblas/bsr/products.h"

namespace qel::test {
namespace {

#define QEL_NAMED(kernel) #kernel, kernel

/// A value with all its digits in use, from 2^-20 to 2^20, or, with `patterns`, 1, -1 or half an
/// epsilon.
template <class R>
R spread_real(random_source& random, bool patterns) {
  switch (patterns ? random.between(0, 7) : 7) {
    case 0: return R(1);
    case 1: return R(-1);
    case 2: return epsilon<R> / 2;
    default: return R(std::ldexp(random.uniform<double>(), int(random.between(-20, 20))));
  }
}

/// alpha: all digits in use in every part, so that its products round.
template <class T>
T full_digits(random_source& random) {
  const auto part = [&] {
    return real_t<T>(std::ldexp(random.uniform<double>(), int(random.between(-20, 20))));
  };
  if constexpr (is_complex<T>)
    return {part(), part()};
  else
    return part();
}

/// Real values spread; complex ones (x, 0) or (0, x).
template <class T>
std::vector<T> spread(random_source& random, index size, bool patterns = true) {
  using R = real_t<T>;
  std::vector<T> values(size);
  for (T& v : values) {
    if constexpr (is_complex<T>) {
      const R x = spread_real<R>(random, patterns);
      v = random.between(0, 1) ? T{x, 0} : T{0, x};
    } else {
      v = spread_real<R>(random, patterns);
    }
  }
  return values;
}

template <class T, class I>
using general_kernel = void (*)(const I*, const I*, const I*, const I*, const T*, const T*,
                                const I*, const I*, const I*, const T*, const I*, T*, const I*,
                                const I*);
template <class T, class I>
using triangular_kernel = void (*)(const I*, const I*, const I*, const I*, const I*, const I*,
                                   const T*, const T*, const I*, const I*, const I*, const T*,
                                   const I*, T*, const I*, const I*);

/// Three block rows, zero-based: row 0 stores block columns 1 and 2, row 1 block columns 2, 1 and
/// 1 (its diagonal block twice), row 2 block columns 2 and 0, so that a transposed product adds
/// several rows into one segment and a triangle meets blocks on both sides of the diagonal.
struct walk {
  static constexpr index m = 3;
  std::vector<index> columns{1, 2, 2, 1, 1, 2, 0}, begins{0, 2, 5}, ends{2, 5, 7};
};

template <class I>
std::vector<I> as(const std::vector<index>& v) {
  return {v.begin(), v.end()};
}

struct column_case {
  index code, lb;
};

/// The zero-based general products of one column. Transposed (codes 0 and 2), each row r of a
/// block forms u = alpha b(r) once, and each element k of the block column's segment of C takes
/// a(r, k) u (conjugated for code 2), the rows of a block rising. Plain blocks of 3: the 32-bit
/// real members add (alpha x_0) a_0 onto y and then alpha ((a_2 x_2 rounded) + a_1 x_1); the
/// others add alpha times the row's sum, which for these rows of small integers onto a C of zero
/// is one rounding of alpha times the exact sum. One block a row for those.
template <class T, class I>
void check_general_column(const char* name, general_kernel<T, I> kernel,
                          std::initializer_list<column_case> rows) {
  constexpr bool lp64 = sizeof(I) == 4;
  for (const column_case& row : rows) {
    SCOPED_TRACE(std::string(name) + " code " + std::to_string(row.code) + " lb " +
                 std::to_string(row.lb));
    random_source random(row.code * 16 + row.lb);
    const index lb = row.lb;
    const bool plain = row.code == 1;
    const bool integers = plain && !lp64;
    walk w;
    if (plain) w = {{1, 2, 0}, {0, 1, 2}, {1, 2, 3}};
    const index blocks = index(w.columns.size()), n = walk::m * lb;
    // Every product rounds, whichever two factors meet first.
    std::vector<T> values = spread<T>(random, blocks * lb * lb, false);
    std::vector<T> b = spread<T>(random, n, false);
    // C starts from zero where a product's rounding would drown in a larger element.
    std::vector<T> c = plain && lp64 ? spread<T>(random, n) : std::vector<T>(n);
    if (integers) {
      for (T& v : values) v = random.small_integer<T>(9);
      for (T& v : b) v = random.small_integer<T>(9);
    }
    const T alpha = full_digits<T>(random);
    std::vector<T> expected = c;
    const auto cols = as<I>(w.columns), begins = as<I>(w.begins), ends = as<I>(w.ends);
    const I code = I(row.code), m = I(walk::m), one = 1, lb_i = I(lb), zero = 0;
    kernel(&code, &m, &one, &lb_i, &alpha, values.data(), cols.data(), begins.data(), ends.data(),
           b.data(), nullptr, c.data(), nullptr, &zero);
    for (index i = 0; i < walk::m; ++i)
      for (index p = w.begins[i]; p < w.ends[i]; ++p) {
        const auto a = [&](index r, index k) {
          const T e = values[(p * lb + r) * lb + k];
          return row.code == 2 ? qel::conj(e) : e;
        };
        const index q = w.columns[p];
        if (!plain) {
          for (index r = 0; r < lb; ++r) {
            const T u = led_product(alpha, b[i * lb + r]);
            for (index k = 0; k < lb; ++k)
              expected[q * lb + k] = fused(a(r, k), u, expected[q * lb + k]);
          }
          continue;
        }
        const T* x = b.data() + q * lb;
        for (index r = 0; r < lb; ++r) {
          T& y = expected[i * lb + r];
          if constexpr (!is_complex<T>) {
            if (lp64) {
              const T t = std::fma(a(r, 1), x[1], a(r, 2) * x[2]);
              y = std::fma(alpha, t, std::fma(alpha * x[0], a(r, 0), y));
              continue;
            }
          }
          // Exact, in any grouping.
          const T t =
              led_product(a(r, 0), x[0]) + led_product(a(r, 1), x[1]) + led_product(a(r, 2), x[2]);
          y = y + led_product(alpha, t);
        }
      }
    EXPECT_TRUE(same_bits(c, expected));
  }
}

TEST(BsrFilteredOrders, GeneralColumnsOfOneBlock) {
  using wide = std::int64_t;
  using narrow = std::int32_t;
  const std::initializer_list<column_case> transposed = {{0, 1}, {0, 3},  {0, 5}, {2, 4},
                                                         {2, 9}, {0, 17}, {2, 33}};
  check_general_column<float, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_sbsrmmgen),
                                    {{1, 3}, {0, 2}, {0, 5}, {2, 17}, {0, 33}, {2, 40}});
  check_general_column<double, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_dbsrmmgen),
                                     {{1, 3}, {0, 2}, {0, 5}, {2, 9}, {0, 17}});
  check_general_column<cfloat, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_cbsrmmgen),
                                     transposed);
  check_general_column<cdouble, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_zbsrmmgen),
                                      transposed);
  check_general_column<float, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_sbsrmmgen),
                                      {{1, 3}, {0, 2}, {2, 5}, {0, 17}, {0, 33}});
  check_general_column<double, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_dbsrmmgen),
                                       {{1, 3}, {0, 2}, {2, 5}, {0, 17}});
  check_general_column<cfloat, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_cbsrmmgen),
                                       transposed);
  check_general_column<cdouble, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_zbsrmmgen),
                                        transposed);
}

struct rows_case {
  index lb, n;
};

/// The zero-based triangular products of several columns, upper triangle with its diagonal: each
/// entry (r, k) used, t = alpha a(r, k) adds t times row k of B into row r of C, block by block,
/// within a block row r after row r and along it rising, so that a diagonal block's row starts at
/// its diagonal entry.
template <class T, class I>
void check_upper_rows(const char* name, triangular_kernel<T, I> kernel,
                      std::initializer_list<rows_case> rows) {
  for (const rows_case& row : rows) {
    SCOPED_TRACE(std::string(name) + " lb " + std::to_string(row.lb) + " n " +
                 std::to_string(row.n));
    random_source random(row.lb * 8 + row.n);
    const index lb = row.lb, n = row.n, height = walk::m * lb;
    const walk w;
    const index blocks = index(w.columns.size());
    const std::vector<T> values = spread<T>(random, blocks * lb * lb);
    const std::vector<T> b = spread<T>(random, height * n);
    std::vector<T> c = spread<T>(random, height * n), expected = c;
    const T alpha = full_digits<T>(random);
    const auto cols = as<I>(w.columns), begins = as<I>(w.begins), ends = as<I>(w.ends);
    const I code = 1, upper = 0, stored = 1, m = I(walk::m), n_i = I(n), lb_i = I(lb), zero = 0;
    kernel(&code, &upper, &stored, &m, &n_i, &lb_i, &alpha, values.data(), cols.data(),
           begins.data(), ends.data(), b.data(), &n_i, c.data(), &n_i, &zero);
    for (index i = 0; i < walk::m; ++i)
      for (index p = w.begins[i]; p < w.ends[i]; ++p) {
        const index q = w.columns[p];
        if (q < i) continue;
        for (index r = 0; r < lb; ++r)
          for (index k = q == i ? r : 0; k < lb; ++k) {
            const T t = led_product(alpha, values[(p * lb + r) * lb + k]);
            for (index j = 0; j < n; ++j) {
              T& target = expected[(i * lb + r) * n + j];
              target = fused(t, b[(q * lb + k) * n + j], target);
            }
          }
      }
    EXPECT_TRUE(same_bits(c, expected));
  }
}

TEST(BsrFilteredOrders, UpperDiagonalBlocksRiseFromTheDiagonal) {
  using wide = std::int64_t;
  using narrow = std::int32_t;
  const std::initializer_list<rows_case> rows = {{3, 3}, {5, 4}, {9, 17}};
  check_upper_rows<float, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_sbsrmmtr), rows);
  check_upper_rows<double, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_dbsrmmtr), rows);
  check_upper_rows<cfloat, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_cbsrmmtr), rows);
  check_upper_rows<cdouble, wide>(QEL_NAMED(qel_spblas_avx512_kor_cspblas_zbsrmmtr), rows);
  check_upper_rows<float, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_sbsrmmtr), rows);
  check_upper_rows<double, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_dbsrmmtr), rows);
  check_upper_rows<cfloat, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_cbsrmmtr), rows);
  check_upper_rows<cdouble, narrow>(QEL_NAMED(qel_spblas_lp64_avx512_kor_cspblas_zbsrmmtr), rows);
}

/// A transposed column sum of the one-based 32-bit real kernels: (alpha a(r)) B(r) into the lanes
/// of two accumulators of a vector's width, double steps into both, the rest into the first; the
/// two added, once halved, and then double (u2 + u1) + (u3 + u0), single
/// ((u7 + u1) + (u5 + u3)) + ((u6 + u0) + (u4 + u2)); the total added to the old value last.
template <class T, class A, class B>
T column_sum(T old, index len, A a, B b) {
  constexpr index width = 64 / sizeof(T);
  T first[width] = {}, second[width] = {};
  const index whole = len - len % (2 * width);
  for (index r = 0; r < len; ++r) {
    T& lane = r < whole && r % (2 * width) >= width ? second[r % width] : first[r % width];
    lane = std::fma(a(r), b(r), lane);
  }
  T u[width / 2];
  for (index k = 0; k < width / 2; ++k)
    u[k] = (first[k] + second[k]) + (first[k + width / 2] + second[k + width / 2]);
  if constexpr (width == 8) return old + ((u[2] + u[1]) + (u[3] + u[0]));
  return old + (((u[7] + u[1]) + (u[5] + u[3])) + ((u[6] + u[0]) + (u[4] + u[2])));
}

struct one_based_case {
  bool general;
  index lb;
  index uplo = 1, diag = 1;
};

/// The one-based 32-bit real kernels, transposed (code 0), against the steps of their column sums:
/// general blocks of 3 add (alpha a(0, q)) B_0 onto the old value and then alpha times
/// a(1, q) B_1 + (a(2, q) B_2 rounded); other general blocks, and the triangular ones over their
/// used rows, fold their column sums as `column_sum` does; a unit diagonal adds alpha B after
/// its block. The rows of a general case go over two columns of B and C.
template <class T>
void check_one_based_columns(general_kernel<T, std::int32_t> general,
                             triangular_kernel<T, std::int32_t> triangular,
                             std::initializer_list<one_based_case> rows) {
  using I = std::int32_t;
  for (const one_based_case& row : rows) {
    SCOPED_TRACE(std::string(row.general ? "general" : "triangular") + " lb " +
                 std::to_string(row.lb) + " uplo " + std::to_string(row.uplo) + " diag " +
                 std::to_string(row.diag));
    random_source random(row.lb * 4 + row.uplo * 2 + row.diag + row.general * 100);
    const index lb = row.lb, height = walk::m * lb, n = row.general ? 2 : 1;
    const walk w;
    const index blocks = index(w.columns.size());
    const std::vector<T> values = spread<T>(random, blocks * lb * lb);
    const std::vector<T> b = spread<T>(random, height * n);
    std::vector<T> c = spread<T>(random, height * n), expected = c;
    const T alpha = full_digits<T>(random);
    std::vector<I> cols = as<I>(w.columns);
    for (I& q : cols) ++q;
    const auto begins = as<I>(w.begins), ends = as<I>(w.ends);
    const I code = 0, uplo = I(row.uplo), diag = I(row.diag), m = I(walk::m), n_i = I(n),
            lb_i = I(lb), ld = I(height), shift = 0;
    if (row.general)
      general(&code, &m, &n_i, &lb_i, &alpha, values.data(), cols.data(), begins.data(),
              ends.data(), b.data(), &ld, c.data(), &ld, &shift);
    else
      triangular(&code, &uplo, &diag, &m, &n_i, &lb_i, &alpha, values.data(), cols.data(),
                 begins.data(), ends.data(), b.data(), &ld, c.data(), &ld, &shift);
    const bool lower = row.uplo == 1, stored = row.diag == 1;
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < walk::m; ++i)
        for (index p = w.begins[i]; p < w.ends[i]; ++p) {
          const index g = w.columns[p];
          const bool diagonal = !row.general && g == i;
          if (!row.general && !diagonal && (g < i) != lower) continue;
          const auto a = [&](index r, index q) { return values[p * lb * lb + r + q * lb]; };
          const T* x = b.data() + j * height + i * lb;
          T* y = expected.data() + j * height + g * lb;
          for (index q = 0; q < lb; ++q) {
            if (row.general && lb == 3) {
              const T head = std::fma(alpha * a(0, q), x[0], y[q]);
              y[q] = std::fma(alpha, std::fma(a(1, q), x[1], a(2, q) * x[2]), head);
              continue;
            }
            index begin = 0, end = lb;
            if (diagonal) {
              begin = lower ? (stored ? q : q + 1) : 0;
              end = lower ? lb : (stored ? q + 1 : q);
            }
            if (begin >= end) continue;
            y[q] = column_sum(
                y[q], end - begin, [&](index e) { return alpha * a(begin + e, q); },
                [&](index e) { return x[begin + e]; });
          }
          if (diagonal && !stored)
            for (index r = 0; r < lb; ++r) y[r] = std::fma(alpha, x[r], y[r]);
        }
    EXPECT_TRUE(same_bits(c, expected));
  }
}

TEST(BsrFilteredOrders, OneBasedTransposedColumnSums) {
  const auto rows = [](std::initializer_list<index> general, std::initializer_list<index> tr) {
    std::vector<one_based_case> all;
    for (const index lb : general) all.push_back({true, lb});
    for (const index lb : tr)
      for (const index uplo : {1, 0})
        for (const index diag : {1, 0}) all.push_back({false, lb, uplo, diag});
    return all;
  };
  for (const auto& row : rows({3, 5, 9, 17, 20}, {9, 17, 20}))
    check_one_based_columns<double>(qel_spblas_lp64_avx512_kor_dbsrmmgen,
                                    qel_spblas_lp64_avx512_kor_dbsrmmtr, {row});
  for (const auto& row : rows({3, 9, 17, 33, 40}, {17, 33, 40}))
    check_one_based_columns<float>(qel_spblas_lp64_avx512_kor_sbsrmmgen,
                                   qel_spblas_lp64_avx512_kor_sbsrmmtr, {row});
}

}  // namespace
}  // namespace qel::test
