// The triangular solves of a block Gauss-Seidel sweep, in place, and the division by the diagonal.
//
//   row form     (L + D) x = x forward or (U + D) x = x backward, L and U split entry by entry:
//                the lower (upper) blocks of a block row, then the triangle of its diagonal block
//   column form  the same with the transpose: the arrays read line by line are the block columns
//                of A^T; a finished block of x is subtracted from every block that it reaches
//   division     x_i[k] /= D_i(k, k), no block inverted
//
// The diagonal block of a line is searched inside the line and tested for equality. A line
// without one skips the in-block solve or the division and still applies the blocks of its side.
//
// The quotients by a diagonal entry, of two kinds; real ones take no division instruction but
// where an estimate of a reciprocal is lost:
//   one value    real data through the significands (`mantissa_divisor`), complex data in a wider
//                format: every sweep of one vector, and every vector of a one-based sweep
//   a row        the values of a row of several vectors share a divisor: real data by its
//                estimated reciprocal (refined in double precision), with a true division where
//                that is lost; complex data by the scaled divisor with a compensated numerator.
//                The zero-based sweeps of several vectors and the division by the diagonal, but
//                for complex double data on one vector (`scaled_entries`)
#pragma once

#include "arith/wide_quotient.h"
#include "simd/gather.h"
#include "simd/transpose.h"
#include "spblas/bsr/lane_sums.h"
#include "spblas/bsr/mirrored_products.h"
#include "support/dispatch.h"
#include "support/sweep.h"

namespace qel::spblas {

/// The rows of the off-diagonal sum that a sweep keeps at once: the rest of a block row follows in
/// further rounds.
inline constexpr index work_rows = 64;

template <class T, class I, int Base>
struct block_sweep {
  bsr_arrays<T, I, Base> a;
  index rows;
  bool forward, nonunit;

