// The passes of a power-of-two transform, by decimation in time on bit-reversed input.
//
// Between passes the data stands in chunks: a vector of real parts and then one of imaginary parts,
// so that only the first and the last pass shuffle. The first pass leaves a transform in each
// chunk; then come passes of radix 8, and at the end as few of radix 4 as possible.
//
// The twiddles of a pass of radix R and stride s are chunks too: for each chunk of positions p,
// exp(-2 pi i m p / (R s)) for m = 1 .. R - 1. They start at entry s - chunk_size of the table.
#pragma once

#include "prim/access.h"
#include "prim/butterflies.h"
#include "prim/fft/bit_reversal.h"
#include "support/assumed_caches.h"

namespace qel::prim {

template <class R>
using chunk = complex<simd::vec<R>>;

template <class R>
inline constexpr int chunk_size = simd::vec<R>::lanes;

/// Marks an array that holds chunks.
template <class R>
struct chunked {
  complex<R>* data;
};

template <class R>
QEL_INLINE chunk<R> load_chunk(const complex<R>* x) {
  return {simd::load(&x->re), simd::load(&x->re + chunk_size<R>)};
}

template <class R>
QEL_INLINE void store_chunk(split<R> x, index i, chunk<R> z) {
  simd::store(x.re + i, z.re);
  simd::store(x.im + i, z.im);
}
template <class R>
QEL_INLINE void store_chunk(chunked<R> x, index i, chunk<R> z) {
  R* parts = &x.data[i].re;
  store_chunk(split<R>{parts, parts + chunk_size<R>}, 0, z);
}
template <class R>
QEL_INLINE void store_chunk(complex<R>* x, index i, chunk<R> z) {
  const auto halves = simd::interleave(z);
  simd::store(x + i, halves[0]);
  simd::store(x + i + lanes<R>, halves[1]);
}

/// Here the products of w.re are the ones that are rounded first.
template <direction Way, class R>
QEL_INLINE chunk<R> twiddled(chunk<R> w, chunk<R> x) {
  if constexpr (Way == direction::forward)
    return {fnma(w.im, x.im, w.re * x.re), fma(w.im, x.re, w.re * x.im)};
  else
    return {fma(w.im, x.im, w.re * x.re), fnma(w.im, x.re, w.re * x.im)};
}

/// The radix of the pass that completes transforms of length n.
template <class R>
constexpr int last_radix(index n) {
  return log2_of(n / chunk_size<R>) % 3 == 0 ? 8 : 4;
}

/// A vector of transforms of one chunk's length: point t of them all is `load(t)`, and the result
/// of lane q goes to the chunk at `place(q)`.
template <direction Way, class R, class Load, class Place>
QEL_INLINE void first_butterflies(Load load, chunked<R> dst, Place place) {
  simd::square<R> parts;
  butterfly<chunk_size<R>, Way>(
      load, [&](int k, interleaved<R> y) QEL_LAMBDA { parts[k] = simd::as<R>(y); });
  simd::transpose(parts);
  QEL_UNROLL for (int q = 0; q < lanes<R>; ++q) {
    store_chunk(dst, place(q), {parts[2 * q], parts[2 * q + 1]});
  }
}

/// The first pass on data in natural order, which it reads through the table of reversed indices.
template <direction Way, class R, class Src>
void permuting_first_pass(Src src, chunked<R> dst, index n, const std::int32_t* bitrev) {
  const index row = n / chunk_size<R>, section = n / lanes<R>;
  for (index i = 0; i < row / lanes<R>; ++i) {
    const Src column = advanced(src, bitrev[i] * lanes<R>);
    first_butterflies<Way>(
        [=](int t) QEL_LAMBDA { return load_values(advanced(column, t * row)); }, dst,
        [=](int q) QEL_LAMBDA {
          return reverse_bits(q, log2_of(lanes<R>)) * section + i * chunk_size<R>;
        });
  }
}

/// The first pass on data that is bit-reversed already; also in place.
template <direction Way, class R, class Src>
void consecutive_first_pass(Src src, chunked<R> dst, index n) {
  constexpr int size = chunk_size<R>;
  for (index i = 0; i < n; i += size * lanes<R>) {
    simd::square<complex<R>> even, odd;
    QEL_UNROLL for (int q = 0; q < lanes<R>; ++q) {
      even[q] = load_values(advanced(src, i + q * size));
      odd[q] = load_values(advanced(src, i + q * size + lanes<R>));
    }
    simd::transpose(even);
    simd::transpose(odd);
    const auto point = [&](int t) QEL_LAMBDA {
      return (t % 2 == 0 ? even : odd)[reverse_bits(t / 2, log2_of(lanes<R>))];
    };
    first_butterflies<Way>(point, dst, [=](int q) QEL_LAMBDA { return i + q * size; });
  }
}

/// Combines each `Radix` neighbours among the transforms of length `stride` in `total` values. The
/// one of residue m stands at place reverse(m).
template <direction Way, int Radix, class R, class Dst>
[[gnu::noinline]] void radix_pass(const complex<R>* x, Dst dst, index stride, index total,
                                  const complex<R>* table) {
  constexpr int size = chunk_size<R>;
  const complex<R>* twiddles = table + stride - size;
  for (index position = 0; position < stride; position += size) {
    std::array<chunk<R>, Radix> w;
    QEL_UNROLL for (int m = 1; m < Radix; ++m, twiddles += size) w[m] = load_chunk(twiddles);
    for (index p = position; p < total; p += Radix * stride) {
      const auto load = [&](int m) QEL_LAMBDA {
        const chunk<R> z = load_chunk(x + p + reverse_bits(m, log2_of(Radix)) * stride);
        return m == 0 ? z : twiddled<Way>(w[m], z);
      };
      butterfly<Radix, Way>(
          load, [=](int k, chunk<R> y) QEL_LAMBDA { store_chunk(dst, p + k * stride, y); });
    }
  }
}

/// All passes after the first, for the transforms of length n in `total` values. Depth first, as
/// long as those would not stay in half the assumed first-level cache.
template <direction Way, class R, class Dst>
void later_passes(complex<R>* x, Dst dst, index n, index total, const complex<R>* table) {
  constexpr index cached = assumed_first_cache_bytes / 2 / sizeof(complex<R>);
  const int radix = last_radix<R>(n);
  const index stride = n / radix, piece = total <= cached ? total : stride;
  if (stride > chunk_size<R>) {
    for (complex<R>* part = x; part < x + total; part += piece)
      later_passes<Way>(part, chunked<R>{part}, stride, piece, table);
  }
  (radix == 8 ? radix_pass<Way, 8, R, Dst> : radix_pass<Way, 4, R, Dst>)(x, dst, stride, total,
                                                                         table);
}

/// Where the chunks of a transform into `dst` live: there, if they can and are aligned there.
template <class R>
chunked<R> home_of_chunks(complex<R>* dst, complex<R>* work) {
  return {is_aligned(dst) ? dst : work};
}
template <class R>
chunked<R> home_of_chunks(split<R>, complex<R>* work) {
  return {work};
}

/// The transform of bit-reversed data, in place.
template <direction Way, class R, class Data>
void passes_on_reversed(Data x, index n, const complex<R>* table, complex<R>* work) {
  const chunked<R> home = home_of_chunks(x, work);
  consecutive_first_pass<Way>(x, home, n);
  later_passes<Way>(home.data, x, n, n, table);
}

}  // namespace qel::prim
