/* The two passes of C = A B for CSR matrices, one thread's range of rows first_row <= r <
 * end_row each (nothing happens if first_row >= end_row). Nothing is checked. Row r of A is
 * positions a_row_start[r] - base_a to a_row_end[r] - base_a, and its columns less base_a number
 * rows of B; the same holds for B with base_b. Arguments 4 and 5 are not read.
 *
 * row_struct: c_row_count[r + 1] = the number of distinct columns of row r of C, written for every
 * row of the range. marker[j] stamps the last row that met column j; on entry no entry may equal
 * a row of the range (all -1 will do). It is indexed by the stored column of B (so it needs the
 * columns of B plus base_b entries), but in s_i4 by the zero-based column.
 *
 * row: fills the slots of the range's rows: row r from slot c_row_ptr[r] - base_c on, with the
 * columns plus base_c, in the order of their first term (by position in A's row, then in B's);
 * the first term is stored, later ones are added, and terms that cancel keep their column. The
 * marker has one entry per column of B, all -1 on entry and again on return; in s_i4 it is a float
 * array that holds +infinity on entry and on return, and the running sums in between: there each
 * term is fused into its sum (a b + s, rounded once, from +0), and the rows of B are meant to hold
 * each column once. */
#pragma once

#include "qel/sparse/dense.h"
#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_SPMM_MARKER_s_i4 float
#define QEL_SPARSE_SPMM_MARKER_s_i8 int64_t
#define QEL_SPARSE_SPMM_MARKER_d_i4 int32_t
#define QEL_SPARSE_SPMM_MARKER_d_i8 int64_t
#define QEL_SPARSE_SPMM_MARKER_c_i4 int32_t
#define QEL_SPARSE_SPMM_MARKER_c_i8 int64_t
#define QEL_SPARSE_SPMM_MARKER_z_i4 int32_t
#define QEL_SPARSE_SPMM_MARKER_z_i8 int64_t

#define QEL_SPARSE_SPMM_OPERANDS(T, I)                                                             \
  I first_row, I end_row, I unused_4, I unused_5, I base_a, const T *a_values, const I *a_columns, \
      const I *a_row_start, const I *a_row_end, I base_b, const T *b_values, const I *b_columns,   \
      const I *b_row_start, const I *b_row_end
#define QEL_SPARSE_SPMM_ROW_STRUCT(p, T, w, I)                \
  void QEL_SPARSE_NAME(p##_csr__g_n_spmm_notr_row_struct, w)( \
      I * marker, QEL_SPARSE_SPMM_OPERANDS(T, I), I * c_row_count)
#define QEL_SPARSE_SPMM_ROW(p, T, w, I)                                                    \
  void QEL_SPARSE_NAME(p##_csr__g_n_spmm_notr_row, w)(                                     \
      QEL_SPARSE_SPMM_MARKER_##p##_##w * marker, QEL_SPARSE_SPMM_OPERANDS(T, I), I base_c, \
      T * c_values, I * c_columns, const I* c_row_ptr)
QEL_SPARSE_FORMS(QEL_SPARSE_SPMM_ROW_STRUCT, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SPMM_ROW, ;)

/* The upper triangle (columns j >= r) of C = X Y and of C = X Y Z, in two passes over the rows
 * row_start <= r < row_end (none if row_start >= row_end). Y is the transpose of X, with
 * ascending columns in each row; Z has ascending rows. The groups of five are CSR operands as in
 * qel/sparse/dense.h. Nothing is conjugated.
 *
 * syrk: each entry of X's row r, in column k, meets Y's row k from its cursor[k]-th entry on, and
 * cursor[k] grows by 1. With cursor[k] on entry the number of entries of Y's row k left of
 * row_start, only the upper triangle is reached. syrk_2s: X's row r times Y gives an intermediate
 * row (its columns in t_cols, its values in t_values, in order of first appearance); each of its
 * columns t meets Z's row t from the first entry at or right of column r, whose position cursor[t]
 * keeps (it only moves forward).
 *
 * struct passes: add to c_nnz[r + 1] the number of distinct columns of row r and to c_work[r + 1]
 * the number of products that its value pass makes (for syrk_2s, after the intermediate row). The
 * marker stamps the last row that met a column: entries below row_start on entry. The values are
 * not read.
 *
 * value passes: write row r from position c_row_begin[r] - c_base on, with the columns plus c_base,
 * in order of first appearance; later terms are added. Marker entries are negative on entry for
 * an absent column, and every entry that a row used is -2 afterwards. The cursors need setting
 * afresh after a structure pass. */
#define QEL_SPARSE_SYRK_ROWS(T, I) \
  I row_start, I row_end, QEL_SPARSE_CSR_GROUP(T, I, x), QEL_SPARSE_CSR_GROUP(T, I, y)
#define QEL_SPARSE_SYRK_ROW_STRUCT(p, T, w, I)                \
  void QEL_SPARSE_NAME(p##_csr__g_n_syrk_notr_row_struct, w)( \
      I * marker, I * cursor, QEL_SPARSE_SYRK_ROWS(T, I), I * c_nnz, I * c_work)
#define QEL_SPARSE_SYRK_ROW(p, T, w, I)                                                       \
  void QEL_SPARSE_NAME(p##_csr__g_n_syrk_notr_row, w)(                                        \
      I * marker, I * cursor, QEL_SPARSE_SYRK_ROWS(T, I), I c_base, T * c_values, I * c_cols, \
      const I* c_row_begin)
#define QEL_SPARSE_SYRK_2S_ROW_STRUCT(p, T, w, I)                     \
  void QEL_SPARSE_NAME(p##_csr__g_n_syrk_2s_notr_row_struct, w)(      \
      I * marker, I * t_cols, I * cursor, QEL_SPARSE_SYRK_ROWS(T, I), \
      QEL_SPARSE_CSR_GROUP(T, I, z), I * c_nnz, I * c_work)
#define QEL_SPARSE_SYRK_2S_ROW(p, T, w, I)                                          \
  void QEL_SPARSE_NAME(p##_csr__g_n_syrk_2s_notr_row, w)(                           \
      I * marker, I * t_cols, T * t_values, I * cursor, QEL_SPARSE_SYRK_ROWS(T, I), \
      QEL_SPARSE_CSR_GROUP(T, I, z), I c_base, T * c_values, I * c_cols, const I* c_row_begin)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRK_ROW_STRUCT, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRK_ROW, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRK_2S_ROW_STRUCT, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYRK_2S_ROW, ;)

QEL_END_C
