/*
 * Splits a block of op(X) into separate real, imaginary and sum arrays, one vector of rows at a
 * time, with the stored form fixed at compile time.
 */
#include "arith/complex.h"
#include "blas/gemm3m/gemm3m.h"
#include "blas/gemm3m/split_vectors.h"
#include "support/sweep.h"

namespace qel::blas {

template <class R, operation Stored>
void split_copy(index rows, index cols, const complex<R>* x, index ldx, index row_offset,
                index col_offset, split_block<R> to) {
  if (rows < 1 || cols < 1) return;
  constexpr bool transposed = Stored != operation::plain;
  // Element (i, j) of op(X) lies at x[i row_step + j col_step]: with ldx 10, element (2, 3) is
  // x[32] when plain and x[23] when transposed.
  const index row_step = transposed ? ldx : 1, col_step = transposed ? 1 : ldx;
  const complex<R>* origin = x + row_offset * row_step + col_offset * col_step;
  for (index l = 0; l < cols; ++l) {
    const complex<R>* column = origin + l * col_step;
    const index out = l * rows;
    sweep<R>(0, rows, [&](index i, auto lanes) QEL_LAMBDA {
      complex<simd::vec<R>> z =
          load_split(column + i * row_step, row_step, lanes_in<R>(i, rows, lanes));
      // Negated before the stores, so that the sum is formed from the conjugate too: 3 + 4i gives
      // 3, -4 and -1.
      if constexpr (Stored == operation::conjugate_transpose) z.im = -z.im;
      simd::store(to.re + out + i, z.re, lanes);
      simd::store(to.im + out + i, z.im, lanes);
      simd::store(to.sum + out + i, z.re + z.im, lanes);
    });
  }
}

#define QEL_SPLIT_COPY(R, stored)                                                               \
  template void split_copy<R, operation::stored>(index, index, const complex<R>*, index, index, \
                                                 index, split_block<R>);
// The template's body is visible only here, so a combination missing from this list fails to link.
QEL_SPLIT_COPY(float, plain)
QEL_SPLIT_COPY(float, transpose)
QEL_SPLIT_COPY(float, conjugate_transpose)
QEL_SPLIT_COPY(double, plain)
QEL_SPLIT_COPY(double, transpose)
QEL_SPLIT_COPY(double, conjugate_transpose)

}  // namespace qel::blas
