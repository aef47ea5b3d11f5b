/* Products of a CSR matrix with a vector.
 *
 * Row i (from 0) has the entries at the positions pntrb[i] - pntrb[0] up to, but not including,
 * pntre[i] - pntrb[0] of val and indx: the pointers may count from anywhere, and the base digit of
 * a name concerns indx alone. Entries need not be sorted. A beta of zero never reads y. An alpha of
 * zero is no special case. x and y must not overlap. */
#pragma once

#include "qel/spblas/members.h"

/* y := alpha op(A) x + beta y for the rows *first to *last of A (from 1, inclusive). m is not read.
 *
 * General, operations n and s: only the slice's own elements of y are written, so that threads can
 * share y. k is not read.
 *
 * All others first scale the k elements of y, even for an empty slice, and then add to elements
 * outside the slice. Each thread needs a y of its own, and a reduction below adds them up. */
#define QEL_CSR_MV_PAR(name, T, I)                                                               \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, T* y, const T* beta);

/* For example qel_spblas_avx512_kor_dcsr0ng__c__mvout_par. */
#define QEL_CSR_MV_GENERAL_MEMBERS(X)                           \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, csr, ng__, mvout_par)     \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, csr, tg__, mvout_par)     \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, csr, sg__, mvout_par) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, csr, cg__, mvout_par)

/* The members that mirror one stored triangle. Entries outside it take no part, and neither does a
 * stored diagonal in the unit and the skew members. The skew members, and the zero-based ones but
 * for ?csr0ns?n, add such entries to a row's sum and take them out again: they change y only by
 * rounding, unless they, or x at their columns, are infinite or NaN, which makes y at the row NaN.
 * A row must not name a column twice.
 *
 * In the members ?csr?nsun? (and only there), x and y start at row *first and not at row 1.
 * A stored Hermitian diagonal counts with its imaginary part.
 * Operation c of a skew matrix gives conj(A), which is -A^H. */
#define QEL_CSR_MV_SYMMETRIC_MEMBERS(X)                       \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, csr, ns, mvout_par) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, cs, mvout_par)
#define QEL_CSR_MV_HERMITIAN_MEMBERS(X)                           \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, nh, mvout_par) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, th, mvout_par)
#define QEL_CSR_MV_SKEW_MEMBERS(X)                               \
  QEL_SPBLAS_TRIANGLES(X, QEL_SPBLAS_ALL, csr, na, _, mvout_par) \
  QEL_SPBLAS_TRIANGLES(X, QEL_SPBLAS_COMPLEX, csr, ca, _, mvout_par)

#define QEL_CSR_MV_PAR_MEMBERS(X) \
  QEL_CSR_MV_GENERAL_MEMBERS(X)   \
  QEL_CSR_MV_SYMMETRIC_MEMBERS(X) QEL_CSR_MV_HERMITIAN_MEMBERS(X) QEL_CSR_MV_SKEW_MEMBERS(X)

/* y := A x for a slice, one-based. pntrb is a row pointer with one more entry than rows; m, k,
 * alpha, pntre and beta are not read. */
#define QEL_CSR_GEMV_MEMBERS(X) QEL_SPBLAS_WIDTHS(X, d, double, csr1ng__f__gemvout_par)

/* Scales k elements of y by beta, then adds alpha op(D) x over m rows. D is the sum of each row's
 * entries on the diagonal, or the identity: the unit members read none of the four arrays. */
#define QEL_CSR_MV_SEQ(name, T, I)                                                               \
  void name(const I* m, const I* k, const T* alpha, const T* val, const I* indx, const I* pntrb, \
            const I* pntre, const T* x, T* y, const T* beta);
#define QEL_CSR_MV_DIAGONAL_MEMBERS(X)                      \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, csr, nd_n, mvout_seq) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, csr, nd_u, mvout_seq) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, csr, cd_n, mvout_seq)

/* y += A x for a whole symmetric matrix of which one triangle is stored. rowptr holds m + 1 plain
 * positions; *base is subtracted from the columns only. The diagonal entry is looked for in one
 * place: last in its row if *lower is not 0, and first otherwise. Every other entry is mirrored. */
#define QEL_CSR_SYMMVS(name, T, I)                                                                \
  void name(const I* lower, const I* m, const T* val, const I* indx, const I* rowptr, const T* x, \
            T* y, const void* unused, const I* base);
#define QEL_CSR_SYMMVS_MEMBERS(X) QEL_SPBLAS_WIDTHS(X, d, double, csrsymmvs)

/* Adds *nparts - 1 vectors, which lie *ld apart in partials, to the elements *first to *last of y
 * (from 1, inclusive). */
#define QEL_SPLIT(name, T, I) \
  void name(const I* first, const I* last, const I* nparts, const I* ld, const T* partials, T* y);
#define QEL_SPLIT_MEMBERS(X) QEL_SPBLAS_ALL(X, split_par)

/* Completes chunk s = *chunk (from 1) of a product with a lower triangle. y points to that chunk:
 * y[j] += partials[t][(s - 1) * len + j] for t = s - 1 .. nparts - 2 and j < len. */
#define QEL_SPLIT_LOWER(name, T, I)                                            \
  void name(const I* nparts, const I* len, const I* chunk, const void* unused, \
            const T* const* partials, T* y);
#define QEL_SPLIT_LOWER_MEMBERS(X) QEL_SPBLAS_ALL(X, split_syml_par)

/* Completes chunk e = *chunk (from 0) of a product with an upper triangle, where each vector starts
 * at its own chunk: y[j] += partials[t][(e - t) * stride + j] for t = 1 .. e and j < len. */
#define QEL_SPLIT_UPPER(name, T, I)                                            \
  void name(const I* len, const I* stride, const I* chunk, const void* unused, \
            const T* const* partials, T* y);
#define QEL_SPLIT_UPPER_MEMBERS(X) QEL_SPBLAS_ALL(X, split_symu_par)

QEL_BEGIN_C
QEL_CSR_MV_PAR_MEMBERS(QEL_CSR_MV_PAR)
QEL_CSR_GEMV_MEMBERS(QEL_CSR_MV_PAR)
QEL_CSR_MV_DIAGONAL_MEMBERS(QEL_CSR_MV_SEQ)
QEL_CSR_SYMMVS_MEMBERS(QEL_CSR_SYMMVS)
QEL_SPLIT_MEMBERS(QEL_SPLIT)
QEL_SPLIT_LOWER_MEMBERS(QEL_SPLIT_LOWER)
QEL_SPLIT_UPPER_MEMBERS(QEL_SPLIT_UPPER)
QEL_END_C
