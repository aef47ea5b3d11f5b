/*
 * Defines the skew products, whose mirrored entries enter y negated.
 */
#include "qel/spblas/csr_mv.h"
#include "spblas/csr_mv/mirrored.h"

QEL_CSR_MV_SKEW_MEMBERS(QEL_DEFINE_MIRRORED)
