/*
 * Defines the exports that forward their arguments to transposed_matrix_product, instantiated per
 * member.
 */
#include "qel/spblas/csr_mm.h"
#include "spblas/csr_mm/transposed.h"

#define QEL_TRANSPOSED(name, T, I) QEL_DEFINE_CSR_MM(transposed_matrix_product, name, T, I)
QEL_CSR_MM_TRANSPOSED_MEMBERS(QEL_TRANSPOSED)
