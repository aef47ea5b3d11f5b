/*
 * Defines the exports that forward their arguments to triangular_matrix_product, instantiated per
 * member.
 */
#include "qel/spblas/csr_mm.h"
#include "spblas/csr_mm/triangular.h"

#define QEL_TRIANGULAR(name, T, I) QEL_DEFINE_CSR_MM(triangular_matrix_product, name, T, I)
QEL_CSR_MM_TRIANGULAR_MEMBERS(QEL_TRIANGULAR)
