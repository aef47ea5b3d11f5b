/*
 * Turns the pointer arguments of the skyline routines into views and passes them to the shared
 * kernels, reading the base from sky_pointers only when there are rows.
 */
#include "qel/spblas/skyline.h"
#include "spblas/skyline/kernels.h"

// The views of the arguments that the routines share.
#define SKYLINE (skyline{sky_values, sky_pointers, *rows > 0 ? sky_pointers[0] : 0})
#define OPERANDS (skyline_product{SKYLINE, qel::matrix_view{b, *ldb}, qel::matrix_view{c, *ldc}})

using namespace qel::spblas;

// Equal flags select row profiles, so a plain lower or transposed upper triangle takes dot
// products, and the other two axpys.
QEL_SPBLAS_FORMS(QEL_SPBLAS_SKYMMGK, {
  multiply_triangular(*rows, *columns, lines_of(*transposed, *upper), *nonunit, *alpha, OPERANDS);
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_SKYMMKK, {
  multiply_skew(*rows, *columns, lines_of(*transposed, *upper), *alpha, OPERANDS);
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_SKYMMSK,
                 { multiply_symmetric(*rows, *columns, *nonunit, *alpha, OPERANDS); })

QEL_SPBLAS_FORMS(QEL_SPBLAS_SKYSVK,
                 { solve_skyline(*rows, lines_of(*transposed, *upper), *nonunit, SKYLINE, x); })
