// A dense matrix, or one of its triangles, to and from CSR.
#pragma once

#include <limits>

#include "spblas/convert/arrays.h"
#include "spblas/convert/compressed.h"
#include "spblas/convert/job.h"

namespace qel::spblas {

enum class dense_part { lower, upper, whole, none };

constexpr dense_part dense_part_of(index code) {
  return range{0, index(dense_part::none)}.contains(code) ? dense_part(code) : dense_part::none;
}

template <class T>
struct dense_operand {
  T* data;
  index rows, columns, ld;
  bool row_major;
  dense_part part;

  strided<T> row(index i) const {
    return row_major ? strided<T>{data + i * ld, 1} : strided<T>{data + i, ld};
  }

  /// The columns of row i that belong to the part.
  range span(index i) const {
    return {part == dense_part::upper ? min(i, columns) : 0,
            part == dense_part::lower ? min(i + 1, columns) : columns};
  }

  dense_operand transposed() const {
    using enum dense_part;
    return {data, columns,    rows,
            ld,   !row_major, part == lower ? upper : part == upper ? lower : part};
  }
};

/// Returns the row, counted from 1, that found no room.
template <class T, class I>
index dense_to_csr(conversion_job<I> job, dense_operand<T> dense, compressed<T, I> csr) {
  csr.set_start(0, 0);
  if (dense.part == dense_part::none) return status_ok;
  const bool stores = job.mode() != 0;
  const index room = !stores              ? 0
                     : job.capacity() < 0 ? std::numeric_limits<index>::max()
                                          : job.capacity();
  for (index i = 0, n = 0; i < dense.rows; ++i) {
    const range span = dense.span(i);
    const strided<T> row = dense.row(i).from(span.begin);
    for_each_nonzero(span.size(), row, [&](index t) QEL_LAMBDA {
      if (n < room) csr.put(n, span.begin + t, row[t]);
      ++n;
    });
    if (stores && n > room) return i + 1;
    csr.set_start(i + 1, n);
  }
  return status_ok;
}

template <class T>
void clear_part(dense_operand<T> dense) {
  if (dense.part == dense_part::none) return;
  if (!dense.row_major) dense = dense.transposed();
  for (index i = 0; i < dense.rows; ++i)
    clear(dense.span(i).size(), dense.row(i).data + dense.span(i).begin);
}

/// Returns the row, counted from 1, that has a column outside the matrix.
template <class T, class I>
index csr_to_dense(dense_operand<T> dense, compressed<T, I> csr) {
  clear_part(dense);
  for (index i = 0; i < dense.rows; ++i) {
    const strided<T> row = dense.row(i);
    for (auto [p, end] = csr.row(i); p < end; ++p) {
      if (!range{0, dense.columns}.contains(csr.column(p))) return i + 1;
      row[csr.column(p)] = csr.values[p];
    }
  }
  return status_ok;
}

/// Here entry 1 of the job is the dense layout, and entry 2 tells whether CSR counts from 1.
template <class T, class I>
index convert_dense(conversion_job<I> job, index rows, index columns, matrix_view<T> matrix,
                    compressed<T, I> csr) {
  constexpr index to_csr = 0, to_dense = 1;
  const dense_operand<T> dense{
      matrix.data, rows, columns, matrix.ld, job.entries[1] == 0, dense_part_of(job.selection())};
  csr.base = job.entries[2] != 0;
  if (job.direction() == to_csr) return dense_to_csr(job, dense, csr);
  return job.direction() == to_dense ? csr_to_dense(dense, csr) : status_ok;
}

}  // namespace qel::spblas
