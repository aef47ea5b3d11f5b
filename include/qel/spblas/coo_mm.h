/* Products of a COO matrix with a dense matrix, on a slice of columns: C := beta C + alpha op(A) B
 * for the columns *first to *last (from 1, inclusive) of B and C. Threads with disjoint slices may
 * share C. The entries are those of coo_mv.h; all of them are read in every call.
 *
 * Layout c (base 0): B and C by rows, element (i, j) at i ld + j. Layout f (base 1): by columns,
 * element (i, j) at (i - 1) + (j - 1) ld.
 *
 * Before any product, beta scales the slice's first m rows of C (k rows for a triangle); a beta
 * of zero, -0 too, clears them without reading them, and a beta of one still multiplies. An empty
 * slice leaves C alone, beta or not. k is not read, but by the triangular members. */
#pragma once

#include "qel/spblas/members.h"

#define QEL_COO_MM_PAR(name, T, I)                                                               \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* rowind, const I* colind, const I* nnz, const T* b, const I* ldb, T* c,      \
            const I* ldc, const T* beta);

/* The products of coo_mv.h with their layouts. The unit diagonal members add alpha B to the first
 * m rows after the entries, and ?coo?nd_u? read neither the entries nor nnz; with m <= 0 they
 * write nothing at all. */
#define QEL_COO_MM_MEMBERS(X)                                        \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, ng__, mmout_par)          \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, coo, sg__, mmout_par)      \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, coo, ns, mmout_par)        \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, coo, ss, mmout_par)    \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, coo, nh, mmout_par)    \
  QEL_SPBLAS_TRIANGLES(X, QEL_SPBLAS_ALL, coo, na, _, mmout_par)     \
  QEL_SPBLAS_TRIANGLES(X, QEL_SPBLAS_COMPLEX, coo, sa, _, mmout_par) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, nd_n, mmout_par)          \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, nd_u, mmout_par)          \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, coo, sd_n, mmout_par)

/* Triangular members: a stored diagonal counts like any other entry of the triangle. The beta step
 * covers k rows, and the unit term m rows. */
#define QEL_COO_TRMM_MEMBERS(X)                               \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, coo, nt, mmout_par) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, coo, st, mmout_par)

/* The one-based general product through the caller's two work arrays, of max(m, k) rows and
 * *last columns each: B, read by columns despite the letter c, is copied by rows into bwork; the
 * product of the slice is added to cwork, read by rows, which is not cleared first; then all of
 * cwork's *last columns, the empty slice's too, are copied by columns into bwork, with leading
 * dimension max(m, k). c and ldc are not read, and there is no beta. */
#define QEL_COO_MM_TRANSPOSING(name, T, I)                                                       \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* rowind, const I* colind, const I* nnz, const T* b, const I* ldb,            \
            const void* unused12, const void* unused13, T* bwork, T* cwork);
#define QEL_COO_MM_TRANSPOSING_MEMBERS(X) QEL_SPBLAS_ALL(X, coo1ng__c__mmout_par)

QEL_BEGIN_C
QEL_COO_MM_MEMBERS(QEL_COO_MM_PAR)
QEL_COO_TRMM_MEMBERS(QEL_COO_MM_PAR)
QEL_COO_MM_TRANSPOSING_MEMBERS(QEL_COO_MM_TRANSPOSING)
QEL_END_C
