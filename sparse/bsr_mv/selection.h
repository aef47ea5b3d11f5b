// Which stored blocks of a block row a block-sparse product takes, and how much of a diagonal
// block: the general product takes them all, the triangular and block-triangular ones a part.
#pragma once

#include "arith/lead.h"
#include "support/bsr.h"

namespace qel::sparse {

/// The lower triangle or block triangle is meant under fill mode 40, the upper one under any other.
inline bool lower_fill(std::int32_t fill_mode) { return fill_mode == 40; }

/// Which stored blocks of a block row take part, and how much of a diagonal block.
enum class selection {
  all,
  lower_blocks,     ///< The blocks up to the diagonal, each whole.
  upper_blocks,     ///< The blocks from the diagonal on, each whole.
  diagonal_blocks,  ///< The diagonal blocks alone, whole.
  lower_triangle,   ///< As `lower_blocks`, but of a diagonal block its lower triangle and diagonal.
  upper_triangle,   ///< As `upper_blocks`, but of a diagonal block its upper triangle and diagonal.
};

/// Whether the block in block column q of block row i takes part.
inline bool takes(selection s, index i, index q) {
  // Comparisons rather than a switch: a jump table would cost an indirect jump a block.
  const bool lower = s == selection::lower_blocks || s == selection::lower_triangle;
  const bool upper = s == selection::upper_blocks || s == selection::upper_triangle;
  if (s == selection::all) return true;
  return lower ? q <= i : upper ? q >= i : q == i;
}

/// Whether a diagonal block gives only one of its triangles.
inline bool cuts_diagonal(selection s) {
  return s == selection::lower_triangle || s == selection::upper_triangle;
}

/// The columns of row r of a diagonal block that take part, or the rows of column r: the lower
/// triangle has the columns up to r and the rows from r on.
inline range triangle_part(selection s, bool of_row, index r, index b) {
  const bool before = (s == selection::lower_triangle) == of_row;
  return before ? range{0, r + 1} : range{r, b};
}

/// Which factor leads each complex product that carries alpha, as a family orders it.
struct alpha_leads {
  lead dot_x = lead::first;    ///< alpha x, in the row dots of blocks stored by rows.
  lead line_x = lead::second;  ///< alpha x, as the scale of a column update.
  lead sum = lead::first;      ///< alpha times a row sum, at block sizes 2 and 3.
};

/// The additive identity that keeps the sign of every sum it is added to.
template <class T>
constexpr T neutral() {
  return -T{};
}

/// Calls `whole(block, s)` for each block of block row i that `chosen` takes whole, and
/// `triangle(block, s)` for a diagonal block of which it takes one triangle, in stored order; s is
/// the block's segment of x.
template <class T, class I, layout Order, class Whole, class Triangle>
QEL_INLINE void for_each_taken_block(const bsr_view<T, I, Order>& a, index i, index b,
                                     selection chosen, const T* x, Whole&& whole,
                                     Triangle&& triangle) {
  const range blocks = a.positions(i);
  for (index k = blocks.begin; k < blocks.end; ++k) {
    const index q = a.column(k);
    if (!takes(chosen, i, q)) continue;
    const auto block = a.at(k, b);
    const T* s = a.column_segment(x, k);
    if (q == i && cuts_diagonal(chosen))
      triangle(block, s);
    else
      whole(block, s);
  }
}

}  // namespace qel::sparse
