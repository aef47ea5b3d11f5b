// The zero-based general products of the complex block sizes with a vector, in vectors that keep
// the row groupings written at the head of spblas/bsr/wide_vector_products.h.
#pragma once

#include <array>
#include <utility>

#include "simd/transpose.h"
#include "spblas/bsr/arrays.h"
#include "spblas/bsr/lane_sums.h"
#include "support/dispatch.h"

namespace qel::spblas {

/// The walk of the block sizes that hold y in registers across a block row: the row's Size
/// elements as whole vectors and the rest in the first lanes of one more, beta y (or cleared where
/// beta is 0) to start with. `add(y, block, x)` adds each block of the row, given its entries and
/// its segment of x, and y is stored after the row's last block.
template <int Size, class T, class I, class Add>
QEL_INLINE void rows_in_registers(const bsr_vector_product<T, I, 0>& p, Add add) {
  using V = simd::vec<T>;
  constexpr int lanes = V::lanes, whole = Size / lanes;
  constexpr auto rest = simd::first<T>(Size % lanes);
  const bool reads_y = !(p.beta == T{});
  const V beta = simd::broadcast(p.beta);
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T* out = p.y + i * Size;
    std::array<V, whole + 1> y{};
    if (reads_y) {
      QEL_UNROLL for (int g = 0; g < whole; ++g) y[g] = mul(beta, simd::load(out + lanes * g));
      y[whole] = mul(beta, simd::load(out + lanes * whole, rest));
    }
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q)
      add(y, p.a.values + q * Size * Size, p.x + p.a.column(q) * Size);
    QEL_UNROLL for (int g = 0; g < whole; ++g) simd::store(out + lanes * g, y[g]);
    simd::store(out + lanes * whole, y[whole], rest);
  }
}

/// The complex block sizes 10 and 14 with a lane for each row of a block: its columns formed in
/// registers from whole reads that lie within the block (loads masked to part of a vector timed
/// three times slower), each row's products then added to its y column after column, in the
/// row's grouping.
struct wide_complex_columns {
  /// y + u_0 x_0 + ... + u_(n-1) x_(n-1), rising, with u_k = alpha a_k: the rows of the scaled
  /// entries.
  template <int N, class V>
  static QEL_INLINE V scaled_chain(const V* column, const V* x, V alpha, V y) {
    QEL_UNROLL for (int k = 0; k < N; ++k) y = y + mul(mul(alpha, column[k]), x[k]);
    return y;
  }

  /// y + alpha s, with s = a_0 x_0 + ... + a_(n-1) x_(n-1) rising: the rows of the scaled sum.
  template <int N, class V>
  static QEL_INLINE V scaled_sum(const V* column, const V* x, V alpha, V y) {
    V s = mul(column[0], x[0]);
    QEL_UNROLL for (int k = 1; k < N; ++k) s = s + mul(column[k], x[k]);
    return y + mul(alpha, s);
  }

  /// Single: columns c ... c + 3 of the eight rows row(0) ... row(7), a row in each lane. Rows r
  /// and r + 4 share a vector, which leaves two transposes of four by four.
  template <class Row>
  static QEL_INLINE std::array<simd::vec<cfloat>, 4> four_columns(Row row, int c) {
    std::array<simd::vec<cfloat>, 4> t;
    QEL_UNROLL for (int r = 0; r < 4; ++r) t[r] = simd::load_halves(row(r) + c, row(r + 4) + c);
    simd::transpose(t);
    return t;
  }

  /// Single: the `Size` columns of the eight rows row(0) ... row(7).
  template <int Size, class Row>
  static QEL_INLINE void eight_rows(Row row, simd::vec<cfloat>* column) {
    static_assert(Size == 10 || Size == 14);
    QEL_UNROLL for (int c = 0; c + 4 <= Size; c += 4) {
      const auto t = four_columns(row, c);
      QEL_UNROLL for (int k = 0; k < 4; ++k) column[c + k] = t[k];
    }
    // The last two columns, as the last two of the four that end each row.
    const auto t = four_columns(row, Size - 4);
    column[Size - 2] = t[2], column[Size - 1] = t[3];
  }

