/*
 * Instantiates the COO solves for several columns with real value types.
 */
#include "spblas/coo/multiple_solve_exports.h"
#include "spblas/value_types.h"

#define QEL_MULTIPLE_SOLVE(name, T, I) QEL_SPBLAS_REAL_ONLY(QEL_DEFINE_COO_SM, name, T, I)
QEL_COO_SM_MEMBERS(QEL_MULTIPLE_SOLVE)
