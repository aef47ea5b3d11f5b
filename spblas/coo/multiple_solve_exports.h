// The body of the exported COO solves for several columns, whose table is split by value type over
// two translation units.
#pragma once

#include "qel/spblas/coo_triangular.h"
#include "spblas/coo/multiple_solve.h"

// The two steps hide the layout from the solvers. With ldy = 4, row 2 of column 1 is y[2 * 4 + 1]
// = y[9] by rows and y[2 + 1 * 4] = y[6] by columns. Converting ldy to qel::index first keeps
// those products out of the narrower I. The namespace is opened inside the body so that including
// this header does not open it for the whole file. The inner braces of the triangle solve fill its
// base class, which holds the matrix.
#define QEL_DEFINE_COO_SM(name, T, I)                                                          \
  void name(const I* first, const I* last, const I* m, const void*, const void*, const T* val, \
            const I* rowind, const I* colind, const I* nnz, T* y, const I* ldy) {              \
    using namespace qel::spblas;                                                               \
    constexpr member it = member_of(#name);                                                    \
    const qel::index entries = *nnz > 0 ? *nnz : 0;                                            \
    const qel::range columns = slice_of(first, last);                                          \
    const bool by_rows = it.dense == qel::layout::row_major;                                   \
    const dense_columns<T> dense{y, by_rows ? qel::index{*ldy} : 1,                            \
                                 by_rows ? 1 : qel::index{*ldy}};                              \
    if constexpr (it.shape == structure::diagonal) {                                           \
      coo_diagonal_columns<it, T, I>({val, rowind, colind}, entries, columns, dense);          \
    } else {                                                                                   \
      coo_multiple_solve<it, T, I>{{*m, {val, rowind, colind}, entries}}.run(columns, dense);  \
    }                                                                                          \
  }
