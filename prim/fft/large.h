// A transform too long for the cache, on bit-reversed data. Seen as a matrix, each row is the
// bit-reversed input of an inner transform; after those, each column times the combine table is the
// bit-reversed input of an outer one, whose outputs are in their natural places.
#pragma once

#include "prim/fft/fft_spec.h"
#include "prim/fft/passes.h"

namespace qel::prim {

/// A vector of columns, times their part of the combine table, goes through its first pass and into
/// `scratch`, one column after the other.
template <direction Way, class R, class Data>
void gather_columns(Data x, index pitch, index rows, const complex<R>* combine,
                    complex<R>* scratch) {
  for (index first = 0; first < rows; first += chunk_size<R>) {
    const auto point = [=](int t) QEL_LAMBDA {
      const index i = first + reverse_bits(t, log2_of(chunk_size<R>));
      return twiddled<Way>(simd::load(combine + i * lanes<R>), load_values(advanced(x, i * pitch)));
    };
    first_butterflies<Way>(point, chunked<R>{scratch},
                           [=](int q) QEL_LAMBDA { return q * rows + first; });
  }
}

template <class R, class Data>
void scatter_columns(const complex<R>* scratch, index rows, Data x, index pitch) {
  for (index first = 0; first < rows; first += lanes<R>) {
    simd::square<complex<R>> tile;
    QEL_UNROLL for (int q = 0; q < lanes<R>; ++q) tile[q] = simd::load(scratch + q * rows + first);
    simd::transpose(tile);
    QEL_UNROLL for (int i = 0; i < lanes<R>; ++i) {
      store_values(advanced(x, (first + i) * pitch), tile[i]);
    }
  }
}

/// Scales in the innermost rows, while they are in the cache.
template <direction Way, class R, class Data>
void transform_reversed(Data x, index n, const fft_spec<R>& spec, int depth, complex<R>* work) {
  if (n <= max_unsplit<R>) {
    passes_on_reversed<Way>(x, n, spec.twiddles.data(), work);
    return spec.scale.apply(Way, x, n);
  }
  const large_level<R>& level = spec.levels[depth];
  const index rows = level.rows, pitch = n / rows;
  for (index i = 0; i < rows; ++i)
    transform_reversed<Way>(advanced(x, i * pitch), pitch, spec, depth + 1, work);
  for (index t = 0; t < pitch; t += lanes<R>) {
    gather_columns<Way>(advanced(x, t), pitch, rows, level.combine.data() + t * rows, work);
    for (complex<R>* column = work; column < work + lanes<R> * rows; column += rows)
      later_passes<Way>(column, column, rows, rows, level.outer_twiddles.data());
    scatter_columns(work, rows, advanced(x, t), pitch);
  }
}

}  // namespace qel::prim