  /// Single 10: rows 8 and 9 in lanes 0 and 1, from row 8 read at 80, 88 (with row 9's start) and
  /// row 9 from 92 on.
  static QEL_INLINE void last_two_rows_of_10(const cfloat* block, simd::vec<cfloat>* column) {
    using V = simd::vec<cfloat>;
    const V p = simd::load(block + 80), q = simd::load(block + 88), w = simd::load(block + 92);
    for_each_constant<10>([&](auto c) QEL_LAMBDA {
      constexpr int k = decltype(c)::value;
      if constexpr (k < 6)
        column[k] = simd::shuffle(p, q, [](int l) { return l % 2 == 0 ? k : 8 + 2 + k; });
      else if constexpr (k < 8)
        column[k] = simd::shuffle(p, w, [](int l) { return l % 2 == 0 ? k : 8 + k - 2; });
      else
        column[k] = simd::shuffle(q, w, [](int l) { return l % 2 == 0 ? k - 8 : 8 + k - 2; });
    });
  }

  /// Double: the `Size` columns of the four rows row(0) ... row(3), or of two in lanes 0 and 1
  /// (and again in 2 and 3). Each half vector holds two columns of one row.
  template <int Size, int Rows, class Row>
  static QEL_INLINE void four_rows(Row row, simd::vec<cdouble>* column) {
    QEL_UNROLL for (int c = 0; c < Size; c += 2) {
      const simd::vec<cdouble> a = simd::load_halves(row(0) + c, row(1) + c);
      if constexpr (Rows == 4) {
        const simd::vec<cdouble> b = simd::load_halves(row(2) + c, row(3) + c);
        column[c] = simd::shuffle(a, b, [](int l) { return 2 * l; });
        column[c + 1] = simd::shuffle(a, b, [](int l) { return 2 * l + 1; });
      } else {
        column[c] = simd::shuffle(a, a, [](int l) { return l % 2 * 2; });
        column[c + 1] = simd::shuffle(a, a, [](int l) { return l % 2 * 2 + 1; });
      }
    }
  }
};

/// The complex single block sizes 10 and 14 in vectors, with y held in registers across a block
/// row: rows 0-7 in one vector, with their entries scaled; rows 8 and 9 of the size 10 likewise,
/// and rows 8-13 of the size 14 (the last of them also in lanes 6 and 7) with their sums scaled.
template <int Size, class I>
void general_rows_wide_complex_single_narrow(const bsr_vector_product<cfloat, I, 0>& p) {
  using V = simd::vec<cfloat>;
  using K = wide_complex_columns;
  const V alpha = simd::broadcast(p.alpha);
  // y[0] holds the rows from 0 on, y[1] those from 8 on.
  rows_in_registers<Size>(p, [&](auto& y, const cfloat* block, const cfloat* s) QEL_LAMBDA {
    V x[Size], column[Size];
    QEL_UNROLL for (int k = 0; k < Size; ++k) x[k] = simd::broadcast(s[k]);
    K::eight_rows<Size>([&](int r) QEL_LAMBDA { return block + r * Size; }, column);
    y[0] = K::scaled_chain<Size>(column, x, alpha, y[0]);
    if constexpr (Size == 10) {
      K::last_two_rows_of_10(block, column);
      y[1] = K::scaled_chain<Size>(column, x, alpha, y[1]);
    } else {
      K::eight_rows<Size>([&](int r) QEL_LAMBDA { return block + (8 + min(r, 5)) * Size; }, column);
      y[1] = K::scaled_sum<Size>(column, x, alpha, y[1]);
    }
  });
}

/// The complex double block sizes 10 and 14 in vectors, with y held in registers across a block
/// row: four rows in each vector, and the last two rows in lanes 0 and 1. Of the size 14, rows
/// 0-11 have their entries scaled and rows 12 and 13 their sums.
template <int Size, class I>
void general_rows_wide_complex_double_narrow(const bsr_vector_product<cdouble, I, 0>& p) {
  using V = simd::vec<cdouble>;
  using K = wide_complex_columns;
  constexpr int groups = Size / 4;  // Of four rows; two rows follow.
  const V alpha = simd::broadcast(p.alpha);
  rows_in_registers<Size>(p, [&](auto& y, const cdouble* block, const cdouble* s) QEL_LAMBDA {
    V x[Size], column[Size];
    QEL_UNROLL for (int k = 0; k < Size; ++k) x[k] = simd::broadcast(s[k]);
    QEL_UNROLL for (int g = 0; g < groups; ++g) {
      const cdouble* rows = block + 4 * g * Size;
      K::four_rows<Size, 4>([&](int r) QEL_LAMBDA { return rows + r * Size; }, column);
      y[g] = K::scaled_chain<Size>(column, x, alpha, y[g]);
    }
    const cdouble* rows = block + 4 * groups * Size;
    K::four_rows<Size, 2>([&](int r) QEL_LAMBDA { return rows + r * Size; }, column);
    if constexpr (Size == 10)
      y[groups] = K::scaled_chain<Size>(column, x, alpha, y[groups]);
    else
      y[groups] = K::scaled_sum<Size>(column, x, alpha, y[groups]);
  });
}

