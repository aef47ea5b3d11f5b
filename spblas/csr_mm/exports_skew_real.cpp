/*
 * Defines the skew exports by handing QEL_DEFINE_SKEW to QEL_SPBLAS_REAL_ONLY, with
 * skew_matrix_product as their driver.
 */
#include "qel/spblas/csr_mm.h"
#include "spblas/csr_mm/triangular.h"
#include "spblas/value_types.h"

#define QEL_DEFINE_SKEW(name, T, I) QEL_DEFINE_CSR_MM(skew_matrix_product, name, T, I)
#define QEL_SKEW(name, T, I) QEL_SPBLAS_REAL_ONLY(QEL_DEFINE_SKEW, name, T, I)
QEL_CSR_MM_SKEW_MEMBERS(QEL_SKEW)
