/* Products of a COO matrix with a vector: y := y + alpha op(A) x. There is no beta: the caller
 * scales or clears y first. Operation s is conj(A), not transposed.
 *
 * Entry p (from 1) is (rowind[p - 1], colind[p - 1], val[p - 1]); the base digit concerns the
 * indices alone, and the layout letter goes with it and changes nothing. Entries come in any
 * order, and an entry stored twice counts twice. Nothing is validated. An alpha of zero is no
 * special case. x and y must not overlap, and concurrent calls each need a y of their own. */
#pragma once

#include "qel/spblas/members.h"

/* The entries *first to *last (from 1, inclusive) of the slice, for one thread.
 *
 * The zero-based general members (?coo0?g__c) do the whole product over *nnz entries in every
 * call, and read neither slice. No other member reads nnz, and only the unit members read m: they
 * add alpha x to the first m elements of y in every call, even for an empty slice. k is not
 * read. */
#define QEL_COO_MV_PAR(name, T, I)                                                               \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* rowind, const I* colind, const I* nnz, const T* x, T* y);

/* For example qel_spblas_avx512_kor_dcoo0ng__c__mvout_par. Every entry counts, wherever it lies. */
#define QEL_COO_MV_GENERAL_MEMBERS(X)                       \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, ng__, mvout_par) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, coo, sg__, mvout_par)

/* The members that mirror one stored triangle: an entry (r, c, v) of the strict triangle adds
 * alpha v x[c] to y[r] and then alpha w x[r] to y[c], where w is v (symmetric), conj(v)
 * (Hermitian) or -v (skew); operation s conjugates both. Entries of the other triangle are ignored,
 * and so is a stored diagonal in the unit and the skew members. A Hermitian diagonal counts with
 * its imaginary part. */
#define QEL_COO_MV_MIRRORED_MEMBERS(X)                            \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, coo, ns, mvout_par)     \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, coo, ss, mvout_par) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, coo, nh, mvout_par) \
  QEL_SPBLAS_TRIANGLES(X, QEL_SPBLAS_ALL, coo, na, _, mvout_par)  \
  QEL_SPBLAS_TRIANGLES(X, QEL_SPBLAS_COMPLEX, coo, sa, _, mvout_par)

#define QEL_COO_MV_PAR_MEMBERS(X) QEL_COO_MV_GENERAL_MEMBERS(X) QEL_COO_MV_MIRRORED_MEMBERS(X)

/* The whole product with the diagonal of A, over all *nnz entries: those with equal indices, each
 * one in turn. The unit members add alpha x to the first m elements of y through the core's axpy,
 * and read none of the arrays. k is not read. */
#define QEL_COO_MV_SEQ(name, T, I)                                                 \
  void name(const I* m, const I* k, const T* alpha, const T* val, const I* rowind, \
            const I* colind, const I* nnz, const T* x, T* y);
#define QEL_COO_MV_DIAGONAL_MEMBERS(X)                      \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, nd_n, mvout_seq) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, coo, nd_u, mvout_seq) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, coo, sd_n, mvout_seq)

QEL_BEGIN_C
QEL_COO_MV_PAR_MEMBERS(QEL_COO_MV_PAR)
QEL_COO_MV_DIAGONAL_MEMBERS(QEL_COO_MV_SEQ)
QEL_END_C
