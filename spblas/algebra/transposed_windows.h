// C := op(A) B, a window of rows of C at a time: the window's columns of A are transposed into a
// small CSR matrix, which then multiplies B in the ordinary way.
#pragma once

#include "spblas/algebra/column_windows.h"
#include "spblas/algebra/product.h"
#include "spblas/algebra/transposed_product.h"
#include "spblas/convert/sorting.h"

namespace qel::spblas::algebra {

inline constexpr index status_no_window_values = -3;

/// The single pass counts a window before it fills it if A has more rows than this...
inline constexpr index split_depth = 8000;
/// ...and the hint and the number of windows are at least this.
inline constexpr index split_windows = 4;

/// The single pass as a count pass, and then a fill pass over the rows that fit.
template <class T, class I>
index count_then_fill(range rows, row_product<T, I> product, sparse_result<T, I>& result) {
  sparse_result<T, I> counting(result.c, pass::count, nullptr),
      filling(result.c, pass::fill, nullptr);
  multiply_rows(rows, product, counting);
  index i = rows.begin;
  for (; i < rows.end; ++i) {
    const index length = result.c.row_ptr[i + 1];
    if (length > 0 && result.next + length > result.capacity) break;
    result.c.set_start(i + 1, result.next += length);
  }
  multiply_rows({rows.begin, i}, product, filling);
  return i < rows.end ? i + 1 : status_ok;
}

/// Rows of op(A), one window after the other.
template <class T, class I>
class window_transposer {
 public:
  window_transposer(const transposed_product<T, I>& product, index widest)
      : source_(product.a_values()), cursors_(product.depth), row_ptr_(work_array<I>(widest + 1)) {
    if (cursors_) cursors_.start(product.a);
  }

  explicit operator bool() const { return cursors_ && row_ptr_; }
  compressed_input<T, I> rows() const { return {values_.data(), columns_.data(), row_ptr_.data()}; }

  /// Returns a status.
  index advance(range window, bool with_values) {
    columns_ = {};
    values_ = {};
    const index entries =
        count_by_row(window.size(), compressed<T, I>{nullptr, nullptr, row_ptr_.data()},
                     [&](auto visit) QEL_LAMBDA { cursors_.peek(window, visit); });
    columns_ = work_array<I>(entries);
    if (!columns_) return status_no_memory;
    if (with_values) values_ = work_array<T>(entries);
    if (with_values && !values_) return status_no_window_values;

    const compressed<T, I> out{values_.data(), columns_.data(), row_ptr_.data()};
    place_by_row(
        window.size(), out, [&](auto visit) QEL_LAMBDA { cursors_.take(window, visit); },
        [&](index to, index k, index from) QEL_LAMBDA {
          out.set_column(to, k);
          if (with_values) out.values[to] = source_[from];
        });
    return status_ok;
  }

 private:
  value_reader<T> source_;
  column_cursors<I> cursors_;
  work_buffer<I> row_ptr_, columns_;
  work_buffer<T> values_;
};

template <class T, class I>
index multiply_by_transposed_windows(transposed_product<T, I> product, index width, bool sorted,
                                     I& split_hint, sparse_result<T, I> result) {
  // The last window takes the remainder as well.
  width = useful_width(width, product.rows);
  const index windows = product.rows / width;
  window_transposer<T, I> transposer(product, width + product.rows % width);
  const auto markers = work_array<I>(product.columns);
  if (!transposer || !markers) return status_no_memory;

  clear(product.columns, markers.data());
  result.c.set_start(0, 0);
  split_hint = I(min<index>(split_hint, windows));
  const bool split =
      result.mode == pass::single && split_hint >= split_windows && product.depth > split_depth;
  for (index w = 1; w <= windows; ++w) {
    const range window{(w - 1) * width, w == windows ? product.rows : w * width};
    if (const index status = transposer.advance(window, result.has_values())) return status;
    const row_product<T, I> rows{transposer.rows(), product.b, markers.data(), window.begin};
    const index full_at =
        split ? count_then_fill(window, rows, result) : multiply_rows(window, rows, result);
    if (sorted && result.has_values())
      sort_rows({window.begin, full_at ? full_at - 1 : window.end}, result.c);
    if (full_at) return full_at;
  }
  if (result.mode == pass::count) result.c.accumulate_lengths(product.rows);
  return status_ok;
}

}  // namespace qel::spblas::algebra
