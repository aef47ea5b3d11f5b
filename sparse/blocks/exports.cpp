/*
 * Binds the block product and the transposed copy to their exported forms, turning integer flags
 * into bools; the product's update mode is fixed at compile time.
 */
#include "qel/sparse/blocks.h"
#include "sparse/blocks/copy.h"
#include "sparse/blocks/product.h"

using namespace qel::sparse;

// Here c is read and added to, so it must hold valid values beforehand; it must not overlap a or
// b.
QEL_SPARSE_FORMS(QEL_SPARSE_BLOCK_MULT_ADD,
                 { block_product<block_update::add>(lb, trans_a != 0, a, trans_b != 0, b, c); })
QEL_SPARSE_FORMS(QEL_SPARSE_BLOCK_MULT_SET,
                 { block_product<block_update::set>(lb, trans_a != 0, a, trans_b != 0, b, c); })

// Only the complex forms have a flag; the real ones copy the plain transpose.
#define QEL_CONJUGATES_s 0
#define QEL_CONJUGATES_d 0
#define QEL_CONJUGATES_c conjugate
#define QEL_CONJUGATES_z conjugate
#define QEL_COPY_BLOCKS(p, T, w, I)                                          \
  QEL_SPARSE_COPY_BLOCKS(p, T, w, I) {                                       \
    copy_transposed_block(lb, source, destination, QEL_CONJUGATES_##p != 0); \
  }
QEL_SPARSE_FORMS(QEL_COPY_BLOCKS)
