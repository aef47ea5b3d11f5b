// The block-sparse vector products on plain arrays, drawn from the input: any block size from 1 to
// 20 (and now and then one below 1), either block layout and index base, a range of block rows,
// and descriptions with every type and fill mode, unknown ones included. Entries, x, y, alpha and
// beta are small integers, so that every order of summation gives the exact product; a call must
// give what its header promises, element for element: y outside the range untouched unless the
// product scatters there, a beta of zero never read (y starts as NaN), an empty range or a type
// the product does not take a y left as it was. Then the whole block-triangular solve, with any
// fill letter and diagonal code, against its substitution done by hand.
#pragma once

#include <cmath>
#include <vector>

#include "qel/sparse/bsr_mv.h"
#include "qel/sparse/bsr_solve.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {

/// Which kernel of qel/sparse/bsr_mv.h.
enum class block_product { general, triangular, block_triangular, transposed, symmetric };

/// A square-block matrix of block_rows x block_cols blocks of size b, by block rows.
struct block_matrix {
  int b, block_rows, block_cols, base;
  bool by_columns;
  std::vector<int> pointers, columns;
  std::vector<double> values;

  /// Entry (r, c) of stored block k.
  double entry(int k, int r, int c) const {
    return values[std::size_t(k) * b * b + (by_columns ? c * b + r : r * b + c)];
  }
};

/// Whether entry (r, c) of the block in block row i and block column q takes part.
inline bool takes(block_product kind, const qel_sparse_structure_descr& d, int i, int q, int r,
                  int c) {
  const bool lower = d.fill_mode == 40;
  switch (kind) {
    case block_product::general: return true;
    case block_product::triangular:
      if (q != i) return lower ? q < i : q > i;
      return lower ? c <= r : c >= r;
    case block_product::symmetric: return lower ? q <= i : q >= i;
    default:
      if (d.matrix_type == QEL_SPARSE_BLOCK_DIAGONAL) return q == i;
      return lower ? q <= i : q >= i;
  }
}

/// Whether the product computes anything for this description.
inline bool applies(block_product kind, const qel_sparse_structure_descr& d) {
  switch (kind) {
    case block_product::general:
    case block_product::symmetric: return true;
    case block_product::triangular: return d.matrix_type == QEL_SPARSE_TRIANGULAR;
    default:
      return d.matrix_type == QEL_SPARSE_BLOCK_TRIANGULAR ||
             d.matrix_type == QEL_SPARSE_BLOCK_DIAGONAL;
  }
}

/// y as the header describes the call, in exact arithmetic.
inline std::vector<double> expected_product(block_product kind, const block_matrix& a,
                                            const qel_sparse_structure_descr& d, int first, int end,
                                            double alpha, double beta, const std::vector<double>& x,
                                            std::vector<double> y) {
  const int b = a.b;
  if (b < 1 || end <= first || !applies(kind, d)) return y;
  const bool small = b == 2 || b == 3;
  for (int i = first; i < end; ++i) {
    const bool scatters = kind == block_product::transposed || kind == block_product::symmetric;
    if (!scatters)
      for (int r = 0; r < b; ++r) y[i * b + r] = beta == 0 ? 0 : beta * y[i * b + r];
    const bool clears =
        kind == block_product::transposed
            ? !small &&
                  (d.matrix_type == QEL_SPARSE_BLOCK_DIAGONAL || d.fill_mode == QEL_SPARSE_LOWER)
            : kind == block_product::symmetric && !small && d.fill_mode == QEL_SPARSE_LOWER;
    if (clears)
      for (int r = 0; r < b; ++r) y[i * b + r] = 0;
    for (int k = a.pointers[i] - a.base; k < a.pointers[i + 1] - a.base; ++k) {
      const int q = a.columns[k] - a.base;
      for (int r = 0; r < b; ++r)
        for (int c = 0; c < b; ++c) {
          if (!takes(kind, d, i, q, r, c)) continue;
          const double v = alpha * a.entry(k, r, c);
          if (kind == block_product::transposed) {
            y[q * b + c] += v * x[i * b + r];
          } else if (kind == block_product::symmetric && q == i) {
            // A diagonal block stands for the symmetric block mirrored from its stored side.
            const bool stored_side = d.fill_mode == QEL_SPARSE_LOWER ? c <= r : c >= r;
            y[i * b + r] +=
                alpha * (stored_side ? a.entry(k, r, c) : a.entry(k, c, r)) * x[i * b + c];
          } else {
            y[i * b + r] += v * x[q * b + c];
            if (kind == block_product::symmetric) y[q * b + c] += v * x[i * b + r];
          }
        }
    }
  }
  return y;
}

