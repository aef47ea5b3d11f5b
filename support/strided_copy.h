// Copies between layouts of vectors, bit for bit. The source and the destination must not overlap;
// nothing but the elements named is read or written. T is any of the four element types.
#pragma once

#include "simd/gather.h"
#include "simd/transpose.h"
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

/// The lanes that hold the vectors of a group of `Count` interleaved ones.
template <class T, index Count>
QEL_INLINE auto group_lanes() {
  if constexpr (Count >= simd::vec<T>::lanes)
    return simd::whole{};
  else
    return simd::first<T>(Count);
}

/// The square of `transpose_group` at element i, of which `rest` elements are moved.
template <class T, index Count, bool Gathers, class Cut>
QEL_INLINE void transpose_square(const block_copy<T>& c, index i, index rest, Cut cut) {
  constexpr index side = min(Count, index{simd::vec<T>::lanes});
  const auto group = group_lanes<T, Count>();
  // Loaded along the side that is contiguous in the source, stored along the one that is
  // contiguous in the target.
  QEL_UNROLL for (index v = 0; v < Count; v += side) {
    std::array<simd::vec<T>, side> square;
    QEL_UNROLL for (index k = 0; k < side; ++k) {
      if constexpr (Gathers)
        square[k] = k < rest ? simd::load(c.source(i + k, v), group) : simd::vec<T>{};
      else
        square[k] = simd::load(c.source(i, v + k), cut);
    }
    simd::transpose(square);
    QEL_UNROLL for (index k = 0; k < side; ++k) {
      if constexpr (Gathers)
        simd::store(c.target(i, v + k), square[k], cut);
      else if (k < rest)
        simd::store(c.target(i + k, v), square[k], group);
    }
  }
}

/// Between `Count` interleaved vectors (the source when `Gathers`, else the target) and rows of the
/// other side, with a stride of one element: squares of as many elements as a group holds vectors
/// are transposed in registers, the last of them cut.
template <class T, index Count, bool Gathers>
void transpose_group(const block_copy<T>& c) {
  constexpr index side = min(Count, index{simd::vec<T>::lanes});
  index i = 0;
  for (; i + side <= c.length; i += side)
    transpose_square<T, Count, Gathers>(c, i, side, group_lanes<T, Count>());
  if (i < c.length)
    transpose_square<T, Count, Gathers>(c, i, c.length - i, simd::first<T>(c.length - i));
}

/// The copies of `count` interleaved vectors to or from rows, for the counts of a batch.
template <class T, bool Gathers>
bool transposed_group(const block_copy<T>& c) {
  switch (c.count) {
    case 1:
      for (index i = 0; i < c.length; ++i) *c.target(i, 0) = *c.source(i, 0);
      return true;
    case 2: transpose_group<T, 2, Gathers>(c); return true;
    case 4: transpose_group<T, 4, Gathers>(c); return true;
    case 8: transpose_group<T, 8, Gathers>(c); return true;
    case 16: transpose_group<T, 16, Gathers>(c); return true;
    default: return false;
  }
}

}  // namespace detail

/// Copies `count` vectors of `length` elements. It chooses its road where the caller built the
/// layouts: a short copy would otherwise wait for the layouts to pass through memory.
template <class T>
QEL_INLINE void copy_vectors(index length, index count, const lattice<const real_t<T>>& from,
                             const lattice<real_t<T>>& to) {
  constexpr index unit = is_complex<T> ? 2 : 1;
  detail::block_copy<T> c{length, count, from, to};
  // A batch's block of interleaved vectors, to rows or back.
  if (from.distance == unit && to.stride == unit && from.stride != unit &&
      detail::transposed_group<T, true>(c))
    return;
  if (to.distance == unit && from.stride == unit && to.stride != unit &&
      detail::transposed_group<T, false>(c))
    return;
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
