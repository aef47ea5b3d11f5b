/* The tables from which the classic sparse kernels are declared, defined and tested.
 *
 * A table is a macro that calls X(name, T, I) once for each of its members, with the exported name,
 * the element type and the integer type. It is put together from the macros below. */
#pragma once

#include "qel/types.h"

/* One stem in both integer widths; p is the letter of the element type T. */
#define QEL_SPBLAS_WIDTHS(X, p, T, stem)         \
  X(qel_spblas_avx512_kor_##p##stem, T, int64_t) \
  X(qel_spblas_lp64_avx512_kor_##p##stem, T, int32_t)

/* One stem for a set of element types. */
#define QEL_SPBLAS_REAL(X, stem) \
  QEL_SPBLAS_WIDTHS(X, s, float, stem) QEL_SPBLAS_WIDTHS(X, d, double, stem)
#define QEL_SPBLAS_COMPLEX(X, stem) \
  QEL_SPBLAS_WIDTHS(X, c, qel_complex_float, stem) QEL_SPBLAS_WIDTHS(X, z, qel_complex_double, stem)
#define QEL_SPBLAS_ALL(X, stem) QEL_SPBLAS_REAL(X, stem) QEL_SPBLAS_COMPLEX(X, stem)

/* Base 0 with layout c and base 1 with layout f, for the TYPES (one of the three sets above).
 * `letters` are the four of operation, structure, triangle and diagonal. */
#define QEL_SPBLAS_BASES(X, TYPES, format, letters, kind) \
  TYPES(X, format##0##letters##c__##kind) TYPES(X, format##1##letters##f__##kind)

/* The same for both triangles. `letters` are those of operation and structure. */
#define QEL_SPBLAS_TRIANGLES(X, TYPES, format, letters, diagonal, kind) \
  QEL_SPBLAS_BASES(X, TYPES, format, letters##l##diagonal, kind)        \
  QEL_SPBLAS_BASES(X, TYPES, format, letters##u##diagonal, kind)

/* The same with a stored and with a unit diagonal. */
#define QEL_SPBLAS_DIAGONALS(X, TYPES, format, letters, kind) \
  QEL_SPBLAS_TRIANGLES(X, TYPES, format, letters, n, kind)    \
  QEL_SPBLAS_TRIANGLES(X, TYPES, format, letters, u, kind)

/* The three tables above for products with a matrix, where each base comes with both layouts. */
#define QEL_SPBLAS_MM_BASES(X, TYPES, format, letters, kind) \
  QEL_SPBLAS_BASES(X, TYPES, format, letters, kind)          \
  TYPES(X, format##0##letters##f__##kind) TYPES(X, format##1##letters##c__##kind)
#define QEL_SPBLAS_MM_TRIANGLES(X, TYPES, format, letters, diagonal, kind) \
  QEL_SPBLAS_MM_BASES(X, TYPES, format, letters##l##diagonal, kind)        \
  QEL_SPBLAS_MM_BASES(X, TYPES, format, letters##u##diagonal, kind)
#define QEL_SPBLAS_MM_DIAGONALS(X, TYPES, format, letters, kind) \
  QEL_SPBLAS_MM_TRIANGLES(X, TYPES, format, letters, n, kind)    \
  QEL_SPBLAS_MM_TRIANGLES(X, TYPES, format, letters, u, kind)