/// How a tree adds the eight lanes L_0 ... L_7 of a row: first w_l = L_(l+4) + L_l where
/// `high_first`, or else L_l + L_(l+4); then w_a + w_b and w_c + w_d, {a, b, c, d} being `pairs`;
/// then those two.
struct eight_lane_tree {
  bool high_first;
  int pairs[4];
};

/// The trees of the double and complex single sizes 18.
inline constexpr eight_lane_tree double_lane_tree{.high_first = true, .pairs = {2, 1, 3, 0}};
inline constexpr eight_lane_tree complex_single_lane_tree{.high_first = false,
                                                          .pairs = {0, 2, 1, 3}};

/// The sums of rows of eight lanes in `Tree`, lane r of the result holding row r's, and the lanes
/// that the rows of the block size 18 have left after their first 16 columns.
template <class T, eight_lane_tree Tree>
struct eight_lane_sums {
  using V = simd::vec<T>;
  static_assert(V::lanes == 8);

  /// w_l of rows a and b: a's in the low half.
  static QEL_INLINE V halves(V a, V b) {
    constexpr int first = Tree.high_first ? 4 : 0, second = 4 - first;
    return simd::shuffle(a, b, [](int l) { return l < 4 ? l + first : l + 4 + first; }) +
           simd::shuffle(a, b, [](int l) { return l < 4 ? l + second : l + 4 + second; });
  }

  /// w_a + w_b and w_c + w_d of each row of w and z (two rows each), in pairs of lanes.
  static QEL_INLINE V crossed(V w, V z) {
    return simd::shuffle(w, z, [](int l) { return l / 2 * 4 + Tree.pairs[l % 2 * 2]; }) +
           simd::shuffle(w, z, [](int l) { return l / 2 * 4 + Tree.pairs[l % 2 * 2 + 1]; });
  }

  static QEL_INLINE V pair_sums(V a, V b) {
    return simd::shuffle(a, b, [](int l) { return 2 * l; }) +
           simd::shuffle(a, b, [](int l) { return 2 * l + 1; });
  }

  /// Lane r is the sum of t[r].
  static QEL_INLINE V row_sums(const std::array<V, 8>& t) {
    const V w0 = halves(t[0], t[1]), w1 = halves(t[2], t[3]);
    const V w2 = halves(t[4], t[5]), w3 = halves(t[6], t[7]);
    return pair_sums(crossed(w0, w1), crossed(w2, w3));
  }

  /// The same of two rows, in lanes 0 and 1.
  static QEL_INLINE V row_sums(V a, V b) {
    const V w = halves(a, b), z = crossed(w, w);
    return pair_sums(z, z);
  }

  /// Lanes 6 and 7 of the eight vectors row(0) ... row(7), as two vectors with a lane for each.
  template <class Row>
  static QEL_INLINE std::array<V, 2> last_two_lanes(Row row) {
    const auto pair = [&](int k) QEL_LAMBDA {
      return simd::shuffle(row(2 * k), row(2 * k + 1),
                           [](int l) { return l < 2 ? 6 + l : 12 + l % 4; });
    };
    const auto four = [](int l) { return l < 4 ? l : 4 + l; };
    const V low = simd::shuffle(pair(0), pair(1), four);
    const V high = simd::shuffle(pair(2), pair(3), four);
    return {simd::shuffle(low, high, [](int l) { return 2 * l; }),
            simd::shuffle(low, high, [](int l) { return 2 * l + 1; })};
  }
};

/// The complex single block size 18 in vectors: a row's first 16 columns as two vectors of eight
/// products added lane by lane and then summed across the lanes, eight rows at a time, in
/// ((L_0 + L_4) + (L_2 + L_6)) + ((L_1 + L_5) + (L_3 + L_7)); the last two columns as vectors with
/// a lane for each row.
struct wide_complex_single_rows : eight_lane_sums<cfloat, complex_single_lane_tree> {
  using V = simd::vec<cfloat>;
  using rows = std::array<V, 8>;

