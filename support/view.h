// Views of the caller's vectors and matrices. They own nothing and do not know their sizes.
#pragma once

#include "simd/element.h"

namespace qel {

/// Element i lies at data[i * step]; the step may be zero or negative.
template <class T>
struct strided {
  T* data;
  index step = 1;

  T& operator[](index i) const { return data[i * step]; }
  /// The vector that starts at element i.
  strided from(index i) const { return {data + i * step, step}; }
  bool contiguous() const { return step == 1; }
  operator strided<const T>() const { return {data, step}; }
};

/// A vector of n elements in the BLAS convention: a negative increment starts at the far end.
template <class T>
strided<T> blas_vector(T* data, index n, index increment) {
  return {increment < 0 && n > 0 ? data + (1 - n) * increment : data, increment};
}

/// A column-major matrix. A row-major one is the view of its transpose.
template <class T>
struct matrix_view {
  T* data;
  index ld;

  T& operator()(index i, index j) const { return data[i + j * ld]; }
  T* column(index j) const { return data + j * ld; }
  strided<T> row(index i) const { return {data + i, ld}; }
  /// The matrix whose first element is (i, j).
  matrix_view from(index i, index j) const { return {data + i + j * ld, ld}; }
  operator matrix_view<const T>() const { return {data, ld}; }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T>
matrix_view(T*, index) -> matrix_view<T>;

}  // namespace qel
