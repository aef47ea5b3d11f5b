// The sliced storage of one triangle of a square CSR matrix, as the sliced solves read it.
//
// Rows go into slices of `slice_height` consecutive rows from row 0 on, so that only the last slice
// of the matrix can be partial (it has `tail_rows` rows). The forward sweep takes the strictly
// lower triangle and the slices upward; the backward sweep the strictly upper one, the highest
// slice first. Of each row,
//   - the entries left of its slice (forward) or right of it (backward) stand in steps, entry k of
//     the row at lane r of the slice's step k, in the row's storage order. A lane without entry in
//     a step gets the value 0 and the column of the step's first entry, a row that the sweep has
//     solved before the slice, so that x is final there; the idle lanes of the last slice too;
//   - the entries inside its slice, below or above the diagonal, form the in-slice part;
//   - the diagonal entries add up to its diagonal, stored as its inverse.
// Columns outside the matrix and entries of the other triangle are left out.
//
// The arrays of the slices (`off_*`, `fwd_step_count`, `in_form` and, in the lane-mask encoding,
// `in_vals`) hold them in processing order, the arrays of the rows (`inv_diag`, `lane_masks` and
// `in_row_ptr`) in row order. A driver passes the former at the range's first slice processed and
// the latter at its first row (backward: the first row of its highest slice); see `range_start`.
#pragma once

#include "qel/sparse/types.h"
#include "support/buffer.h"
#include "support/csr.h"

namespace qel::core {

enum class sliced_sweep { forward, backward };

/// How the entries inside a slice are kept: as 8 mask words and a form code per slice, with one or
/// eight coefficient vectors (height 8 only), or as compressed rows.
enum class sliced_encoding { lane_masks, rows };

template <class T, class I>
struct sliced_storage {
  index rows = 0, slice_height = 0, slice_count = 0, tail_rows = 0;
  sliced_sweep sweep = sliced_sweep::forward;
  sliced_encoding encoding = sliced_encoding::rows;
  heap_buffer<I> off_cols;
  heap_buffer<T> off_vals;
  heap_buffer<I> off_step_ptr;    ///< slice_count + 1 entries from 0.
  heap_buffer<I> fwd_step_count;  ///< Every step of the slice; forward only.
  heap_buffer<I> lane_masks;      ///< slice_height words per slice, the last one's too.
  heap_buffer<I> in_form;         ///< 0, a gap g > 0, or -1 for the full form.
  heap_buffer<I> in_row_ptr;      ///< rows + 1 positions from 0 into in_cols and in_vals.
  heap_buffer<I> in_cols;
  heap_buffer<T> in_vals;
  heap_buffer<T> inv_diag;

  /// Where the arrays stand for a range whose first slice processed is `slice` (in processing
  /// order, the tail slice being 0 backward and slice_count - 1 forward).
  struct start {
    index step, coefficient, row;
  };
  start range_start(index slice) const;
};

/// Lays out a triangle of the n x n matrix `a`, whose columns count from `base`. Gives
/// QEL_SPARSE_INVALID_VALUE for a negative order or height, a height of other than 8 with lane
/// masks, or storage that I cannot index, and QEL_SPARSE_NO_MEMORY when an array cannot be had;
/// `out` then owns nothing.
template <class T, class I>
qel_sparse_status build_sliced_storage(const csr_view<T, I>& a, index base, index n,
                                       sliced_sweep sweep, sliced_encoding encoding,
                                       index slice_height, sliced_storage<T, I>& out);

}  // namespace qel::core
