// The bit-reversal permutation of an array, by tiles that are transposed in registers.
#pragma once

#include "prim/record.h"
#include "simd/transpose.h"

namespace qel::prim {

/// The lowest `bits` bits of x, in the opposite order.
QEL_INLINE constexpr index reverse_bits(index x, int bits) {
  std::uint32_t word = __builtin_bswap32(std::uint32_t(x));
  word = (word & 0x0f0f0f0f) << 4 | (word >> 4 & 0x0f0f0f0f);
  word = (word & 0x33333333) << 2 | (word >> 2 & 0x33333333);
  word = (word & 0x55555555) << 1 | (word >> 1 & 0x55555555);
  return index{word} >> (32 - bits);
}

/// dst[i] = src[reverse(i)] for n >= 2^14 elements, also in place.
///
/// An index is (high, middle, low), with ends of log2(lanes) bits. One middle is a tile; it is
/// transposed, and changes places with the tile of the reversed middle.
template <class T>
void bit_reverse(const T* src, T* dst, index n) {
  constexpr int side = simd::vec<T>::lanes, side_bits = log2_of(side);
  const index pitch = n / side;
  const auto row = [=](int r) QEL_LAMBDA { return reverse_bits(r, side_bits) * pitch; };
  const auto take = [=](index middle) QEL_LAMBDA {
    simd::square<T> tile;
    QEL_UNROLL for (int r = 0; r < side; ++r) tile[r] = simd::load(src + row(r) + middle * side);
    simd::transpose(tile);
    return tile;
  };
  const auto put = [=](index middle, const simd::square<T>& tile) QEL_LAMBDA {
    QEL_UNROLL for (int r = 0; r < side; ++r) simd::store(dst + row(r) + middle * side, tile[r]);
  };

  // The two ends of the middle change fastest, so that both tiles of a pair move along short runs.
  constexpr int run_bits = 3, run = 1 << run_bits;
  const int bits = log2_of(pitch / side);
  for (index step = 0; step < pitch / side; ++step) {
    const index low = step % run, high = step / run % run, centre = step / (run * run);
    const index middle = high << (bits - run_bits) | centre << run_bits | low;
    const index partner = reverse_bits(middle, bits);
    if (partner < middle) continue;
    const auto ours = take(middle), theirs = take(partner);
    put(partner, ours);
    put(middle, theirs);
  }
}

template <class R>
void bit_reverse(split<const R> src, split<R> dst, index n) {
  bit_reverse(src.re, dst.re, n);
  bit_reverse(src.im, dst.im, n);
}

}  // namespace qel::prim
