// The block Gauss-Seidel sweeps against a dense triangular solve in long double, and the division
// by the diagonal. Entries that a sweep must not read are NaN; padding of x holds sentinels.
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <limits>
#include <set>
#include <span>
#include <string>

#include "qel/spblas.h"
#include "tests/spblas/bsr/block_matrix.h"
#include "tests/spblas/bsr/kernel_rows.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

const wide nan = widen(poison<cdouble>);

const kernel_row sweeps[] = {QEL_BSR_SWEEP_MEMBERS(QEL_ROW) QEL_BSC_SWEEP_MEMBERS(QEL_ROW)};
const kernel_row divisions[] = {QEL_BSR_DIVISION_MEMBERS(QEL_ROW)};

/// Solves (S + D) x = b in place for one triangle S, strict, and the diagonal D.
void solve(const dense_operator& strict, const wide_vector& diagonal, bool forward,
           wide_vector& x) {
  const index n = strict.rows;
  for (index step = 0; step < n; ++step) {
    const index r = forward ? step : n - 1 - step;
    wide sum = 0;
    for (index c = 0; c < n; ++c)
      if (strict(r, c) != wide(0)) sum += strict(r, c) * x[c];
    x[r] = (x[r] - sum) / diagonal[r];
  }
}

/// The largest magnitude of a part.
long double largest(const wide_vector& v) {
  long double most = 1;
  for (const wide& x : v) most = std::max({most, std::abs(x.real()), std::abs(x.imag())});
  return most;
}

struct sweep_case {
  index lb, m, nrhs;
  bool forward, nonunit;
  index missing_row;  ///< A row without its diagonal block, or -1.
};

TEST(BsrSweeps, SolveTheDenseTriangle) {
  const sweep_case cases[] = {
      {1, 9, 1, true, true, -1},  {2, 7, 1, false, true, -1}, {3, 6, 3, true, true, 2},
      {3, 6, 3, false, false, 4}, {4, 5, 1, true, false, -1}, {5, 5, 1, true, true, 1},
      {5, 5, 2, false, true, 3},  {6, 4, 1, false, true, -1}, {7, 3, 4, true, true, -1},
      {17, 2, 1, true, true, -1}, {33, 2, 2, false, true, 0}, {70, 2, 1, true, true, -1},
      {70, 2, 1, false, true, 1},
  };
  for (const kernel_row& k : sweeps) {
    const bool columns = has(k.name, "bsc");
    const int base = has(k.name, "cspblas") ? 0 : 1;
    for (const sweep_case& s : cases) {
      SCOPED_TRACE(std::string(k.name) + " lb " + std::to_string(s.lb) + " nrhs " +
                   std::to_string(s.nrhs) + (s.forward ? " forward" : " backward") +
                   (s.nonunit ? "" : " unit") + " missing " + std::to_string(s.missing_row));
      random_source random(s.lb * 10 + s.m);
      const data_kind kind{k.complex};
      const index lb = s.lb, m = s.m, n = m * lb;
      auto a = sorted(random_block_matrix(random, m, m, lb, kind, {3, 0, 1, 2}, false, true));
      std::set<index> with_diagonal;
      for (index i = 0; i < m; ++i) {
        auto& row = a.rows[i];
        if (i == s.missing_row)
          std::erase_if(row, [&](const stored_block& b) { return b.column == i; });
        for (stored_block& b : row)
          if (b.column == i) {
            with_diagonal.insert(i);
            for (index t = 0; t < lb; ++t)
              b.entries[t * lb + t] = wide(8 * lb * m, k.complex ? 2 : 0);
          }
      }
      // The solved system: for the column form the transpose's triangle, read from the entries.
      wide_vector diagonal(n, 1);
      const auto e =
          expand(a, n, n, [&](index i, index j, index r, index c, wide v, dense_operator& op) {
            const index row = i * lb + r, column = j * lb + c;
            if (i == j && !with_diagonal.contains(i)) return false;
            if (i == j && r == c) {
              if (s.nonunit) diagonal[row] = v;
              return s.nonunit;
            }
            // BSR forward: left of the diagonal. BSC forward: right of it, transposed.
            const bool left = i == j ? c < r : j < i;
            if (left != (s.forward != columns)) return false;
            (columns ? op(column, row) : op(row, column)) = v;
            return true;
          });
      const auto rhs = random_dense(random, n, s.nrhs, kind);
      auto expected = rhs;
      for (auto& x : expected) solve(e.op, diagonal, s.forward, x);
      const dense_test_array x0(rhs, base == 0), solution(expected, base == 0);
      long double scale = 0;
      for (const auto& x : expected) scale = std::max(scale, largest(x));
      const index offset = base == 0 ? 2 : -1;
      with_types(k, [&](auto t, auto integer) {
        using T = decltype(t);
        using I = decltype(integer);
        const bsr_test_arrays<T, I> arrays(e.stored,
                                           {.base = base, .origin = 1, .shift = offset, .gap = 1});
        auto x = narrow_all<T>(x0.elements);
        const I forward = s.forward ? (base == 0 ? -3 : 1) : 0, nonunit = s.nonunit ? 2 : 0,
                m_i = I(m), nrhs = I(s.nrhs), lb_i = I(lb), ldx = I(s.nrhs == 1 ? -7 : x0.ld),
                offset_i = I(offset);
        using kernel = void(const I*, const I*, const I*, const I*, const I*, const T*, const I*,
                            const I*, const I*, T*, const I*, const I*);
        reinterpret_cast<kernel*>(k.address)(
            &forward, &nonunit, &m_i, &nrhs, &lb_i, arrays.values.data(), arrays.columns.data(),
            arrays.begins.data(), arrays.ends.data(), x.data(), &ldx, &offset_i);
        const auto wanted = narrow_all<T>(solution.elements);
        EXPECT_TRUE(within(x, wanted, 64 * epsilon<T> * scale * lb));
      });
    }
  }
}

