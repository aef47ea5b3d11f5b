// The zero-based general products of the block sizes 10, 14 and 18 with a vector, each row of a
// block added to y in a grouping of its own, and the sizes in vectors that keep those groupings.
#pragma once

#include "simd/transpose.h"
#include "spblas/bsr/arrays.h"
#include "spblas/bsr/lane_sums.h"
#include "spblas/bsr/wide_complex_products.h"
#include "support/dispatch.h"

namespace qel::spblas {

// The groupings. The zero-based block sizes 10, 14 and 18 scale y first and then add each block's
// products to it, row by row, in a fixed grouping of their own. A row's terms, with u_c = alpha
// B(r, c) and F(a, b) = u_a v_a + u_b v_b (the second product rounded, then one fused step):
//
//   real, 10      (((u_6 v_6 + (u_8 v_8 + y)) + F(7, 9)) + (F(2, 4) + F(3, 5))) + F(0, 1),
//                 each of the two inner sums with y one fused step
//   real, 14      rows 0-7 a tree of F (double) or a fused chain over rising c (single);
//                 rows 8-13 a tree of the unscaled products, then alpha on the block's row sum
//   real, 18      the first 16 products folded as the vector's lanes, the last two unscaled and
//                 fused with alpha, y added inside (even rows) or outside (odd rows)
//   complex, 10   y + u_0 v_0 + ... + u_9 v_9, rising
//   complex, 14   that for the first 8 (single) or 12 (double) rows; the rest y + alpha s, with s
//                 the block's row sum
//   complex, 18   the first 16 products folded as the vector's lanes, then y + p_16 + p_17

/// The double block sizes 10, 14 and 18 in vectors, with a lane for each row of a block (10, 14)
/// or for each column of one row (18), whose sums across the lanes go w_l = L_(l+4) + L_l, then
/// (w_2 + w_1) + (w_3 + w_0). The rows' y stay in registers across the blocks of a block
/// row. The block is read in whole vectors or halves of vectors that lie within it, and its
/// elements moved into place by shuffles: loads masked to part of a vector timed three times
/// slower.
struct wide_double_rows : eight_lane_sums<double, double_lane_tree> {
  using V = simd::vec<double>;
  using rows = simd::square<double>;

  /// The y of an even row in the even lanes, of an odd one in the odd lanes.
  static QEL_INLINE V by_parity(V even, V odd) {
    return simd::select(simd::mask<double>::of(0x55), even, odd);
  }

  /// Size 10: a column of the block in each vector, a lane for each row.
  template <class Lanes>
  static QEL_INLINE Lanes ten(const Lanes* u, const Lanes* v, Lanes y) {
    const auto F = [&](int a, int b) QEL_LAMBDA { return fma(u[a], v[a], u[b] * v[b]); };
    return ((fma(u[6], v[6], fma(u[8], v[8], y)) + F(7, 9)) + (F(2, 4) + F(3, 5))) + F(0, 1);
  }

  static QEL_INLINE void block_of_10(const double* block, const double* s, V alpha, V& y0, V& y8) {
    V v[10], u[10];
    QEL_UNROLL for (int c = 0; c < 10; ++c) v[c] = V(s[c]);
    // Rows 0-7: the halves of rows r and r + 4 read into one vector leave two transposes of
    // four by four; columns 8 and 9 are the last two of each row read from column 2.
    std::array<V, 4> low, high;
    QEL_UNROLL for (int r = 0; r < 4; ++r) {
      const double* e = block + 10 * r;
      low[r] = simd::load_halves(e, e + 40);
      high[r] = simd::load_halves(e + 4, e + 44);
    }
    simd::transpose(low);
    simd::transpose(high);
    const auto last =
        last_two_lanes([&](int r) QEL_LAMBDA { return simd::load(block + 10 * r + 2); });
    QEL_UNROLL for (int c = 0; c < 4; ++c) u[c] = alpha * low[c], u[c + 4] = alpha * high[c];
    u[8] = alpha * last[0], u[9] = alpha * last[1];
    y0 = ten(u, v, y0);
    // Rows 8 and 9 as lanes 0 and 1: row 8 at 80, row 9 from 90 on, read as 80-87, 88-95, 92-99.
    const V p = simd::load(block + 80), q = simd::load(block + 88), w = simd::load(block + 92);
    for_each_constant<10>([&](auto c) QEL_LAMBDA {
      constexpr int k = decltype(c)::value;
      V column;
      if constexpr (k < 6)
        column = simd::shuffle(p, q, [](int l) { return l % 2 == 0 ? k : 8 + 2 + k; });
      else if constexpr (k < 8)
        column = simd::shuffle(p, w, [](int l) { return l % 2 == 0 ? k : 8 + k - 2; });
      else
        column = simd::shuffle(q, w, [](int l) { return l % 2 == 0 ? k - 8 : 8 + k - 2; });
      u[k] = alpha * column;
    });
    y8 = ten(u, v, y8);
  }

