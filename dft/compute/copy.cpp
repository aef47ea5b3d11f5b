#include "dft/compute/copy.h"

#include "arith/complex.h"
#include "simd/gather.h"
#include "support/sweep.h"
#include "support/tiles.h"

namespace qel::dft {
namespace {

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
void fill_rows(const block_copy<T> c) {
  for (index v = 0; v < c.count; ++v) {
    if (c.from.stride == parts_of<T>)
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
void transpose_into_rows(const block_copy<T> c) {
  constexpr index band = 16;
  transpose_in_bands<T>(
      c.count, c.length, band,
      [&](index v, index i, auto lanes) QEL_LAMBDA { return simd::load(c.source(i, v), lanes); },
      [&](index i, index v, auto row, auto lanes)
          QEL_LAMBDA { simd::store(c.target(i, v), row, lanes); });
}

}  // namespace

template <class T>
void copy_vectors(index length, index count, lattice<const real_t<T>> from, lattice<real_t<T>> to) {
  constexpr index unit = parts_of<T>;
  block_copy<T> c{length, count, from, to};
  if (to.stride != unit && to.distance == unit && count > 1) c = c.transposed();

  if (c.to.stride != unit) {
    for (index v = 0; v < count; ++v)
      for (index i = 0; i < length; ++i) *c.target(i, v) = *c.source(i, v);
  } else if (c.from.stride != unit && c.from.distance == unit && c.count > 1) {
    transpose_into_rows(c);
  } else if (c.length > 0) {
    fill_rows(c);
  }
}

template <class T>
void scale(index n, real_t<T> factor, T* x, index stride) {
  if (stride != 1) {
    for (index i = 0; i < n; ++i) x[i * stride] = factor * x[i * stride];
    return;
  }
  sweep<T, 4>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(x + i, simd::vec<T>(factor) * simd::load(x + i, lanes), lanes);
  });
}

template void copy_vectors<float>(index, index, lattice<const float>, lattice<float>);
template void copy_vectors<double>(index, index, lattice<const double>, lattice<double>);
template void copy_vectors<cfloat>(index, index, lattice<const float>, lattice<float>);
template void copy_vectors<cdouble>(index, index, lattice<const double>, lattice<double>);
template void scale(index, float, float*, index);
template void scale(index, double, double*, index);
template void scale(index, float, cfloat*, index);
template void scale(index, double, cdouble*, index);

}  // namespace qel::dft
