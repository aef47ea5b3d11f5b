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

#include "support/bsr.h"
#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::sparse {

/// The sum over q of line[q] s[q], the line leading.
template <class T>
QEL_INLINE T line_dot(const T* line, const T* s, index b) {
  constexpr sum_schedule schedule{.block = 2, .accumulators = 2, .rest = sum_rest::into_first};
  const auto add_vector = [&](index q, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const auto lanes = mask_of<T>(count);
    return add_product(simd::load(line + q, lanes), simd::load(s + q, lanes), sum);
  };
  return lane_sum<schedule>(b, T{}, add_vector, [](index, T sum) { return sum; });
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
/// keep the block row in registers if `SmallInRegisters`; all others update y_i in memory.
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
  sweep_aligned(yi, b, [&](index r, auto lanes) QEL_LAMBDA {
    simd::store(yi + r, mul(simd::load(xi + r, lanes), alphas), lanes);
  });
  each_block([&](index k) QEL_LAMBDA { subtract_block(a.at(k), a.column_segment(y, k), yi); });
}

}  // namespace qel::sparse
