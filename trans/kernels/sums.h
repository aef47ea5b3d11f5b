// C := sum(X, Y) for plain and transposed operands. `size` is the shape of C.
//
// Transposed operands are read in register tiles, a band of C's rows at a time: only the band's
// columns of such an operand are in use while all columns of C pass over them.
#pragma once

#include "support/sweep.h"
#include "support/tiles.h"
#include "trans/operands.h"

namespace qel::trans {

/// c[i] := sum(x[i], y[i]); c may be x or y.
template <class T, class Sum>
void add_vectors(index n, strided<const T> x, strided<const T> y, strided<T> c, Sum sum) {
  if (x.contiguous() && y.contiguous() && c.contiguous())
    return sweep_aligned<2>(c.data, n, [=](index i, auto lanes) QEL_LAMBDA {
      const auto total = sum(simd::load(x.data + i, lanes), simd::load(y.data + i, lanes));
      simd::store(c.data + i, total, lanes);
    });
  sweep<T>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    store_to(c, i, sum(load_from(x, i, lanes), load_from(y, i, lanes)), lanes);
  });
}

/// Loads from a matrix that is read down its columns, many of them side by side.
template <class T, class Mask>
QEL_INLINE simd::vec<T> load_down(matrix_view<const T> x, index i, index j, Mask lanes) {
  simd::prefetch(&x(i, j), 2 * simd::vector_bytes);
  return simd::load(&x(i, j), lanes);
}

/// Prefetches what lies two tiles to the right of (i, j).
template <class T>
QEL_INLINE void prefetch_across(matrix_view<T> x, index i, index j) {
  simd::prefetch<simd::cache::l2>(&x(i, j), index(std::uint64_t(x.ld) * 2 * simd::vector_bytes));
}

/// c(i, j) := sum(x(i, j), y(j, i)); c may be x.
template <class T, class Sum>
void add_one_transposed(shape size, index band, matrix_view<const T> x, matrix_view<const T> y,
                        matrix_view<T> c, Sum sum) {
  transpose_in_bands<T>(
      size.columns, size.rows, band,
      [=](index i, index j, auto lanes) QEL_LAMBDA { return load_down(y, i, j, lanes); },
      [=](index i, index j, auto v, auto lanes) QEL_LAMBDA {
        prefetch_across(x, i, j);
        prefetch_across(c, i, j);
        simd::store(&c(i, j), sum(simd::load(&x(i, j), lanes), v), lanes);
      });
}

/// c(i, j) := sum(x(j, i), y(j, i)).
template <class T, class Sum>
void add_both_transposed(shape size, index band, matrix_view<const T> x, matrix_view<const T> y,
                         matrix_view<T> c, Sum sum) {
  transpose_in_bands<T>(
      size.columns, size.rows, band,
      [=](index i, index j, auto lanes)
          QEL_LAMBDA { return sum(load_down(x, i, j, lanes), load_down(y, i, j, lanes)); },
      [=](index i, index j, auto v, auto lanes) QEL_LAMBDA {
        prefetch_across(c, i, j);
        simd::store(&c(i, j), v, lanes);
      });
}

}  // namespace qel::trans
