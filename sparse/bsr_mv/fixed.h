// The double products with alpha 1 and blocks stored by rows at the sizes 3 to 8, 10, 14 and 18:
// each size adds a row's products and the old y in an association of its own.
//
// c_q is A(r, q) x[q], rounded. Y is beta y, or zero when beta is zero, for a row's first block,
// and the y so far for every later one. A row without blocks becomes beta y, or zero.
//
// The sizes 10, 14 and 18 run each row as a fused chain L over its chunks of four columns (lane m
// takes the columns 4n + m), and add the last two columns apart: R = c_(b-1) + c_(b-2). A row of
// a group of four gives (((L_0 + L_2) + (L_1 + L_3)) + Y) + R, one of the last two rows
// (((L_2 + L_3) + (L_0 + L_1)) + Y) + R.
#pragma once

#include "simd/transpose.h"
#include "sparse/bsr_mv/general.h"
#include "support/dispatch.h"

namespace qel::sparse {

inline constexpr bool fixed_block_size(index b) {
  return (b >= 3 && b <= 8) || b == 10 || b == 14 || b == 18;
}

/// The new y of the rows of a block of size b from 3 to 8, from c(q) and the old y; the values
/// are numbers or vectors with a lane for each row.
template <int Size, class V, class C>
QEL_INLINE V narrow_sum(C c, V y, bool first) {
  const auto t = [&] QEL_LAMBDA { return (c(0) + c(1)) + (c(2) + c(3)); };
  if constexpr (Size == 3) return (c(2) + (c(0) + c(1))) + y;
  if constexpr (Size == 4) return t() + y;
  if constexpr (Size == 5) return c(4) + (t() + y);
  if constexpr (Size == 6) return t() + ((y + c(4)) + c(5));
  if constexpr (Size == 7) return t() + ((y + c(6)) + (c(4) + c(5)));
  if constexpr (Size == 8) {
    if (first) return (t() + ((c(4) + y) + (c(5) + c(6)))) + c(7);
    return (((c(0) + y) + c(1)) + (c(2) + c(3))) + ((c(4) + c(5)) + (c(6) + c(7)));
  }
}

/// The sizes 3 to 8, in vectors: the rows of a block, read whole and transposed, give c(q) a lane
/// for each row, and y is held across the blocks of a row. A row is read as eight elements from
/// its start, or, near the block's end, as the block's last eight moved into place: the lanes
/// beyond the row become columns that are never used. (Loads masked within a half of the vector
/// timed three times slower than the whole loads.)
template <int Size, class I>
void narrow_fixed_rows(range rows, bsr_view<double, I, layout::row_major> a, double beta,
                       const double* x, double* y) {
  using V = simd::vec<double>;
  constexpr auto lanes = simd::first<double>(Size);
  constexpr int area = Size * Size;
  const bool reads_y = beta != 0;
  const V factor(beta);
  for (index i = rows.begin; i < rows.end; ++i) {
    double* yi = y + i * Size;
    const range blocks = a.positions(i);
    if (blocks.empty()) {
      scale_or_clear(Size, beta, yi);
      continue;
    }
    V held = reads_y ? factor * simd::load(yi, lanes) : V{};
    for (index k = blocks.begin; k < blocks.end; ++k) {
      const double* s = a.column_segment(x, k);
      columns_of<Size> columns{};
      load_block_columns<Size>(a.values + k * area, columns);
      const auto c = [&](int q) QEL_LAMBDA { return columns[q] * V(s[q]); };
      held = narrow_sum<Size>(c, held, k == blocks.begin);
    }
    simd::store(yi, held, lanes);
  }
}

/// The sizes 10, 14 and 18, in vectors: a pair of rows' chains shares a vector (row r in the low
/// half, row r + 1 in the high one), a group of four rows is two pairs, and two groups end as one
/// vector of eight rows of y. The x chunks stay in registers across a block's rows.
template <int Size>
struct wide_block {
  using V = simd::vec<double>;
  static constexpr int chunks = (Size - 2) / 4;  ///< Also the number of groups of four rows.
  static constexpr int spans = chunks / 2;       ///< Groups of eight rows.
  static constexpr int rest = Size - 8 * spans;  ///< Rows after them: a group of four, and two.
  static constexpr bool odd_group = chunks % 2 == 1;
  /// Lines prefetched from 384 bytes past a group's first element on. A group of four rows of 18
  /// spans nine lines, and eight left one line of each to the hardware (10% slower).
  static constexpr int lines_of_group = Size == 10 ? 5 : Size == 14 ? 8 : 9;
  static constexpr int lines_of_pair = Size == 10 ? 3 : Size == 14 ? 4 : 5;

  V xs[chunks], last_xs;  ///< x[4n .. 4n + 3] in both halves; x[b - 2], x[b - 1] in every pair.

  QEL_INLINE explicit wide_block(const double* s) {
    QEL_UNROLL for (int n = 0; n < chunks; ++n) xs[n] =
        simd::shuffle(simd::load(s + 4 * n, simd::first<double>(4)), [](int l) { return l % 4; });
    last_xs = simd::shuffle(simd::load(s + Size - 2, simd::first<double>(2)),
                            [](int l) { return l % 2; });
  }

  static QEL_INLINE void prefetch_lines(const double* start, int lines) {
    QEL_UNROLL for (int j = 0; j < lines; ++j) simd::prefetch(start, 384 + 64 * j);
  }