  /// Columns `first` ... `first` + 3 of the rows `top` ... `top` + 7 of a block of 14, the rows
  /// past the block repeating its last: lane i of column j holds B(top + i, first + j). Rows i and
  /// i + 4 are read into the halves of one vector, which leaves two transposes of four by four.
  static QEL_INLINE std::array<V, 4> columns_of_14(const double* block, int top, int first) {
    std::array<V, 4> piece;
    QEL_UNROLL for (int i = 0; i < 4; ++i) piece[i] = simd::load_halves(
        block + (top + i) * 14 + first, block + min(top + 4 + i, 13) * 14 + first);
    simd::transpose(piece);
    return piece;
  }

  /// Size 14, rows 0-7: the tree of F over the scaled columns, y added last.
  static QEL_INLINE V top_of_14(const double* block, const double* s, V alpha, V y) {
    const auto v = [&](int c) QEL_LAMBDA { return V(s[c]); };
    // The columns are read from the right, each set of four taken up as soon as it is in.
    V u[14];
    const auto read = [&](int first, int from) QEL_LAMBDA {
      const auto four = columns_of_14(block, 0, first);
      QEL_UNROLL for (int j = from; j < 4; ++j) u[first + j] = alpha * four[j];
    };
    const auto F = [&](int a, int b) QEL_LAMBDA { return fma(u[a], v(a), u[b] * v(b)); };
    read(10, 2);
    read(8, 0);
    const V right = F(10, 12) + F(11, 13);
    read(4, 0);
    const V middle = right + (F(6, 8) + F(7, 9));
    read(0, 0);
    return (middle + (fma(u[0], v(0), F(2, 4)) + fma(u[1], v(1), F(3, 5)))) + y;
  }

  /// Size 14, rows 8-13 in lanes 0-5: the tree of G over the unscaled columns, alpha on its sum.
  static QEL_INLINE V bottom_of_14(const double* block, const double* s, V alpha, V y) {
    const auto v = [&](int c) QEL_LAMBDA { return V(s[c]); };
    V b[14];
    const auto read = [&](int first, int from) QEL_LAMBDA {
      const auto four = columns_of_14(block, 8, first);
      QEL_UNROLL for (int j = from; j < 4; ++j) b[first + j] = four[j];
    };
    const auto G = [&](int a, int c) QEL_LAMBDA { return fma(v(a), b[a], v(c) * b[c]); };
    read(10, 2);
    read(8, 0);
    const V right = G(13, 11) + G(12, 10);
    read(4, 0);
    const V middle = right + (G(9, 7) + G(8, 6));
    read(0, 0);
    return fma(alpha, middle + (fma(v(5), b[5], G(3, 0)) + fma(v(4), b[4], G(2, 1))), y);
  }

  /// Size 18: a row's first 16 columns as two vectors summed across their lanes, eight rows at a
  /// time; the last two columns as vectors with a lane for each row.
  template <int Rows>
  static QEL_INLINE V rows_of_18(const double* row, const double* s, V alpha, V y) {
    const V low_v = simd::load(s), high_v = simd::load(s + 8);
    rows lanes{}, ends{};
    QEL_UNROLL for (int r = 0; r < Rows; ++r) {
      const double* e = row + 18 * r;
      lanes[r] = fma(alpha * simd::load(e), low_v, (alpha * simd::load(e + 8)) * high_v);
      ends[r] = simd::load(e + 10);
    }
    V h, c16, c17;
    if constexpr (Rows == 8) {
      h = row_sums(lanes);
      const auto last = last_two_lanes([&](int r) QEL_LAMBDA { return ends[r]; });
      c16 = last[0], c17 = last[1];
    } else {
      h = row_sums(lanes[0], lanes[1]);
      c16 = simd::shuffle(ends[0], ends[1], [](int l) { return l % 2 == 0 ? 6 : 14; });
      c17 = simd::shuffle(ends[0], ends[1], [](int l) { return l % 2 == 0 ? 7 : 15; });
    }
    const V t = fma(V(s[16]), c16, V(s[17]) * c17);
    return by_parity(fma(alpha, t, h + y), fma(alpha, t, h) + y);
  }
};

/// The single block size 18 in vectors: a row's first 16 columns as one vector, summed across its
/// lanes sixteen rows at a time, and the last two columns as vectors with a lane for each row.
struct wide_single_rows {
  using V = simd::vec<float>;
  using rows = simd::square<float>;

