/* The triangular and diagonal solves of a BSR matrix, y := alpha inv(T) x, for the core's drivers.
 *
 * Block row i owns the entries i b to i b + b - 1 of x and y, written x_i and y_i. Block (r, c)
 * of a stored b x b block is value r b + c if the blocks are stored by rows (`column_major` 0) and
 * c b + r otherwise. Positions, the stored block columns and `diagonals` carry the index base;
 * block rows and the entries of `row_order` are 0-based. Complex products are never conjugated.
 * Every kernel returns 0, but the one that factors its own blocks, which returns 2 when its work
 * memory cannot be had. None checks its arguments. x may be y. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

/** The LU factors of a BSR matrix's diagonal blocks, by block row: those of block row i are the
 * b x b elements from i b^2 of `factors`, column-major, as getrf leaves them, and its b 1-based
 * row interchanges from i b of `pivots`. Both arrays are owned, as a pair of the handle's
 * optimisation record. */
typedef struct qel_sparse_block_lu_record {
  void* factors;
  int64_t* pivots;
} qel_sparse_block_lu_record;

/** One block row, i = row_order[position], of the lower (`ntl`) or upper (`ntu`) block triangle.
 * `begins_or_ends` holds the block rows' first positions (lower) or their ends (upper). The blocks
 * left of the diagonal stand from begins[i] up to diagonals[i], those right of it after the
 * diagonal block up to ends[i]; the block row stores a diagonal block D exactly when the block
 * column at diagonals[i] is i + base. That column is read for every block row, so it must exist,
 * and must not be i + base in a block row without a diagonal block.
 *
 * t = alpha x_i - the sum of A(i, j) y_j over the triangle; then y_i is:
 *   no D stored               t / 1 with a unit diagonal, else t / 0 (infinities or NaN);
 *   matrix_type 25 or 26      t with a unit diagonal, else the LU solve with block row i's factors
 *                             in `factors` (neither D nor `factors` is otherwise read), with the
 *                             transposition T for blocks stored by rows and N for blocks stored by
 *                             columns, or the other one if `factors_transposed` is non-zero;
 *   any other matrix_type     the substitution in D's triangle, dividing by D(r, r), or by 1 with
 *                             a unit diagonal.
 * So with factors of D itself, blocks stored by rows take factors_transposed = 1. Quotients: c in
 * double precision, z through the 80-bit format. */
#define QEL_SPARSE_BSR_ROW_SOLVE(stem, p, T, w, I)                                               \
  qel_sparse_status QEL_SPARSE_NAME(p##_bsr_##stem##_sv_ker, w)(                                 \
      I unit, I position, I block_size, I column_major, qel_sparse_##p##_scalar alpha,           \
      const T* values, const I* columns, const I* begins_or_ends, const I* row_order,            \
      const I* diagonals, const T* x, T* y, I base, const qel_sparse_block_lu_record* lu_record, \
      int32_t matrix_type, I factors_transposed)
#define QEL_SPARSE_BSR_LOWER_SOLVE(...) QEL_SPARSE_BSR_ROW_SOLVE(ntl, __VA_ARGS__)
#define QEL_SPARSE_BSR_UPPER_SOLVE(...) QEL_SPARSE_BSR_ROW_SOLVE(ntu, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_LOWER_SOLVE, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_UPPER_SOLVE, ;)

/** y_i := inv(op(F_i)) alpha x_i for one block row, with F_i the block that the record's factors
 * of block row i represent and op the LU solve's `trans` letter (N, T or C). The fifth argument is
 * not read. */
#define QEL_SPARSE_BSR_DIAGONAL_SOLVE(p, T, w, I)                                               \
  qel_sparse_status QEL_SPARSE_NAME(p##_bsr_ntd_sv_ker, w)(                                     \
      char trans, I block_row, I block_size, qel_sparse_##p##_scalar alpha, const void* unused, \
      const T* x, T* y, const qel_sparse_block_lu_record* lu_record)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_DIAGONAL_SOLVE, ;)

/** The same for nrhs right-hand sides, without transposition: Y_i := inv(F_i) alpha X_i, where X
 * and Y have block_rows b rows, stored by rows (layout 101, row stride nrhs) or by columns (any
 * other layout, leading dimension block_rows b). Only block row i of y is written, and nothing is
 * allocated. */
#define QEL_SPARSE_BSR_DIAGONAL_MULTIPLE_SOLVE(p, T, w, I)             \
  qel_sparse_status QEL_SPARSE_NAME(p##_bsr_ntd_sm_ker, w)(            \
      I block_row, I block_rows, I block_size, int32_t layout, I nrhs, \
      qel_sparse_##p##_scalar alpha, const T* x, T* y,                 \
      const qel_sparse_block_lu_record* lu_record)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_DIAGONAL_MULTIPLE_SOLVE, ;)

/** A whole solve of the block triangle that `fill` names, "U" (block rows from the last) or "L"
 * (from the first); any other letter, lower case included, applies the diagonal blocks alone, from
 * the first block row. Blocks of the other triangle are skipped, and the last block of a block row
 * in its own block column is its diagonal block D. y_i := alpha x_i - the sum of A(i, j) y_j,
 * then, unless `diag` is 51 (unit) or the block row stores no D, y_i := inv(D) y_i, with D
 * factored anew by the core's getrf. A missing D counts as the identity. The work memory (one block
 * and b pivots) is allocated before anything else is read: 2 when it cannot be had. */
#define QEL_SPARSE_BSR_UNOPTIMISED_SOLVE(p, T, w, I)                                              \
  qel_sparse_status QEL_SPARSE_NAME(p##_bsr_nt_sv_noopt, w)(                                      \
      I block_rows, I block_size, I column_major, qel_sparse_##p##_scalar alpha, const T* values, \
      const I* columns, const I* begins, const I* ends, const T* x, T* y, int32_t diag, I base,   \
      char fill)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_UNOPTIMISED_SOLVE, ;)

QEL_END_C

#ifdef __cplusplus
#include <cstddef>
static_assert(offsetof(qel_sparse_block_lu_record, pivots) == 8 &&
                  sizeof(qel_sparse_block_lu_record) == 16,
              "shared with the core");
#endif