  /// The chains of rows r and r + 1, from the row r at `row`.
  QEL_INLINE V pair_chains(const double* row) const {
    constexpr auto low = simd::first<double>(4), high = simd::mask<double>::of(0xf0);
    const auto chunk = [&](int n) QEL_LAMBDA {
      return simd::load(row + 4 * n, low) | simd::load(row + Size - 4 + 4 * n, high);
    };
    V sum = chunk(0) * xs[0];
    QEL_UNROLL for (int n = 1; n < chunks; ++n) sum = fma(chunk(n), xs[n], sum);
    return sum;
  }

  /// Of the rows of a group of four at `row`: lane 2k holds L_0 + L_2 of row k, lane 2k + 1
  /// L_1 + L_3.
  QEL_INLINE V group_halves(const double* row) const {
    prefetch_lines(row, lines_of_group);
    const V a = pair_chains(row), b = pair_chains(row + 2 * Size);
    return simd::shuffle(a, b, [](int l) { return l / 2 * 4 + l % 2; }) +
           simd::shuffle(a, b, [](int l) { return l / 2 * 4 + l % 2 + 2; });
  }

  /// c_(b-2) in lane 2k and c_(b-1) in lane 2k + 1, for the `Rows` rows k from the row at `row`.
  template <int Rows>
  QEL_INLINE V last_columns(const double* row) const {
    V pieces = simd::load(row + Size - 2, simd::first<double>(2));
    QEL_UNROLL for (int k = 1; k < Rows; ++k) pieces =
        pieces | simd::load(row + k * Size + Size - 2 - 2 * k, simd::mask<double>::of(3u << 2 * k));
    return pieces * last_xs;
  }

  /// The new y of eight rows from the row at `row`.
  QEL_INLINE V span(const double* row, V y) const {
    const V u = group_halves(row), w = group_halves(row + 4 * Size);
    const V p = last_columns<4>(row), q = last_columns<4>(row + 4 * Size);
    const V h = simd::shuffle(u, w, [](int l) { return 2 * l; }) +
                simd::shuffle(u, w, [](int l) { return 2 * l + 1; });
    const V r = simd::shuffle(p, q, [](int l) { return 2 * l + 1; }) +
                simd::shuffle(p, q, [](int l) { return 2 * l; });
    return (h + y) + r;
  }

  /// The new y of the rows after the spans: a group of four first where there is one, then the
  /// last two rows, whose chains are summed as (L_2 + L_3) + (L_0 + L_1).
  QEL_INLINE V rest_rows(const double* row, V y) const {
    constexpr int pair = odd_group ? 4 : 0;  // The lane of the first of the last two rows.
    const double* last = row + (rest - 2) * Size;
    V u{}, p{};
    if constexpr (odd_group) u = group_halves(row), p = last_columns<4>(row);
    prefetch_lines(last, lines_of_pair);
    const V c = pair_chains(last);
    const V d =
        c + simd::shuffle(c, [](int l) { return l ^ 1; });  // L_0 + L_1 at 0, L_2 + L_3 at 2.
    const V q = last_columns<2>(last);
    const V h = simd::shuffle(u, d,
                              [](int l) {
                                return l < pair ? 2 * l : l < pair + 2 ? 8 + 2 + 4 * (l - pair) : 0;
                              }) +
                simd::shuffle(u, d, [](int l) {
                  return l < pair ? 2 * l + 1 : l < pair + 2 ? 8 + 4 * (l - pair) : 0;
                });
    const V r =
        simd::shuffle(p, q,
                      [](int l) {
                        return l < pair ? 2 * l + 1 : l < pair + 2 ? 8 + 2 * (l - pair) + 1 : 0;
                      }) +
        simd::shuffle(p, q, [](int l) {
          return l < pair ? 2 * l : l < pair + 2 ? 8 + 2 * (l - pair) : 0;
        });
    return (h + y) + r;
  }
};

template <int Size, class I>
void wide_fixed_rows(range rows, bsr_view<double, I, layout::row_major> a, double beta,
                     const double* x, double* y) {
  using W = wide_block<Size>;
  using V = simd::vec<double>;
  constexpr auto rest = simd::first<double>(W::rest);
  const bool reads_y = beta != 0;
  const V factor(beta);
  for (index i = rows.begin; i < rows.end; ++i) {
    double* yi = y + i * Size;
    const range blocks = a.positions(i);
    if (blocks.empty()) {
      scale_or_clear(Size, beta, yi);
      continue;
    }
    V held[W::spans + 1];
    QEL_UNROLL for (int s = 0; s < W::spans; ++s) held[s] =
        reads_y ? factor * simd::load(yi + 8 * s) : V{};
    held[W::spans] = reads_y ? factor * simd::load(yi + 8 * W::spans, rest) : V{};
    for (index k = blocks.begin; k < blocks.end; ++k) {
      const W block(a.column_segment(x, k));
      const double* values = a.values + k * Size * Size;
      QEL_UNROLL for (int s = 0; s < W::spans; ++s) held[s] =
          block.span(values + 8 * s * Size, held[s]);
      held[W::spans] = block.rest_rows(values + 8 * W::spans * Size, held[W::spans]);
    }
    QEL_UNROLL for (int s = 0; s < W::spans; ++s) simd::store(yi + 8 * s, held[s]);
    simd::store(yi + 8 * W::spans, held[W::spans], rest);
  }
}

template <class I>
void fixed_size_rows(range rows, bsr_view<double, I, layout::row_major> a, double beta,
                     const double* x, double* y) {
  const auto narrow = [&](auto size) { narrow_fixed_rows<size()>(rows, a, beta, x, y); };
  const auto wide = [&](auto size) { wide_fixed_rows<size()>(rows, a, beta, x, y); };
  if (!dispatch_range<3, 8>(a.size, narrow)) dispatch<10, 14, 18>(a.size, wide);
}

}  // namespace qel::sparse
