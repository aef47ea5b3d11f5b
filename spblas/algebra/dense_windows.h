// C := op(A) B, a window of rows of C at a time, summed in a dense block. Reading the block from
// left to right gives sorted rows.
#pragma once

#include <bit>
#include <span>

#include "spblas/algebra/column_windows.h"
#include "spblas/algebra/transposed_product.h"

namespace qel::spblas::algebra {

/// One bit for each element of the block, set where a product has arrived. With them the block is
/// neither cleared nor searched, and the count pass needs no block at all.
class reach_map {
 public:
  reach_map(index rows, index columns)
      : row_words_(ceil_div(max<index>(columns, 0), word_bits)),
        words_(work_array<std::int64_t>(block_elements(rows + word_bits, row_words_))) {
    if (!words_) return;
    clear(rows * row_words_, words_.data());
    list_ = &words_[rows * row_words_];
  }

  explicit operator bool() const { return bool(words_); }

  /// Sets the bit, and tells whether it was set before.
  bool reach(index i, std::uint64_t j) {
    std::int64_t& word = words_[i * row_words_ + j / word_bits];
    const std::int64_t bit = std::int64_t{1} << j % word_bits;
    return std::exchange(word, word | bit) & bit;
  }

  /// Resets the bits of row i, and lists their columns in rising order until the next call.
  std::span<const index> drain(index i) {
    const strided<std::int64_t> row{&words_[i * row_words_]};
    index* end = list_;
    for_each_nonzero(row_words_, row, [&](index w) QEL_LAMBDA {
      for (std::uint64_t bits = std::exchange(row[w], 0); bits != 0; bits &= bits - 1)
        *end++ = w * word_bits + std::countr_zero(bits);
    });
    return {list_, end};
  }

 private:
  static constexpr int word_bits = 64;

  index row_words_;
  work_buffer<std::int64_t> words_;
  index* list_ = nullptr;  ///< Behind the bits, with room for every column.
};

/// Adds up the products that belong to the window, or without a block only marks their places.
template <class T, class I>
void sum_window(range window, transposed_product<T, I> product, column_cursors<I>& cursors,
                reach_map& reached, matrix_view<T> block) {
  const auto fetch = [&](index k, index p) QEL_LAMBDA {
    const index q = product.b.start(k);
    simd::prefetch(product.b.columns + q);
    if (!block.data) return;
    simd::prefetch(product.a.values + p);
    simd::prefetch(product.b.values + q);
  };
  cursors.take(
      window,
      [&](index i, index k, index p) QEL_LAMBDA {
        const T factor = block.data ? product.a_values()[p] : T{};
        product.b.for_each_in_row(k, [&](index j, index q) QEL_LAMBDA {
          const bool begun = reached.reach(i, j);
          if (block.data)
            block(i, j) = add_product(factor, product.b.values[q], begun ? block(i, j) : T{});
        });
      },
      fetch);
}

/// Moves the window's nonzero sums into C.
template <class T, class I>
index write_window(range window, reach_map& reached, matrix_view<T> block,
                   sparse_result<T, I>& result) {
  const auto count = [&](index i) QEL_LAMBDA { return reached.drain(i - window.begin).size(); };
  const auto write = [&, c = result.c](index i, index end, index capacity) QEL_LAMBDA {
    const strided<T> sums = block.row(i - window.begin);
    const std::span<const index> reached_columns = reached.drain(i - window.begin);
    // The sums of a row lie a block column apart each, in as many lines.
    for (const index j : reached_columns) simd::prefetch_in_empty_loop(&sums[j]);
    for (const index j : reached_columns) {
      if (sums[j] == T{}) continue;
      if (end >= capacity) return out_of_room;
      c.put(end++, j, sums[j]);
    }
    return end;
  };
  return result.build(window, count, write);
}

template <class T, class I>
index multiply_by_dense_windows(transposed_product<T, I> product, index width,
                                sparse_result<T, I> result) {
  // Sums may cancel, so the fill pass forms its own row pointer: it is a single pass without limit.
  if (result.mode == pass::fill) result.mode = pass::single;
  width = useful_width(width, product.rows);
  column_cursors<I> cursors(product.depth);
  reach_map reached(width, product.columns);
  work_buffer<T> sums;
  if (result.has_values()) sums = work_array<T>(block_elements(width, product.columns));
  if (!cursors || !reached || (result.has_values() && !sums)) return status_no_memory;

  cursors.start(product.a);
  result.begin();
  const matrix_view<T> block{sums.data(), width};
  for (index top = 0; top < product.rows; top += width) {
    const range window{top, min(top + width, product.rows)};
    sum_window(window, product, cursors, reached, block);
    if (const index status = write_window(window, reached, block, result)) return status;
  }
  if (result.mode == pass::count) result.c.accumulate_lengths(product.rows);
  return status_ok;
}

}  // namespace qel::spblas::algebra
