/* One thread's share of y := alpha A x + beta y, on the arrays of a handle.
 *
 * Nothing is checked. A beta of zero never reads y. Column indices address x as they are stored:
 * the index base is never subtracted from them, so with base 1 the caller passes x - 1, whose
 * element 1 is the first of x.
 *
 * The forms with `dot` also store the sum of x[i] y[i] over the rows that they wrote. For complex
 * data that is the real part of the sum, without conjugation; z leaves dot->im alone. */
#pragma once

#include "qel/sparse/types.h"

typedef float qel_sparse_s_dot;
typedef double qel_sparse_d_dot;
typedef float qel_sparse_c_dot;
typedef qel_complex_double qel_sparse_z_dot;

QEL_BEGIN_C

/* CSR, for the rows first <= i < end. y and `pointers` are indexed by row, but `values` and
 * `columns` start at the first entry of row `first`. Beta comes before alpha.
 *
 * `pointers` is the row pointer array of the three-array form: row i holds the entries from
 * pointers[i] to pointers[i + 1], less the base, so the kernel reads pointers[first] to
 * pointers[end]. A handle made with ends == starts + 1 holds that form, and export_csr hands out
 * its starts; a handle of four arrays, whose ends are an array apart, takes
 * convert_4arrays_format (qel/sparse/handle.h) first, after which export_csr gives the starts to
 * pass here. */

#define QEL_SPARSE_CSR_ROWS(p, T, I) \
  I first, I end, I base, qel_sparse_##p##_scalar beta, qel_sparse_##p##_scalar alpha, T *y

#define QEL_SPARSE_CSR_MV(p, T, w, I)                                                    \
  void QEL_SPARSE_NAME(p##_csr_ng_n_mv_ker, w)(QEL_SPARSE_CSR_ROWS(p, T, I), const T* x, \
                                               const T* values, const I* pointers,       \
                                               const I* columns)
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_MV, ;)

/** For a pattern, whose entries count as ones. */
#define QEL_SPARSE_CSR_PATTERN_MV(p, T, w, I)                                              \
  void QEL_SPARSE_NAME(p##_csr_ng_n_mv_ker_b, w)(QEL_SPARSE_CSR_ROWS(p, T, I), const T* x, \
                                                 const I* pointers, const I* columns)
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_PATTERN_MV, ;)

#define QEL_SPARSE_CSR_DOTMV(p, T, w, I)                                                     \
  void QEL_SPARSE_NAME(p##_csr_ng_n_dotmv_ker, w)(                                           \
      QEL_SPARSE_CSR_ROWS(p, T, I), qel_sparse_##p##_dot * dot, const T* x, const T* values, \
      const I* pointers, const I* columns)
QEL_SPARSE_FORMS(QEL_SPARSE_CSR_DOTMV, ;)

/* ESB (ELLPACK sparse blocks), for the slices first <= s < end.
 *
 * Slice s holds the `height` rows from s * height on. Entry k of its row r lies at the position
 * begins[s] - base + k * height + r, and the slice ends before ends[s] - base. Short rows are
 * padded with zeros in valid columns. Only the rows below `rows` of the last slice are read.
 *
 * A range with end == slices always computes the last slice, even if first >= end. If more than
 * `height` rows are left for that slice, it is left out and no dot is stored. */

#define QEL_SPARSE_ESB_ARRAYS(T, I)                                                     \
  I first, I end, I rows, I slices, const T *values, const I *columns, const I *begins, \
      const I *ends, const T *x, T *y
#define QEL_SPARSE_ESB_SCALARS(p, I) \
  I base, qel_sparse_##p##_scalar alpha, qel_sparse_##p##_scalar beta

#define QEL_SPARSE_ESB_MV(p, T, w, I)                                           \
  void QEL_SPARSE_NAME(p##_xESB_SpMV, w)(I height, QEL_SPARSE_ESB_ARRAYS(T, I), \
                                         QEL_SPARSE_ESB_SCALARS(p, I))
#define QEL_SPARSE_ESB_DOTMV(p, T, w, I)                                          \
  void QEL_SPARSE_NAME(p##_ESB_SpDOTMV, w)(I height, QEL_SPARSE_ESB_ARRAYS(T, I), \
                                           qel_sparse_##p##_dot * dot,            \
                                           QEL_SPARSE_ESB_SCALARS(p, I))
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_MV, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_DOTMV, ;)

/* The same with the height, 8 or 4, in the name. */
#define QEL_SPARSE_FIXED_ESB_MV(height, p, T, w, I)                            \
  void QEL_SPARSE_NAME(p##_xESB_SpMV_##height, w)(QEL_SPARSE_ESB_ARRAYS(T, I), \
                                                  QEL_SPARSE_ESB_SCALARS(p, I))
#define QEL_SPARSE_FIXED_ESB_DOTMV(height, p, T, w, I) \
  void QEL_SPARSE_NAME(p##_ESB_SpDOTMV_##height, w)(   \
      QEL_SPARSE_ESB_ARRAYS(T, I), qel_sparse_##p##_dot * dot, QEL_SPARSE_ESB_SCALARS(p, I))
#define QEL_SPARSE_ESB_MV_8(...) QEL_SPARSE_FIXED_ESB_MV(8, __VA_ARGS__)
#define QEL_SPARSE_ESB_MV_4(...) QEL_SPARSE_FIXED_ESB_MV(4, __VA_ARGS__)
#define QEL_SPARSE_ESB_DOTMV_8(...) QEL_SPARSE_FIXED_ESB_DOTMV(8, __VA_ARGS__)
#define QEL_SPARSE_ESB_DOTMV_4(...) QEL_SPARSE_FIXED_ESB_DOTMV(4, __VA_ARGS__)
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_MV_8, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_MV_4, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_DOTMV_8, ;)
QEL_SPARSE_FORMS(QEL_SPARSE_ESB_DOTMV_4, ;)

QEL_END_C
