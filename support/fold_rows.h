// The sums of several rows' lanes at once: the rows side by side, a row to a lane, each folded by
// the tree of `fold_row`, so that every lane holds the bits that folding its row alone would give.
#pragma once

#include <array>

#include "arith/fold.h"

namespace qel {

/// One level of `fold_row` over a vector's rows at once: each row holds its terms in `Live` lanes
/// side by side, and every lane l of the lower half takes lane l ^ Distance as its right operand.
/// The rows of a come before those of b, each in half the lanes.
template <int Live, int Distance, class T>
QEL_INLINE simd::vec<T> fold_rows_level(simd::vec<T> a, simd::vec<T> b) {
  constexpr int lanes = simd::vec<T>::lanes, half = Live / 2, rows = lanes / Live;
  static_assert(half <= (0 ^ Distance) && (0 ^ Distance) < Live, "a row stays in its lanes");
  struct at {
    static constexpr int lane(int p, int partner) {
      const int row = p / half, l = p % half;
      return row / rows * lanes + row % rows * Live + (partner ? l ^ Distance : l);
    }
  };
  return simd::shuffle(a, b, [](int p) { return at::lane(p, 0); }) +
         simd::shuffle(a, b, [](int p) { return at::lane(p, 1); });
}

template <int Live, int Distance, int... Later, class T, std::size_t Rows>
QEL_INLINE simd::vec<T> fold_rows_by(tree<Distance, Later...>, std::array<simd::vec<T>, Rows> v) {
  if constexpr (Distance >= Live) {
    return fold_rows_by<Live>(tree<Later...>{}, v);
  } else {
    std::array<simd::vec<T>, Rows / 2> next;
    QEL_UNROLL for (std::size_t k = 0; k < Rows / 2; ++k) next[k] =
        fold_rows_level<Live, Distance>(v[2 * k], v[2 * k + 1]);
    if constexpr (Rows == 2)
      return next[0];
    else
      return fold_rows_by<Live / 2>(tree<Later...>{}, next);
  }
}

/// Lane r is `fold_row(rows[r])`, the same additions as the rows folded one by one.
template <class T>
QEL_INLINE simd::vec<T> fold_rows(const std::array<simd::vec<T>, simd::vec<T>::lanes>& rows) {
  constexpr int lanes = simd::vec<T>::lanes;
  return fold_rows_by<lanes>(row_tree<T, lanes>{}, rows);
}

}  // namespace qel
