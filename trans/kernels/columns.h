// Copies that keep the columns of A as columns of B.
#pragma once

#include "support/sweep.h"
#include "trans/operands.h"

namespace qel::trans {

/// y[i] := map(x[i]) for rising i. A contiguous y may overlap x if it starts no later.
template <class T, class Map>
void map_rising(index n, strided<const T> x, strided<T> y, Map map) {
  if (x.contiguous() && y.contiguous())
    return sweep_aligned<2>(y.data, n, [=](index i, auto lanes) QEL_LAMBDA {
      simd::store(y.data + i, map(simd::load(x.data + i, lanes)), lanes);
    });
  sweep<T>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    store_to(y, i, map(load_from(x, i, lanes)), lanes);
  });
}

/// The same for falling i, so that y may overlap x if it starts later.
template <class T, class Map>
void map_falling(index n, const T* x, T* y, Map map) {
  constexpr index lanes = simd::vec<T>::lanes;
  for (; n >= lanes; n -= lanes) simd::store(y + n - lanes, map(simd::load(x + n - lanes)));
  const auto rest = simd::first<T>(n);
  simd::store(y, map(simd::load(x, rest)), rest);
}

/// Maps a matrix in place while its leading dimension changes from lda to ldb.
template <class T, class Map>
void move_columns(shape size, T* ab, index lda, index ldb, Map map) {
  if (lda < ldb) {
    for (index j = size.columns - 1; j >= 0; --j)
      map_falling(size.rows, ab + j * lda, ab + j * ldb, map);
  } else {
    for (index j = 0; j < size.columns; ++j)
      map_rising<T>(size.rows, {ab + j * lda}, {ab + j * ldb}, map);
  }
}

}  // namespace qel::trans
