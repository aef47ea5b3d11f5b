/* The dense square blocks of which block-sparse products are made. A block of size lb holds
 * lb * lb elements; element (i, j) lies at i * lb + j. Nothing is checked or reported.
 *
 * block_mult_add: C += op(A) op(B); block_mult_set: C = op(A) op(B), never reading C. A nonzero
 * trans_a (trans_b) reads A (B) transposed, for complex data too: nothing is conjugated. C must
 * overlap neither operand; A and B may be the same block. lb of 0 or less writes nothing.
 *
 * For lb 2 and 3 each element is one fixed chain: in real data the products are fused onto the old
 * element in the order k = 0, 1 (lb 2) or k = 2, 0, 1 (lb 3), and a set starts from the k = 1
 * product and fuses k = 0, then k = 2, onto it; in complex data the products are summed in rising k
 * and the sum is then added to C. For other sizes an element's sum is formed apart and then added,
 * in an order that can change the last bits. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_BLOCK_MULT(stem, p, T, w, I)                                          \
  void QEL_SPARSE_NAME(p##_block_mult_##stem, w)(I lb, I trans_a, const T* a, I trans_b, \
                                                 const T* b, T* c)
#define QEL_SPARSE_BLOCK_MULT_ADD(...) QEL_SPARSE_BLOCK_MULT(add, __VA_ARGS__)
#define QEL_SPARSE_BLOCK_MULT_SET(...) QEL_SPARSE_BLOCK_MULT(set, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_BLOCK_MULT_ADD, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_BLOCK_MULT_SET, ;)

/* destination = the transpose of source, two blocks of size lb. The complex forms take a fourth
 * argument: if it is nonzero, the conjugate transpose (diagonal included; the sign of every
 * imaginary part flips, zeros too). Source and destination may be the same block, which is then
 * transposed in place. lb of 0 or less touches nothing. */
#define QEL_SPARSE_COPY_FLAG_s(I)
#define QEL_SPARSE_COPY_FLAG_d(I)
#define QEL_SPARSE_COPY_FLAG_c(I) , I conjugate
#define QEL_SPARSE_COPY_FLAG_z(I) , I conjugate
#define QEL_SPARSE_COPY_BLOCKS(p, T, w, I)                           \
  void QEL_SPARSE_NAME(p##_copy_blocks_0t, w)(I lb, const T* source, \
                                              T* destination QEL_SPARSE_COPY_FLAG_##p(I))
QEL_SPARSE_FORMS(QEL_SPARSE_COPY_BLOCKS, ;)

QEL_END_C
