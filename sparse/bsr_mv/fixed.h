// The double products with alpha 1 and blocks stored by rows at the sizes 3 to 8, 10, 14 and 18:
// each size adds a row's products and the old y in an association of its own.
//
// c_q is A(r, q) x[q], rounded. Y is beta y, or zero when beta is zero, for a row's first block,
// and the y just stored for every later one. A row without blocks becomes beta y, or zero.
#pragma once

#include "sparse/bsr_mv/general.h"

namespace qel::sparse {

inline constexpr bool fixed_block_size(index b) {
  return (b >= 3 && b <= 8) || b == 10 || b == 14 || b == 18;
}

/// The new y of one row of a block of size b.
QEL_INLINE double fixed_row(index b, index r, const double* line, const double* s, double y,
                            bool first) {
  const auto c = [&](index q) QEL_LAMBDA { return line[q] * s[q]; };
  if (b <= 8) {
    const auto t = [&] QEL_LAMBDA { return (c(0) + c(1)) + (c(2) + c(3)); };
    switch (b) {
      case 3: return (c(2) + (c(0) + c(1))) + y;
      case 4: return t() + y;
      case 5: return c(4) + (t() + y);
      case 6: return t() + ((y + c(4)) + c(5));
      case 7: return t() + ((y + c(6)) + (c(4) + c(5)));
      default:
        if (first) return (t() + ((c(4) + y) + (c(5) + c(6)))) + c(7);
        return (((c(0) + y) + c(1)) + (c(2) + c(3))) + ((c(4) + c(5)) + (c(6) + c(7)));
    }
  }
  // Four chains over the chunks of four columns, and the last two columns apart.
  double chain[4];
  for (int m = 0; m < 4; ++m) {
    chain[m] = c(m);
    for (index q = 4 + m; q < b - 2; q += 4) chain[m] = fma(line[q], s[q], chain[m]);
  }
  const double rest = c(b - 1) + c(b - 2);
  if (r < b - 2) return (((chain[0] + chain[2]) + (chain[1] + chain[3])) + y) + rest;
  return (((chain[2] + chain[3]) + (chain[0] + chain[1])) + y) + rest;
}

template <class I>
void fixed_size_rows(range rows, bsr_blocks<double, I, layout::row_major> a, double beta,
                     const double* x, double* y) {
  const index b = a.size;
  const bool reads_y = beta != 0;
  for (index i = rows.begin; i < rows.end; ++i) {
    double* yi = y + i * b;
    const range blocks = a.blocks(i);
    if (blocks.empty()) {
      scale_or_clear(b, beta, yi);
      continue;
    }
    for (index k = blocks.begin; k < blocks.end; ++k) {
      const auto block = a.block(k);
      const double* s = a.column_segment(x, k);
      const bool first = k == blocks.begin;
      for (index r = 0; r < b; ++r) {
        const double old = first ? (reads_y ? beta * yi[r] : 0.0) : yi[r];
        yi[r] = fixed_row(b, r, block.line(r), s, old, first);
      }
    }
  }
}

}  // namespace qel::sparse
