/* Products of two sparse matrices held in handles.
 *
 * spmmd: C = op(A) B into the caller's dense C (layout 101 by rows, 102 by columns, leading
 * dimension ldc), every element of its rows and columns overwritten. A and B are both CSR or both
 * BSR of one block size, of the element type of the function's name. A transpose is made
 * explicit with a temporary copy, and making it may bring A into the three-array form. Returns 1
 * for a null argument; 3 for an unknown operation or layout, inner dimensions that do not agree,
 * or an ldc that does not cover a row (101) or column (102) of a non-empty C; 5 for an operand
 * without storage; 6 for other storages, element types or block sizes. C is written only on 0. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_SPMMD(p, T, w, I)                                                              \
  qel_sparse_status QEL_SPARSE_NAME(p##_spmmd, w)(int32_t op, QEL_SPARSE_HANDLE(w) * a,           \
                                                  const QEL_SPARSE_HANDLE(w) * b, int32_t layout, \
                                                  T * c, I ldc)
QEL_SPARSE_FORMS(QEL_SPARSE_SPMMD, ;)

QEL_END_C
