// The strict triangle of a COO matrix row by row, without moving the caller's arrays: a stable
// counting sort of entry positions by row. Positions count from 1, as the solves use them.
#pragma once

#include "spblas/member.h"
#include "support/buffer.h"

namespace qel::spblas {

/// The index of one triangle, in arrays that the caller owns. `tri_row_count` must hold zeros
/// before the build; `tri_diag_pos` is written only for rows with a diagonal entry (the last one
/// in storage order), and left alone by a unit build.
template <class I>
struct coo_tri_index_arrays {
  I* tri_diag_pos;  ///< Unused by a unit build.
  I* tri_row_count;
  I* tri_sorted_pos;  ///< Room for every entry; the first `tri_entry_count` are filled.
  I tri_entry_count;
};

/// Whether an entry lies strictly inside the triangle, by its indices as stored.
template <triangle Part, class I>
constexpr bool strictly_inside(I row, I column) {
  return Part == triangle::lower ? column < row : row < column;
}

/// Builds the index of the rows 0 .. m - 1 (the stored row less `base`). False, with the counts
/// perhaps half made, when its own work memory is refused. Its two blocks are asked for with their
/// exact sizes, so that what an empty one gets is the allocator's answer, and null fails.
template <triangle Part, diagonal Diag, class I>
bool coo_tri_index(index m, index base, const I* rowind, const I* colind, index nnz,
                   coo_tri_index_arrays<I>& out) {
  out.tri_entry_count = 0;
  const auto entry_list = work_buffer<I>::exactly(nnz, 128);
  if (!entry_list) return false;
  for (index p = 0; p < nnz; ++p) {
    const I row = rowind[p], column = colind[p];
    if (strictly_inside<Part>(row, column)) {
      ++out.tri_row_count[row - base];
      entry_list[out.tri_entry_count++] = I(p + 1);
    } else if (Diag == diagonal::stored && row == column) {
      out.tri_diag_pos[row - base] = I(p + 1);
    }
  }
  const auto starts = work_buffer<I>::exactly(m, 128);
  if (!starts) return false;
  I start = 0;
  for (index r = 0; r < m; ++r) {  // Nothing at all when m = 0.
    starts[r] = start;
    start += out.tri_row_count[r];
  }
  for (index t = 0; t < out.tri_entry_count; ++t) {
    const I p = entry_list[t];
    out.tri_sorted_pos[starts[rowind[p - 1] - base]++] = p;
  }
  return true;  // The row starts go first, then the entry list.
}

}  // namespace qel::spblas
