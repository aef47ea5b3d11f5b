/* Products and sums of two sparse matrices, such as qel_spblas_lp64_avx512_kor_dmcsr_notr.
 *
 * All matrices are one-based three-array CSR, and rows count from 1. Real routines do not read
 * `conjugate`. For a sparse result C, `request` chooses a pass:
 *
 *   0  single  Writes all of C, up to position `capacity`. If a row does not fit, `status` is that
 *              row, and the rows before it are complete.
 *   1  count   Sizes the rows. Some routines leave the length of row i in c_row_ptr[i], for the
 *              caller to accumulate; others leave the finished row pointer.
 *   2  fill    Writes values and columns where the finished row pointer says.
 *
 * Otherwise `status` is 0, or negative if work memory was refused.
 *
 * A transposed operand must have sorted rows. It is taken in windows of `window_width` >= 1 of its
 * columns, each of which costs a look at every row: wider windows are faster, and take more memory.
 */
#pragma once

#include "qel/spblas/forms.h"

#define QEL_SPBLAS_CSR_ARRAYS(m, T, I) T *m##_values, I *m##_columns, I *m##_row_ptr
#define QEL_SPBLAS_FACTORS(T, I) \
  QEL_SPBLAS_CSR_ARRAYS(a, const T, const I), QEL_SPBLAS_CSR_ARRAYS(b, const T, const I)
#define QEL_SPBLAS_TERMS(T, I)                                                             \
  T *a_values, I *a_columns, const I *a_row_ptr, const T *beta, T *b_values, I *b_columns, \
      const I *b_row_ptr

QEL_BEGIN_C

/** Rows `first_row` to `last_row` of the dense, column-major C := A B, or conj(A) B if `conjugate`
 * is nonzero. The other rows are not touched. */
#define QEL_SPBLAS_CSRMULTD_KER(prefix, p, T, I)                                          \
  void prefix##p##csrmultd_ker(const I* conjugate, const I* first_row, const I* last_row, \
                               const I* columns, QEL_SPBLAS_FACTORS(T, I), T* c, const I* ldc)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_CSRMULTD_KER)

/** The dense, column-major C := A^T B, or A^H B if `conjugate` is nonzero. A and B have `a_rows`
 * rows, and C is `rows` x `columns`. */
#define QEL_SPBLAS_CSRMULTD_KER_T(prefix, p, T, I)                                   \
  void prefix##p##csrmultd_ker_t(const I* conjugate, const I* a_rows, const I* rows, \
                                 const I* columns, QEL_SPBLAS_FACTORS(T, I), T* c, const I* ldc)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_CSRMULTD_KER_T)

/** Rows `first_row` to `last_row` of C := A B. Columns come in the order in which they are met, and
 * zeros are kept. The count pass leaves lengths, and an unknown request fills. The single pass
 * starts behind `c_offset` entries and puts that start in c_row_ptr[0]; a null `capacity` means 0.
 * `sort` and `split_hint` are not read. */
#define QEL_SPBLAS_MCSR_NOTR(prefix, p, T, I)                                                     \
  void prefix##p##mcsr_notr(const I* first_row, const I* last_row, const I* columns,              \
                            const I* request, const I* /* sort */, QEL_SPBLAS_FACTORS(T, I),      \
                            QEL_SPBLAS_CSR_ARRAYS(c, T, I), const I* capacity, const I* c_offset, \
                            const I* /* split_hint */, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_MCSR_NOTR)

/** C := A^T B, or A^H B if `conjugate` is nonzero, summed in a dense block of `window_width` x
 * `columns`. Rows come out sorted and without zeros. The count pass, which also serves an unknown
 * request, leaves a row pointer that includes the sums that cancel; the fill pass rewrites it. A
 * null `capacity` means 0. */
#define QEL_SPBLAS_MULTCSR_TR(prefix, p, T, I)                                                     \
  void prefix##p##multcsr_tr(const I* conjugate, const I* a_rows, const I* rows, const I* columns, \
                             const I* request, const I* window_width, QEL_SPBLAS_FACTORS(T, I),    \
                             QEL_SPBLAS_CSR_ARRAYS(c, T, I), const I* capacity, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_MULTCSR_TR)

/** C := A^T B, or A^H B if `conjugate` is exactly 1, by transposing each window of A and going on
 * as ?mcsr_notr. `sort` from 0 to 3 sorts the rows of C. The count pass leaves the row pointer.
 * `split_hint` is lowered to the number of windows; at 4 or more, with over 8000 rows in A, the
 * single pass counts each window before it fills. `status` is -3 if the values of a window found no
 * memory, and -1 for any other array. */
#define QEL_SPBLAS_MULTCSR_TROM(prefix, p, T, I)                                              \
  void prefix##p##multcsr_trom(                                                               \
      const I* conjugate, const I* a_rows, const I* rows, const I* columns, const I* request, \
      const I* sort, const I* window_width, QEL_SPBLAS_FACTORS(T, I),                         \
      QEL_SPBLAS_CSR_ARRAYS(c, T, I), const I* capacity, I* split_hint, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_MULTCSR_TROM)

/** C := A + beta B, by merging sorted rows; zeros are kept. It works on the first `last_row` -
 * `first_row` + 1 rows of the arrays. Except in the fill pass, `sort` = 1 sorts A in place, 2 sorts
 * B and 3 both. The count pass leaves lengths, and an unknown request does nothing. */
#define QEL_SPBLAS_MCSRADD_NOTR(prefix, p, T, I)                                        \
  void prefix##p##mcsradd_notr(const I* first_row, const I* last_row, const I* request, \
                               const I* sort, QEL_SPBLAS_TERMS(T, I),                   \
                               QEL_SPBLAS_CSR_ARRAYS(c, T, I), const I* capacity, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_MCSRADD_NOTR)

/** The same for C := A + beta B^T, or A + beta B^H if `conjugate` is nonzero. A and C are `rows` x
 * `columns`, and no row of B repeats a column. The work memory is about 2 `columns` `window_width`
 * integers. */
#define QEL_SPBLAS_MCSRADD_TR(prefix, p, T, I)                                        \
  void prefix##p##mcsradd_tr(const I* conjugate, const I* rows, const I* columns,     \
                             const I* request, const I* sort, QEL_SPBLAS_TERMS(T, I), \
                             QEL_SPBLAS_CSR_ARRAYS(c, T, I), const I* capacity,       \
                             const I* window_width, I* status)
QEL_SPBLAS_DECLARE_FORMS(QEL_SPBLAS_MCSRADD_TR)

QEL_END_C
