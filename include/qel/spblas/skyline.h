/* Products and solves with a triangle T in skyline storage, such as qel_spblas_avx512_kor_dskysvk.
 *
 * Profile i runs up to the diagonal, and starts at sky_values[sky_pointers[i] - sky_pointers[0]].
 * It is a row of a lower triangle, or a column of an upper one if `upper` is nonzero. A nonzero
 * `transposed` transposes, and nothing is ever conjugated. With `nonunit` = 0 the diagonal is not
 * read: the solve takes it as one, but the products add nothing for it. B and C are column-major,
 * `rows` x `columns`. The unnamed arguments are not read. */
#pragma once

#include "qel/spblas/forms.h"

#define QEL_SPBLAS_SKYLINE_OPERANDS(T, I)                                                     \
  const T *alpha, const T *sky_values, const I *sky_pointers, const T *b, const I *ldb, T *c, \
      const I *ldc

QEL_BEGIN_C

/** C += alpha op(T) B. */
#define QEL_SPBLAS_SKYMMGK(prefix, p, T, I)                                               \
  void prefix##p##skymmgk(const I* transposed, const I*, const I* rows, const I* columns, \
                          const I* upper, const I* nonunit, QEL_SPBLAS_SKYLINE_OPERANDS(T, I))
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_SKYMMGK)

/** C += alpha op(T - T^T) B. */
#define QEL_SPBLAS_SKYMMKK(prefix, p, T, I)                                               \
  void prefix##p##skymmkk(const I* transposed, const I*, const I* rows, const I* columns, \
                          const I* upper, QEL_SPBLAS_SKYLINE_OPERANDS(T, I))
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_SKYMMKK)

/** C += alpha S B, for the symmetric matrix S of which T is a triangle. */
#define QEL_SPBLAS_SKYMMSK(prefix, p, T, I)                                            \
  void prefix##p##skymmsk(const I*, const I* rows, const I* columns, const I* nonunit, \
                          QEL_SPBLAS_SKYLINE_OPERANDS(T, I))
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_SKYMMSK)

/** x := op(T)^-1 x. A zero on the diagonal is not detected. */
#define QEL_SPBLAS_SKYSVK(prefix, p, T, I)                                                \
  void prefix##p##skysvk(const I* transposed, const I*, const I* upper, const I* nonunit, \
                         const I* rows, const T* sky_values, const I* sky_pointers, T* x)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_SKYSVK)

QEL_END_C
