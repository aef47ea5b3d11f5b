// The step that every BSR solve is made of: t := t - B s, for a stored b x b block B and the
// solved segment s of another block row, and the walk over one block row's blocks.
//
// Complex products are fused, the first factor leading (arith/complex.h):
//   sizes 2, 3      t[r] -= (s[0] B(r, 0) + s[1] B(r, 1)) [+ s[2] B(r, 2)], summed from the left,
//                   with t held in registers across the whole block row
//   by rows, 5      t[r] = ((((t[r] - s[0] B(r, 0)) - s[1] B(r, 1)) - ...) - s[4] B(r, 4)
//   by rows         t[r] -= the sum of B(r, q) s[q]: blocks of two vectors in two accumulators,
//                   masked rest into the first, the accumulators added and their lanes folded
//   by columns      t -= B(:, q) s[q] for rising q, a vector of rows at a time
// Real products are fused onto t where a term is subtracted at once.
#pragma once

#include <array>
#include <utility>

#include "support/bsr.h"
#include "support/fold_rows.h"
#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::sparse {

/// The terms of `line_dot` in lanes, before they are folded: blocks of two vectors in two
/// accumulators, the masked rest into the first, and the two added.
template <class T>
QEL_INLINE simd::vec<T> line_products(const T* line, const T* s, index b) {
  constexpr index lanes = simd::vec<T>::lanes;
  std::array<simd::vec<T>, 2> sums{};
  index q = 0;
  for (const index blocked = b & -(2 * lanes); q < blocked; q += lanes) {
    sums[0] = add_product(simd::load(line + q), simd::load(s + q), sums[0]);
    std::swap(sums[0], sums[1]);
  }
  for (; q < b; q += lanes) {
    const auto m = simd::first<T>(min(b - q, lanes));
    sums[0] = add_product(simd::load(line + q, m), simd::load(s + q, m), sums[0]);
  }
  return sums[0] + sums[1];
}

/// The sum over q of line[q] s[q], the line leading.
template <class T>
QEL_INLINE T line_dot(const T* line, const T* s, index b) {
  return fold_row(line_products(line, s, b)) + T{};
}

/// Lane r is line_dot of row r0 + r of the block, for r < count, and +0 above.
template <class T>
QEL_INLINE simd::vec<T> row_dots(square_block<T, layout::row_major> block, const T* s, index r0,
                                 index count) {
  std::array<simd::vec<T>, simd::vec<T>::lanes> rows;
  QEL_UNROLL for (int r = 0; r < simd::vec<T>::lanes; ++r) rows[r] =
      r < count ? line_products(block.line(r0 + r), s, block.size) : simd::vec<T>{};
  return fold_rows(rows) + simd::vec<T>{};
}

/// Rows r0 to r0 + count - 1 of t - B s, with t those rows on lanes (the others in `lanes` off).
template <class T, layout Order>
QEL_INLINE simd::vec<T> subtract_rows(square_block<T, Order> block, const T* s, index r0,
                                      index count, simd::mask<T> lanes, simd::vec<T> t) {
  if constexpr (Order == layout::row_major) {
    return t - row_dots(block, s, r0, count);
  } else {
    for (index q = 0; q < block.size; ++q)
      t = sub_product(simd::load(block.line(q) + r0, lanes), simd::broadcast(s[q]), t);
    return t;
  }
}

/// t := t - B s in memory, for any block size.
template <class T, layout Order>
QEL_INLINE void subtract_block(square_block<T, Order> block, const T* s, T* t) {
  const index b = block.size;
  if constexpr (Order == layout::row_major) {
    if (b == 5) {
      for (index r = 0; r < 5; ++r) {
        const T* line = block.line(r);
        T v = t[r];
        QEL_UNROLL for (int q = 0; q < 5; ++q) v = sub_product(s[q], line[q], v);
        t[r] = v;
      }
      return;
    }
    for (index r = 0; r < b; ++r) t[r] = t[r] - line_dot(block.line(r), s, b);
  } else {
    for (index q = 0; q < b; ++q) {
      const T* line = block.line(q);
      const auto factor = simd::broadcast(s[q]);
      sweep_aligned(t, b, [&](index r, auto lanes) QEL_LAMBDA {
        simd::store(t + r,
                    sub_product(simd::load(line + r, lanes), factor, simd::load(t + r, lanes)),
                    lanes);
      });
    }
  }
}