  /// q_l = L_(l+8) + L_l of rows a and b: a's in the low half.
  static QEL_INLINE V halves(V a, V b) {
    return simd::shuffle(a, b, [](int l) { return l < 8 ? l + 8 : l + 16; }) +
           simd::shuffle(a, b, [](int l) { return l < 8 ? l : l + 8; });
  }

  /// q_7 + q_1, q_5 + q_3, q_6 + q_0 and q_4 + q_2 of each row of a and b (two rows each).
  static QEL_INLINE V quads(V a, V b) {
    return simd::shuffle(
               a, b,
               [](int l) {
                 return l / 4 * 8 + (l % 4 == 0 ? 7 : l % 4 == 1 ? 5 : l % 4 == 2 ? 6 : 4);
               }) +
           simd::shuffle(a, b, [](int l) {
             return l / 4 * 8 + (l % 4 == 0 ? 1 : l % 4 == 1 ? 3 : l % 4 == 2 ? 0 : 2);
           });
  }

  /// The sums of the first two and of the last two of each row's four.
  static QEL_INLINE V pairs(V a, V b) {
    return simd::shuffle(a, b, [](int l) { return l / 2 * 4 + l % 2 * 2; }) +
           simd::shuffle(a, b, [](int l) { return l / 2 * 4 + l % 2 * 2 + 1; });
  }

  static QEL_INLINE V pair_sums(V a, V b) {
    return simd::shuffle(a, b, [](int l) { return 2 * l; }) +
           simd::shuffle(a, b, [](int l) { return 2 * l + 1; });
  }

  /// Lane r is the 16-lane sum of row(r), r < Rows (16 or 2): q_l = L_(l+8) + L_l, then
  /// ((q_7 + q_1) + (q_5 + q_3)) + ((q_6 + q_0) + (q_4 + q_2)).
  template <int Rows, class Row>
  static QEL_INLINE V row_sums(Row row) {
    if constexpr (Rows == 2) {
      const V q = halves(row(0), row(1)), f = quads(q, q), p = pairs(f, f);
      return pair_sums(p, p);
    } else {
      V q[8], f[4], p[2];
      QEL_UNROLL for (int k = 0; k < 8; ++k) q[k] = halves(row(2 * k), row(2 * k + 1));
      QEL_UNROLL for (int k = 0; k < 4; ++k) f[k] = quads(q[2 * k], q[2 * k + 1]);
      QEL_UNROLL for (int k = 0; k < 2; ++k) p[k] = pairs(f[2 * k], f[2 * k + 1]);
      return pair_sums(p[0], p[1]);
    }
  }

  /// Lanes 14 and 15 of row(0) ... row(15), as two vectors with a lane for each.
  template <class Row>
  static QEL_INLINE std::array<V, 2> last_two_lanes(Row row) {
    V two[8], four[4], eight[2];
    QEL_UNROLL for (int k = 0; k < 8; ++k) two[k] = simd::shuffle(
        row(2 * k), row(2 * k + 1), [](int l) { return l < 2 ? 14 + l : 28 + l % 4; });
    const auto first_four = [](int l) { return l < 4 ? l : 12 + l; };
    QEL_UNROLL for (int k = 0; k < 4; ++k) four[k] =
        simd::shuffle(two[2 * k], two[2 * k + 1], first_four);
    const auto first_eight = [](int l) { return l < 8 ? l : 8 + l; };
    QEL_UNROLL for (int k = 0; k < 2; ++k) eight[k] =
        simd::shuffle(four[2 * k], four[2 * k + 1], first_eight);
    return {simd::shuffle(eight[0], eight[1], [](int l) { return 2 * l; }),
            simd::shuffle(eight[0], eight[1], [](int l) { return 2 * l + 1; })};
  }

