/*
 * Defines symmetric and Hermitian products through one shared macro; only the symmetry bound as
 * its first argument differs.
 */
#include "qel/spblas/bsr.h"
#include "spblas/bsr/mirrored_products.h"

#define QEL_SYMMETRIC(name, T, I) QEL_DEFINE_BSR_MIRRORED(symmetry::symmetric, name, T, I)
#define QEL_HERMITIAN(name, T, I) QEL_DEFINE_BSR_MIRRORED(symmetry::hermitian, name, T, I)
QEL_BSR_MM_SYMMETRIC_MEMBERS(QEL_SYMMETRIC)
QEL_BSR_MM_HERMITIAN_MEMBERS(QEL_HERMITIAN)
