// Transposition in registers, and the passage between interleaved and split complex vectors.
#pragma once

#include <array>

#include "simd/simd.h"

namespace qel::simd {
inline namespace QEL_BACKEND {

/// A square of lanes x lanes elements, one row in each vector.
template <class T>
using square = std::array<vec<T>, vec<T>::lanes>;

/// With a and b cut into blocks of `Block` lanes, the odd blocks of a change places with the even
/// blocks of b: a transposition of each 2 x 2 group of blocks.
template <int Block, class T>
QEL_INLINE void exchange_blocks(vec<T>& a, vec<T>& b) {
  constexpr int lanes = vec<T>::lanes;
  const vec<T> evens = shuffle(a, b, [](int i) { return i & Block ? lanes + i - Block : i; });
  b = shuffle(a, b, [](int i) { return i & Block ? lanes + i : i + Block; });
  a = evens;
}

/// Transposes every Rows x Rows square that stands in `rows`; a whole `square` is one.
template <int Block = 1, class T, std::size_t Rows>
QEL_INLINE void transpose(std::array<vec<T>, Rows>& rows) {
  static_assert(std::has_single_bit(Rows) && Rows <= vec<T>::lanes);
  if constexpr (Block < Rows) {
    QEL_UNROLL for (std::size_t i = 0; i < Rows; ++i) {
      if (!(i & Block)) exchange_blocks<Block>(rows[i], rows[i + Block]);
    }
    transpose<2 * Block>(rows);
  }
}

/// a0 b0 a1 b1 ..., over two vectors.
template <class T>
QEL_INLINE std::array<vec<T>, 2> zip(vec<T> a, vec<T> b) {
  constexpr int lanes = vec<T>::lanes;
  return {shuffle(a, b, [](int i) { return i / 2 + i % 2 * lanes; }),
          shuffle(a, b, [](int i) { return (lanes + i) / 2 + i % 2 * lanes; })};
}

/// The even and the odd lanes of `low` followed by `high`: the inverse of `zip`.
template <class T>
QEL_INLINE std::array<vec<T>, 2> unzip(vec<T> low, vec<T> high) {
  return {shuffle(low, high, [](int i) { return 2 * i; }),
          shuffle(low, high, [](int i) { return 2 * i + 1; })};
}

/// Two interleaved vectors as one vector of real parts and one of imaginary parts.
template <class R>
QEL_INLINE complex<vec<R>> split(vec<complex<R>> low, vec<complex<R>> high) {
  const auto parts = unzip(as<R>(low), as<R>(high));
  return {parts[0], parts[1]};
}

template <class R>
QEL_INLINE std::array<vec<complex<R>>, 2> interleave(complex<vec<R>> z) {
  const auto halves = zip(z.re, z.im);
  return {as<complex<R>>(halves[0]), as<complex<R>>(halves[1])};
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