/// The worked example of a 2 x 2 block: forward (2, 9) becomes (1, 2), or (2, 7) with a unit
/// diagonal; backward gives (1, 2.25).
TEST(BsrSweeps, SolveOneBlock) {
  const std::int64_t m = 1, nrhs = 1, lb = 2, begins[] = {0}, ends[] = {1}, zero_based[] = {0},
                     one_based[] = {1}, ld = 1, offset = 0;
  const double by_columns[] = {2, 1, 0, 4}, by_rows[] = {2, 0, 1, 4};
  const struct {
    std::int64_t forward, nonunit;
    std::vector<double> x;
  } cases[] = {{1, 1, {1, 2}}, {1, 0, {2, 7}}, {0, 1, {1, 2.25}}};
  for (const auto& c : cases) {
    std::vector<double> one{2, 9}, zero{2, 9};
    qel_spblas_avx512_kor_dbsr_gauss(&c.forward, &c.nonunit, &m, &nrhs, &lb, by_columns, one_based,
                                     begins, ends, one.data(), &ld, &offset);
    qel_spblas_avx512_kor_dbsr_cspblas_gauss(&c.forward, &c.nonunit, &m, &nrhs, &lb, by_rows,
                                             zero_based, begins, ends, zero.data(), &ld, &offset);
    EXPECT_TRUE(same_values(one, c.x));
    EXPECT_TRUE(same_values(zero, c.x));
  }
}

/// A block of the lower side stored after the diagonal block is passed over forward, and taken as
/// one of the upper side backward.
TEST(BsrSweeps, TakeTheBlocksOfARowInStorageOrder) {
  const std::int64_t m = 2, nrhs = 1, lb = 1, begins[] = {0, 1}, ends[] = {1, 3},
                     one_based[] = {1, 2, 1}, zero_based[] = {0, 1, 0}, ld = 1, offset = 0,
                     nonunit = 1;
  const double values[] = {2, 4, 3};
  for (const std::int64_t forward : {1, 0}) {
    std::vector<double> one{2, 8}, zero{2, 8};
    qel_spblas_avx512_kor_dbsr_gauss(&forward, &nonunit, &m, &nrhs, &lb, values, one_based, begins,
                                     ends, one.data(), &ld, &offset);
    qel_spblas_avx512_kor_dbsr_cspblas_gauss(&forward, &nonunit, &m, &nrhs, &lb, values, zero_based,
                                             begins, ends, zero.data(), &ld, &offset);
    const std::vector<double> expected =
        forward ? std::vector<double>{1, 2} : std::vector<double>{1, 0.5};
    EXPECT_TRUE(same_values(one, expected));
    EXPECT_TRUE(same_values(zero, expected));
  }
}

/// x / d as a sweep of one vector divides, and every vector of a one-based sweep: real data
/// through the significands, complex data in a wider format.
template <class T>
T one_value_quotient(T x, T d) {
  if constexpr (is_complex<T>)
    return wide_quotient_model(x, d);
  else
    return significand_quotient(x, d);
}

