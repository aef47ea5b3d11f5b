// Real blocks stored by columns, at every block size, of y := alpha A x + beta y for a general
// block-sparse matrix: the sums of a block row first, alpha and beta last, rows a vector at a time.
// Sizes 4 to 6 chain each row's fused steps through all blocks; 2 and 3 sum each block from its
// last column; the others sum each block from its first column and add the sums.
#pragma once

#include "sparse/bsr_mv/block_lines.h"
#include "support/bsr.h"
#include "support/dispatch.h"
#include "support/sweep.h"

namespace qel::sparse {

/// acc plus the products of one block's rows r, r + 1, ... in the lanes, the block's values from
/// `values` on and its x segment s: in the order of the block size b. `Size` is b where it is a
/// constant, and otherwise 0.
template <int Size = 0, class T, class Lanes>
QEL_INLINE simd::vec<T> add_column_block(simd::vec<T> acc, index b, const T* values, const T* s,
                                         Lanes lanes) {
  // A block that one vector holds is read whole, and its columns moved to the first lanes: the
  // lanes beyond b then hold other columns' products, which are never stored.
  // A larger block narrower than a vector has each column read whole, from its start or as the
  // block's last vector moved into place; then, too, the lanes beyond b are never stored.
  constexpr index width = simd::vec<T>::lanes;
  constexpr bool whole = Size > 0 && Size * Size <= width;
  constexpr bool lines = !whole && whole_line_reads<T, Size>();
  std::array<simd::vec<T>, whole || lines ? Size : 1> columns;
  if constexpr (whole) {
    const auto block = simd::load(values, simd::first<T>(Size * Size));
    for_each_constant<Size>([&](auto q) QEL_LAMBDA {
      columns[q] =
          simd::shuffle(block, [](int l) { return (l + decltype(q)::value * Size) % width; });
    });
  } else if constexpr (lines) {
    for_each_constant<Size>([&](auto q) QEL_LAMBDA {
      columns[q] = load_in_block<Size * Size, decltype(q)::value * Size>(values);
    });
  }
  const auto column = [&](index q) QEL_LAMBDA {
    if constexpr (whole || lines)
      return columns[q];
    else
      return simd::load(values + q * b, lanes);
  };
  const auto step = [&](index q, simd::vec<T> sum)
                        QEL_LAMBDA { return fma(simd::broadcast(s[q]), column(q), sum); };
  if (b == 2 || b == 3) {
    auto p = simd::broadcast(s[b - 1]) * column(b - 1);
    QEL_UNROLL for (index q = b - 2; q >= 0; --q) p = step(q, p);
    return acc + p;
  }
  simd::vec<T> p{};
  simd::vec<T>& sum = b <= 6 ? acc : p;
  if constexpr (Size > 0) {
    QEL_UNROLL for (index q = 0; q < Size; ++q) sum = step(q, sum);
  } else {
    for (index q = 0; q < b; ++q) sum = step(q, sum);
  }
  return b <= 6 ? acc : acc + p;
}

/// `Size` is the block size where it is a constant, and otherwise 0.
template <int Size = 0, class T, class I>
void alpha_last_rows(range rows, bsr_view<T, I, layout::column_major> a, T alpha, T beta,
                     const T* x, T* y) {
  const index b = Size ? Size : a.size;
  if (b < 1) return;
  const bool reads_y = !(beta == T{});
  const auto alphas = simd::broadcast(alpha), betas = simd::broadcast(beta);
  for (index i = rows.begin; i < rows.end; ++i) {
    T* yi = y + i * b;
    const range blocks = a.positions(i);
    sweep<T>(0, b, [&](index r, auto lanes) QEL_LAMBDA {
      simd::vec<T> acc{};
      for (index k = blocks.begin; k < blocks.end; ++k)
        acc = add_column_block<Size>(acc, b, a.at(k, b).values + r, a.column_segment(x, k), lanes);
      const auto scaled = alphas * acc;
      simd::store(yi + r, reads_y ? fma(betas, simd::load(yi + r, lanes), scaled) : scaled, lanes);
    });
  }
}

}  // namespace qel::sparse
