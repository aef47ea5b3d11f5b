// Halves of a table of members by value type, so that the definitions of one table can lie in two
// translation units where one would take too long to compile: `QEL_SPBLAS_REAL_ONLY(X, name, T,
// I)` is `X(name, T, I)` for float and double and nothing for the complex types, and
// `QEL_SPBLAS_COMPLEX_ONLY` the other way round. T must be spelled as the tables spell it.
#pragma once

#define QEL_SPBLAS_REAL_ONLY(X, name, T, I) QEL_SPBLAS_REAL_ONLY_##T(X, name, T, I)
#define QEL_SPBLAS_REAL_ONLY_float(X, name, T, I) X(name, T, I)
#define QEL_SPBLAS_REAL_ONLY_double(X, name, T, I) X(name, T, I)
#define QEL_SPBLAS_REAL_ONLY_qel_complex_float(X, name, T, I)
#define QEL_SPBLAS_REAL_ONLY_qel_complex_double(X, name, T, I)

#define QEL_SPBLAS_COMPLEX_ONLY(X, name, T, I) QEL_SPBLAS_COMPLEX_ONLY_##T(X, name, T, I)
#define QEL_SPBLAS_COMPLEX_ONLY_float(X, name, T, I)
#define QEL_SPBLAS_COMPLEX_ONLY_double(X, name, T, I)
#define QEL_SPBLAS_COMPLEX_ONLY_qel_complex_float(X, name, T, I) X(name, T, I)
#define QEL_SPBLAS_COMPLEX_ONLY_qel_complex_double(X, name, T, I) X(name, T, I)
