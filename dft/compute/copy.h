// Copies between layouts of vectors, and scalings. T is any of the four element types.
#pragma once

#include "simd/simd.h"

namespace qel::dft {

/// The reals in an element.
template <class T>
inline constexpr index parts_of = is_complex<T> ? 2 : 1;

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
  return lattice<R>{reinterpret_cast<R*>(data), stride * parts_of<T>, distance * parts_of<T>};
}

/// Copies `count` vectors of `length` elements, bit for bit, between arrays that do not overlap.
template <class T>
void copy_vectors(index length, index count, lattice<const real_t<T>> from, lattice<real_t<T>> to);

/// rows[v * pitch + i] := data[v * distance + i * stride]
template <class T>
void gather(index length, index count, T* rows, index pitch, const T* data, index stride,
            index distance) {
  copy_vectors<T>(length, count, lattice_of(data, stride, distance), lattice_of(rows, 1, pitch));
}

/// The inverse of `gather`.
template <class T>
void scatter(index length, index count, const T* rows, index pitch, T* data, index stride,
             index distance) {
  copy_vectors<T>(length, count, lattice_of(rows, 1, pitch), lattice_of(data, stride, distance));
}

/// The engine reads a vector out of order, which the processor's own prefetching cannot follow.
template <class T>
void prefetch_vector(const T* x, index length) {
  constexpr index most_bytes = 262'144;
  const index bytes = min(length * index{sizeof(T)}, most_bytes);
  for (index byte = 0; byte < bytes; byte += simd::vector_bytes)
    simd::prefetch<simd::cache::l2>(x, byte);
}

/// x[i * stride] *= factor, for i < n.
template <class T>
void scale(index n, real_t<T> factor, T* x, index stride = 1);

}  // namespace qel::dft
