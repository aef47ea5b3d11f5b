/* One row of C = alpha A + B, for CSR (lb = 1) or BSR rows of lb x lb blocks. Nothing is checked.
 *
 * The index base of an operand also gives its block layout: base 0 stores blocks by rows, base 1
 * by columns. The result is zero-based and stores its blocks by rows. Only A is scaled; entries
 * whose values cancel, or whose alpha is 0, stay. The caller reserves room for the result row.
 *
 * add_ker1 merges two rows whose columns ascend, into one entry per distinct column, ascending
 * (ncols + 1 stands for an exhausted row). Its row arrays start at the row's first entry, and only
 * the difference of the row pointers is used. Argument 13 is not read.
 *
 * add_ker2 takes rows in any order and writes A's entries in A's order, then those of B whose
 * columns A's row lacks, in B's order; an entry of B whose column A's row has is added to A's
 * entry (the last one, if the column repeats). Its A and B arrays are whole and indexed by the row
 * pointers less the base; the row's entry t goes to c_col[t] and to block *c_row_first + t of
 * c_val. `marker` has one entry per block column, all 0 on entry and again on return. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_ADD_OPERAND(T, I, name) \
  const I *name##_row_begin, const I *name##_row_end, const I *name##_col, const T *name##_val

#define QEL_SPARSE_ADD_KER1(p, T, w, I)                                   \
  void QEL_SPARSE_NAME(p##_add_ker1, w)(                                  \
      I lb, I ncols, I base_a, I base_b, QEL_SPARSE_ADD_OPERAND(T, I, a), \
      QEL_SPARSE_ADD_OPERAND(T, I, b), const I* unused, I* c_col, T* c_val, T alpha)
#define QEL_SPARSE_ADD_KER2(p, T, w, I)                                                \
  void QEL_SPARSE_NAME(p##_add_ker2, w)(                                               \
      I lb, I unused, I base_a, I base_b, I * marker, QEL_SPARSE_ADD_OPERAND(T, I, a), \
      QEL_SPARSE_ADD_OPERAND(T, I, b), const I* c_row_first, I* c_col, T* c_val, T alpha)
QEL_SPARSE_FORMS(QEL_SPARSE_ADD_KER1, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_ADD_KER2, ;)

QEL_END_C
