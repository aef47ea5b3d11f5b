// C := alpha x' y'^T + beta C: a general product of depth one, where op(A) is the column x and
// op(B) the row y, each conjugated if asked for.
//
// Each element is rounded as follows, with t_j = alpha y'_j formed once per column:
//
//     beta 0      x'_i t_j                      (C is not read)
//     beta 1      fma(x'_i, t_j, C)            complex: C + x'_i t_j
//     other       fma(beta, C, x'_i t_j)       complex: C beta + x'_i t_j
//
// where a complex product is `mul`. A vector step or a masked rest does not change it.
#pragma once

#include "support/view.h"

namespace qel::blas {

struct rank_one_conjugation {
  bool x, y;
};

/// x[i * incx] and y[j * incy] for any sign of the increments: the start is not moved.
template <class T>
void gemm_rank_one(index m, index n, T alpha, strided<const T> x, strided<const T> y, T beta,
                   matrix_view<T> c, rank_one_conjugation conjugate);

}  // namespace qel::blas
