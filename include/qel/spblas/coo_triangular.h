/* Triangular and diagonal COO solves, in place: y := inv(op(T)) y, with the arrays of coo_mv.h.
 * No solve takes alpha, and none detects a zero divisor: it gives infinities or NaN. */
#pragma once

#include "qel/spblas/coo_mv.h"

/* y := y + alpha op(T) x, with the arguments of QEL_COO_MV_PAR: the whole product over *nnz entries
 * in every call, whatever the slice. A stored diagonal counts like any other entry; the unit
 * members add alpha x to the first m elements after the entries, and only they read m. */
#define QEL_COO_TRMV_MEMBERS(X)                               \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, coo, nt, mvout_par) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, coo, st, mvout_par)

/* One vector of m elements. Arguments 2, 3 and 8 are not read.
 *
 * Triangular members use the strict triangle and, unless unit, the diagonal entry of each row that
 * comes last in storage order; entries of the other triangle are ignored. A row without a diagonal
 * entry divides by zero. They ask the core for up to five blocks of work memory; if any is refused
 * they scan every entry for every row instead, which may change the last bits.
 *
 * Diagonal members divide y_r by every entry (r, r, v) in turn, in storage order, and do not read
 * m; a row without one keeps its value. */
#define QEL_COO_SV(name, T, I)                                                                   \
  void name(const I* m, const void* unused2, const void* unused3, const T* val, const I* rowind, \
            const I* colind, const I* nnz, const void* unused8, T* y);
#define QEL_COO_SV_MEMBERS(X)                                     \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, coo, nt, svout_seq)     \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, coo, st, svout_seq) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, nd_n, svout_seq)       \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, coo, sd_n, svout_seq)

/* The same for the columns *first to *last (from 1, inclusive) of the m rows of y, which lie *ldy
 * apart; by rows in layout c, where element (i, j) is y[i ldy + j - 1], and by columns in layout f.
 * Arguments 4 and 5 are not read, nor is m by the diagonal members. Each call builds its own index,
 * even for an empty slice, and writes only its own columns. Real data has op s triangular names
 * too, which compute what their op n twins do. */
#define QEL_COO_SM(name, T, I)                                                                   \
  void name(const I* first, const I* last, const I* m, const void* unused4, const void* unused5, \
            const T* val, const I* rowind, const I* colind, const I* nnz, T* y, const I* ldy);
#define QEL_COO_SM_MEMBERS(X)                                 \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, coo, nt, smout_par) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, coo, st, smout_par) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, nd_n, smout_par)   \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, coo, sd_n, smout_par)

QEL_BEGIN_C
QEL_COO_TRMV_MEMBERS(QEL_COO_MV_PAR)
QEL_COO_SV_MEMBERS(QEL_COO_SV)
QEL_COO_SM_MEMBERS(QEL_COO_SM)
QEL_END_C
