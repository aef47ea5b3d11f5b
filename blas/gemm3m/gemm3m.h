// The complex product from three real products (3M). With T0 = Ar Br, T1 = Ai Bi and
// T2 = (Ar + Ai)(Br + Bi), the product's real part is T0 - T1 and its imaginary part
// (T2 - T0) - T1. Blocks of op(A) and op(B) are split into their three real forms, the real
// products run on the real general product, and alpha and beta enter only when the three sums of
// a block of rows are combined into C.
#pragma once

#include "support/options.h"
#include "support/view.h"

namespace qel::blas {

/// The three real forms of a block of complex elements, each column-major with ld = rows.
template <class R>
struct split_block {
  R *re, *im, *sum;
};

/// Block (row_offset .. + rows, col_offset .. + cols) of op(X), X stored as `stored` says, into
/// re, im (negated for a conjugate transpose) and re + im.
template <class R, operation Stored>
void split_copy(index rows, index cols, const complex<R>* x, index ldx, index row_offset,
                index col_offset, split_block<R> to);

/// C := alpha op(A) op(B) + beta C in three real products, or in the ordinary complex product
/// when the problem is small or the memory cannot be had.
template <class R>
void gemm3m(char transa, char transb, index m, index n, index k, complex<R> alpha,
            matrix_view<const complex<R>> a, matrix_view<const complex<R>> b, complex<R> beta,
            matrix_view<complex<R>> c);

}  // namespace qel::blas