/// One block product drawn from the input, checked against `expected_product`.
inline void block_products(input& in) {
  const auto kind = block_product(in.between(0, 4));
  const bool square = kind != block_product::general;
  block_matrix a;
  const bool odd_size = kind == block_product::general && in.bits(1) < 8;
  a.b = odd_size    ? int(in.between(-1, 0))
        : in.flag() ? int(in.between(1, 9))
                    : int(in.between(1, 20));
  a.block_rows = int(in.between(0, 4));
  a.block_cols = square ? a.block_rows : int(in.between(0, 4));
  a.base = int(in.between(0, 1));
  a.by_columns = in.flag();
  const int b = a.b, bb = std::max(b, 0) * std::max(b, 0);
  a.pointers.push_back(a.base);
  for (int i = 0; i < a.block_rows; ++i) {
    std::vector<int> row(a.block_cols);
    for (int q = 0; q < a.block_cols; ++q) row[q] = q;
    const int count = a.block_cols ? int(in.between(0, a.block_cols)) : 0;
    for (int k = 0; k < count; ++k) std::swap(row[k], row[k + in.between(0, a.block_cols - 1 - k)]);
    for (int k = 0; k < count; ++k) {
      a.columns.push_back(row[k] + a.base);
      for (int e = 0; e < bb; ++e) a.values.push_back(double(in.between(-4, 4)));
    }
    a.pointers.push_back(int(a.columns.size()) + a.base);
  }
  a.columns.push_back(0), a.values.push_back(0);
  const qel_sparse_structure_descr descr{
      in.one_of<int>({QEL_SPARSE_GENERAL, QEL_SPARSE_SYMMETRIC, QEL_SPARSE_TRIANGULAR,
                      QEL_SPARSE_DIAGONAL, QEL_SPARSE_BLOCK_TRIANGULAR, QEL_SPARSE_BLOCK_DIAGONAL,
                      99}),
      in.one_of<int>({QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL, 7}),
      in.one_of<int>({QEL_SPARSE_NON_UNIT, QEL_SPARSE_UNIT, 5})};
  const int first = int(in.between(0, a.block_rows)), end = int(in.between(0, a.block_rows));
  const double alpha = in.one_of<double>({1, -1, 2, 0, 3});
  const double beta = in.one_of<double>({0, 1, -2, 0, -0.0});
  const int n_rows = a.block_rows * std::max(b, 0), n_cols = a.block_cols * std::max(b, 0);
  std::vector<double> x(std::max(n_cols, 1)), y(std::max(std::max(n_rows, n_cols), 1));
  for (double& v : x) v = double(in.between(-4, 4));
  for (double& v : y) v = double(in.between(-4, 4));
  const bool scatters = kind == block_product::transposed || kind == block_product::symmetric;
  // The products that scatter add into y, zero where the call adds; the others must not read y
  // under a beta of zero.
  if (kind == block_product::symmetric) std::fill(y.begin(), y.end(), 0.0);
  if (!scatters && beta == 0)
    for (int e = first * std::max(b, 0); e < end * std::max(b, 0); ++e) y[e] = NAN;
  const std::vector<double> want = expected_product(kind, a, descr, first, end, alpha, beta, x, y);
  // An empty range returns before descr is read.
  const qel_sparse_structure_descr* d =
      end <= first && kind != block_product::general && kind != block_product::symmetric ? nullptr
                                                                                         : &descr;
  const int* p = a.pointers.data();
  const int* c = a.columns.data();
  const double* v = a.values.data();
  switch (kind) {
    case block_product::general:
      (a.by_columns ? qel_sparse_d_bsr1ng_n_mv_ker_i4_avx512_kor
                    : qel_sparse_d_bsr0ng_n_mv_ker_i4_avx512_kor)(
          first, end, b, a.base, beta, alpha, y.data(), x.data(), v, p, c);
      break;
    case block_product::triangular:
      (a.by_columns ? qel_sparse_d_bsr1nt_n_mv_ker_i4_avx512_kor
                    : qel_sparse_d_bsr0nt_n_mv_ker_i4_avx512_kor)(
          first, end, b, a.base, beta, alpha, y.data(), x.data(), v, p, c, d);
      break;
    case block_product::block_triangular:
      (a.by_columns ? qel_sparse_d_bsr1nblt_n_mv_ker_i4_avx512_kor
                    : qel_sparse_d_bsr0nblt_n_mv_ker_i4_avx512_kor)(
          first, end, b, a.base, beta, alpha, y.data(), x.data(), v, p, c, d);
      break;
    case block_product::transposed:
      (a.by_columns ? qel_sparse_d_bsr1tblt_n_mv_ker_i4_avx512_kor
                    : qel_sparse_d_bsr0tblt_n_mv_ker_i4_avx512_kor)(
          first, end, b, a.base, beta, alpha, y.data(), x.data(), v, p, c, d);
      break;
    case block_product::symmetric:
      (a.by_columns ? qel_sparse_d_bsr1nsym_n_mv_ker_i4_avx512_kor
                    : qel_sparse_d_bsr0nsym_n_mv_ker_i4_avx512_kor)(
          first, end, b, a.base, beta, alpha, y.data(), x.data(), v, p, c, d);
      break;
  }
  for (std::size_t e = 0; e < y.size(); ++e) {
    const bool same = y[e] == want[e] || (std::isnan(y[e]) && std::isnan(want[e]));
    check(same, "a block product gives what its header promises", int(kind) * 1000 + int(e));
  }
}

