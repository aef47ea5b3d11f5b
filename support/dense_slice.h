// A thread's columns of a dense operand, in either layout, and the walk across them.
//
// A row of the slice is cut into strips. Where the row is contiguous a strip is a vector, whole or
// masked. Otherwise it is a vector gathered from as many columns, or a single column, whose value
// is a scalar. Code written with `load`, `store` and `spread` serves them all, and gives every
// column the same bits.
#pragma once

#include "simd/gather.h"
#include "support/beta.h"
#include "support/csr.h"
#include "support/view.h"

namespace qel {

// The kinds of strip, beside `simd::whole` and `simd::mask`.
struct one_column {};
struct spaced_columns {};

/// x in every column of a strip.
template <class T, class Strip>
QEL_INLINE auto spread(T x, Strip) {
  if constexpr (std::is_same_v<Strip, one_column>)
    return x;
  else
    return simd::broadcast(std::move(x));
}

/// Element (i, j) lies at data[i * row_step + j * column_step], and one of the steps is 1.
template <class T>
struct dense_slice {
  T* data;
  index row_step, column_step;
  index width;

  T& operator()(index i, index j) const { return data[i * row_step + j * column_step]; }
  strided<T> column(index j) const { return {data + j * column_step, row_step}; }
  strided<T> row(index i) const { return {data + i * row_step, column_step}; }

  dense_slice columns(range kept) const {
    return {data + kept.begin * column_step, row_step, column_step, max(kept.size(), index{0})};
  }
  /// The slice whose first row has the number `first`, so that stored indices address it.
  dense_slice numbered_from(index first) const {
    return {qel::numbered_from(first * row_step, data), row_step, column_step, width};
  }
  operator dense_slice<const T>() const { return {data, row_step, column_step, width}; }

  /// The strip of row i that starts at column j.
  template <class Strip>
  QEL_INLINE auto load(index i, index j, Strip strip) const {
    if constexpr (std::is_same_v<Strip, one_column>)
      return (*this)(i, j);
    else if constexpr (std::is_same_v<Strip, spaced_columns>)
      return simd::load_strided(&(*this)(i, j), column_step);
    else
      return simd::load(data + j + i * row_step, strip);
  }
  template <class Strip, class Value>
  QEL_INLINE void store(index i, index j, Strip strip, Value value) const {
    if constexpr (std::is_same_v<Strip, one_column>)
      (*this)(i, j) = value;
    else if constexpr (std::is_same_v<Strip, spaced_columns>)
      simd::store_strided(&(*this)(i, j), column_step, value);
    else
      simd::store(data + j + i * row_step, value, strip);
  }
};

template <class T>
dense_slice<T> slice_columns(T* matrix, layout order, index ld, range columns) {
  const bool by_rows = order == layout::row_major;
  return dense_slice<T>{matrix, by_rows ? ld : 1, by_rows ? 1 : ld, 0}.columns(columns);
}

template <class T>
dense_slice<T> single_column(T* vector) {
  return {vector, 1, 0, 1};
}

/// Calls `kernel(strips)` once. For each row that it works on, the kernel calls `strips(body)`,
/// which calls `body(j, strip)` for the strips of all the slices, from left to right.
template <class Kernel, class T, class... Others>
QEL_INLINE void with_strips(Kernel kernel, dense_slice<T> slice, Others... others) {
  using element = std::remove_const_t<T>;
  constexpr index lanes = simd::vec<element>::lanes;
  const index width = slice.width;
  if (width > 1 && slice.column_step == 1 && (... && (others.column_step == 1))) {
    kernel([width](auto body) QEL_LAMBDA { sweep<element>(0, width, body); });
  } else {
    kernel([width](auto body) QEL_LAMBDA {
      index j = 0;
      for (; j + lanes <= width; j += lanes) body(j, spaced_columns{});
      for (; j < width; ++j) body(j, one_column{});
    });
  }
}

/// `scale_or_clear` for the first rows of a slice, one contiguous run after the other.
template <class T>
void scale_or_clear(index rows, T beta, dense_slice<T> c, lead leader = lead::second) {
  const bool by_columns = c.row_step == 1;
  const index step = by_columns ? c.column_step : c.row_step;
  index runs = by_columns ? c.width : rows, length = by_columns ? rows : c.width;
  if (runs > 0 && length == step) length *= std::exchange(runs, 1);
  for (index run = 0; run < runs; ++run) {
    if (is_complex<T> && leader == lead::first)
      scale_or_clear<lead::first>(length, beta, c.data + run * step);
    else
      scale_or_clear(length, beta, c.data + run * step);
  }
}

}  // namespace qel