/// x / d as the values of a row of several vectors share d, and as the division by the diagonal
/// divides: real data times the estimate of 1 / d, complex data by the scaled divisor.
template <class T>
T row_quotient(T x, T d) {
  if constexpr (is_complex<T>)
    return scaled_quotient(x, d);
  else
    return reciprocal_quotient(x, d);
}

/// The quotient of a sweep with one vector in the call, or with several.
template <class T>
T sweep_quotient(T x, T d, index base, bool single) {
  return base == 1 || single ? one_value_quotient(x, d) : row_quotient(x, d);
}

/// The row sweep's order, step by step, on two block rows [D0 B01; B10 D1], stored by columns
/// (one-based) or by rows (zero-based). `lead(u, v)` is the complex product with u.re in both
/// fused steps.
template <class T>
struct row_sweep_model {
  index lb, base;
  bool single;  ///< One vector in the call.
  bool lp64;    ///< 32-bit integers.

  static T lead(T u, T v) { return led_product(u, v); }
  static T fused_add(T u, T v, T c) {
    if constexpr (is_complex<T>)
      return c + lead(u, v);
    else
      return std::fma(u, v, c);
  }
  static T fused_sub(T u, T v, T c) {
    if constexpr (is_complex<T>)
      return c - lead(u, v);
    else
      return std::fma(-u, v, c);
  }
  /// Whether row r of a block product takes the x value first.
  bool x_first(index r) const {
    if constexpr (std::is_same_v<T, cfloat>) return base == 0 || r >= lb / 16 * 16;
    if constexpr (std::is_same_v<T, cdouble>) return base == 0 ? lb != 5 : lb == 5 && r == 4;
    return false;
  }
  T entry(const T* block, index r, index k) const {
    return base == 0 ? block[r * lb + k] : block[r + k * lb];
  }
  /// The sum of row r's terms through two vectors of lanes, then `total + acc`.
  T lane_sum(const T* block, index r, const T* x, T acc) const {
    constexpr int W = 64 / sizeof(T);
    T P[W] = {}, Q[W] = {};
    const index whole = lb - lb % (2 * W);
    const auto term = [&](index c, T sum) { return fused_add(x[c], entry(block, r, c), sum); };
    for (index t = 0; t < whole; t += 2 * W)
      for (int j = 0; j < W; ++j) {
        P[j] = term(t + j, P[j]);
        Q[j] = term(t + W + j, Q[j]);
      }
    for (index c = whole; c < lb; ++c) {
      if constexpr (std::is_same_v<T, cdouble>)
        acc = term(c, acc);
      else
        P[(c - whole) % W] = term(c, P[(c - whole) % W]);
    }
    T S[W], total;
    for (int j = 0; j < W; ++j) S[j] = P[j] + Q[j];
    if constexpr (std::is_same_v<T, double>) {
      T e[4];
      for (int j = 0; j < 4; ++j) e[j] = S[j] + S[j + 4];
      total = (e[1] + e[2]) + (e[0] + e[3]);
    } else if constexpr (std::is_same_v<T, float>) {
      T f[8];
      for (int j = 0; j < 8; ++j) f[j] = S[j] + S[j + 8];
      total = ((f[1] + f[7]) + (f[3] + f[5])) + ((f[0] + f[6]) + (f[2] + f[4]));
    } else if constexpr (std::is_same_v<T, cfloat>) {
      T e[4];
      for (int j = 0; j < 4; ++j) e[j] = S[j] + S[j + 4];
      total = (e[0] + e[2]) + (e[1] + e[3]);
    } else {
      total = (S[0] + S[2]) + (S[1] + S[3]);
    }
    return total + acc;
  }
  void solve(const T* d, bool forward, bool nonunit, T* x) const {
    const auto D = [&](index r, index k) { return entry(d, r, k); };
    // One real vector, one-based: the last row of a block of 5 in two pairs, and but for the
    // double member with 32-bit integers, the rows of a backward solve two terms at a time.
    const bool paired = !is_complex<T> && single && base == 1;
    const bool pairs_backward = paired && !(std::is_same_v<T, double> && lp64);
    for (index step = 0; step < lb; ++step) {
      const index r = forward ? step : lb - 1 - step;
      if (paired && lb == 5 && step == 4) {
        const index a = forward ? 0 : 1;  // The other four rise from a.
        if constexpr (!is_complex<T>)
          x[r] = -std::fma(D(r, a), x[a], std::fma(D(r, a + 2), x[a + 2], -x[r])) -
                 std::fma(D(r, a + 1), x[a + 1], D(r, a + 3) * x[a + 3]);
      } else if (pairs_backward && !forward && lb != 3 && lb != 4 && lb != 5) {
        index k = r + 1;
        if constexpr (!is_complex<T>)
          for (; k + 1 < lb; k += 2) x[r] -= std::fma(D(r, k + 1), x[k + 1], D(r, k) * x[k]);
        if (k < lb) x[r] = fused_sub(x[k], D(r, k), x[r]);
      } else {
        const index begin = forward ? 0 : r + 1, end = forward ? r : lb;
        for (index k = begin; k < end; ++k) x[r] = fused_sub(x[k], D(r, k), x[r]);
      }
      if (nonunit) x[r] = sweep_quotient(x[r], D(r, r), base, single);
    }
  }
  /// One vector of x, the elements of its rows `stride` apart.
  void sweep(const std::vector<T>& values, bool forward, bool nonunit, T* x, index stride) const {
    const index bb = lb * lb, own = forward ? 1 : 0;
    const T *d0 = values.data(), *b01 = d0 + bb, *b10 = d0 + 2 * bb, *d1 = d0 + 3 * bb;
    const T* block = forward ? b10 : b01;
    std::vector<T> v(2 * lb);
    for (index k = 0; k < 2 * lb; ++k) v[k] = x[k * stride];
    T *mine = v.data() + own * lb, *other = v.data() + (1 - own) * lb;
    solve(forward ? d0 : d1, forward, nonunit, other);
    if (base == 0 && !single) {  // Each product goes into x at once.
      for (index r = 0; r < lb; ++r)
        for (index k = 0; k < lb; ++k) mine[r] = fused_sub(other[k], entry(block, r, k), mine[r]);
    } else {
      std::vector<T> acc(lb, T{});
      if (base == 1 || lb == 5) {
        for (index c = 0; c < lb; ++c)
          for (index r = 0; r < lb; ++r)
            acc[r] = x_first(r) ? fused_add(other[c], entry(block, r, c), acc[r])
                                : fused_add(entry(block, r, c), other[c], acc[r]);
      } else {
        for (index r = 0; r < lb; ++r) acc[r] = lane_sum(block, r, other, acc[r]);
      }
      for (index r = 0; r < lb; ++r) mine[r] -= acc[r];
    }
    solve(forward ? d1 : d0, forward, nonunit, mine);
    for (index k = 0; k < 2 * lb; ++k) x[k * stride] = v[k];
  }
};

