/* Products of a CSR matrix with a dense one: C := alpha op(A) B + beta C.
 *
 * A is m x k, and stored as csr_mv.h says. Its entries need not be sorted, and a repeated one
 * counts every time. Entries that the name leaves out (the other triangle, and a stored diagonal in
 * the unit and the skew members) take no part, whatever they hold. B and C have n columns and the
 * layout that the name gives, and must not overlap. A beta of zero never reads C. An alpha of zero
 * is no special case. No result depends on how the work is cut into slices. */
#pragma once

#include "qel/spblas/members.h"

/* Computes the columns *first to *last of C (from 1, inclusive), and touches no others. */
#define QEL_CSR_MM_PAR(name, T, I)                                                                 \
  void name(const I* first, const I* last, const I* m, const I* n, const I* k, const T* alpha,     \
            const T* val, const I* indx, const I* pntrb, const I* pntre, const T* b, const I* ldb, \
            T* c, const I* ldc, const T* beta);

/* General matrices, operations n and s; k is not read. With layout c, and only here, the slice is
 * one of ROWS of A and C, and m is not read. */
#define QEL_CSR_MM_GENERAL_MEMBERS(X)                          \
  QEL_SPBLAS_MM_BASES(X, QEL_SPBLAS_ALL, csr, ng__, mmout_par) \
  QEL_SPBLAS_MM_BASES(X, QEL_SPBLAS_COMPLEX, csr, sg__, mmout_par)

/* General and triangular matrices, transposed: B has m rows and C has k. n is not read. A unit
 * diagonal needs m <= k. */
#define QEL_CSR_MM_TRANSPOSED_MEMBERS(X)                           \
  QEL_SPBLAS_MM_BASES(X, QEL_SPBLAS_ALL, csr, tg__, mmout_par)     \
  QEL_SPBLAS_MM_BASES(X, QEL_SPBLAS_COMPLEX, csr, cg__, mmout_par) \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_ALL, csr, tt, mmout_par)   \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, ct, mmout_par)

/* In all that follow A is m x m, and k is not read. Neither is n, where there is a slice. */
#define QEL_CSR_MM_TRIANGULAR_MEMBERS(X)                         \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_ALL, csr, nt, mmout_par) \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, st, mmout_par)

/* Operation c gives conj(A), which is -A^H. */
#define QEL_CSR_MM_SKEW_MEMBERS(X)                                  \
  QEL_SPBLAS_MM_TRIANGLES(X, QEL_SPBLAS_ALL, csr, na, _, mmout_par) \
  QEL_SPBLAS_MM_TRIANGLES(X, QEL_SPBLAS_COMPLEX, csr, ca, _, mmout_par)

/* Symmetric and Hermitian. A stored Hermitian diagonal counts with its imaginary part. */
#define QEL_CSR_MM_SYMMETRIC_MEMBERS(X)                              \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_ALL, csr, ns, mmout_par)     \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, cs, mmout_par) \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, nh, mmout_par) \
  QEL_SPBLAS_MM_DIAGONALS(X, QEL_SPBLAS_COMPLEX, csr, th, mmout_par)

#define QEL_CSR_MM_PAR_MEMBERS(X)  \
  QEL_CSR_MM_GENERAL_MEMBERS(X)    \
  QEL_CSR_MM_TRANSPOSED_MEMBERS(X) \
  QEL_CSR_MM_TRIANGULAR_MEMBERS(X) QEL_CSR_MM_SKEW_MEMBERS(X) QEL_CSR_MM_SYMMETRIC_MEMBERS(X)

/* All n columns of a product with a diagonal matrix: the sum of each row's entries on the diagonal,
 * or the identity. The unit members read none of the four arrays, and call the core's axpy. */
#define QEL_CSR_MM_SEQ(name, T, I)                                                           \
  void name(const I* m, const I* n, const I* k, const T* alpha, const T* val, const I* indx, \
            const I* pntrb, const I* pntre, const T* b, const I* ldb, T* c, const I* ldc,    \
            const T* beta);
#define QEL_CSR_MM_DIAGONAL_MEMBERS(X)                         \
  QEL_SPBLAS_MM_BASES(X, QEL_SPBLAS_ALL, csr, nd_n, mmout_seq) \
  QEL_SPBLAS_MM_BASES(X, QEL_SPBLAS_ALL, csr, nd_u, mmout_seq) \
  QEL_SPBLAS_MM_BASES(X, QEL_SPBLAS_COMPLEX, csr, cd_n, mmout_seq)

QEL_BEGIN_C
QEL_CSR_MM_PAR_MEMBERS(QEL_CSR_MM_PAR)
QEL_CSR_MM_DIAGONAL_MEMBERS(QEL_CSR_MM_SEQ)
QEL_END_C
