/* Sparse products into dense arrays that the caller owns, a row or a range of rows per call.
 * Nothing is checked. Products are added to C one at a time in stored order, so that repeated
 * columns all count; nothing is conjugated. Row numbers are zero-based; column indices carry their
 * matrix's base, and row r of a CSR group is positions row_begin[r] - base to row_end[r] - base. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

/* Row i of C = A B, over the n columns of B: row i is cleared, then gains a times row k of B for
 * each entry a of A's row (count entries, k its column less base_a). C is column-major if layout
 * is QEL_SPARSE_COLUMN_MAJOR, row-major for any other value. Argument 1 is not read. Returns 0. */
#define QEL_SPARSE_CSR_SPMMD_KER(p, T, w, I)                                               \
  int32_t QEL_SPARSE_NAME(p##_csr_ng_n_spmmd_ker, w)(                                      \
      I unused, I count, I i, I base_a, const I* a_cols, const T* a_values, I n, I base_b, \
      const T* b_values, const I* b_row_begin, const I* b_row_end, const I* b_cols, T* c,  \
      int32_t layout, I ldc)
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_SPMMD_KER, ;)

/* The symmetric rank-k products C = beta C + alpha op C on the upper triangle (i <= j < n) of a
 * dense C: c stores it by rows (element (i, j) at i ldc + j), f by columns (at j ldc + i). The
 * forms without alf have alpha = 1 and no argument for it. A zero beta (both parts zero) clears C
 * without reading it. alpha and beta are read once.
 *
 * n: C = X Y for the rows row_start <= r < row_end, where Y is the transpose of X with ascending
 * columns in each row. Row r first takes beta (if r < n); then each entry x of X's row, in column
 * k, is scaled by alpha and times the entries of Y's row k from its cursor[k]-th on; cursor[k]
 * then grows by 1. With cursor[k] the number of entries of Y's row k left of row_start, exactly
 * the upper triangle of the rows is reached. Calls on disjoint ranges, each with its own cursor,
 * may run at once.
 *
 * t: C = X^T X over the rows row_start <= r < row_end, after beta on the whole upper triangle on
 * every call. Each row adds its whole outer product, so the strict lower triangle also gains the
 * (unscaled by beta) sums. */
#define QEL_SPARSE_CSR_GROUP(T, I, name)                                                  \
  I name##_base, const T *name##_values, const I *name##_cols, const I *name##_row_begin, \
      const I *name##_row_end
#define QEL_SPARSE_SYRKD_ALPHA(p) qel_sparse_##p##_scalar alpha,
#define QEL_SPARSE_SYRKD_ONE(p)
#define QEL_SPARSE_SYRKD_N(kind, order, ALPHA, p, T, w, I)                                       \
  void QEL_SPARSE_NAME(p##_csr__g_n_syrkd_##kind##order##_ker, w)(                               \
      I row_start, I row_end, I n, QEL_SPARSE_CSR_GROUP(T, I, x), QEL_SPARSE_CSR_GROUP(T, I, y), \
      I * cursor, ALPHA(p) qel_sparse_##p##_scalar beta, T * c_dense, I ldc)
#define QEL_SPARSE_SYRKD_T(kind, order, ALPHA, p, T, w, I)         \
  void QEL_SPARSE_NAME(p##_csr__g_t_syrkd_##kind##order##_ker, w)( \
      I row_start, I row_end, I n, QEL_SPARSE_CSR_GROUP(T, I, x),  \
      ALPHA(p) qel_sparse_##p##_scalar beta, T * c_dense, I ldc)
#define QEL_SPARSE_SYRKD_N_C(...) QEL_SPARSE_SYRKD_N(, c, QEL_SPARSE_SYRKD_ONE, __VA_ARGS__)
#define QEL_SPARSE_SYRKD_N_F(...) QEL_SPARSE_SYRKD_N(, f, QEL_SPARSE_SYRKD_ONE, __VA_ARGS__)
#define QEL_SPARSE_SYRKD_N_ALF_C(...) \
  QEL_SPARSE_SYRKD_N(alf_, c, QEL_SPARSE_SYRKD_ALPHA, __VA_ARGS__)
#define QEL_SPARSE_SYRKD_N_ALF_F(...) \
  QEL_SPARSE_SYRKD_N(alf_, f, QEL_SPARSE_SYRKD_ALPHA, __VA_ARGS__)
#define QEL_SPARSE_SYRKD_T_C(...) QEL_SPARSE_SYRKD_T(, c, QEL_SPARSE_SYRKD_ONE, __VA_ARGS__)
#define QEL_SPARSE_SYRKD_T_F(...) QEL_SPARSE_SYRKD_T(, f, QEL_SPARSE_SYRKD_ONE, __VA_ARGS__)
#define QEL_SPARSE_SYRKD_T_ALF_C(...) \
  QEL_SPARSE_SYRKD_T(alf_, c, QEL_SPARSE_SYRKD_ALPHA, __VA_ARGS__)
#define QEL_SPARSE_SYRKD_T_ALF_F(...) \
  QEL_SPARSE_SYRKD_T(alf_, f, QEL_SPARSE_SYRKD_ALPHA, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_N_C, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_N_F, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_N_ALF_C, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_N_ALF_F, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_T_C, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_T_F, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_T_ALF_C, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRKD_T_ALF_F, ;)

/* Block row i of C = A B, for BSR matrices with lb x lb blocks, into a C stored by rows
 * (row_major_ker: element (row, col) at row ldc + col) or by columns (column_major_ker: at
 * row + col ldc). The lb rows of block row i, over the nbc lb columns, are cleared first, also
 * when A's block row is empty (count blocks, with block t at element t lb^2 of a_values); then
 * each A block in block column k adds its products with the blocks of B's block row k. A nonzero
 * a_by_columns (b_by_columns) says that A's (B's) blocks store element (r, u) at u lb + r rather
 * than at r lb + u. Each element gains one whole dot product per pair of blocks. lb of 0 or less
 * writes nothing. Argument 1 is not read. Returns 0. */
#define QEL_SPARSE_BSR_SPMMD_KER(order, p, T, w, I)                                               \
  int32_t QEL_SPARSE_NAME(p##_bsr_ng_n_spmmd_##order##_ker, w)(                                   \
      I unused, I count, I i, I base_a, I lb, I a_by_columns, const I* a_cols, const T* a_values, \
      I nbc, I base_b, I b_by_columns, const T* b_values, const I* b_row_begin,                   \
      const I* b_row_end, const I* b_cols, T* c, I ldc)
#define QEL_SPARSE_BSR_SPMMD_ROW_MAJOR(...) QEL_SPARSE_BSR_SPMMD_KER(row_major, __VA_ARGS__)
#define QEL_SPARSE_BSR_SPMMD_COLUMN_MAJOR(...) QEL_SPARSE_BSR_SPMMD_KER(column_major, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_SPMMD_ROW_MAJOR, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_SPMMD_COLUMN_MAJOR, ;)

QEL_END_C