/// The column sweep's order, step by step, on two block columns [D0 B10] and [B01 D1], read in
/// the layout of the arrays: one-based, term t of row j of the in-block solve is d(t, j) x_t and
/// the block update reaching x_e[t] is block(k, t) x_i[k]; zero-based, a solved x_j leaves row t
/// of its block as d(j, t) x_j, and x_i[k] leaves x_e[t] as block(k, t) x_i[k].
template <class T>
struct column_sweep_model {
  using row = row_sweep_model<T>;
  index lb, base;
  bool single;

  T at(const T* block, index r, index c) const {
    return base == 0 ? block[r * lb + c] : block[r + c * lb];
  }
  void solve(const T* d, bool forward, bool nonunit, T* x) const {
    for (index step = 0; step < lb; ++step) {
      const index j = forward ? step : lb - 1 - step;
      if (base == 1) {  // Row j gathers its terms, pairs of them backward for real data.
        index t = forward ? 0 : j + 1;
        const index end = forward ? j : lb;
        if constexpr (!is_complex<T>)
          for (; !forward && t + 1 < end; t += 2)
            x[j] -= std::fma(at(d, t + 1, j), x[t + 1], at(d, t, j) * x[t]);
        for (; t < end; ++t) x[j] = row::fused_sub(x[t], at(d, t, j), x[j]);
      }
      if (nonunit) x[j] = sweep_quotient(x[j], at(d, j, j), base, single);
      if (base == 0)  // Then x_j leaves the rows still to come.
        for (index t = forward ? j + 1 : 0; t < (forward ? lb : j); ++t)
          x[t] = row::fused_sub(at(d, j, t), x[j], x[t]);
    }
  }
  void sweep(const std::vector<T>& values, bool forward, bool nonunit, T* x, index stride) const {
    const index bb = lb * lb, own = forward ? 0 : 1;
    const T *d0 = values.data(), *b10 = d0 + bb, *b01 = d0 + 2 * bb, *d1 = d0 + 3 * bb;
    const T* block = forward ? b10 : b01;
    std::vector<T> v(2 * lb);
    for (index k = 0; k < 2 * lb; ++k) v[k] = x[k * stride];
    T *solved = v.data() + own * lb, *other = v.data() + (1 - own) * lb;
    solve(forward ? d0 : d1, forward, nonunit, solved);
    if (base == 1) {
      for (index t = 0; t < lb; ++t)
        for (index k = 0; k < lb; ++k)
          other[t] = row::fused_sub(solved[k], at(block, k, t), other[t]);
    } else {
      for (index step = 0; step < lb; ++step) {
        const index k = forward ? step : lb - 1 - step;
        for (index t = 0; t < lb; ++t)
          other[t] = row::fused_sub(at(block, k, t), solved[k], other[t]);
      }
    }
    solve(forward ? d1 : d0, forward, nonunit, other);
    for (index k = 0; k < 2 * lb; ++k) x[k * stride] = v[k];
  }
};