  /// Rows' products added to y: h + ((y + p_16) + p_17), with h the lanes' fold of the first 16.
  template <int Rows>
  static QEL_INLINE V rows_of_18(const cfloat* row, const cfloat* s, V alpha, V y) {
    const V low_v = simd::load(s), high_v = simd::load(s + 8);
    rows lanes{}, ends{};
    QEL_UNROLL for (int r = 0; r < Rows; ++r) {
      const cfloat* e = row + 18 * r;
      lanes[r] = mul(mul(alpha, simd::load(e)), low_v) + mul(mul(alpha, simd::load(e + 8)), high_v);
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
    const V p16 = mul(mul(alpha, c16), simd::broadcast(s[16]));
    const V p17 = mul(mul(alpha, c17), simd::broadcast(s[17]));
    return h + ((y + p16) + p17);
  }
};

/// The complex double block size 18 in vectors: a row's first 16 columns as four vectors of four
/// products added lane by lane and then summed across the lanes, four rows at a time; the last two
/// columns as vectors with a lane for each row.
struct wide_complex_double_rows {
  using V = simd::vec<cdouble>;
  using rows = std::array<V, 4>;

  /// L_0 + L_2 and L_1 + L_3 of rows a and b: a's in the low half.
  static QEL_INLINE V halves(V a, V b) {
    return simd::shuffle(a, b, [](int l) { return l < 2 ? l : l + 2; }) +
           simd::shuffle(a, b, [](int l) { return l < 2 ? l + 2 : l + 4; });
  }

  static QEL_INLINE V pair_sums(V a, V b) {
    return simd::shuffle(a, b, [](int l) { return 2 * l; }) +
           simd::shuffle(a, b, [](int l) { return 2 * l + 1; });
  }

  /// Lanes 2 and 3 of rows a and b, a's first.
  static QEL_INLINE V last_two(V a, V b) {
    return simd::shuffle(a, b, [](int l) { return l < 2 ? 2 + l : 4 + l; });
  }

  /// Rows' products added to y: h + ((y + p_16) + p_17), with h the lanes' fold of the first 16,
  /// each lane's four products added in rising order first.
  template <int Rows>
  static QEL_INLINE V rows_of_18(const cdouble* row, const cdouble* s, V alpha, V y) {
    V v[4];
    QEL_UNROLL for (int k = 0; k < 4; ++k) v[k] = simd::load(s + 4 * k);
    rows lanes{}, ends{};
    QEL_UNROLL for (int r = 0; r < Rows; ++r) {
      const cdouble* e = row + 18 * r;
      const auto product = [&](int k)
                               QEL_LAMBDA { return mul(mul(alpha, simd::load(e + 4 * k)), v[k]); };
      lanes[r] = ((product(0) + product(1)) + product(2)) + product(3);
      ends[r] = simd::load(e + 14);
    }
    V h, c16, c17;
    if constexpr (Rows == 4) {
      h = pair_sums(halves(lanes[0], lanes[1]), halves(lanes[2], lanes[3]));
      const V low = last_two(ends[0], ends[1]), high = last_two(ends[2], ends[3]);
      c16 = simd::shuffle(low, high, [](int l) { return 2 * l; });
      c17 = simd::shuffle(low, high, [](int l) { return 2 * l + 1; });
    } else {
      const V w = halves(lanes[0], lanes[1]);
      h = pair_sums(w, w);
      c16 = simd::shuffle(ends[0], ends[1], [](int l) { return l % 2 == 0 ? 2 : 6; });
      c17 = simd::shuffle(ends[0], ends[1], [](int l) { return l % 2 == 0 ? 3 : 7; });
    }
    const V p16 = mul(mul(alpha, c16), simd::broadcast(s[16]));
    const V p17 = mul(mul(alpha, c17), simd::broadcast(s[17]));
    return h + ((y + p16) + p17);
  }
};

/// The complex block size 18 in vectors, with y held in registers across a block row: a vector of
/// rows at a time, and the last two rows in lanes 0 and 1.
template <class T, class I>
void general_rows_wide_complex_18(const bsr_vector_product<T, I, 0>& p) {
  using V = simd::vec<T>;
  using K = std::conditional_t<is_single<T>, wide_complex_single_rows, wide_complex_double_rows>;
  constexpr int lanes = V::lanes, groups = 16 / lanes;  // Of `lanes` rows; two rows follow.
  const V alpha = simd::broadcast(p.alpha);
  rows_in_registers<18>(p, [&](auto& y, const T* block, const T* s) QEL_LAMBDA {
    QEL_UNROLL for (int g = 0; g < groups; ++g) y[g] =
        K::template rows_of_18<lanes>(block + lanes * g * 18, s, alpha, y[g]);
    y[groups] = K::template rows_of_18<2>(block + 16 * 18, s, alpha, y[groups]);
  });
}

}  // namespace qel::spblas
