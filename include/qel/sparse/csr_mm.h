/* One thread's share of C := alpha A B + beta C, for the rows first <= i < last of a CSR matrix A
 * and dense B and C stored by rows, whose row stride is the column count: ldb, ldc and row_end are
 * not read. Row i holds the entries row_begin[i] - base up to row_begin[i + 1] - base, and column
 * indices lose the base too. A beta of zero never reads C. Every call returns 0.
 *
 * s and d sum each element's products, fused and in storage order, and apply alpha and beta at
 * the end: C := fma(sum, alpha, beta C). c and z scale the row of C by beta first and then add
 * B(k, j) (val alpha) for one entry after the other; c forms val alpha with alpha leading unless
 * the column count is 2, 3, 4, 8, 16, 24 or 32. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_CSR_MM_ROWS(p, T, w, I)                                                         \
  int QEL_SPARSE_NAME(p##_csr_ng_n_mm_c_ker, w)(                                                   \
      I first, I last, I columns, qel_sparse_##p##_scalar alpha, const T* values,                  \
      const I* column_index, const I* row_begin, const I* row_end, const T* b, I ldb, T* c, I ldc, \
      qel_sparse_##p##_scalar beta, I base)
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_MM_ROWS, ;)

/* The same product with B and C stored by columns: C(i, j) is c[i + j ldc], and ldb, ldc and
 * row_end are read. Row positions lose the base, column indices do not (a one-based caller passes
 * b - 1). A slice whose rows hold more than 8.0 entries on average sums each row in eight lane
 * sums, lane l taking the entries l, l + 8, ..., folded as (a_l + a_(l+4)) pairs; so the bits of a
 * row depend on how the rows are sliced. Otherwise each element is one chain in storage order.
 * Then C := beta C + alpha sum, alpha sum rounded first; a beta of zero never reads C. Every call
 * returns 0.
 *
 * s and d fuse each step of a sum, and C := fma(beta, C, alpha sum); s leaves the last partial
 * group of lane sums unfused. c and z round each product B(r, j) val before they add it, but for
 * the full groups of lane sums, which form val B(r, j); C leads its product with beta, and alpha
 * leads its product with the sum in z, the sum in c. */
#define QEL_SPARSE_CSR_MM_COLUMNS(p, T, w, I)                                                      \
  int QEL_SPARSE_NAME(p##_csr_ng_n_mm_f_ker, w)(                                                   \
      I first, I last, I columns, qel_sparse_##p##_scalar alpha, const T* values,                  \
      const I* column_index, const I* row_begin, const I* row_end, const T* b, I ldb, T* c, I ldc, \
      qel_sparse_##p##_scalar beta, I base)
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_MM_COLUMNS, ;)

QEL_END_C