/// Sweeps two block lines with each member of `family` and compares with the model that
/// `model_of(T{}, lb, base, single, lp64)` gives, bit for bit, on one vector and on two.
template <class ModelOf>
void expect_member_orders(const char* family, ModelOf model_of) {
  random_source random(67);
  for (const kernel_row& k : sweeps) {
    if (!has(k.name, family)) continue;
    const index base = has(k.name, "cspblas") ? 0 : 1;
    with_types(k, [&](auto t, auto i) {
      using T = decltype(t);
      using I = decltype(i);
      using kernel = void (*)(const I*, const I*, const I*, const I*, const I*, const T*, const I*,
                              const I*, const I*, T*, const I*, const I*);
      const auto sweep = reinterpret_cast<kernel>(k.address);
      for (const I lb : {1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 21, 33, 40})
        for (const I nrhs : {1, 2})
          for (const I forward : {1, 0})
            for (const I nonunit : {1, 0}) {
              const I m = 2, columns[] = {0, 1, 0, 1}, begins[] = {1, 3}, ends[] = {3, 5},
                      offset = 0;
              std::vector<I> stored(columns, columns + 4);
              for (I& c : stored) c += I(base);
              // One-based: nrhs vectors of ld; zero-based: 2 lb rows of ld.
              const I ld = base == 1 ? 2 * lb + 1 : nrhs + 1;
              const index stride = base == 1 || nrhs == 1 ? 1 : ld, step = base == 1 ? ld : 1;
              std::vector<T> values(4 * lb * lb), x(base == 1 ? ld * nrhs : 2 * lb * ld);
              for (T& v : values) v = random.uniform<T>();
              for (index b : {0, 3})  // Keep the diagonal blocks away from zero.
                for (index r = 0; r < lb; ++r)
                  values[b * lb * lb + r * (lb + 1)] += make<T>(double(lb), 0.0);
              for (T& v : x) v = random.uniform<T>();
              std::vector<T> expected = x;
              const auto model = model_of(T{}, lb, base, nrhs == 1, sizeof(I) == 4);
              for (index v = 0; v < nrhs; ++v)
                model.sweep(values, forward != 0, nonunit != 0, expected.data() + v * step, stride);
              sweep(&forward, &nonunit, &m, &nrhs, &lb, values.data(), stored.data(), begins, ends,
                    x.data(), &ld, &offset);
              EXPECT_TRUE(same_bits(x, expected))
                  << k.name << " lb " << lb << " n " << nrhs << " forward " << forward
                  << " nonunit " << nonunit;
            }
    });
  }
}

/// The row sweeps keep each member's order bit for bit: one-based, the paired solves on a single
/// real vector and the leading factor of the complex block products; zero-based, the lane sums of
/// a block row on one vector and the products taken one by one on several.
TEST(BsrSweeps, RowsFollowTheirOrder) {
  expect_member_orders("bsr_", [](auto t, index lb, index base, bool single, bool lp64) {
    return row_sweep_model<decltype(t)>{lb, base, single, lp64};
  });
}

/// The column sweeps: one-based, every term straight into x and the paired backward solve of real
/// data; zero-based, the rows of a block falling in a backward sweep.
TEST(BsrSweeps, ColumnsFollowTheirOrder) {
  expect_member_orders("bsc_", [](auto t, index lb, index base, bool single, bool) {
    return column_sweep_model<decltype(t)>{lb, base, single};
  });
}

/// Quotients whose bits tell the ways of dividing apart: a value, a divisor, and the quotient of
/// each way (`one_value_quotient`, `row_quotient`).
template <class T>
struct quotient_row {
  T value, divisor, one, row;
};