/// x := inv(D) x for an upper triangular block D (entry (r, c) at `at(r, c)`) of size b.
template <class At>
void back_substitute(int b, At at, double* x) {
  for (int r = b - 1; r >= 0; --r) {
    double t = x[r];
    for (int c = r + 1; c < b; ++c) t -= at(r, c) * x[c];
    x[r] = t / at(r, r);
  }
}

/// The unoptimised block-triangular solve, y := alpha inv(T) x, on a matrix whose diagonal blocks
/// are upper triangular with a diagonal of powers of two (so that their LU factors need no
/// interchange), with the fill letter and diagonal code drawn as they come, x and y one array or
/// two; compared with the substitution that the header describes.
inline void block_solve(input& in) {
  block_matrix a;
  a.b = int(in.between(1, 6));
  a.block_rows = a.block_cols = int(in.between(1, 4));
  a.base = int(in.between(0, 1));
  a.by_columns = in.flag();
  const int b = a.b, bb = b * b, m = a.block_rows;
  std::vector<int> has_diagonal(m);
  a.pointers.push_back(a.base);
  for (int i = 0; i < m; ++i) {
    std::vector<int> row;
    for (int q = 0; q < m; ++q)
      if (q != i && in.flag()) row.push_back(q);
    for (std::size_t k = 1; k < row.size(); ++k) std::swap(row[k], row[in.between(0, k)]);
    // The diagonal block, where there is one, comes last in its block column by being unique.
    if ((has_diagonal[i] = in.bits(1) < 200))
      row.insert(row.begin() + in.between(0, std::int64_t(row.size())), i);
    for (const int q : row) {
      a.columns.push_back(q + a.base);
      for (int e = 0; e < bb; ++e) {
        const int r = a.by_columns ? e % b : e / b, c = a.by_columns ? e / b : e % b;
        double v = double(in.between(-2, 2));
        if (q == i && r > c) v = 0;
        if (q == i && r == c) v = in.one_of<double>({1, -1, 2, -2, 4, 0.5});
        a.values.push_back(v);
      }
    }
    a.pointers.push_back(int(a.columns.size()) + a.base);
  }
  a.columns.push_back(0), a.values.push_back(0);
  const char fill = in.one_of<char>({'U', 'L', 'u', 'l', 'D', 'N'});
  const int diag = in.one_of<int>({QEL_SPARSE_NON_UNIT, QEL_SPARSE_UNIT, 7});
  const double alpha = in.one_of<double>({1, -1, 2, 0.5, 0});
  const bool aliased = in.flag();
  std::vector<double> x(m * b), y(m * b, NAN);
  for (double& v : x) v = double(in.between(-4, 4));

  std::vector<double> want(m * b);
  const bool upper = fill == 'U', lower = fill == 'L';
  for (int step = 0; step < m; ++step) {
    const int i = upper ? m - 1 - step : step;
    double* yi = want.data() + i * b;
    for (int r = 0; r < b; ++r) yi[r] = alpha * x[i * b + r];
    int diagonal = -1;
    for (int k = a.pointers[i] - a.base; k < a.pointers[i + 1] - a.base; ++k) {
      const int q = a.columns[k] - a.base;
      if (q == i) diagonal = k;
      if (!(upper ? q > i : lower && q < i)) continue;
      for (int r = 0; r < b; ++r)
        for (int c = 0; c < b; ++c) yi[r] -= a.entry(k, r, c) * want[q * b + c];
    }
    if (diag != QEL_SPARSE_UNIT && diagonal >= 0)
      back_substitute(
          b, [&](int r, int c) { return a.entry(diagonal, r, c); }, yi);
  }

  double* out = aliased ? x.data() : y.data();
  const qel_sparse_status s = qel_sparse_d_bsr_nt_sv_noopt_i4_avx512_kor(
      m, b, a.by_columns, alpha, a.values.data(), a.columns.data(), a.pointers.data(),
      a.pointers.data() + 1, x.data(), out, diag, a.base, fill);
  check(s == 0, "the unoptimised block solve succeeds", s);
  // The solution may grow far beyond its last elements, which then cancel: the bound follows the
  // largest element.
  double largest = 1;
  for (const double w : want) largest = std::max(largest, std::abs(w));
  for (int e = 0; e < m * b; ++e)
    check(std::abs(out[e] - want[e]) <= 1e-10 * largest,
          "the unoptimised block solve substitutes as its header says", e);
}

}  // namespace qel::fuzz
