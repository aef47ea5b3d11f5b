// CSR to and from coordinates.
#pragma once

#include "spblas/convert/job.h"
#include "spblas/convert/sorting.h"

namespace qel::spblas {

// Converts between CSR and coordinate arrays, shifting indices when the two bases differ.
// csr_to_coo expands the row pointer into row indices; coo_to_csr walks the entries twice, once to
// count and once to place, so they may come in any row order.
template <class T, class I>
struct coordinate_arrays {
  T* values;
  I* rows;
  I* columns;
  I* count;
  index base;
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T, class I>
coordinate_arrays(T*, I*, I*, I*, index) -> coordinate_arrays<T, I>;

template <class T, class I>
index csr_to_coo(conversion_job<I> job, index rows, compressed<T, I> csr,
                 coordinate_arrays<T, I> coo) {
  constexpr index no_room = 1, bad_mode = 2;
  constexpr index rows_only = 1, with_columns = 2, with_values = 3;
  const index count = csr.entries(rows).size(), mode = job.mode();
  // Tested before any write, so a refused call leaves the coordinate arrays and their count
  // untouched.
  if (count > job.capacity()) return no_room;
  if (mode < rows_only || mode > with_values) return bad_mode;

  if (mode >= with_values) copy(count, csr.values, coo.values);
  if (mode >= with_columns) copy_shifted(count, csr.columns, coo.base - csr.base, coo.columns);
  for (index i = 0; i < rows; ++i)
    fill(csr.row(i).size(), I(i + coo.base), coo.rows + csr.start(i));
  *coo.count = I(count);
  return status_ok;
}

template <class T, class I>
index coo_to_csr(conversion_job<I> job, index rows, compressed<T, I> csr,
                 coordinate_arrays<T, I> coo) {
  constexpr index pointer_only = 1, entries_only = 2, sorting_direction = 2;
  const index count = *coo.count;
  // The row pointer is neither read nor written here, and entries keep their order, so they must
  // already be grouped by row.
  if (job.mode() == entries_only) {
    copy(count, coo.values, csr.values);
    copy_shifted(count, coo.columns, csr.base - coo.base, csr.columns);
    return status_ok;
  }

  const auto walk = [=](auto visit) QEL_LAMBDA {
    for (index e = 0; e < count; ++e) visit(coo.rows[e] - coo.base, e);
  };
  count_by_row(rows, csr, walk);
  if (job.mode() == pointer_only) {
    csr.accumulate_lengths(rows);
    return status_ok;
  }
  // Rows 2, 0, 2 (from 0) give lengths 1, 0, 2 and starts 0, 1, 1, so the entries land at 1, 0, 2.
  place_by_row(rows, csr, walk, [=](index p, index e) QEL_LAMBDA {
    csr.put(p, coo.columns[e] - coo.base, coo.values[e]);
  });
  if (job.direction() == sorting_direction) sort_rows({0, rows}, csr);
  return status_ok;
}

}  // namespace qel::spblas