const double inf = std::numeric_limits<double>::infinity(),
             qnan = std::numeric_limits<double>::quiet_NaN();

// Through the significands a quotient is rounded once, and again where it is subnormal; an
// estimate of 1 / d misses the last bit of 3 / 5.
const quotient_row<double> double_quotients[] = {
    {0x0.b75aea3161a1ep-1022, 1.375, 0x0.85596481012fep-1022, 0x0.85596481012ffp-1022},
    {3, 5, 0x1.3333333333333p-1, 0x1.3333333333334p-1},
};
const quotient_row<float> float_quotients[] = {
    {0x1.01a408p-127f, 1.375f, 0x1.76c01p-128f, 0x1.76c01p-128f},
    {3, 7, 0x1.b6db6ep-2f, 0x1.b6db7p-2f},
};
// The scaled divisor mends a quotient that comes out NaN in both parts; the wider format does not.
template <class R>
const quotient_row<complex<R>> complex_quotients[] = {
    {{1, 2}, {0, 0}, {R(qnan), R(qnan)}, {R(inf), R(inf)}},
    {{1, 2}, {R(-0.0), 0}, {R(qnan), R(qnan)}, {-R(inf), -R(inf)}},
    {{R(inf), 3}, {2, 1}, {R(inf), -R(inf)}, {R(inf), R(qnan)}},
    {{3, 4}, {R(inf), 1}, {R(qnan), R(qnan)}, {0, 0}},
};

template <class T>
std::span<const quotient_row<T>> quotient_rows() {
  if constexpr (std::is_same_v<T, double>)
    return double_quotients;
  else if constexpr (std::is_same_v<T, float>)
    return float_quotients;
  else
    return complex_quotients<real_t<T>>;
}

/// Each sweep divides as its path says, on one diagonal entry: one-based, every vector like a
/// single one; zero-based, a call with several vectors by the row's shared divisor.
TEST(BsrSweeps, DivideAsTheirPathsSay) {
  for (const kernel_row& k : sweeps) {
    const index base = has(k.name, "cspblas") ? 0 : 1;
    with_types(k, [&](auto t, auto i) {
      using T = decltype(t);
      using I = decltype(i);
      using kernel = void (*)(const I*, const I*, const I*, const I*, const I*, const T*, const I*,
                              const I*, const I*, T*, const I*, const I*);
      const I forward = 1, nonunit = 1, m = 1, lb = 1, column[] = {I(base)}, begins[] = {0},
              ends[] = {1}, offset = 0;
      for (const quotient_row<T>& q : quotient_rows<T>())
        for (const I nrhs : {1, 2}) {
          const I ld = base == 1 ? 1 : 2;
          std::vector<T> x(2, q.value);
          reinterpret_cast<kernel>(k.address)(&forward, &nonunit, &m, &nrhs, &lb, &q.divisor,
                                              column, begins, ends, x.data(), &ld, &offset);
          const T wanted = base == 1 || nrhs == 1 ? q.one : q.row;
          EXPECT_TRUE(same_bits(std::span(x.data(), nrhs), std::vector<T>(nrhs, wanted)))
              << k.name << " " << widen(q.value) << " / " << widen(q.divisor) << " n " << nrhs;
          EXPECT_TRUE(same_bits(x[nrhs - 1], sweep_quotient(q.value, q.divisor, base, nrhs == 1)));
        }
    });
  }
}

/// The division by the diagonal takes the row's way everywhere, but for complex double data on
/// one vector: there the entries of a block row past its last whole group of 8 take the wider
/// format. In a block of 9, entries 0 and 8 divide the same value by the same divisor.
TEST(BsrDivision, DividesAsEachMemberSays) {
  for (const kernel_row& k : divisions) {
    const index base = has(k.name, "cspblas") ? 0 : 1;
    with_types(k, [&](auto t, auto i) {
      using T = decltype(t);
      using I = decltype(i);
      using kernel = void (*)(const I*, const I*, const I*, const T*, const I*, const I*, const I*,
                              T*, const I*, const I*);
      constexpr index lb = 9;
      const I m = 1, lb_i = lb, column[] = {I(base)}, begins[] = {0}, ends[] = {1}, offset = 0;
      for (const quotient_row<T>& q : quotient_rows<T>())
        for (const I nrhs : {1, 2}) {
          const index values = base == 1 || nrhs == 1 ? 1 : nrhs;
          const I ld = I(values);
          std::vector<T> block(lb * lb, one<T>), y(lb * values, one<T>);
          for (const index e : {index{0}, lb - 1}) {
            block[e * (lb + 1)] = q.divisor;
            for (index v = 0; v < values; ++v) y[e * values + v] = q.value;
          }
          reinterpret_cast<kernel>(k.address)(&m, &nrhs, &lb_i, block.data(), column, begins, ends,
                                              y.data(), &ld, &offset);
          const bool wide_last = std::is_same_v<T, cdouble> && values == 1;
          std::vector<T> wanted(lb * values, one<T>);
          for (index v = 0; v < values; ++v) {
            wanted[v] = q.row;
            wanted[(lb - 1) * values + v] = wide_last ? q.one : q.row;
          }
          EXPECT_TRUE(same_bits(y, wanted))
              << k.name << " " << widen(q.value) << " / " << widen(q.divisor) << " n " << nrhs;
        }
    });
  }
}

