// Copies between layouts of vectors, bit for bit. The source and the destination must not overlap;
// nothing but the elements named is read or written. T is any of the four element types.
#pragma once

#include "simd/gather.h"
#include "support/sweep.h"
#include "support/tiles.h"

namespace qel {

/// Element i of vector v starts at data[v * distance + i * stride]. Both count reals, so that
/// complex vectors can also lie in a real array.
template <class R>
struct lattice {
  R* data;
  index stride, distance;

  R* at(index i, index v) const { return data + i * stride + v * distance; }
  lattice transposed() const { return {data, distance, stride}; }
  operator lattice<const R>() const { return {data, stride, distance}; }
};

/// The lattice of an array whose stride and distance count elements.
template <class T>
auto lattice_of(T* data, index stride, index distance) {
  using R = std::conditional_t<std::is_const_v<T>, const real_t<T>, real_t<T>>;
  constexpr index parts = is_complex<std::remove_const_t<T>> ? 2 : 1;
  return lattice<R>{reinterpret_cast<R*>(data), stride * parts, distance * parts};
}

namespace detail {

template <class T>
struct block_copy {
  using R = real_t<T>;
  index length, count;
  lattice<const R> from;
  lattice<R> to;

  const T* source(index i, index v) const { return reinterpret_cast<const T*>(from.at(i, v)); }
  T* target(index i, index v) const { return reinterpret_cast<T*>(to.at(i, v)); }

  /// The same copy, with the roles of elements and vectors exchanged.
  block_copy transposed() const { return {count, length, from.transposed(), to.transposed()}; }
};

/// For a target whose vectors are contiguous.
template <class T>
void fill_rows(const block_copy<T>& c) {
  constexpr index unit = is_complex<T> ? 2 : 1;
  for (index v = 0; v < c.count; ++v) {
    if (c.from.stride == unit)
      sweep<T, 2>(0, c.length, [&](index i, auto lanes) QEL_LAMBDA {
        simd::store(c.target(i, v), simd::load(c.source(i, v), lanes), lanes);
      });
    else
      sweep<T>(0, c.length, [&](index i, auto lanes) QEL_LAMBDA {
        const auto element = [&](int k) QEL_LAMBDA { return *c.source(i + k, v); };
        simd::store(c.target(i, v), simd::assemble<T>(element, lanes), lanes);
      });
  }
}

/// For the same target, and a source whose vectors are interleaved.
template <class T>
void transpose_into_rows(const block_copy<T>& c) {
  constexpr index band = 16;
  transpose_in_bands<T>(
      c.count, c.length, band,
      [&](index v, index i, auto lanes) QEL_LAMBDA { return simd::load(c.source(i, v), lanes); },
      [&](index i, index v, auto row, auto lanes)
          QEL_LAMBDA { simd::store(c.target(i, v), row, lanes); });
}

}  // namespace detail

/// Copies `count` vectors of `length` elements. It chooses its road where the caller built the
/// layouts: a short copy would otherwise wait for the layouts to pass through memory.
template <class T>
QEL_INLINE void copy_vectors(index length, index count, const lattice<const real_t<T>>& from,
                             const lattice<real_t<T>>& to) {
  constexpr index unit = is_complex<T> ? 2 : 1;
  detail::block_copy<T> c{length, count, from, to};
  if (to.stride != unit && to.distance == unit && count > 1) c = c.transposed();

  if (c.to.stride != unit) {
    for (index v = 0; v < count; ++v)
      for (index i = 0; i < length; ++i) *c.target(i, v) = *c.source(i, v);
  } else if (c.from.stride != unit && c.from.distance == unit && c.count > 1) {
    detail::transpose_into_rows(c);
  } else if (c.length > 0) {
    detail::fill_rows(c);
  }
}

/// rows[v * pitch + i] := data[v * distance + i * stride] for v < count and i < length.
template <class T>
void gather_strided(index length, index count, T* rows, index pitch, const T* data, index stride,
                    index distance) {
  copy_vectors<T>(length, count, lattice_of(data, stride, distance), lattice_of(rows, 1, pitch));
}

/// The inverse: data[v * distance + i * stride] := rows[v * pitch + i].
template <class T>
void scatter_strided(index length, index count, const T* rows, index pitch, T* data, index stride,
                     index distance) {
  copy_vectors<T>(length, count, lattice_of(rows, 1, pitch), lattice_of(data, stride, distance));
}

}  // namespace qel