/// t := t - B s for the block sizes 2 and 3, on registers.
template <int B, class T, layout Order>
QEL_INLINE void subtract_small_block(square_block<T, Order> block, const T* s, T (&t)[B]) {
  QEL_UNROLL for (int r = 0; r < B; ++r) {
    T sum = mul(s[0], block(r, 0)) + mul(s[1], block(r, 1));
    if constexpr (B == 3) sum = sum + mul(s[2], block(r, 2));
    t[r] = t[r] - sum;
  }
}

/// y_i := alpha x_i - the sum of B_k y_(column k) over the positions k that `each_block` visits,
/// in its order: each_block(visit) calls visit(k) once for each block to subtract. Sizes 2 and 3
/// keep the block row in registers if `SmallInRegisters`. A real block row that fits one vector
/// stays on it across the blocks, and a wider one is updated in memory a vector of rows at a time,
/// its rows' sums folded side by side; real blocks of 5 by rows and complex ones go block by block.
template <bool SmallInRegisters, class T, class I, layout Order, class EachBlock>
void subtract_blocks(bsr_view<T, I, Order> a, index i, T alpha, const T* x, T* y,
                     EachBlock each_block) {
  const index b = a.size;
  const T* xi = a.segment(x, i);
  T* yi = a.segment(y, i);
  const auto small = [&](auto size) QEL_LAMBDA {
    constexpr int B = decltype(size)::value;
    T t[B];
    QEL_UNROLL for (int r = 0; r < B; ++r) t[r] = mul(xi[r], alpha);
    each_block([&](index k)
                   QEL_LAMBDA { subtract_small_block<B>(a.at(k), a.column_segment(y, k), t); });
    QEL_UNROLL for (int r = 0; r < B; ++r) yi[r] = t[r];
  };
  if (SmallInRegisters && b == 2) return small(std::integral_constant<int, 2>{});
  if (SmallInRegisters && b == 3) return small(std::integral_constant<int, 3>{});
  const auto alphas = simd::broadcast(alpha);
  constexpr index lanes = simd::vec<T>::lanes;
  if constexpr (!is_complex<T>) {
    if (Order == layout::column_major || b != 5) {
      if (b <= lanes) {
        // The block row on one vector, stored once.
        const auto m = simd::first<T>(b);
        auto t = mul(simd::load(xi, m), alphas);
        each_block([&](index k) QEL_LAMBDA {
          t = subtract_rows(a.at(k), a.column_segment(y, k), 0, b, m, t);
        });
        simd::store(yi, t, m);
        return;
      }
      sweep_aligned(yi, b, [&](index r, auto lanes) QEL_LAMBDA {
        simd::store(yi + r, mul(simd::load(xi + r, lanes), alphas), lanes);
      });
      each_block([&](index k) QEL_LAMBDA {
        const auto block = a.at(k);
        const T* s = a.column_segment(y, k);
        index r = 0;
        for (; r + lanes <= b; r += lanes) {
          const auto all = simd::first<T>(lanes);
          simd::store(yi + r, subtract_rows(block, s, r, lanes, all, simd::load(yi + r)));
        }
        if (r < b) {
          const auto m = simd::first<T>(b - r);
          simd::store(yi + r, subtract_rows(block, s, r, b - r, m, simd::load(yi + r, m)), m);
        }
      });
      return;
    }
  }
  sweep_aligned(yi, b, [&](index r, auto lanes) QEL_LAMBDA {
    simd::store(yi + r, mul(simd::load(xi + r, lanes), alphas), lanes);
  });
  each_block([&](index k) QEL_LAMBDA { subtract_block(a.at(k), a.column_segment(y, k), yi); });
}

}  // namespace qel::sparse
