/* The LAPACK services of qel_core that the small-matrix drivers call. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** A constant of the floating-point format, chosen by the first letter of `what`, in either case:
 * E the relative precision (half an ulp of 1), S the safe minimum (whose reciprocal does not
 * overflow), B the base, P E times the base, N the digits of the significand, R 1 (rounding to
 * nearest), M the least exponent, U the least normal number, L the largest exponent, O the largest
 * number. Callers may pass the length of `what` after it; it is not read. Any other letter gives 0.
 */
float qel_lapack_slamch(const char* what);
double qel_lapack_dlamch(const char* what);

QEL_END_C