  template <int Rows>
  static QEL_INLINE V rows_of_18(const float* row, const float* s, V alpha, V y) {
    const V v = simd::load(s);
    rows ends;
    QEL_UNROLL for (int r = 0; r < Rows; ++r) ends[r] = simd::load(row + 18 * r + 2);
    const V h =
        row_sums<Rows>([&](int r) QEL_LAMBDA { return (alpha * simd::load(row + 18 * r)) * v; });
    V c16, c17;
    if constexpr (Rows == 16) {
      const auto last = last_two_lanes([&](int r) QEL_LAMBDA { return ends[r]; });
      c16 = last[0], c17 = last[1];
    } else {
      c16 = simd::shuffle(ends[0], ends[1], [](int l) { return l % 2 == 0 ? 14 : 30; });
      c17 = simd::shuffle(ends[0], ends[1], [](int l) { return l % 2 == 0 ? 15 : 31; });
    }
    const V t = fma(V(s[16]), c16, V(s[17]) * c17);
    return simd::select(simd::mask<float>::of(0x5555), fma(alpha, t, h + y), fma(alpha, t, h) + y);
  }
};

/// The single block sizes 10 and 14 in vectors with a lane for each row of a block: rows 0-3, 4-7,
/// 8-11 and 12-15 in the four quarters of a vector. Each row is read in pieces of four columns,
/// one piece to a quarter, and four such vectors transposed quarter by quarter into columns; the
/// quarters beyond the block's rows repeat its last row and are never stored.
struct wide_single_columns {
  using V = simd::vec<float>;

  /// Columns `first` ... `first` + 3 of the Size rows of `block`: lane r of column j holds
  /// B(r, first + j).
  template <int Size>
  static QEL_INLINE std::array<V, 4> columns(const float* block, int first) {
    std::array<V, 4> piece;
    QEL_UNROLL for (int i = 0; i < 4; ++i) piece[i] = simd::load_quarters<float>(
        [&](int q) QEL_LAMBDA { return block + min(4 * q + i, Size - 1) * Size + first; });
    return transposed_quarters(piece);
  }

  /// Each quarter of the four vectors transposed as a square of four by four, by pairs of lanes
  /// and then by pairs of pairs, all within quarters.
  static QEL_INLINE std::array<V, 4> transposed_quarters(const std::array<V, 4>& m) {
    using W = simd::vec<double>;
    const auto low = [](int l) { return l % 2 * 16 + l / 4 * 4 + l % 4 / 2; };
    const auto high = [](int l) { return l % 2 * 16 + l / 4 * 4 + 2 + l % 4 / 2; };
    const W t0 = simd::as<double>(simd::shuffle(m[0], m[1], low)),
            t1 = simd::as<double>(simd::shuffle(m[0], m[1], high)),
            t2 = simd::as<double>(simd::shuffle(m[2], m[3], low)),
            t3 = simd::as<double>(simd::shuffle(m[2], m[3], high));
    const auto even = [](int l) { return l % 2 == 0 ? l : 8 + l - 1; };
    const auto odd = [](int l) { return l % 2 == 0 ? l + 1 : 8 + l; };
    return {
        simd::as<float>(simd::shuffle(t0, t2, even)), simd::as<float>(simd::shuffle(t0, t2, odd)),
        simd::as<float>(simd::shuffle(t1, t3, even)), simd::as<float>(simd::shuffle(t1, t3, odd))};
  }

  /// Size 10: the grouping of the double rows, with a lane for each of the ten rows.
  static QEL_INLINE V block_of_10(const float* block, const float* s, V alpha, V y) {
    V u[10], v[10];
    QEL_UNROLL for (int c = 0; c < 10; ++c) v[c] = V(s[c]);
    const auto low = columns<10>(block, 0), middle = columns<10>(block, 4),
               high = columns<10>(block, 6);
    QEL_UNROLL for (int c = 0; c < 4; ++c) u[c] = alpha * low[c], u[c + 4] = alpha * middle[c];
    u[8] = alpha * high[2], u[9] = alpha * high[3];
    return wide_double_rows::ten(u, v, y);
  }

