/* One thread's share of y := alpha A x + beta y for a general block-sparse matrix, on plain arrays.
 *
 * Block row i, counted from 0 whatever the base, holds the stored blocks k from pointers[i] - base
 * up to pointers[i + 1] - base; block k lies in block column columns[k] - base and takes b * b
 * values from values + k * b * b on. `bsr0` stores a block by rows, `bsr1` by columns. x and y are
 * whole vectors: block row i owns y[i b] to y[i b + b - 1], and only the block rows
 * first <= i < end are written. Beta comes before alpha, y before x.
 *
 * A beta of zero (either sign) never reads y. Nothing is checked, and a block size below 1 writes
 * nothing. Block sizes 2 and 3 sum each block row before alpha and beta are applied; other sizes
 * scale y by beta first and put alpha on x, except for s and d stored by columns, which apply
 * alpha to each block row's sum at every size. d stored by rows with alpha exactly 1 and a block
 * size of 3 to 8, 10, 14 or 18 adds each row's products in an order fitted to that size. */
#pragma once

#include "qel/sparse/types.h"

/* The kernels of this header take their complex scalars by value. */
typedef float qel_sparse_s_value;
typedef double qel_sparse_d_value;
typedef qel_complex_float qel_sparse_c_value;
typedef qel_complex_double qel_sparse_z_value;

QEL_BEGIN_C

#define QEL_SPARSE_BSR_GENERAL_MV(order, p, T, w, I)                                       \
  void QEL_SPARSE_NAME(p##_bsr##order##ng_n_mv_ker, w)(                                    \
      I first, I end, I block_size, I base, qel_sparse_##p##_value beta,                   \
      qel_sparse_##p##_value alpha, T * y, const T* x, const T* values, const I* pointers, \
      const I* columns)
#define QEL_SPARSE_BSR0_GENERAL_MV(...) QEL_SPARSE_BSR_GENERAL_MV(0, __VA_ARGS__)
#define QEL_SPARSE_BSR1_GENERAL_MV(...) QEL_SPARSE_BSR_GENERAL_MV(1, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_GENERAL_MV, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_GENERAL_MV, ;)

/* The kernels below take the arguments of the general product and the caller's matrix description,
 * of which they read the matrix type and the fill mode, never the diagonal code. */
#define QEL_SPARSE_BSR_DESCRIBED_MV(stem, p, T, w, I)                                      \
  void QEL_SPARSE_NAME(p##_##stem##_n_mv_ker, w)(                                          \
      I first, I end, I block_size, I base, qel_sparse_##p##_value beta,                   \
      qel_sparse_##p##_value alpha, T * y, const T* x, const T* values, const I* pointers, \
      const I* columns, const qel_sparse_structure_descr* descr)

/* The first half of a symmetric product, whose blocks of one triangle are stored: lower under fill
 * mode 40, upper under any other; only the fill mode of descr is read. A stored block off the
 * diagonal in block row r and column q adds alpha B x_q to y_r and alpha B^T x_r to y_q, which may
 * lie outside the range; a diagonal block adds its stored side and the mirror of it, never
 * conjugated. Beta is not read: y is the calling thread's own partial vector, zero where the call
 * adds, except that the lower fill with block sizes other than 2 and 3 clears the range's block
 * rows itself. */
#define QEL_SPARSE_BSR0_SYMMETRIC_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr0nsym, __VA_ARGS__)
#define QEL_SPARSE_BSR1_SYMMETRIC_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr1nsym, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_SYMMETRIC_MV, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_SYMMETRIC_MV, ;)

/* y := alpha T x + beta y for a triangular matrix (type 23 in descr, or the call does nothing): T
 * keeps the blocks up to the diagonal and the lower triangle of each diagonal block, diagonal
 * included, under fill mode 40, and the blocks from the diagonal on with the upper triangle under
 * any other; the rest is never read. The diagonal code is not read, so a stored diagonal always
 * counts. Beta, the block layouts and the two forms of arithmetic are those of the general product
 * (alpha last at sizes 2 and 3, on x otherwise, also for s and d by columns). An empty range
 * returns before descr is read; a matrix of another type leaves y as it was, not even scaled. */
