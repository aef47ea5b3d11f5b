// CSR to and from block sparse rows.
#pragma once

#include <bit>

#include "spblas/convert/arrays.h"
#include "spblas/convert/compressed.h"
#include "spblas/convert/job.h"

namespace qel::spblas {

/// The arrays of a compressed matrix whose entries are square blocks, `stride` elements apart.
template <class T, class I>
struct block_arrays : compressed<T, I> {
  // A block fills size * size elements from its start; whatever `stride` adds beyond them is
  // padding.
  index size, stride;

  T* block(index t) const { return this->values + t * stride; }
  /// Row k of block t. The base also decides the layout: only zero-based blocks are row-major.
  strided<T> block_row(index t, index k) const {
    // With size 2, row 1 of a block is its elements 2 and 3 when the base is 0, and 1 and 3 when
    // it is 1.
    return this->base == 0 ? strided<T>{block(t) + k * size, 1} : strided<T>{block(t) + k, size};
  }
};

template <class T, class I>
block_arrays(compressed<T, I>, index, index) -> block_arrays<T, I>;

// `count` leaves just the number of blocks, in row_ptr[0]; `structure` fills row_ptr and columns;
// `values` fills the blocks too.
enum class block_output { count, structure, values };

/// Opens a block for each block column that a block row meets. `latest`, zero at first, keeps for
/// each block column the number (from 1) of its latest block; numbers only grow, so those of
/// earlier block rows need no clearing.
template <block_output Output, class T, class I>
void gather_blocks(index rows, compressed<T, I> csr, block_arrays<T, I> bsr, I* latest) {
  const std::make_unsigned_t<I> size = bsr.size;  // For the cheapest division.
  const int shift = std::has_single_bit(size) ? std::countr_zero(size) : -1;
  index blocks = 0;
  bsr.set_start(0, 0);
  for (index top = 0, block_row = 0; top < rows; top += bsr.size) {
    // A block numbered up to `earlier` belongs to a block row above. With earlier = 3, a latest of
    // 0 or 3 opens a new block, while 4 means block 3 is already open here.
    const index earlier = blocks;
    // The last block row may have fewer than `size` rows left; the rest of its blocks stays zero.
    for (index k = 0; k < min(bsr.size, rows - top); ++k) {
      // Row k of block 0 serves all blocks, as the same element of block t lies t * stride further
      // on in either layout.
      const strided<T> first = Output == block_output::values ? bsr.block_row(0, k) : strided<T>{};
      csr.for_each_in_row(top + k, [&](std::make_unsigned_t<I> j, index p) QEL_LAMBDA {
        const index block_column = shift >= 0 ? j >> shift : j / size, q = j - block_column * size;
        index t = latest[block_column] - 1;
        if (t < earlier) {
          t = blocks;
          latest[block_column] = I(++blocks);
          if constexpr (Output != block_output::count) bsr.set_column(t, block_column);
          // Cleared on opening, because the loop writes just the positions that the CSR row holds.
          if constexpr (Output == block_output::values) clear(bsr.size * bsr.size, bsr.block(t));
        }
        if constexpr (Output == block_output::values)
          first.from(q).data[t * bsr.stride] = csr.values[p];
      });
    }
    if constexpr (Output != block_output::count) bsr.set_start(++block_row, blocks);
  }
  if constexpr (Output == block_output::count) bsr.row_ptr[0] = I(blocks);
}

// Builds the blocks in one pass over the CSR rows, in the order in which each block row first
// meets their columns.
template <class T, class I>
index csr_to_bsr(conversion_job<I> job, index rows, compressed<T, I> csr, block_arrays<T, I> bsr) {
  constexpr index bad_block_size = 1, bad_block_stride = 2, count_only = -1;
  if (bsr.size < 1) return bad_block_size;

  const range entries = csr.entries(rows);
  // The matrix's width is taken from its entries: a largest index of 7 in base 1 gives last column
  // 6, so 3 block columns of size 3.
  const index last_column = largest(entries.size(), csr.columns + entries.begin) - csr.base;
  const index block_columns = last_column / bsr.size + 1;
  const auto latest = work_array<I>(block_columns);
  if (!latest) return status_no_memory;
  // Tests size * size > stride without forming the product: for size 3, a stride of 8 gives 8 / 3
  // = 2 and is refused, 9 is accepted.
  if (bsr.size > bsr.stride / bsr.size) return bad_block_stride;

  clear(block_columns, latest.data());
  if (job.mode() > 0)
    gather_blocks<block_output::values>(rows, csr, bsr, latest.data());
  else if (job.mode() == count_only)
    gather_blocks<block_output::count>(rows, csr, bsr, latest.data());
  else
    gather_blocks<block_output::structure>(rows, csr, bsr, latest.data());
  return status_ok;
}

template <class T, class I>
index bsr_to_csr(conversion_job<I> job, index block_rows, compressed<T, I> csr,
                 block_arrays<T, I> bsr) {
  const bool drop_zeros = job.selection() == 1, with_values = job.mode() != 0;
  index n = 0;
  // Both lambdas write at `n`, the next free CSR position, but this one advances it itself, while
  // copy_values leaves that to its caller.
  const auto append_nonzeros = [&](strided<T> segment, index first_column) QEL_LAMBDA {
    for_each_nonzero(bsr.size, segment, [&](index q) QEL_LAMBDA {
      if (with_values) csr.values[n] = segment[q];
      csr.set_column(n++, first_column + q);
    });
  };
  const auto copy_values = [&](strided<T> segment) QEL_LAMBDA {
    if (segment.contiguous()) return copy_short(bsr.size, segment.data, csr.values + n);
    for (index q = 0; q < bsr.size; ++q) csr.values[n + q] = segment[q];
  };

  csr.set_start(0, 0);
  for (index block_row = 0; block_row < block_rows; ++block_row)
    for (index k = 0; k < bsr.size; ++k) {
      // Each CSR row gathers row k of every block in the block row, so its columns follow the
      // stored order of the blocks.
      bsr.for_each_in_row(block_row, [&](index block_column, index t) QEL_LAMBDA {
        if (drop_zeros) return append_nonzeros(bsr.block_row(t, k), block_column * bsr.size);
        if (with_values) copy_values(bsr.block_row(t, k));
        // count_up writes raw indices, so the base is added here: block column 2 of size 3 in base
        // 1 gives 7, 8, 9.
        count_up(bsr.size, block_column * bsr.size + csr.base, csr.columns + n);
        n += bsr.size;
      });
      csr.set_start(block_row * bsr.size + k + 1, n);
    }
  return status_ok;
}

}  // namespace qel::spblas