/// The division by the diagonal against the model, bit for bit, over values and divisors across
/// the exponent range, zero, infinite and subnormal ones among them.
TEST(BsrDivision, FollowsTheModel) {
  random_source random(160);
  for (const kernel_row& k : divisions) {
    const index base = has(k.name, "cspblas") ? 0 : 1;
    with_types(k, [&](auto t, auto i) {
      using T = decltype(t);
      using I = decltype(i);
      using R = real_t<T>;
      using kernel = void (*)(const I*, const I*, const I*, const T*, const I*, const I*, const I*,
                              T*, const I*, const I*);
      const auto part = [&]() {
        const R special[] = {0, R(-0.0), R(inf), std::numeric_limits<R>::denorm_min() * 5,
                             std::numeric_limits<R>::max()};
        const index pick = index(random.uniform<double>() * 20 + 20);
        if (pick < 5) return special[pick];
        const int binades = std::numeric_limits<R>::max_exponent;
        return std::ldexp(R(random.uniform<double>()), int(random.uniform<double>() * binades));
      };
      const auto element = [&]() {
        if constexpr (is_complex<T>)
          return T{part(), part()};
        else
          return part();
      };
      for (const I lb : {1, 3, 8, 9, 17, 20})
        for (const I nrhs : {1, 3}) {
          const index values = base == 1 || nrhs == 1 ? 1 : nrhs;
          const I m = 2, ld = I(values), columns[] = {I(base), I(base + 1)}, begins[] = {0, 1},
                  ends[] = {1, 2}, offset = 0;
          std::vector<T> blocks(2 * lb * lb), y(2 * lb * values);
          for (T& v : blocks) v = element();
          for (T& v : y) v = element();
          std::vector<T> wanted = y;
          for (index r = 0; r < 2 * lb; ++r) {
            const T d = blocks[r / lb * lb * lb + r % lb * (lb + 1)];
            const bool wide = std::is_same_v<T, cdouble> && values == 1 && r % lb >= lb / 8 * 8;
            for (index v = 0; v < values; ++v) {
              T& x = wanted[r * values + v];
              x = wide ? one_value_quotient(x, d) : row_quotient(x, d);
            }
          }
          reinterpret_cast<kernel>(k.address)(&m, &nrhs, &lb, blocks.data(), columns, begins, ends,
                                              y.data(), &ld, &offset);
          EXPECT_TRUE(same_bits(y, wanted)) << k.name << " lb " << lb << " n " << nrhs;
        }
    });
  }
}