#define QEL_SPARSE_BSR0_TRIANGULAR_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr0nt, __VA_ARGS__)
#define QEL_SPARSE_BSR1_TRIANGULAR_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr1nt, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_TRIANGULAR_MV, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_TRIANGULAR_MV, ;)

/* y := alpha A x + beta y over whole blocks: a block-triangular matrix (type 25 in descr) takes the
 * blocks up to the diagonal under fill mode 40 and those from the diagonal on under any other, a
 * block-diagonal one (type 26) the diagonal blocks alone, whatever the fill mode. Other blocks are
 * never read, nor is the diagonal code. Beta, the forms of arithmetic and the silent return for an
 * empty range or another type are those of the triangular product. */
#define QEL_SPARSE_BSR0_BLOCK_TRIANGULAR_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr0nblt, __VA_ARGS__)
#define QEL_SPARSE_BSR1_BLOCK_TRIANGULAR_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr1nblt, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_BLOCK_TRIANGULAR_MV, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_BLOCK_TRIANGULAR_MV, ;)

/* The transposed products over the same whole blocks, y += alpha op(A)^T x with op(A) = A (`tblt`)
 * or its conjugate, entry by entry (`cblt`, c and z only: for s and d the transpose serves). Block
 * row i reads x_i and adds into the block of y at each chosen block's column, also outside the
 * range, so threads need vectors of their own unless the matrix is block diagonal. Beta is not
 * read: the caller clears y and applies beta. Outside block sizes 2 and 3, block-triangular lower
 * (fill mode 40) and block-diagonal calls set y_i to zero as block row i begins; nothing else is
 * cleared. Sizes 2 and 3 put alpha on each block's column sum, the others on x. c conjugated forms
 * its products in double and rounds y to single after every line of a block. */
#define QEL_SPARSE_BSR0_TRANSPOSED_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr0tblt, __VA_ARGS__)
#define QEL_SPARSE_BSR1_TRANSPOSED_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr1tblt, __VA_ARGS__)
#define QEL_SPARSE_BSR0_CONJUGATED_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr0cblt, __VA_ARGS__)
#define QEL_SPARSE_BSR1_CONJUGATED_MV(...) QEL_SPARSE_BSR_DESCRIBED_MV(bsr1cblt, __VA_ARGS__)
/* The complex forms alone. */
// clang-format off
#define QEL_SPARSE_BSR_COMPLEX_FORMS(SIGNATURE, ...)       \
  SIGNATURE(c, qel_complex_float, i4, int32_t) __VA_ARGS__  \
  SIGNATURE(z, qel_complex_double, i4, int32_t) __VA_ARGS__ \
  SIGNATURE(c, qel_complex_float, i8, int64_t) __VA_ARGS__  \
  SIGNATURE(z, qel_complex_double, i8, int64_t) __VA_ARGS__
// clang-format on
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_TRANSPOSED_MV, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_TRANSPOSED_MV, ;)
QEL_SPARSE_BSR_COMPLEX_FORMS(QEL_SPARSE_BSR0_CONJUGATED_MV, ;)
QEL_SPARSE_BSR_COMPLEX_FORMS(QEL_SPARSE_BSR1_CONJUGATED_MV, ;)

/* The second half of a symmetric product, for the elements first <= e < end:
 * y[e] := beta y[e] + partials[0][e] + partials[1][e] + ... + partials[count - 1][e], the partial
 * vectors added in order. A beta of zero never reads y; count must be at least 1. For c and z the
 * last (end - first) mod 4 elements sum the partial vectors across lanes, which may round them
 * differently. The first argument is not read. */
#define QEL_SPARSE_GATHER_SYM_PART(p, T, w, I)                                              \
  void QEL_SPARSE_NAME(p##_gather_sym_part, w)(const void* unused, I count, I first, I end, \
                                               T* const* partials, T* y,                    \
                                               qel_sparse_##p##_value beta)
QEL_SPARSE_FORMS(QEL_SPARSE_GATHER_SYM_PART, ;)

QEL_END_C
