/*
 * Expands the member list into the symmetric vector product definitions.
 */
#include "qel/spblas/bsr.h"
#include "spblas/bsr/symmetric_vector_products.h"

QEL_BSR_SYMV_MEMBERS(QEL_DEFINE_BSR_SYMV)