TEST(BsrDivision, DividesByTheFirstDiagonalBlock) {
  for (const kernel_row& k : divisions) {
    const int base = has(k.name, "cspblas") ? 0 : 1;
    for (const index nrhs : {1, 3, -2}) {
      SCOPED_TRACE(std::string(k.name) + " nrhs " + std::to_string(nrhs));
      random_source random(5);
      const data_kind kind{k.complex};
      const index lb = 3, m = 4, n = m * lb;
      auto a = random_block_matrix(random, m, m, lb, kind, {3, 2, 0, 1}, false, true);
      // Row 1 repeats its diagonal block after itself; row 2 (empty) and row 3 have none.
      a.rows[2].clear();
      std::erase_if(a.rows[3], [](const stored_block& b) { return b.column == 3; });
      std::vector<wide_vector> divisors(m, wide_vector(lb, 1));
      for (index i = 0; i < m; ++i) {
        bool first = true;
        for (stored_block& b : a.rows[i]) {
          for (index t = 0; t < lb; ++t)
            b.entries[t * lb + t] = wide(t % 2 ? -4 : 2, k.complex ? 2 : 0);
          if (b.column == i && first) {
            for (index t = 0; t < lb; ++t) divisors[i][t] = b.entries[t * lb + t];
            first = false;
          }
        }
      }
      a.rows[1].push_back(a.rows[1][0]);
      a.rows[1].back().column = 1;
      for (wide& v : a.rows[1].back().entries) v = nan;
      const index columns = base == 1 || nrhs == 1 ? 1 : std::max<index>(nrhs, 0);
      const auto y0 = random_dense(random, n, std::max<index>(columns, 1), kind);
      auto expected = y0;
      for (index j = 0; j < columns; ++j)
        for (index r = 0; r < n; ++r) expected[j][r] /= divisors[r / lb][r % lb];
      const dense_test_array before(y0, base == 0), after(expected, base == 0);
      const index offset = base == 0 ? 2 : -1;
      with_types(k, [&](auto t, auto integer) {
        using T = decltype(t);
        using I = decltype(integer);
        const bsr_test_arrays<T, I> arrays(a, {.base = base, .shift = offset});
        auto y = narrow_all<T>(before.elements);
        const I m_i = I(m), nrhs_i = I(nrhs), lb_i = I(lb), ldy = I(columns == 1 ? -1 : before.ld),
                offset_i = I(offset);
        using kernel = void(const I*, const I*, const I*, const T*, const I*, const I*, const I*,
                            T*, const I*, const I*);
        reinterpret_cast<kernel*>(k.address)(&m_i, &nrhs_i, &lb_i, arrays.values.data(),
                                             arrays.columns.data(), arrays.begins.data(),
                                             arrays.ends.data(), y.data(), &ldy, &offset_i);
        EXPECT_TRUE(within(y, narrow_all<T>(after.elements), 4 * epsilon<T>));
      });
    }
  }
}

TEST(BsrDivision, ComplexQuotientsDoNotOverflowEarly) {
  const std::int64_t m = 1, nrhs = 1, lb = 1, column[] = {1}, begins[] = {0}, ends[] = {1}, ld = 1,
                     offset = 0;
  const cdouble d[] = {{1e300, 1e300}};
  cdouble y[] = {{2, 2}};
  qel_spblas_avx512_kor_zbsr_invdiag(&m, &nrhs, &lb, d, column, begins, ends, y, &ld, &offset);
  EXPECT_TRUE(within(std::vector<cdouble>{y[0]}, std::vector<cdouble>{{2e-300, 0}}, 1e-315));
  const cfloat f[] = {{1e30f, 1e30f}};
  cfloat z[] = {{2, 2}};
  qel_spblas_avx512_kor_cbsr_invdiag(&m, &nrhs, &lb, f, column, begins, ends, z, &ld, &offset);
  EXPECT_TRUE(within(std::vector<cfloat>{z[0]}, std::vector<cfloat>{{2e-30f, 0}}, 1e-36));
}

#ifdef __linux__
/// With 32-bit integers, the block at position 2^15 of blocks of 256 x 256 starts at element 2^31:
/// offsets are formed in 64 bits. The values are reserved, and only the block read is touched.
TEST(BsrDivision, OffsetsBeyondThirtyTwoBits) {
  constexpr std::int32_t lb = 256, far = 1 << 15;
  const std::size_t elements = (std::size_t(far) + 1) * lb * lb;
  void* reserved = mmap(nullptr, elements * sizeof(float), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) GTEST_SKIP() << "no room for 8 GB of address space";
  auto* values = static_cast<float*>(reserved);
  float* block = values + std::size_t(far) * lb * lb;
  for (std::int32_t k = 0; k < lb; ++k) block[k * (lb + 1)] = 4;
  const std::vector<std::int32_t> columns(far + 1, 1);
  const std::int32_t m = 2, nrhs = 1, begins[] = {0, far}, ends[] = {0, far + 1}, ld = 1,
                     offset = 0;
  std::vector<float> y(2 * lb, 2);
  qel_spblas_lp64_avx512_kor_sbsr_cspblas_invdiag(&m, &nrhs, &lb, values, columns.data(), begins,
                                                  ends, y.data(), &ld, &offset);
  munmap(reserved, elements * sizeof(float));
  std::vector<float> expected(2 * lb, 2);
  std::fill(expected.begin() + lb, expected.end(), 0.5f);
  EXPECT_TRUE(same_values(y, expected));
}
#endif

}  // namespace
}  // namespace qel::test
