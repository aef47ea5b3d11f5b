/*
 * Defines the exports that forward their arguments to symmetric_matrix_product, instantiated per
 * member.
 */
#include "qel/spblas/csr_mm.h"
#include "spblas/csr_mm/symmetric.h"

#define QEL_SYMMETRIC(name, T, I) QEL_DEFINE_CSR_MM(symmetric_matrix_product, name, T, I)
QEL_CSR_MM_SYMMETRIC_MEMBERS(QEL_SYMMETRIC)
