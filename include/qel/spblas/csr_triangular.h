/* Triangular CSR matrices: products with a vector, and solves. The arrays are those of csr_mv.h.
 * Entries of the other triangle may be stored and take no part; nor does a stored diagonal in the
 * unit members. */
#pragma once

#include "qel/spblas/csr_mv.h"

/* y := alpha op(A) x + beta y for the rows *first to *last, with the arguments of QEL_CSR_MV_PAR.
 * Only those elements of y are written; m and k are not read. */
#define QEL_CSR_TRMV_MEMBERS(X)                               \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, csr, nt, mvout_par) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, st, mvout_par)

/* The whole transposed product, with the arguments of QEL_CSR_MV_SEQ: x has m elements, y has k. */
#define QEL_CSR_TRMV_TRANSPOSED_MEMBERS(X)                    \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, csr, tt, mvout_seq) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, ct, mvout_seq)

/* The solves, in place: y := inv(op(A)) y for a triangular matrix, where alpha is NOT read, and
 * y := alpha inv(op(D)) y for a diagonal one.
 *
 * A row holds its entries left of the diagonal first and those right of it last; sorted rows do.
 * The divisor is the first entry that is not left of the diagonal (in the transposed lower members,
 * the last that is not right of it), whatever its column. A row without such an entry has the
 * divisor zero. A zero divisor is not reported: it gives infinities or NaN. */
#define QEL_CSR_SOLVE_MEMBERS(X, kind)                       \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, csr, nt, kind)     \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_ALL, csr, tt, kind)     \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, st, kind) \
  QEL_SPBLAS_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, ct, kind) \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_ALL, csr, nd_n, kind)       \
  QEL_SPBLAS_BASES(X, QEL_SPBLAS_COMPLEX, csr, cd_n, kind)

#define QEL_CSR_SV(name, T, I)                                                       \
  void name(const I* m, const T* alpha, const T* val, const I* indx, const I* pntrb, \
            const I* pntre, T* y);
#define QEL_CSR_SV_MEMBERS(X) QEL_CSR_SOLVE_MEMBERS(X, svout_seq)

/* The same for the columns *first to *last (from 1, inclusive) of the m x n matrix c. *colshift is
 * subtracted from the stored indices in base 0, and added to them in base 1.
 *
 * The lower members of operations n and s ask the core for n elements of work memory, and only they
 * read n. If it is refused they solve column by column, which may change the last bits. */
#define QEL_CSR_SM(name, T, I)                                                                   \
  void name(const I* first, const I* last, const I* m, const I* n, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, T* c, const I* ldc, const I* colshift);
#define QEL_CSR_SM_MEMBERS(X) QEL_CSR_SOLVE_MEMBERS(X, smout_par)

QEL_BEGIN_C
QEL_CSR_TRMV_MEMBERS(QEL_CSR_MV_PAR)
QEL_CSR_TRMV_TRANSPOSED_MEMBERS(QEL_CSR_MV_SEQ)
QEL_CSR_SV_MEMBERS(QEL_CSR_SV)
QEL_CSR_SM_MEMBERS(QEL_CSR_SM)
QEL_END_C
