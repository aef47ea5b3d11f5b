/*
 * Stamps out the exported DIA matrix-product functions for the real value types.
 */
#include "spblas/dia/matrix_exports.h"
#include "spblas/value_types.h"

#define QEL_MM(name, T, I) QEL_SPBLAS_REAL_ONLY(QEL_DEFINE_DIA_MM, name, T, I)
QEL_DIA_MM_MEMBERS(QEL_MM)
