// The record of a power-of-two transform, and its transforms without their checks.
#pragma once

#include "prim/half_length.h"
#include "prim/packing.h"
#include "prim/record.h"

namespace qel::prim {

/// Up to here the first pass also permutes.
inline constexpr index max_iterative = 1 << 16;

/// Up to here, 1 MiB, one run of passes does a transform. Longer ones are split into levels.
template <class R>
inline constexpr index max_unsplit = (1 << 20) / sizeof(complex<R>);

/// A long transform as `rows` inner transforms, and then one of length `rows` down each column.
template <class R>
struct large_level {
  index rows = 0;
  block<complex<R>> outer_twiddles;
  /// For each vector of columns t, and in it for each row i: exp(-2 pi i reverse(i) t / n).
  block<complex<R>> combine;
};

template <class R>
struct fft_spec : record_header<R> {
  static constexpr std::int32_t kind_of(form data) { return (is_single<R> ? 4 : 7) + int(data); }

  index points = 0;  ///< Of the complex transform: for real data, half the length.
  block<std::int32_t> bitrev_table;
  block<complex<R>> twiddles;  ///< Of the whole transform, or of its innermost rows.
  std::array<large_level<R>, 2> levels;
  half_length_tables<R> half_length;
};

// These scale as the record says, and take an aligned work area.

template <class R, class Src, class Dst>
void complex_fft(direction way, Src src, Dst dst, const fft_spec<R>& spec, complex<R>* work);
template <class R>
void real_fft_fwd(const R* src, R* dst, const fft_spec<R>& spec, complex<R>* work);
template <class R>
void real_fft_bwd(packing order, const R* src, R* dst, const fft_spec<R>& spec, complex<R>* work);

}  // namespace qel::prim
