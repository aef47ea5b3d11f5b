/* Triangular solves on sliced storage, T x = rhs with no scale factor, one call for each
 * range of slices; the core's analysis builds the storage and its driver makes the calls.
 *
 * The forward sweep solves the lower triangle. A slice is 8 consecutive rows (slice_height must be
 * 8), lane r of it row r. The range holds slice_count slices; when tail_rows > 0 the last of them
 * is the tail slice of the matrix, with that many rows, whose other lanes are neither read nor
 * written in the row vectors. Every array starts at the range's first slice; x_out is x from the
 * range's first row on. A slice's solutions are stored before the next slice reads x, and rhs may
 * be x_out.
 *
 * Entries left of the slice stand in steps of 8 column indices (0-based positions in x) and 8
 * values, lane r's at position r, filler entries being zero at a column where x is finite. The
 * steps of slice k follow one another; slice k owns off_step_ptr[k+1] - off_step_ptr[k] of them
 * and the sweep applies the first fwd_step_count[k], in storage order, as t := t - value x[column].
 *
 * The strictly lower part of the slice's diagonal block: lane_masks holds 8 words per slice, whose
 * word j names, in its low 8 bits, the lanes with an entry in column j of the slice. in_form[k] is
 * 0 when the slice has none, g > 0 when every row has at most one and the first g rows none (one
 * vector of 8 coefficients in in_vals, lane r row r's), and negative for the full block (8 vectors
 * of 8 in in_vals, vector j holding column j). Lanes are solved upward; row r's solution is
 * y = t inv_diag (ker_u: t; ker1: t inv_diag - (inv_diag pending), the product rounded alone and
 * the rest fused), once its in-slice entries have been taken from t, each in one fused step.
 *
 * ker0 and ker1 also store t in reduced_rhs, and ker1 sets the range's pending rows to zero. The
 * 9th argument, in_row_ptr, is not read. The _high_opt forms take full slices only (no
 * tail; tail_rows, off_step_ptr and in_form are not read), each in the single-coefficient form
 * with gap 1 with its own coefficient vector, owning exactly its fwd_step_count steps. */
#pragma once

#include "qel/sparse/types.h"

QEL_BEGIN_C

#define QEL_SPARSE_SLICED_FORWARD(stem, w, I, ...)                                                \
  void QEL_SPARSE_NAME(d_sv_fwd_##stem, w)(                                                       \
      I slice_height, I slice_count, I tail_rows, const I* off_cols, const double* off_vals,      \
      const I* off_step_ptr, const I* fwd_step_count, const I* lane_masks, const I* in_row_ptr,   \
      const I* in_form, const double* in_vals, const double* rhs, const double* x, double* x_out, \
      __VA_ARGS__)
#define QEL_SPARSE_SLICED_KER0(w, I) \
  QEL_SPARSE_SLICED_FORWARD(ker0, w, I, double* reduced_rhs, const double* inv_diag)
#define QEL_SPARSE_SLICED_KER_N(w, I) QEL_SPARSE_SLICED_FORWARD(ker_n, w, I, const double* inv_diag)
#define QEL_SPARSE_SLICED_KER_U(w, I)                                                           \
  void QEL_SPARSE_NAME(d_sv_fwd_ker_u, w)(                                                      \
      I slice_height, I slice_count, I tail_rows, const I* off_cols, const double* off_vals,    \
      const I* off_step_ptr, const I* fwd_step_count, const I* lane_masks, const I* in_row_ptr, \
      const I* in_form, const double* in_vals, const double* rhs, const double* x, double* x_out)
#define QEL_SPARSE_SLICED_KER1(w, I)                                          \
  QEL_SPARSE_SLICED_FORWARD(ker1, w, I, double* reduced_rhs, double* pending, \
                            const double* inv_diag)
#define QEL_SPARSE_SLICED_KER0_HIGH(w, I) \
  QEL_SPARSE_SLICED_FORWARD(ker0_high_opt, w, I, double* reduced_rhs, const double* inv_diag)
#define QEL_SPARSE_SLICED_KER_N_HIGH(w, I) \
  QEL_SPARSE_SLICED_FORWARD(ker_n_high_opt, w, I, const double* inv_diag)
