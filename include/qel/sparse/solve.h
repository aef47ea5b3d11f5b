/* One row of a CSR triangular or diagonal solve, y := alpha inv(T) x, for the core's drivers.
 *
 * A solve calls a kernel once for each row. The triangle kernels take the row as
 * row_order[position] and must be called in an order in which every row comes after the rows whose
 * solution it reads; the diagonal kernels take the row itself, and their calls are independent.
 * `begins_or_ends` is `begins` for the lower kernels (ntl) and `ends` for the upper ones (ntu).
 *
 * A caller that holds a handle takes `begins`, `ends`, the columns and the values from export_csr
 * (qel/sparse/handle.h), and builds `diagonals` and `row_order` itself: no routine hands them out,
 * and an optimize after an sv hint makes neither. For rows sorted by column that each store their
 * diagonal entry, diagonals[row] is the first position of the row whose column is row + base or
 * more; with row_order 0, 1, ..., n - 1, a lower solve calls the positions upwards from 0 and an
 * upper one downwards from n - 1.
 *
 * Rows, and the entries of row_order, are 0-based; the positions in `begins` (first entry of each
 * row), `ends` (one past its last entry) and `diagonals`, and the stored column numbers, carry the
 * index base. The entries left of the diagonal stand from begins[row] up to diagonals[row], those
 * right of it after the diagonal entry up to ends[row]. The row stores a diagonal entry exactly
 * when the column at diagonals[row] is row + base; that column is read for every row, so it must
 * exist, and must not be row + base in a row without a diagonal entry.
 *
 * y[row] = (alpha x[row] - the sum of a(row, j) y[j] over the triangle) / d, where d is the
 * diagonal entry, 1 if `unit` is non-zero (a stored diagonal is then ignored, and never summed),
 * and 0 in a row without one. Products are not conjugated. Only y[row] is written.
 *
 * Quotients: real ones are true divisions, but a zero divisor gives NaN; c divides in double
 * precision, and z through the 80-bit format, so that no squared modulus overflows. The `ctd`
 * kernels divide by the conjugated diagonal (for real data, by the diagonal). A missing or zero
 * diagonal gives NaN, and every kernel returns 0. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_ROW_SOLVE(stem, p, T, w, I)                                              \
  qel_sparse_status QEL_SPARSE_NAME(p##_csr_##stem##_sv_ker, w)(                            \
      I unit, I position, qel_sparse_##p##_scalar alpha, const T* values, const I* columns, \
      const I* begins_or_ends, const I* row_order, const I* diagonals, const T* x, T* y, I base)
#define QEL_SPARSE_LOWER_SOLVE(...) QEL_SPARSE_ROW_SOLVE(ntl, __VA_ARGS__)
#define QEL_SPARSE_UPPER_SOLVE(...) QEL_SPARSE_ROW_SOLVE(ntu, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_LOWER_SOLVE, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_UPPER_SOLVE, ;)

/** The sixth argument is not read. */
#define QEL_SPARSE_DIAGONAL_SOLVE(stem, p, T, w, I)                                    \
  qel_sparse_status QEL_SPARSE_NAME(p##_csr_##stem##_sv_ker, w)(                       \
      I unit, I row, qel_sparse_##p##_scalar alpha, const T* values, const I* columns, \
      const void* unused, const I* diagonals, const T* x, T* y, I base)
#define QEL_SPARSE_PLAIN_DIAGONAL_SOLVE(...) QEL_SPARSE_DIAGONAL_SOLVE(ntd, __VA_ARGS__)
#define QEL_SPARSE_CONJUGATE_DIAGONAL_SOLVE(...) QEL_SPARSE_DIAGONAL_SOLVE(ctd, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_PLAIN_DIAGONAL_SOLVE, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_CONJUGATE_DIAGONAL_SOLVE, ;)

QEL_END_C