  /// The first position of line i at or past block column i, and whether it is the diagonal.
  std::pair<index, bool> pivot(index i) const {
    const range blocks = a.positions(i);
    index q = blocks.begin;
    while (q < blocks.end && a.column(q) < i) ++q;
    return {q, q < blocks.end && a.column(q) == i};
  }
};

/// How the in-block solve groups the terms of a row (real data): one by one (`none`); the last row
/// solved in a block of 5 as two pairs (`last_of_five`); that, and the rows of a backward solve two
/// terms at a time for sizes other than 3, 4 and 5 (`row_form`); or the rows of every backward
/// solve two terms at a time (`backward`).
enum class pairing { none, last_of_five, row_form, backward };

/// The orders of the sweeps that differ by member, rows of one table.
///   row_pairs      the pairing of the row form's single-vector solve: one-based, real data; the
///                  double member with 32-bit integers pairs only the last row of a block of 5
///   column_pairs   the pairing of the column form's solve, whatever the number of vectors
///   x_leads(r)     in a block product of the row form, row r of a block takes the x value as the
///                  leading factor of its complex product (the fused one is formed with its real
///                  part); elsewhere the block entry leads. One-based: complex single in the rows
///                  past the last whole group of 16, complex double in row 4 of a block of 5.
///                  Zero-based: always, but for complex double in a block of 5.
///   rest_into_sum  zero-based, single vector, blocks other than 5: a row's terms go through two
///                  vectors of lanes and the rest of the row into the first (`lane_dot`), or, for
///                  complex double, the rest straight into the row's sum before the lanes' total
/// Everywhere else the x value leads each complex product: x -= x_k D(r, k), and the sums of the
/// column form take their terms one by one, straight into x.
template <class T, class I, int Base>
struct sweep_order {
  static constexpr bool real_one_based = Base == 1 && !is_complex<T>;
  static constexpr pairing row_pairs =
      !real_one_based                                                  ? pairing::none
      : std::is_same_v<T, double> && sizeof(I) == sizeof(std::int32_t) ? pairing::last_of_five
                                                                       : pairing::row_form;
  static constexpr pairing column_pairs = real_one_based ? pairing::backward : pairing::none;
  static constexpr bool rest_into_sum = Base == 0 && std::is_same_v<T, cdouble>;
  static bool x_leads(index r, index lb) {
    if constexpr (!is_complex<T>)
      return false;
    else if constexpr (std::is_same_v<T, cfloat>)
      return Base == 0 || r >= lb / 16 * 16;
    else
      return Base == 0 ? lb != 5 : lb == 5 && r == 4;
  }
};

/// x / d as a sweep of one vector forms it: for real data the quotient of the significands by
/// the estimate of 1 / significand, refined in double precision, with one correction and scaled by
/// the exponents' difference; for complex data v conj(d) / |d|^2 in the wider format.
template <class T>
QEL_INLINE T single_quotient(T x, T d) {
  if constexpr (is_complex<T>)
    return wide_quotient(x, d);
  else
    return x / mantissa_divisor<T>(d);
}

/// The quotients of `n` contiguous values a vector step at a time, `divisor(v, lanes)` giving the
/// divisors of the values from v on in the lanes selected: real data times the estimate of each
/// reciprocal, refined in double precision, with a true division in the lanes where it is lost;
/// complex data by the scaled divisor.
template <class T, class Divisors>
QEL_INLINE void divide_contiguous(index n, T* x, Divisors divisor) {
  using V = simd::vec<T>;
  if constexpr (!is_complex<T>) {
    sweep<T>(0, n, [&](index v, auto lanes) QEL_LAMBDA {
      // Lanes past the end divide by 1, which needs no true division.
      const V d = select(lanes, divisor(v, lanes), V(1));
      const reciprocal_divisor<V, refinement::in_double> by(d);
      simd::store(x + v, simd::load(x + v, lanes) / by, lanes);
    });
  } else {
    for (index v = 0; v < n; v += 2 * V::lanes) {
      const auto low = simd::up_to<T>(n - v), high = simd::up_to<T>(n - v - V::lanes);
      // Lanes past the end divide by 1, which needs no recovery.
      const auto d = [&](index at, auto lanes) QEL_LAMBDA {
        return select(lanes, divisor(at, lanes), simd::broadcast(one<T>));
      };
      const scaled_complex_divisor by(simd::split(d(v, low), d(v + V::lanes, high)));
      const auto [first, second] = simd::interleave(
          simd::split(simd::load(x + v, low), simd::load(x + v + V::lanes, high)) / by);
      simd::store(x + v, first, low);
      simd::store(x + v + V::lanes, second, high);
    }
  }
}

/// A row of `n` contiguous values of several vectors divided by their one divisor d.
template <class T>
QEL_INLINE void divide_row(index n, T d, T* x) {
  const auto divisor = simd::broadcast(d);
  divide_contiguous<T>(n, x, [&](index, auto) QEL_LAMBDA { return divisor; });
}

/// For the rows r in sweep order: x_i[r] -= D(r, j) x_i[j] for each j of the strict triangle,
/// rising, one fused step each, or grouped as `Pairs` says; then x_i[r] /= D(r, r). On one vector.
template <pairing Pairs = pairing::none, int Size = 0, class T, layout Order>
QEL_INLINE void substitute(square_block<T, Order> d, bool forward, bool nonunit, T* x) {
  const index b = block_size<Size>{d.size};
  d.size = b;
  for_each_in<Size>({0, b}, [&](index step) QEL_LAMBDA {
    const index r = forward ? step : b - 1 - step;
    const index begin = forward ? 0 : r + 1, end = forward ? r : b;
    if constexpr (Pairs != pairing::none) {
      const bool row_form = Pairs == pairing::row_form;
      if ((row_form || Pairs == pairing::last_of_five) && b == 5 && step == 4) {
        // The last row: -(D(r,a) x_a + (D(r,c) x_c - x_r)) - (D(r,b) x_b + D(r,e) x_e), with
        // a, b, c, e the other four indices rising.
        const index a = forward ? 0 : 1, o = forward ? 1 : 2, c = forward ? 2 : 3,
                    e = forward ? 3 : 4;
        const T first = fma(d(r, a), x[a], fms(d(r, c), x[c], x[r]));
        const T second = fma(d(r, o), x[o], d(r, e) * x[e]);
        x[r] = -first - second;
      } else if (!forward &&
                 (Pairs == pairing::backward || (row_form && b != 3 && b != 4 && b != 5))) {
        index j = begin;
        for (; j + 1 < end; j += 2) x[r] -= fma(d(r, j + 1), x[j + 1], d(r, j) * x[j]);
        if (j < end) x[r] = sub_product(x[j], d(r, j), x[r]);
      } else {
        for_each_in<Size>({begin, end},
                          [&](index j) QEL_LAMBDA { x[r] = sub_product(x[j], d(r, j), x[r]); });
      }
    } else {
      for_each_in<Size>({begin, end},
                        [&](index j) QEL_LAMBDA { x[r] = sub_product(x[j], d(r, j), x[r]); });
    }
    if (nonunit) x[r] = single_quotient(x[r], d(r, r));
  });
}

/// The block product of the row form on one vector: acc += B x over the rows in `rows`, each
/// row's complex products led as `sweep_order::x_leads` says. One-based, and zero-based for blocks
/// of 5, every term enters the sum at once, column by column; zero-based, any other block size
/// sums each row through lanes first and adds the old sum last.
template <int Size, class T, class I, int Base>
QEL_INLINE void accumulate_led(square_block<T, block_order(Base)> block, const T* x, T* acc,
                               range rows) {
  using order = sweep_order<T, I, Base>;
  const index lb = block_size<Size>{block.size};
  block.size = lb;
  const auto term = [&](index r, index c, T sum) {
    return order::x_leads(r, lb) ? add_product(x[c], block(r, c), sum)
                                 : add_product(block(r, c), x[c], sum);
  };
  if (Base == 1 || lb == 5) {
    for_each_in<Size>({0, lb}, [&](index c) QEL_LAMBDA {
      for_each_in<Size>(
          rows, [&](index r) QEL_LAMBDA { acc[r - rows.begin] = term(r, c, acc[r - rows.begin]); });
    });
    return;
  }
  for (index r = rows.begin; r < rows.end; ++r) {
    T& sum = acc[r - rows.begin];
    const T* row = block.line(r);
    const auto entry = [&](index c) { return row[c]; };
    const auto value = [&](index c) { return x[c]; };
    if constexpr (order::rest_into_sum) {
      constexpr int W = 64 / sizeof(T);
      T first[W] = {}, second[W] = {};
      const index whole = lb - lb % (2 * W);
      for (index s = 0; s < whole; s += 2 * W)
        for (int l = 0; l < W; ++l) {
          first[l] = add_product(x[s + l], row[s + l], first[l]);
          second[l] = add_product(x[s + W + l], row[s + W + l], second[l]);
        }
      for (index c = whole; c < lb; ++c) sum = add_product(x[c], row[c], sum);
      for (int l = 0; l < W; ++l) first[l] = first[l] + second[l];
      sum = fold_lanes(first, W) + sum;
    } else if (order::x_leads(r, lb)) {
      sum = lane_dot<T>(lb, value, entry) + sum;
    } else {
      sum = lane_dot<T>(lb, entry, value) + sum;
    }
  }
}

/// The row form on one vector, with the off-diagonal products summed apart and subtracted once.
/// `single` when the call has this one vector: the in-block solve then takes the paired orders.
template <int Size, class T, class I, int Base>
void sweep_rows(const block_sweep<T, I, Base>& s, T* x, bool single) {
  const index lb = block_size<Size>{s.a.size};
  T work[work_rows];
  for (index step = 0; step < s.rows; ++step) {
    const index i = s.forward ? step : s.rows - 1 - step;
    const range blocks = s.a.positions(i);
    const auto [q, diagonal] = s.pivot(i);
    const range used = s.forward ? range{blocks.begin, q} : range{q + diagonal, blocks.end};
    T* x_i = x + i * lb;
    for (index first = 0; first < lb; first += work_rows) {
      const range chunk{first, min(lb, first + work_rows)};
      for (index r = 0; r < chunk.size(); ++r) work[r] = T{};
      for (index p = used.begin; p < used.end; ++p) {
        const T* segment = x + s.a.column(p) * lb;
        accumulate_led<Size, T, I, Base>(s.a.at(p, lb), segment, work, chunk);
      }
      for (index r = chunk.begin; r < chunk.end; ++r) x_i[r] -= work[r - chunk.begin];
    }
    if (!diagonal) continue;
    constexpr pairing pairs = sweep_order<T, I, Base>::row_pairs;
    if constexpr (pairs != pairing::none)
      if (single) {
        substitute<pairs, Size>(s.a.at(q, lb), s.forward, s.nonunit, x_i);
        continue;
      }
    substitute<pairing::none, Size>(s.a.at(q, lb), s.forward, s.nonunit, x_i);
  }
}

/// The row form on the rows of a row-major x of `n` columns: each product goes into x at once.
template <int Size, class T, class I, int Base>
void sweep_rows_together(const block_sweep<T, I, Base>& s, dense_slice<T> x, index n) {
  const index lb = block_size<Size>{s.a.size};
  for (index step = 0; step < s.rows; ++step) {
    const index i = s.forward ? step : s.rows - 1 - step;
    const range blocks = s.a.positions(i);
    const auto [q, diagonal] = s.pivot(i);
    const range used = s.forward ? range{blocks.begin, q} : range{q + diagonal, blocks.end};
    const index own = i * lb;
    for (index p = used.begin; p < used.end; ++p) {
      const auto block = s.a.at(p, lb);
      const index other = s.a.column(p) * lb;
      for (index r = 0; r < lb; ++r)
        for (index j = 0; j < lb; ++j)
          add_scaled_row<rounding::fused, T, lead::second>(n, -block(r, j), x.row(other + j),
                                                           x.row(own + r));
    }
    if (!diagonal) continue;
    const auto d = s.a.at(q, lb);
    for (index k = 0; k < lb; ++k) {
      const index r = s.forward ? k : lb - 1 - k;
      const index begin = s.forward ? 0 : r + 1, end = s.forward ? r : lb;
      for (index j = begin; j < end; ++j)
        add_scaled_row<rounding::fused, T, lead::second>(n, -d(r, j), x.row(own + j),
                                                         x.row(own + r));
      if (s.nonunit) divide_row(n, d(r, r), &x(own + r, 0));
    }
  }
}

/// The column form on `n` vectors, given as rows of `x`. One-based, each element of the in-block
/// solve and of a block update takes the terms of the block's column one by one, straight into x;
/// zero-based, a solved element's multiple leaves the rest of its block row at once, and a block
/// update takes the solved elements rising forward and falling backward.
template <class T, class I, int Base>
void sweep_columns(const block_sweep<T, I, Base>& s, dense_slice<T> x, index n) {
  const index lb = s.a.size;
  for (index step = 0; step < s.rows; ++step) {
    const index i = s.forward ? step : s.rows - 1 - step;
    const range blocks = s.a.positions(i);
    if (blocks.empty()) continue;
    // Forward: the first position at or past i. Backward: the last at or before i.
    index q = s.forward ? blocks.begin : blocks.end - 1;
    if (s.forward)
      while (q < blocks.end && s.a.column(q) < i) ++q;
    else
      while (q >= blocks.begin && s.a.column(q) > i) --q;
    const bool diagonal = blocks.contains(q) && s.a.column(q) == i;
    const index own = i * lb;
    if (diagonal) {
      const auto d = s.a.at(q);
      if constexpr (Base == 1) {  // Row j of the solve takes d(t, j): the block read transposed.
        constexpr layout across = layout::row_major;  // Blocks stored by columns, read by rows.
        for (index v = 0; v < n; ++v)
          substitute<sweep_order<T, I, Base>::column_pairs>(square_block<T, across>{d.values, lb},
                                                            s.forward, s.nonunit, &x(own, v));
      } else {
        for (index k = 0; k < lb; ++k) {
          const index j = s.forward ? k : lb - 1 - k;
          if (s.nonunit) {  // One vector as every sweep of one divides, a row as its values share.
            if (n == 1)
              x(own + j, 0) = single_quotient(x(own + j, 0), d(j, j));
            else
              divide_row(n, d(j, j), &x(own + j, 0));
          }
          // Rows after j (forward) or before it (backward) lose x_j.
          const index later_begin = s.forward ? j + 1 : 0, later_end = s.forward ? lb : j;
          for (index t = later_begin; t < later_end; ++t)
            add_scaled_row(n, -d(j, t), x.row(own + j), x.row(own + t));
        }
      }
    }
    const range updates =
        s.forward ? range{q + diagonal, blocks.end} : range{blocks.begin, q + !diagonal};
    for (index u = 0; u < updates.size(); ++u) {
      const index p = s.forward ? updates.begin + u : updates.end - 1 - u;
      const auto block = s.a.at(p);
      const index other = s.a.column(p) * lb;
      if constexpr (Base == 1) {  // x_e[t] -= block(k, t) x_i[k], rising k, one term at a time
        for (index t = 0; t < lb; ++t)
          for (index v = 0; v < n; ++v)
            for (index k = 0; k < lb; ++k)
              x(other + t, v) = sub_product(x(own + k, v), block(k, t), x(other + t, v));
      } else {  // x_e -= x_i[k] (row k of B_p), k rising forward and falling backward
        for (index step_k = 0; step_k < lb; ++step_k) {
          const index k = s.forward ? step_k : lb - 1 - step_k;
          for (index t = 0; t < lb; ++t)
            add_scaled_row(n, -block(k, t), x.row(own + k), x.row(other + t));
        }
      }
    }
  }
}

/// The row form with the block size `Size` as a constant where it is above 0.
template <int Size, class T, class I, int Base>
void row_sweep_sized(const block_sweep<T, I, Base>& s, T* x, index nrhs, const I* ldx) {
  if (nrhs == 1) return sweep_rows<Size>(s, x, true);
  if constexpr (Base == 1) {
    for (index v = 0; v < nrhs; ++v) sweep_rows<Size>(s, x + v * index{*ldx}, false);
  } else {
    if (nrhs > 0)
      sweep_rows_together<Size>(s, slice_columns(x, layout::row_major, *ldx, {0, nrhs}), nrhs);
  }
}

/// The row form. One-based, several vectors are swept one after another; zero-based, as the rows
/// of a row-major x. Blocks of 5 have bodies of their own, and so have the paired single-vector
/// solves of 3 and 4.
template <class T, class I, int Base>
void row_sweep(const block_sweep<T, I, Base>& s, T* x, index nrhs, const I* ldx) {
  if (s.rows < 1 || s.a.size < 1) return;
  const auto sized = [&](auto size) { row_sweep_sized<size()>(s, x, nrhs, ldx); };
  constexpr bool paired = sweep_order<T, I, Base>::row_pairs != pairing::none;
  if constexpr (paired)
    if (nrhs == 1 && dispatch<3, 4, 5>(s.a.size, sized)) return;
  if (!dispatch<5>(s.a.size, sized)) sized(constant<0>{});
}

template <class T, class I, int Base>
void column_sweep(const block_sweep<T, I, Base>& s, T* x, index nrhs, const I* ldx) {
  if (s.rows < 1 || s.a.size < 1 || nrhs < 1) return;
  if (nrhs == 1) return sweep_columns(s, single_column(x), 1);
  sweep_columns(s, slice_columns(x, block_order(Base), *ldx, {0, nrhs}), nrhs);
}

/// How many entries of a block row the division by the diagonal divides in vector steps: all, but
/// for complex double data on one vector, where those past the last whole group of 8 are divided
/// one by one in the wider format.
template <class T>
QEL_INLINE index scaled_entries(index lb, index n) {
  return std::is_same_v<T, cdouble> && n == 1 ? lb / 8 * 8 : lb;
}

/// y_i[k] /= D_i(k, k) on `n` vectors, given as rows of y. D_i is the first block of row i in
/// block column i; a row without one is left as it is. On one vector the diagonal entries are
/// gathered, `lb + 1` apart, for a vector step of the block row's entries.
template <class T, class I, layout Order>
void divide_by_diagonal(const bsr_view<T, I, Order>& a, index rows, dense_slice<T> y, index n) {
  const index lb = a.size, scaled = scaled_entries<T>(lb, n);
  for (index i = 0; i < rows; ++i) {
    const range blocks = a.positions(i);
    index q = blocks.begin;
    while (q < blocks.end && a.column(q) != i) ++q;
    if (q == blocks.end) continue;
    const T* d = a.values + q * lb * lb;
    if (n == 1) {
      T* x = &y(i * lb, 0);
      divide_contiguous<T>(scaled, x, [&](index k, auto lanes) QEL_LAMBDA {
        return simd::assemble<T>([&](int l) QEL_LAMBDA { return d[(k + l) * (lb + 1)]; }, lanes);
      });
      for (index k = scaled; k < lb; ++k) x[k] = wide_quotient(x[k], d[k * (lb + 1)]);
      continue;
    }
    for (index k = 0; k < lb; ++k) divide_row(n, d[k * (lb + 1)], &y(i * lb + k, 0));
  }
}

/// One-based, any nrhs but 0 means one vector; zero-based, nrhs columns of a row-major y.
template <int Base, class T, class I>
void division(const bsr_arrays<T, I, Base>& a, index rows, index nrhs, T* y, const I* ldy) {
  if (rows < 1 || nrhs == 0) return;
  if (Base == 1 || nrhs == 1) return divide_by_diagonal(a, rows, single_column(y), 1);
  if (nrhs > 0)
    divide_by_diagonal(a, rows, slice_columns(y, layout::row_major, *ldy, {0, nrhs}), nrhs);
}

}  // namespace qel::spblas