#define QEL_SPARSE_SLICED_KER1_HIGH(w, I)                                              \
  QEL_SPARSE_SLICED_FORWARD(ker1_high_opt, w, I, double* reduced_rhs, double* pending, \
                            const double* inv_diag)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER0, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_N, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_U, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER1, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER0_HIGH, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER_N_HIGH, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_KER1_HIGH, ;)

/* The backward sweep solves the upper triangle, the highest slice of the range first: the tail
 * slice when tail_rows > 0. off_cols, off_vals, off_step_ptr, in_form and in_vals hold the slices
 * in that order and are walked upward; rhs, inv_diag, x_out, strict_prod and lane_masks point at
 * the first row of the highest slice, and the k-th slice processed starts 8k rows below it.
 *
 * Each row sums its entries right of the slice, every step in all 8 lanes (so the tail's idle
 * lanes need valid columns too), then its in-slice entries from the highest column down, each in
 * one fused step: word j of lane_masks names the lanes with an entry in column j, the gap-g form
 * leaves the last g rows without one, and lanes are solved downward. The solution is
 * (inv_diag rhs) - inv_diag s, the product rounded alone and the rest fused (ker0_u: rhs - s);
 * ker1 stores s in strict_prod. The 8th argument, in_row_ptr, is not read. The _high_opt forms
 * take full slices in the gap-1 form, each with its own coefficient vector, and read neither
 * tail_rows nor in_form. */
#define QEL_SPARSE_SLICED_BACKWARD(stem, w, I, ...)                                          \
  void QEL_SPARSE_NAME(d_sv_bwd_##stem, w)(                                                  \
      I slice_height, I slice_count, I tail_rows, const I* off_cols, const double* off_vals, \
      const I* off_step_ptr, const I* lane_masks, const I* in_row_ptr, const I* in_form,     \
      const double* in_vals, const double* rhs, const double* x, double* x_out, __VA_ARGS__)
#define QEL_SPARSE_SLICED_BWD_KER0(w, I) \
  QEL_SPARSE_SLICED_BACKWARD(ker0, w, I, const double* inv_diag)
#define QEL_SPARSE_SLICED_BWD_KER0_U(w, I)                                                   \
  void QEL_SPARSE_NAME(d_sv_bwd_ker0_u, w)(                                                  \
      I slice_height, I slice_count, I tail_rows, const I* off_cols, const double* off_vals, \
      const I* off_step_ptr, const I* lane_masks, const I* in_row_ptr, const I* in_form,     \
      const double* in_vals, const double* rhs, const double* x, double* x_out)
#define QEL_SPARSE_SLICED_BWD_KER1(w, I) \
  QEL_SPARSE_SLICED_BACKWARD(ker1, w, I, double* strict_prod, const double* inv_diag)
#define QEL_SPARSE_SLICED_BWD_KER0_HIGH(w, I) \
  QEL_SPARSE_SLICED_BACKWARD(ker0_high_opt, w, I, const double* inv_diag)
#define QEL_SPARSE_SLICED_BWD_KER1_HIGH(w, I) \
  QEL_SPARSE_SLICED_BACKWARD(ker1_high_opt, w, I, double* strict_prod, const double* inv_diag)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0_U, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER1, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER0_HIGH, ;)
QEL_SPARSE_WIDTHS(QEL_SPARSE_SLICED_BWD_KER1_HIGH, ;)

/* s, c and z: the same sweeps with the slice's own part in compressed rows, for any slice_height
 * h >= 1. Steps are h lanes apart, also in a tail slice (of 1 .. h - 1 rows), whose idle lanes are
 * not read; the row vectors and in_row_ptr move by h rows a slice, as above. Row r of the range,
 * counted from the pointers, has its in-slice entries at the positions in_row_ptr[r] ..
 * in_row_ptr[r+1] - 1 (from 0) of in_cols and in_vals, which are never advanced; their columns are
 * earlier rows of the same slice (forward) or later ones (backward), 0-based positions in x.
 * lane_masks is not read, nor are the _high_opt forms defined here.
 *
 * A row takes off, or adds up, its step products one at a time in step order (forward:
 * t := t - value x, from rhs; backward: s := s + value x, from zero), a real product fused into
 * the sum and a complex one rounded before it; then the sum of its in-slice products, in a grouping
 * of the library's. It is finished at once, so that the next row of its slice reads it through x:
 *   forward    x_out = inv_diag t (ker_u: t; ker1: inv_diag (t - pending), the difference rounded
 *              first); ker0 and ker1 store t in reduced_rhs, and ker1 sets pending to zero.
 *   backward   x_out = inv_diag (rhs - s), the difference rounded first (ker0_u: rhs - s); ker1
 *              stores s in strict_prod.
 * A complex product u v, u the stored value or inv_diag, is (fma(u.re, v.re, -(u.im v.im)),
 * fma(u.re, v.im, u.im v.re)); nothing is conjugated. rhs may be x_out. */
