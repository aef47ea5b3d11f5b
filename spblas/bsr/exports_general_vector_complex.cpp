/*
 * Defines the listed general vector products, passing each through the complex-only filter.
 */
#include "qel/spblas/bsr.h"
#include "spblas/bsr/general_vector_products.h"
#include "spblas/value_types.h"

#define QEL_GEMV(name, T, I) QEL_SPBLAS_COMPLEX_ONLY(QEL_DEFINE_BSR_GEMV, name, T, I)
QEL_BSR_GEMV_MEMBERS(QEL_GEMV)
