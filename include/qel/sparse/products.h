/* Products of sparse matrices held in handles.
 *
 * spmmd: C = op(A) B into the caller's dense C (layout 101 by rows, 102 by columns, leading
 * dimension ldc), every element of its rows and columns overwritten. A and B are both CSR or both
 * BSR of one block size, of the element type of the function's name. A transpose is made
 * explicit with a temporary copy, and making it may bring A into the three-array form. Returns 1
 * for a null argument; 3 for an unknown operation or layout, inner dimensions that do not agree,
 * or an ldc that does not cover a row (101) or column (102) of a non-empty C; 5 for an operand
 * without storage; 6 for other storages, element types or block sizes, or a pattern (a CSR handle
 * created without values). C is written only on 0.
 *
 * spmm: *c = a new handle of C = op(A) B (11 the transpose, 12 the conjugate transpose), which
 * the caller destroys. A and B are both CSR or both BSR of one block size, of one element type,
 * and not patterns; C has their storage, A's element type, base 0 and, for BSR, row-major blocks.
 * Its entries are not sorted: in each row a column stands where its first product term appears,
 * and terms that cancel keep their column.
 *
 * syrk: *c = a new CSR handle of the upper triangle, diagonal included, of X X^T, where X = op(A)
 * of a CSR A, m x m for the m rows of X. For operation 12 the product is X X^H = A^H A, the
 * conjugate being taken on the left. Entries of A that repeat a column in their row add up.
 *
 * syrk_2s: the same for X B X^T (X B X^H for operation 12), where B is a CSR handle of A's element
 * type, square of the columns of X, whose upper triangle is read when b_descr's fill mode is 41 or
 * 42 and its lower one when it is 40; the other triangle is taken as its mirror image, not
 * conjugated. b_descr's other fields are not read.
 *
 * These three return 1 for a null argument; 3 for an unknown operation or sizes that do not
 * agree; 5 for an unknown element type of A or an operand without storage; 6 for other storages,
 * element types, block sizes or a pattern; 2 when memory runs out. *c is written only on 0. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_SPMMD(p, T, w, I)                                                              \
  qel_sparse_status QEL_SPARSE_NAME(p##_spmmd, w)(int32_t op, QEL_SPARSE_HANDLE(w) * a,           \
                                                  const QEL_SPARSE_HANDLE(w) * b, int32_t layout, \
                                                  T * c, I ldc)
QEL_SPARSE_FORMS(QEL_SPARSE_SPMMD, ;)

#define QEL_SPARSE_SPMM(w, I)                                                            \
  qel_sparse_status QEL_SPARSE_NAME(spmm, w)(int32_t op, const QEL_SPARSE_HANDLE(w) * a, \
                                             const QEL_SPARSE_HANDLE(w) * b,             \
                                             QEL_SPARSE_HANDLE(w) * *c)
#define QEL_SPARSE_SYRK(w, I)                                                            \
  qel_sparse_status QEL_SPARSE_NAME(syrk, w)(int32_t op, const QEL_SPARSE_HANDLE(w) * a, \
                                             QEL_SPARSE_HANDLE(w) * *c)
#define QEL_SPARSE_SYRK_2S(w, I)                                                  \
  qel_sparse_status QEL_SPARSE_NAME(syrk_2s, w)(                                  \
      int32_t op, const QEL_SPARSE_HANDLE(w) * a, const QEL_SPARSE_HANDLE(w) * b, \
      const qel_sparse_structure_descr* b_descr, QEL_SPARSE_HANDLE(w) * *c)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SPMM, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SYRK, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SYRK_2S, ;)

QEL_END_C
