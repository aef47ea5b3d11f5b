// How level 2 sees its operands. In full, packed and band storage alike, the rows of a column lie
// side by side, so a kernel needs no more than a pointer to where row 0 of each column would be.
#pragma once

#include "blas/level1/vectors.h"
#include "support/dispatch.h"
#include "support/options.h"

namespace qel::blas::level2 {

/// {make(0), make(1), ...}.
template <int Count, class Make>
QEL_INLINE auto generate(Make make) {
  std::array<decltype(make(0)), Count> values;
  QEL_UNROLL for (int k = 0; k < Count; ++k) values[k] = make(k);
  return values;
}

/// Cuts `all` into groups of the first width while they fit, then of the next, and calls
/// `body(constant<width>{}, first of the group)`.
template <int Width, int... Narrower, class Body>
QEL_INLINE void rising_groups(range all, Body body) {
  for (; all.size() >= Width; all.begin += Width) body(constant<Width>{}, all.begin);
  if constexpr (sizeof...(Narrower) > 0 && Width > 1) rising_groups<Narrower...>(all, body);
}

/// The same from the end.
template <int Width, int... Narrower, class Body>
QEL_INLINE void falling_groups(range all, Body body) {
  for (; all.size() >= Width; all.end -= Width) body(constant<Width>{}, all.end - Width);
  if constexpr (sizeof...(Narrower) > 0 && Width > 1) falling_groups<Narrower...>(all, body);
}

// Vectors. A `Vector` is a plain pointer on the unit road, where all increments are 1, and a
// `strided` on the other.

template <class Vector>
inline constexpr bool is_unit = std::is_pointer_v<Vector>;

template <class Body, class... T>
QEL_INLINE void on_either_road(Body body, strided<T>... vectors) {
  (vectors.contiguous() && ...) ? body(vectors.data...) : body(vectors...);
}

/// Stands where a mask would, for one element as a plain number.
struct one_element {};

template <class Vector, class Lanes>
QEL_INLINE auto read(Vector x, index i, Lanes lanes) {
  if constexpr (std::is_same_v<Lanes, one_element>)
    return x[i];
  else if constexpr (is_unit<Vector>)
    return simd::load(x + i, lanes);
  else
    return simd::load_strided(x.from(i).data, x.step, lanes);
}

template <class Vector, class V, class Lanes>
QEL_INLINE void write(Vector x, index i, V value, Lanes lanes) {
  if constexpr (std::is_same_v<Lanes, one_element>)
    x[i] = value;
  else if constexpr (is_unit<Vector>)
    simd::store(x + i, value, lanes);
  else
    simd::store_strided(x.from(i).data, x.step, value, lanes);
}

/// x[first], x[first + 1], ...
template <int Count, class Vector>
QEL_INLINE auto elements(Vector x, index first) {
  return generate<Count>([=](int k) QEL_LAMBDA { return x[first + k]; });
}

// Matrices.

/// The columns j, j + step, ...
template <int Count, class Matrix>
QEL_INLINE auto columns(const Matrix& a, index j, index step = 1) {
  return generate<Count>([&](int k) QEL_LAMBDA { return a.column(j + k * step); });
}

/// Band storage is a full matrix whose leading dimension is one less.
template <class T>
struct band_matrix : matrix_view<const T> {
  index below, above;  ///< The number of diagonals beside the main one.

  static band_matrix of(const T* a, index lda, index below, index above) {
    return {{a + above, lda - 1}, below, above};
  }
  /// The rows of column j, in a matrix of m rows.
  range rows(index j, index m) const { return {max<index>(0, j - above), min(m, j + below + 1)}; }
};

/// One triangle of a square matrix, or the band of it along the diagonal.
///
/// A *position* counts rows and columns from the apex, the column that has nothing but its diagonal
/// element. In positions both triangles are upper ones, so that an algorithm is written once.
template <class T>
struct stored_triangle {
  T* data;
  index ld, growth;  ///< Column j + 1 follows column j at a distance of ld + (j + 1) growth.
  index n, bandwidth;
  triangle uplo;

  static stored_triangle full(triangle uplo, index n, T* a, index lda) {
    return {a, lda, 0, n, n, uplo};
  }
  static stored_triangle packed(triangle uplo, index n, T* a) {
    return uplo == triangle::upper ? stored_triangle{a, 0, 1, n, n, uplo}
                                   : stored_triangle{a, n, -1, n, n, uplo};
  }
  static stored_triangle band(triangle uplo, index n, index k, T* a, index lda) {
    return {uplo == triangle::upper ? a + k : a, lda - 1, 0, n, min(k, n), uplo};
  }

  bool upper() const { return uplo == triangle::upper; }
  T* column(index j) const { return data + j * ld + (j * (j + 1) >> 1) * growth; }
  T& operator()(index i, index j) const { return column(j)[i]; }

  /// The rows beside the diagonal block of `width` columns from j, as far as the nearest reaches.
  range beside(index j, index width = 1) const {
    return upper() ? range{max<index>(0, j - bandwidth), j}
                   : range{j + width, min(n, j + width + bandwidth)};
  }

  /// From positions to indices, and the change of the index from one position to the next.
  index at(index position) const { return upper() ? position : n - 1 - position; }
  range at(range positions) const {
    return upper() ? positions : range{n - positions.end, n - positions.begin};
  }
  index outward() const { return upper() ? 1 : -1; }
};

}  // namespace qel::blas::level2