/// The sweeps: 12 arguments, the row form (bsr) or the column form (bsc).
#define QEL_DEFINE_BSR_SWEEP(sweep, name, T, I)                                                    \
  void name(const I* forward, const I* nonunit, const I* m, const I* nrhs, const I* lb,            \
            const T* val, const I* indx, const I* pntrb, const I* pntre, T* x, const I* ldx,       \
            const I* offset) {                                                                     \
    using namespace qel::spblas;                                                                   \
    constexpr int base = base_of(#name);                                                           \
    if (*m < 1) return;                                                                            \
    sweep<T, I, base>({bsr_of<base>(*m, *lb, val, indx, pntrb, pntre, *offset), *m, *forward != 0, \
                       *nonunit != 0},                                                             \
                      x, *nrhs, ldx);                                                              \
  }

#define QEL_DEFINE_BSR_DIVISION(name, T, I)                                                      \
  void name(const I* m, const I* nrhs, const I* lb, const T* val, const I* indx, const I* pntrb, \
            const I* pntre, T* y, const I* ldy, const I* offset) {                               \
    using namespace qel::spblas;                                                                 \
    constexpr int base = base_of(#name);                                                         \
    if (*m < 1 || *nrhs == 0) return;                                                            \
    division<base, T, I>(bsr_of<base>(*m, *lb, val, indx, pntrb, pntre, *offset), *m, *nrhs, y,  \
                         ldy);                                                                   \
  }
