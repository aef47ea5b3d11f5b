// One thread's share of alpha A x for a symmetric block-sparse matrix of which one triangle of
// blocks is stored, added into a partial vector of the thread's own; beta is the gathering's.
//
// A stored block off the diagonal adds alpha B x_q to y_r and alpha B^T x_r to y_q, which may lie
// outside the range; a diagonal block adds alpha S x_r, S mirrored from its stored side without
// conjugation. Blocks of the other triangle are never read. Block sizes 2 and 3 keep the sums of
// a block row apart and apply alpha at its end. The others update y in memory; under the lower
// fill they clear y_r first, so that the caller's zeros matter only elsewhere.
//
// Blocks by rows take a row's dot products for alpha B x_q and update y_q line by line for the
// transpose; blocks by columns do the opposite. Complex products: alpha leads alpha x, a block
// line leads its product with alpha x, the scale leads its product with a line, and an entry leads
// its product with x in the sums of sizes 2 and 3.
#pragma once

#include "sparse/bsr_mv/general.h"

namespace qel::sparse {

/// Entry (i, j) of the symmetric block that a diagonal block stands for.
template <class T, layout Order>
QEL_INLINE T mirrored(square_block<T, Order> block, bool lower, index i, index j) {
  return (lower ? j <= i : j >= i) ? block(i, j) : block(j, i);
}

template <class T, class I, layout Order>
void unrolled_symmetric_rows(range rows, bsr_view<T, I, Order> a, bool lower, T alpha, const T* x,
                             T* y) {
  const index b = a.size;
  for (index i = rows.begin; i < rows.end; ++i) {
    T sum[3] = {};
    const T* xr = x + i * b;
    const range blocks = a.positions(i);
    for (index k = blocks.begin; k < blocks.end; ++k) {
      const index q = a.column(k);
      if (lower ? q > i : q < i) continue;
      const auto block = a.at(k);
      if (q == i) {
        for (index r = 0; r < b; ++r) {
          T t = mul(mirrored(block, lower, r, 0), xr[0]);
          for (index c = 1; c < b; ++c) t = add_product(mirrored(block, lower, r, c), xr[c], t);
          sum[r] = sum[r] + t;
        }
        continue;
      }
      const T* xq = x + q * b;
      T* yq = y + q * b;
      for (index r = 0; r < b; ++r)
        sum[r] = sum[r] + block_row_dot<entry_form{}, rounding::separate>(block, r, xq);
      for (index c = 0; c < b; ++c)
        yq[c] = add_product(alpha, block_column_dot<entry_form{}, rounding::separate>(block, c, xr),
                            yq[c]);
    }
    for (index r = 0; r < b; ++r) y[i * b + r] = add_product(alpha, sum[r], y[i * b + r]);
  }
}

/// A diagonal block, straight into y_r: each stored off-diagonal entry of line i adds to y_r[i]
/// and to its mirror, then the diagonal entry adds to y_r[i].
template <class T, layout Order>
QEL_INLINE void add_diagonal_block(square_block<T, Order> block, bool lower, T alpha, const T* xr,
                                   T* yr) {
  const index b = block.size;
  for (index i = 0; i < b; ++i) {
    const T axi = mul(alpha, xr[i]);
    const index begin = lower ? 0 : i + 1, end = lower ? i : b;
    for (index j = begin; j < end; ++j) {
      yr[i] = add_product(mul(alpha, block(i, j)), xr[j], yr[i]);
      yr[j] = add_product(axi, block(i, j), yr[j]);
    }
    yr[i] = add_product(mul(alpha, block(i, i)), xr[i], yr[i]);
  }
}

/// The same for a constant block size, y_r held in registers through the block.
template <int Size, bool Lower, class T, layout Order>
QEL_INLINE void add_diagonal_block(square_block<T, Order> block, T alpha, const T* xr, T* yr) {
  T y[Size];
  QEL_UNROLL for (int i = 0; i < Size; ++i) y[i] = yr[i];
  QEL_UNROLL for (int i = 0; i < Size; ++i) {
    const T axi = mul(alpha, xr[i]);
    QEL_UNROLL for (int j = Lower ? 0 : i + 1; j < (Lower ? i : Size); ++j) {
      y[i] = add_product(mul(alpha, block(i, j)), xr[j], y[i]);
      y[j] = add_product(axi, block(i, j), y[j]);
    }
    y[i] = add_product(mul(alpha, block(i, i)), xr[i], y[i]);
  }
  QEL_UNROLL for (int i = 0; i < Size; ++i) yr[i] = y[i];
}

/// Block size 5 in z: y[j] += (alpha xs[t]) B.line(t)[j] for the lines t in turn, y held in
/// registers from the first line to the last.
template <layout Order>
QEL_INLINE void five_lines_into(square_block<cdouble, Order> block, const cdouble* xs,
                                cdouble alpha, cdouble* y) {
  auto head = simd::load(y);
  cdouble last = y[4];
  for (index t = 0; t < 5; ++t) {
    const cdouble scale = mul(alpha, xs[t]);
    head = add_product_led<lead::second>(simd::load(block.line(t)), simd::broadcast(scale), head);
    last = add_product_led<lead::second>(block.line(t)[4], scale, last);
  }
  simd::store(y, head);
  y[4] = last;
}

template <class T, class I, layout Order>
void updated_symmetric_rows(range rows, bsr_view<T, I, Order> a, bool lower, T alpha, const T* x,
                            T* y) {
  const index b = a.size;
  if (b < 1) return;
  const auto alphas = simd::broadcast(alpha);
  for (index i = rows.begin; i < rows.end; ++i) {
    const T* xr = x + i * b;
    T* yr = y + i * b;
    if (lower) std::memset(static_cast<void*>(yr), 0, b * sizeof(T));
    const range blocks = a.positions(i);
    for (index k = blocks.begin; k < blocks.end; ++k) {
      const index q = a.column(k);
      if (lower ? q > i : q < i) continue;
      const auto block = a.at(k);
      if (q == i) {
        if constexpr (std::is_same_v<T, cdouble>) {
          if (b == 5) {
            const square_block<T, Order> five{block.values, 5};
            lower ? add_diagonal_block<5, true>(five, alpha, xr, yr)
                  : add_diagonal_block<5, false>(five, alpha, xr, yr);
            continue;
          }
        }
        add_diagonal_block(block, lower, alpha, xr, yr);
        continue;
      }
      const T* xq = x + q * b;
      T* yq = y + q * b;
      // The product whose lines are contiguous is the dot product; the other is a line update.
      const auto dots = [&](const T* xs, T* ys) QEL_LAMBDA {
        if constexpr (is_complex<T> && !is_single<T>) {
          if (b == 5) return five_by_lines(block, xs, alpha, ys);
        }
        for (index t = 0; t < b; ++t) ys[t] = ys[t] + scaled_row_sum(block.line(t), xs, b, alphas);
      };
      const auto updates = [&](const T* xs, T* ys) QEL_LAMBDA {
        if constexpr (std::is_same_v<T, cdouble>) {
          if (b == 5) return five_lines_into(block, xs, alpha, ys);
        }
        for (index t = 0; t < b; ++t)
          add_scaled_line<lead::second>(b, mul(alpha, xs[t]), block.line(t), ys);
      };
      if constexpr (Order == layout::row_major) {
        dots(xq, yr);
        updates(xr, yq);
      } else {
        updates(xq, yr);
        dots(xr, yq);
      }
    }
  }
}

template <class T, class I, layout Order>
void bsr_symmetric_product(range rows, bsr_view<T, I, Order> a, std::int32_t fill_mode, T alpha,
                           const T* x, T* y) {
  if (rows.empty()) return;
  const bool lower = lower_fill(fill_mode);
  if (a.size == 2 || a.size == 3)
    unrolled_symmetric_rows(rows, a, lower, alpha, x, y);
  else
    updated_symmetric_rows(rows, a, lower, alpha, x, y);
}

}  // namespace qel::sparse
