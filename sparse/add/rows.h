// One row of alpha A + B, for compressed rows of dense b x b blocks (b = 1 for plain CSR).
//
// A block follows the index base of its matrix: base 0 stores it by rows, base 1 by columns. The
// result is zero-based and stores its blocks by rows. Only A is scaled, as alpha a with the
// leading factor a (see `mul`); in a sum b is added afterwards. No entry is dropped for its value.
//
// `merge_rows` merges two rows whose columns ascend into an ascending result. `marked_sum_rows`
// takes rows in any order: A's entries in A's order, then those of B whose columns A's row lacks,
// in B's order, with the help of a marker that holds position + 1 of A's entry for each column.
#pragma once

#include "arith/complex.h"
#include "simd/gather.h"
#include "support/sweep.h"
#include "support/view.h"

namespace qel::sparse {

/// A block as its matrix stores it.
template <class T>
struct stored_block {
  const T* data;
  bool by_columns;
};

enum class block_step { scaled_copy, sum, copy, accumulate };

namespace detail {

/// The elements of result row i of a block (or, with `whole`, the whole block as one line).
template <class T>
strided<const T> source_line(stored_block<T> block, index b, index i, bool whole) {
  if (whole) return {block.data, 1};
  return block.by_columns ? strided<const T>{block.data + i, b}
                          : strided<const T>{block.data + i * b, 1};
}

template <class T, class Lanes>
QEL_INLINE simd::vec<T> load_from(strided<const T> line, index j, Lanes lanes) {
  if (line.contiguous()) return simd::load(line.data + j, lanes);
  return simd::load_strided(line.data + j * line.step, line.step, lanes);
}

}  // namespace detail

/// The result block c (by rows) of one step: alpha a, alpha a + b, b, or c + b. The operands that
/// a step does not use are never read.
template <block_step Step, class T>
void block_step_into(index b, T* c, stored_block<T> a, stored_block<T> bb, T alpha) {
  constexpr bool uses_a = Step == block_step::scaled_copy || Step == block_step::sum;
  constexpr bool uses_b = Step != block_step::scaled_copy;
  // Blocks stored by rows line up with the result: one run over all b^2 elements.
  const bool whole = !(uses_a && a.by_columns) && !(uses_b && bb.by_columns);
  const index lines = whole ? 1 : b, length = whole ? b * b : b;
  const auto factor = simd::broadcast(alpha);
  for (index i = 0; i < lines; ++i) {
    const auto la = uses_a ? detail::source_line(a, b, i, whole) : strided<const T>{};
    const auto lb = uses_b ? detail::source_line(bb, b, i, whole) : strided<const T>{};
    T* out = c + i * length;
    sweep<T, 2>(0, length, [&](index j, auto lanes) QEL_LAMBDA {
      simd::vec<T> value;
      if constexpr (Step == block_step::scaled_copy)
        value = mul(detail::load_from(la, j, lanes), factor);
      else if constexpr (Step == block_step::sum)
        value = mul(detail::load_from(la, j, lanes), factor) + detail::load_from(lb, j, lanes);
      else if constexpr (Step == block_step::copy)
        value = detail::load_from(lb, j, lanes);
      else
        value = simd::load(out + j, lanes) + detail::load_from(lb, j, lanes);
      simd::store(out + j, value, lanes);
    });
  }
}

/// One compressed row of a block matrix: its column indices and blocks from the row's first entry
/// on, the base of its columns, which also selects its block layout.
template <class T, class I>
struct block_row {
  const I* columns;
  const T* blocks;
  index size;
  index base;

  index column(index k) const { return index(columns[k]) - base; }
  stored_block<T> block(index k, index b) const { return {blocks + k * b * b, base != 0}; }
};

/// Merges two rows with ascending columns; writes one entry per distinct column, ascending.
/// `columns` past the last stands for an exhausted row.
template <class T, class I>
void merge_rows(index b, index columns, block_row<T, I> a, block_row<T, I> bb, I* c_columns,
                T* c_blocks, T alpha) {
  const index exhausted = columns + 1;
  index p = 0, q = 0;
  for (index t = 0; p < a.size || q < bb.size; ++t) {
    const index ca = p < a.size ? a.column(p) : exhausted;
    const index cb = q < bb.size ? bb.column(q) : exhausted;
    T* c = c_blocks + t * b * b;
    if (ca == cb) {
      c_columns[t] = I(ca);
      block_step_into<block_step::sum>(b, c, a.block(p++, b), bb.block(q++, b), alpha);
    } else if (ca < cb) {
      c_columns[t] = I(ca);
      block_step_into<block_step::scaled_copy>(b, c, a.block(p++, b), {}, alpha);
    } else {
      c_columns[t] = I(cb);
      block_step_into<block_step::copy>(b, c, {}, bb.block(q++, b), alpha);
    }
  }
}

/// Adds rows in any column order; the result row starts at entry `first` of `c_blocks`. `marker`
/// is all 0 on entry and on return; a column repeated in A's row keeps its last position.
template <class T, class I>
void marked_sum_rows(index b, I* marker, block_row<T, I> a, block_row<T, I> bb, index first,
                     I* c_columns, T* c_blocks, T alpha) {
  index t = 0;
  for (index k = 0; k < a.size; ++k, ++t) {
    const index column = a.column(k);
    c_columns[t] = I(column);
    block_step_into<block_step::scaled_copy>(b, c_blocks + (first + t) * b * b, a.block(k, b), {},
                                             alpha);
    marker[column] = I(first + t + 1);
  }
  for (index k = 0; k < bb.size; ++k) {
    const index column = bb.column(k), mark = index(marker[column]);
    if (mark == 0) {
      c_columns[t] = I(column);
      block_step_into<block_step::copy>(b, c_blocks + (first + t) * b * b, {}, bb.block(k, b),
                                        alpha);
      ++t;
    } else {
      block_step_into<block_step::accumulate>(b, c_blocks + (mark - 1) * b * b, {}, bb.block(k, b),
                                              alpha);
    }
  }
  for (index k = 0; k < a.size; ++k) marker[a.column(k)] = 0;
}

}  // namespace qel::sparse
