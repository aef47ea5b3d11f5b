#include "qel/spblas/csr_mm.h"
#include "spblas/csr_mm/triangular.h"

#define QEL_TRANSPOSED(name, T, I) QEL_DEFINE_CSR_MM(transposed_matrix_product, name, T, I)
QEL_CSR_MM_TRANSPOSED_MEMBERS(QEL_TRANSPOSED)

#define QEL_TRIANGULAR(name, T, I) QEL_DEFINE_CSR_MM(triangular_matrix_product, name, T, I)
QEL_CSR_MM_TRIANGULAR_MEMBERS(QEL_TRIANGULAR)

#define QEL_SKEW(name, T, I) QEL_DEFINE_CSR_MM(skew_matrix_product, name, T, I)
QEL_CSR_MM_SKEW_MEMBERS(QEL_SKEW)