#define QEL_SPARSE_ROWS_FORWARD(p, T, stem, w, I, ...)                                          \
  void QEL_SPARSE_NAME(p##_sv_fwd_##stem, w)(                                                   \
      I slice_height, I slice_count, I tail_rows, const I* off_cols, const T* off_vals,         \
      const I* off_step_ptr, const I* fwd_step_count, const I* lane_masks, const I* in_row_ptr, \
      const I* in_cols, const T* in_vals, const T* rhs, const T* x, T* x_out __VA_ARGS__)
#define QEL_SPARSE_ROWS_KER0(p, T, w, I) \
  QEL_SPARSE_ROWS_FORWARD(p, T, ker0, w, I, , T* reduced_rhs, const T* inv_diag)
#define QEL_SPARSE_ROWS_KER_N(p, T, w, I) \
  QEL_SPARSE_ROWS_FORWARD(p, T, ker_n, w, I, , const T* inv_diag)
#define QEL_SPARSE_ROWS_KER_U(p, T, w, I) QEL_SPARSE_ROWS_FORWARD(p, T, ker_u, w, I, )
#define QEL_SPARSE_ROWS_KER1(p, T, w, I) \
  QEL_SPARSE_ROWS_FORWARD(p, T, ker1, w, I, , T* reduced_rhs, T* pending, const T* inv_diag)
#define QEL_SPARSE_ROWS_BACKWARD(p, T, stem, w, I, ...)                                  \
  void QEL_SPARSE_NAME(p##_sv_bwd_##stem, w)(                                            \
      I slice_height, I slice_count, I tail_rows, const I* off_cols, const T* off_vals,  \
      const I* off_step_ptr, const I* lane_masks, const I* in_row_ptr, const I* in_cols, \
      const T* in_vals, const T* rhs, const T* x, T* x_out __VA_ARGS__)
#define QEL_SPARSE_ROWS_BWD_KER0(p, T, w, I) \
  QEL_SPARSE_ROWS_BACKWARD(p, T, ker0, w, I, , const T* inv_diag)
#define QEL_SPARSE_ROWS_BWD_KER0_U(p, T, w, I) QEL_SPARSE_ROWS_BACKWARD(p, T, ker0_u, w, I, )
#define QEL_SPARSE_ROWS_BWD_KER1(p, T, w, I) \
  QEL_SPARSE_ROWS_BACKWARD(p, T, ker1, w, I, , T* strict_prod, const T* inv_diag)
/* SIGNATURE(p, T, w, I) for s, c and z at both widths. */
// clang-format off
#define QEL_SPARSE_ROWS_FORMS(SIGNATURE, ...)                \
  SIGNATURE(s, float, i4, int32_t) __VA_ARGS__               \
  SIGNATURE(c, qel_complex_float, i4, int32_t) __VA_ARGS__   \
  SIGNATURE(z, qel_complex_double, i4, int32_t) __VA_ARGS__  \
  SIGNATURE(s, float, i8, int64_t) __VA_ARGS__               \
  SIGNATURE(c, qel_complex_float, i8, int64_t) __VA_ARGS__   \
  SIGNATURE(z, qel_complex_double, i8, int64_t) __VA_ARGS__
// clang-format on
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER0, ;)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER_N, ;)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER_U, ;)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_KER1, ;)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER0, ;)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER0_U, ;)
QEL_SPARSE_ROWS_FORMS(QEL_SPARSE_ROWS_BWD_KER1, ;)

QEL_END_C
