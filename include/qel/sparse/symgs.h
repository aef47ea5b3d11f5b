/* One symmetric Gauss-Seidel step on plain CSR arrays, for a matrix without optimisation data, and
 * the dense dot product that the core's iterations use beside it.
 *
 * The step runs on the calling thread over the whole square matrix of order n:
 *   x0 = alpha x,  x1 = (D + L)^-1 (b - U x0),  x = (D + U)^-1 (b - L x1)
 * and x is overwritten. Row i holds the positions starts[i] - base up to ends[i] - base, where
 * base = starts[0]; columns carry the base too. Only the fill mode of `descr` is read: with
 * QEL_SPARSE_LOWER the stored entries left of the diagonal form L, otherwise those right of it form
 * U, and the other triangle is the plain transpose (never conjugated). Entries of the other strict
 * triangle take no part. The diagonal of a row is its last entry in its own column in storage
 * order, and a unit diagonal code is ignored. Entries are taken in storage order, so that a column
 * named twice in one row counts twice.
 *
 * Returns QEL_SPARSE_NO_MEMORY, with x untouched, when a work array is refused, and
 * QEL_SPARSE_INVALID_VALUE at the first row i without a diagonal entry, when x[0] to x[i] are
 * already scaled by alpha. A zero diagonal is no error: it gives infinities or NaN.
 *
 * The `_mv` forms also store y = A x for the final x, where A is the symmetric matrix that the step
 * used; y is written only on success with n >= 1. */
#pragma once

#include "qel/sparse/types.h"

/* The real type of each element type. */
typedef float qel_sparse_s_real;
typedef double qel_sparse_d_real;
typedef float qel_sparse_c_real;
typedef double qel_sparse_z_real;

QEL_BEGIN_C

#define QEL_SPARSE_SYMGS_ARGUMENTS(p, T, I) \
  I n, const T *values, const I *starts, const I *ends, const I *columns, T alpha, const T *b, T *x
#define QEL_SPARSE_SYMGS(p, T, w, I)                            \
  qel_sparse_status QEL_SPARSE_NAME(p##_csr__g_n_symgs_def, w)( \
      QEL_SPARSE_SYMGS_ARGUMENTS(p, T, I), const qel_sparse_structure_descr* descr)
#define QEL_SPARSE_SYMGS_MV(p, T, w, I)                            \
  qel_sparse_status QEL_SPARSE_NAME(p##_csr__g_n_symgs_mv_def, w)( \
      QEL_SPARSE_SYMGS_ARGUMENTS(p, T, I), T * y, const qel_sparse_structure_descr* descr)
QEL_SPARSE_FORMS(QEL_SPARSE_SYMGS, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_SYMGS_MV, ;)

/** *result = the sum of u[i] v[i] over 0 <= i < n, or +0 for n <= 0. For complex data it is the
 * real part of the unconjugated sum, summed in order. */
#define QEL_SPARSE_DOT(p, T, w, I) \
  void QEL_SPARSE_NAME(p##_dot_ker, w)(I n, const T* u, const T* v, qel_sparse_##p##_real* result)
QEL_SPARSE_FORMS(QEL_SPARSE_DOT, ;)

QEL_END_C
