// Block sizes 2 and 3 of y := alpha A x + beta y for a general block-sparse matrix: one sum a row,
// unscaled, kept across the block row's blocks, and y written once, y := alpha sum + beta y.
#pragma once

#include "arith/lead.h"
#include "simd/gather.h"
#include "sparse/bsr_mv/selection.h"
#include "support/bsr.h"
#include "support/dispatch.h"

namespace qel::sparse {

/// sum + the products x[q] A(r, q) over the columns q in `columns`: real values fuse a single one
/// into the sum and chain two or three from the second; complex values add them up first.
template <class T, layout Order>
QEL_INLINE T add_small_row(square_block<T, Order> block, index r, const T* s, range columns,
                           T sum) {
  const index q = columns.begin;
  if constexpr (is_complex<T>) {
    T t = mul(s[q], block(r, q));
    for (index c = q + 1; c < columns.end; ++c) t = t + mul(s[c], block(r, c));
    return sum + t;
  } else {
    if (columns.size() == 1) return fma(s[q], block(r, q), sum);
    T t = s[q + 1] * block(r, q + 1);
    t = fma(s[q], block(r, q), t);
    if (columns.size() == 3) t = fma(s[q + 2], block(r, q + 2), t);
    return sum + t;
  }
}

/// The two row sums of the complex blocks of 2 in `blocks`, every one taken, in vectors: the
/// additions of `add_small_row`, the products of a block from one product of vectors (a block a
/// half of the vector in c, two side by side; a whole vector in z), and the row's sums added into
/// the two lanes of acc in stored order.
template <class T, class I, layout Order>
QEL_INLINE void add_pair_rows(bsr_view<T, I, Order> a, range blocks, const T* x, T* sum) {
  using V = simd::vec<T>;
  constexpr int per_vector = V::lanes / 4;
  constexpr bool by_rows = Order == layout::row_major;
  // Lane l of the products holds block l / 4, and in it row l % 4 / 2 and column l % 2 by rows,
  // column l % 4 / 2 and row l % 2 by columns.
  constexpr int lanes = V::lanes;
  const auto first = [](int l) { return (l / 2 * 4 + (by_rows ? l % 2 * 2 : l % 2)) % lanes; };
  const auto second = [](int l) {
    return (l / 2 * 4 + (by_rows ? l % 2 * 2 + 1 : l % 2 + 2)) % lanes;
  };
  const auto products = [&](index k, index other) QEL_LAMBDA {
    const T* s = a.column_segment(x, k);
    const T* t = a.column_segment(x, other);
    V xs, values;
    if constexpr (per_vector == 2) {
      xs = simd::load_quarters<T>([&](int q) QEL_LAMBDA { return q < 2 ? s : t; });
      values = simd::load_halves(a.values + 4 * k, a.values + 4 * other);
    } else {
      xs = simd::load_halves(s, s);
      values = simd::load(a.values + 4 * k);
    }
    // By rows x[0], x[1] twice over a block, by columns x[0] twice, then x[1].
    if constexpr (!by_rows) xs = simd::shuffle(xs, [](int l) { return l / 4 * 4 + l % 4 / 2; });
    const V p = mul(xs, values);
    return simd::shuffle(p, first) + simd::shuffle(p, second);
  };
  V acc{};
  index k = blocks.begin;
  if constexpr (per_vector == 2) {
    for (; k + 1 < blocks.end; k += 2) {
      const V t = products(k, k + 1);
      acc = acc + t;
      acc = acc + simd::shuffle(t, [](int l) { return (l + 2) % lanes; });
    }
  }
  for (; k < blocks.end; ++k) acc = acc + products(k, k);
  sum[0] = acc[0];
  sum[1] = acc[1];
}

/// The three row sums of the complex blocks of 3 in `blocks`, every one taken, in vectors: lane r
/// takes row r of each block, its three products with x added as `add_small_row` adds them, and
/// the sum added into lane r of acc in stored order. A block is read as whole vectors, the last
/// one ending at the block's end, and its columns moved into place.
template <class T, class I, layout Order>
QEL_INLINE void add_triple_rows(bsr_view<T, I, Order> a, range blocks, const T* x, T* sum) {
  using V = simd::vec<T>;
  constexpr int lanes = V::lanes;
  constexpr bool by_rows = Order == layout::row_major;
  V acc{};
  for (index k = blocks.begin; k < blocks.end; ++k) {
    const T* values = a.values + 9 * k;
    const T* s = a.column_segment(x, k);
    // A column's elements below `lanes` come from the vector at 0, the others from the one that
    // ends at 8, or in z, where column 1 holds element 4, from the one at 4.
    const V low = simd::load(values), middle = simd::load(values + (lanes == 4 ? 4 : 9 - lanes)),
            high = simd::load(values + 9 - lanes);
    std::array<V, 3> columns;
    for_each_constant<3>([&](auto q) QEL_LAMBDA {
      constexpr int c = decltype(q)::value;
      // Element (r, q) of a block lies at 3 r + q by rows, 3 q + r by columns.
      constexpr bool ends = V::lanes != 4 || c != 1;
      columns[q] = simd::shuffle(low, ends ? high : middle, [](int l) {
        constexpr int width = V::lanes, second = ends ? 9 - width : 4;
        const int r = l % 3, e = by_rows ? 3 * r + c : 3 * c + r;
        return e < width ? e : width + e - second;
      });
    });
    const auto product = [&](int q) QEL_LAMBDA { return mul(simd::broadcast(s[q]), columns[q]); };
    acc = acc + ((product(0) + product(1)) + product(2));
  }
  QEL_UNROLL for (int r = 0; r < 3; ++r) sum[r] = acc[r];
}

/// The row sums of block row i over the blocks that `chosen` takes, one row at a time as
/// `add_small_row` adds them, block after block.
template <int Size, class T, class I, layout Order>
QEL_INLINE void add_small_rows(const bsr_view<T, I, Order>& a, index i, selection chosen,
                               const T* x, T* sum) {
  constexpr index b = Size;
  const auto whole = [&](square_block<T, Order> block, const T* s) QEL_LAMBDA {
    QEL_UNROLL for (index r = 0; r < b; ++r) sum[r] =
        add_small_row(block, r, s, range{0, b}, sum[r]);
  };
  const auto triangle = [&](square_block<T, Order> block, const T* s) QEL_LAMBDA {
    for (index r = 0; r < b; ++r)
      sum[r] = add_small_row(block, r, s, triangle_part(chosen, true, r, b), sum[r]);
  };
  for_each_taken_block(a, i, b, chosen, x, whole, triangle);
}

/// Block size `Size`, 2 or 3: a block row's sums, then y := alpha sum + beta y. Complex blocks all
/// taken sum in vectors, as the scalar sums would.
template <alpha_leads Leads, int Size, class T, class I, layout Order>
void unrolled_rows(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y,
                   selection chosen) {
  constexpr index b = Size;
  const bool reads_y = !(beta == T{});
  for (index i = rows.begin; i < rows.end; ++i) {
    T sum[3] = {};
    if constexpr (is_complex<T> && Size == 2) {
      if (chosen == selection::all)
        add_pair_rows(a, a.positions(i), x, sum);
      else
        add_small_rows<Size>(a, i, chosen, x, sum);
    } else if constexpr (is_complex<T>) {
      if (chosen == selection::all)
        add_triple_rows(a, a.positions(i), x, sum);
      else
        add_small_rows<Size>(a, i, chosen, x, sum);
    } else {
      add_small_rows<Size>(a, i, chosen, x, sum);
    }
    T* yi = y + i * b;
    QEL_UNROLL for (index r = 0; r < b; ++r) {
      const T scaled = mul_led<Leads.sum>(alpha, sum[r]);
      if (!reads_y)
        yi[r] = scaled;
      else if constexpr (is_complex<T>)
        yi[r] = mul(yi[r], beta) + scaled;
      else
        yi[r] = fma(beta, yi[r], scaled);
    }
  }
}

template <alpha_leads Leads = alpha_leads{}, class T, class I, layout Order>
void unrolled_rows(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y,
                   selection chosen = selection::all) {
  if (a.size == 2)
    unrolled_rows<Leads, 2>(rows, a, alpha, beta, x, y, chosen);
  else
    unrolled_rows<Leads, 3>(rows, a, alpha, beta, x, y, chosen);
}

}  // namespace qel::sparse
