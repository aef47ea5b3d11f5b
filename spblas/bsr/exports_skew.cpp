/*
 * Gives the skew member list its defining macro directly, with no symmetry to bind.
 */
#include "qel/spblas/bsr.h"
#include "spblas/bsr/mirrored_products.h"

QEL_BSR_MM_SKEW_MEMBERS(QEL_DEFINE_BSR_SKEW)