  /// Size 14: rows 0-7 a fused chain over the scaled columns, rows 8-13 a tree of the unscaled
  /// products with alpha on its sum; every lane computes both and keeps its row's own.
  static QEL_INLINE V block_of_14(const float* block, const float* s, V alpha, V y) {
    // The columns are read from the left, each set of four taken up as soon as it is in.
    const auto v = [&](int c) QEL_LAMBDA { return V(s[c]); };
    V b[14], chain = y;
    const auto read = [&](int first, int from) QEL_LAMBDA {
      const auto four = columns<14>(block, first);
      QEL_UNROLL for (int j = from; j < 4; ++j) {
        b[first + j] = four[j];
        chain = fma(v(first + j), alpha * four[j], chain);
      }
    };
    const auto G = [&](int a, int c) QEL_LAMBDA { return fma(v(a), b[a], v(c) * b[c]); };
    read(0, 0);
    read(4, 0);
    const V left = fma(v(5), b[5], G(3, 0)) + fma(v(4), b[4], G(2, 1));
    read(8, 0);
    const V middle = G(9, 7) + G(8, 6);
    read(10, 2);
    const V t = ((G(13, 11) + G(12, 10)) + middle) + left;
    return simd::select(simd::first<float>(8), chain, fma(alpha, t, y));
  }
};

/// The single block sizes 10 and 14 in vectors, with y held in registers across a block row.
template <int Size, class I>
void general_rows_wide_single_columns(const bsr_vector_product<float, I, 0>& p) {
  using V = simd::vec<float>;
  using K = wide_single_columns;
  const V alpha(p.alpha);
  rows_in_registers<Size>(p, [&](auto& y, const float* block, const float* s) QEL_LAMBDA {
    y[0] =
        Size == 10 ? K::block_of_10(block, s, alpha, y[0]) : K::block_of_14(block, s, alpha, y[0]);
  });
}

/// The single block size 18 in vectors, with y held in registers across a block row.
template <class I>
void general_rows_wide_single(const bsr_vector_product<float, I, 0>& p) {
  using V = simd::vec<float>;
  using K = wide_single_rows;
  const V alpha(p.alpha);
  // y[0] holds the rows from 0 on, y[1] those from 16 on.
  rows_in_registers<18>(p, [&](auto& y, const float* block, const float* s) QEL_LAMBDA {
    y[0] = K::rows_of_18<16>(block, s, alpha, y[0]);
    y[1] = K::rows_of_18<2>(block + 16 * 18, s, alpha, y[1]);
  });
}

/// The double block sizes 10, 14 and 18 in vectors: y scaled or cleared into registers, each
/// block's rows added there, and y stored after the row's last block.
template <int Size, class I>
void general_rows_wide_double(const bsr_vector_product<double, I, 0>& p) {
  using V = simd::vec<double>;
  using K = wide_double_rows;
  const V alpha(p.alpha);
  // y[0], y[1] and y[2] hold the rows from 0, 8 and 16 on.
  rows_in_registers<Size>(p, [&](auto& y, const double* block, const double* s) QEL_LAMBDA {
    if constexpr (Size == 10) {
      K::block_of_10(block, s, alpha, y[0], y[1]);
    } else if constexpr (Size == 14) {
      y[0] = K::top_of_14(block, s, alpha, y[0]);
      y[1] = K::bottom_of_14(block, s, alpha, y[1]);
    } else {
      y[0] = K::rows_of_18<8>(block, s, alpha, y[0]);
      y[1] = K::rows_of_18<8>(block + 8 * 18, s, alpha, y[1]);
      y[2] = K::rows_of_18<2>(block + 16 * 18, s, alpha, y[2]);
    }
  });
}

/// The zero-based block sizes 10, 14 and 18: y scaled or cleared, then each block's rows added in
/// the groupings above, every member and size in vectors.
template <int Size, class T, class I>
void general_rows_wide(const bsr_vector_product<T, I, 0>& p) {
  if constexpr (std::is_same_v<T, double>) {
    general_rows_wide_double<Size>(p);
  } else if constexpr (std::is_same_v<T, float> && Size == 18) {
    general_rows_wide_single(p);
  } else if constexpr (std::is_same_v<T, float>) {
    general_rows_wide_single_columns<Size>(p);
  } else if constexpr (Size == 18) {
    general_rows_wide_complex_18(p);
  } else if constexpr (std::is_same_v<T, cfloat>) {
    general_rows_wide_complex_single_narrow<Size>(p);
  } else {
    static_assert(std::is_same_v<T, cdouble>);
    general_rows_wide_complex_double_narrow<Size>(p);
  }
}

}  // namespace qel::spblas
