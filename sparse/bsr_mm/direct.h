// The real product of blocks stored by columns and B, C stored by columns, without a tile.
//
// The columns go in groups of four, then one group of the rest; each group sweeps the block rows,
// and the lanes of a vector hold rows of a block. Block sizes 2 and 3 sum the whole block row
// first: a block adds t = fma(A(:, 0), B(0, j), ... fma(A(:, b-2), B(b-2, j), A(:, b-1) B(b-1, j)))
// to the sum, from its last column down, and C := fma(beta, C, alpha sum). Other sizes scale C by
// beta first and then, block by block, C := fma(alpha, t, C) with t a fused chain over rising
// columns of the block. A beta of zero never reads C.
#pragma once

#include <algorithm>
#include <array>

#include "support/bsr.h"

namespace qel::sparse {

template <class T, class I>
void bsr_times_columns_direct(range block_rows, index n, bsr_view<T, I, layout::column_major> a,
                              T alpha, matrix_view<const T> b, T beta, matrix_view<T> c) {
  using V = simd::vec<T>;
  const index bs = a.size;
  if (block_rows.empty() || n < 1 || bs < 1) return;
  const bool reads_c = !(beta == T{});
  const auto alphas = simd::broadcast(alpha), betas = simd::broadcast(beta);
  for (index j0 = 0; j0 < n; j0 += 4) {
    const int width = int(std::min<index>(4, n - j0));
    for (index i = block_rows.begin; i < block_rows.end; ++i) {
      const range blocks = a.positions(i);
      const auto column_of_c = [&](int m) QEL_LAMBDA { return c.column(j0 + m) + i * bs; };
      const auto part_of_b = [&](index k, int m)
                                 QEL_LAMBDA { return b.column(j0 + m) + a.column(k) * bs; };
      if (bs == 2 || bs == 3) {
        const auto rows = simd::first<T>(bs);
        std::array<V, 4> sum{};
        for (index k = blocks.begin; k < blocks.end; ++k) {
          const T* block = a.at(k).values;
          for (int m = 0; m < width; ++m) {
            const T* x = part_of_b(k, m);
            V t = simd::load(block + (bs - 1) * bs, rows) * simd::broadcast(x[bs - 1]);
            for (index u = bs - 2; u >= 0; --u)
              t = fma(simd::load(block + u * bs, rows), simd::broadcast(x[u]), t);
            sum[m] = sum[m] + t;
          }
        }
        for (int m = 0; m < width; ++m) {
          T* out = column_of_c(m);
          const V scaled = alphas * sum[m];
          simd::store(out, reads_c ? fma(betas, simd::load(out, rows), scaled) : scaled, rows);
        }
        continue;
      }
      for (int m = 0; m < width; ++m) {
        T* out = column_of_c(m);
        sweep<T>(0, bs, [&](index r, auto lanes) QEL_LAMBDA {
          simd::store(out + r, reads_c ? betas * simd::load(out + r, lanes) : V{}, lanes);
        });
      }
      for (index k = blocks.begin; k < blocks.end; ++k) {
        const T* block = a.at(k).values;
        for (int m = 0; m < width; ++m) {
          const T* x = part_of_b(k, m);
          T* out = column_of_c(m);
          sweep<T>(0, bs, [&](index r, auto lanes) QEL_LAMBDA {
            V t{};
            for (index u = 0; u < bs; ++u)
              t = fma(simd::load(block + u * bs + r, lanes), simd::broadcast(x[u]), t);
            simd::store(out + r, fma(alphas, t, simd::load(out + r, lanes)), lanes);
          });
        }
      }
    }
  }
}

}  // namespace qel::sparse
