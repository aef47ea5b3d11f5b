// A whole BSR triangular solve of a matrix without analysis: block row after block row, the blocks
// of the triangle, then the diagonal block, factored on the spot.
//
// The work block receives D transposed, read by columns (which is D's values as they lie when it
// is stored by rows), so that the solve with the letter T applies inv(D).
#pragma once

#include "sparse/bsr_solve/triangle.h"
#include "support/buffer.h"

namespace qel::sparse {

/// What `fill` names: exactly "U" or "L"; anything else solves with the diagonal blocks alone.
enum class unoptimised_fill { upper, lower, diagonal };

inline unoptimised_fill fill_of(char fill) {
  return fill == 'U'   ? unoptimised_fill::upper
         : fill == 'L' ? unoptimised_fill::lower
                       : unoptimised_fill::diagonal;
}

/// work := D^T by columns.
template <class T, layout Order>
void copy_transposed(square_block<T, Order> d, T* work) {
  const index b = d.size;
  if constexpr (Order == layout::row_major) {
    sweep<T>(0, b * b, [&](index k, auto lanes) QEL_LAMBDA {
      simd::store(work + k, simd::load(d.values + k, lanes), lanes);
    });
  } else {
    for (index a = 0; a < b; ++a)
      for (index k = 0; k < b; ++k) work[a * b + k] = d.values[k * b + a];
  }
}

/// c sums the blocks of sizes 2 and 3 as it sums all others; the other types keep them in
/// registers.
template <class T>
inline constexpr bool small_in_registers = !(is_complex<T> && is_single<T>);

template <class T, class I, layout Order>
void solve_unoptimised(index block_rows, bsr_view<T, I, Order> a, T alpha, const I* begins,
                       const I* ends, const T* x, T* y, bool unit, unoptimised_fill fill, T* work,
                       index* pivots) {
  const index b = a.size;
  for (index t = 0; t < block_rows; ++t) {
    const index i = fill == unoptimised_fill::upper ? block_rows - 1 - t : t;
    const index begin = index{begins[i]} - a.origin, end = index{ends[i]} - a.origin;
    index diagonal = -1;
    subtract_blocks<small_in_registers<T>>(a, i, alpha, x, y, [&](auto visit) QEL_LAMBDA {
      for (index k = begin; k < end; ++k) {
        const index j = a.column(k);
        if (j == i)
          diagonal = k;
        else if ((j < i && fill == unoptimised_fill::lower) ||
                 (j > i && fill == unoptimised_fill::upper))
          visit(k);
      }
    });
    if (diagonal < 0 || unit) continue;
    copy_transposed(a.at(diagonal), work);
    lu_factor(b, work, pivots);
    lu_solve('T', b, 1, work, pivots, a.segment(y, i), b);
  }
}

/// Asks for the work block and then its pivots before anything else, and gives 2 if either
/// cannot be had.
template <class T, class I>
qel_sparse_status unoptimised_solve(index block_rows, index b, bool column_major, T alpha,
                                    const T* values, const I* columns, const I* begins,
                                    const I* ends, const T* x, T* y, bool unit, index base,
                                    char fill) {
  constexpr std::int32_t alignment = 128;
  const heap_buffer<T> work(b * b, alignment);
  const heap_buffer<index> pivots(b, alignment);
  if (!work || !pivots) return QEL_SPARSE_NO_MEMORY;
  const auto solve = [&](auto blocks) {
    solve_unoptimised(block_rows, blocks, alpha, begins, ends, x, y, unit, fill_of(fill),
                      work.data(), pivots.data());
  };
  if (column_major)
    solve(bsr_from_pointers<layout::column_major>(b, base, values, nullptr, columns));
  else
    solve(bsr_from_pointers<layout::row_major>(b, base, values, nullptr, columns));
  return QEL_SPARSE_SUCCESS;
}

}  // namespace qel::sparse
