// The core's LU factorization and solve of each element type, with 64-bit integers by address.
#pragma once

#include "qel/core/lapack.h"
#include "simd/element.h"

namespace qel::sparse {

// `n` is also passed as the leading dimension of the matrix, so its columns must lie exactly n
// elements apart. Both calls work in place: the factors replace `a`, which is why the unoptimised
// solve factors a copy of the block, and the solution replaces `b`.
#define QEL_LU_CALLS(p, T)                                                                        \
  inline void lu_factor(index n, T* a, index* pivots) {                                           \
    index info = 0;                                                                               \
    qel_lapack_##p##getrf(&n, &n, a, &n, pivots, &info);                                          \
  }                                                                                               \
  inline void lu_solve(char trans, index n, index columns, const T* factors, const index* pivots, \
                       T* b, index ldb) {                                                         \
    index info = 0;                                                                               \
    qel_lapack_##p##getrs(&trans, &n, &columns, factors, &n, pivots, b, &ldb, &info);             \
  }
// The letter is pasted into the routine's name, so s gives qel_lapack_sgetrf; overloading on T
// then lets the solve templates call without naming a precision.
QEL_LU_CALLS(s, float)
QEL_LU_CALLS(d, double)
QEL_LU_CALLS(c, cfloat)
QEL_LU_CALLS(z, cdouble)
#undef QEL_LU_CALLS

}  // namespace qel::sparse
