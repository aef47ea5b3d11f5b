// The fixed-length transforms, as the plans find them. R is float or double.
//
// All work in natural order, check no pointer, allocate nothing and ask for no alignment. Each
// reads all of its input before it writes, so the two may overlap in any way.
#pragma once

#include <array>

#include "prim/kernels/direction.h"
#include "simd/element.h"

namespace qel::prim::kernels {

// Single-transform codelets: one sequence at unit stride. The scale enters at the first stage.
// A length that has none gives nulls.

template <class R, class... Arrays>
struct codelet_forms {
  void (*unscaled)(Arrays...);
  void (*scaled)(Arrays..., R scale);
};

/// (source, destination)
template <class R>
using complex_codelet = codelet_forms<R, const complex<R>*, complex<R>*>;
/// (source re, source im, destination re, destination im), with the bits of `complex_codelet`.
template <class R>
using split_codelet = codelet_forms<R, const R*, const R*, R*, R*>;
/// (source, destination). The spectrum is in Perm order: Re X[0], Re X[N/2] if N is even, and then
/// both parts of X[1], X[2], ...
template <class R>
using real_codelet = codelet_forms<R, const R*, R*>;

/// Lengths 1 to 16, 32 and 64; in single precision also 128.
template <class R>
complex_codelet<R> find_complex_codelet(index length, direction way);
template <class R>
split_codelet<R> find_split_codelet(index length, direction way);
/// Lengths 1 to 16 and 32.
template <class R>
real_codelet<R> find_real_codelet(index length, direction way);

// A bundle is one vector of adjacent transforms: point j of transform t is at in[t + j * stride].
// The transforms beyond `count` are neither read nor written.

template <class R>
inline constexpr int bundle_size = 64 / sizeof(complex<R>);

/// Strides count complex elements, and 0 <= count <= bundle_size.
template <class R>
using bundle_codelet = void (*)(const complex<R>* in, index in_stride, complex<R>* out,
                                index out_stride, int count);
template <class R>
using full_bundle_codelet = void (*)(const complex<R>* in, index in_stride, complex<R>* out,
                                     index out_stride);

/// Slot N - 1 holds length N, for N = 1 to 16 and 32; the other slots are null.
template <class Codelet>
using dft_codelet_row = std::array<Codelet, 32>;

/// The masked rows serve both the two- and the three-dimensional plans.
template <class R>
const dft_codelet_row<bundle_codelet<R>>& bundle_row(direction way);
template <class R>
const dft_codelet_row<full_bundle_codelet<R>>& full_bundle_row(direction way);
/// With the twiddles of the single-transform codelets: each lane has the bits of
/// `find_complex_codelet` wherever that takes one point at a time, and for 4. The row differs from
/// `bundle_row` only forward at 9.
template <class R>
const dft_codelet_row<bundle_codelet<R>>& single_order_bundle_row(direction way);

// Batched kernels: the passes of a factored transform over a bundle. Their strides count reals, and
// a count outside 1 .. bundle_size does nothing.

template <class R>
using dft_batch_plain_kernel = void (*)(const R* in, R* out, index in_stride, index out_stride,
                                        index count);
/// First multiplies point j >= 1 of every transform by the complex number j - 1 of `twiddles`, or
/// backward by its conjugate.
template <class R>
using dft_batch_twiddled_kernel = void (*)(const R* in, R* out, const R* twiddles, index in_stride,
                                           index out_stride, index count);

template <class Kernel>
struct kernel_row {
  index length;
  Kernel forward, backward;
};

/// Lengths 6, 7, 8, 10 to 16, 18, 25, 32 and 64, and then a row of zeros.
template <class R>
const kernel_row<dft_batch_plain_kernel<R>>* dft_plain_kernel_table();
/// Lengths 4 to 16, 18, 25 and 32, and then a row of zeros.
template <class R>
const kernel_row<dft_batch_twiddled_kernel<R>>* dft_twiddled_kernel_table();

/// The row of a length, or else the row of zeros.
template <class Kernel>
const kernel_row<Kernel>& find_row(const kernel_row<Kernel>* table, index length) {
  while (table->length != 0 && table->length != length) ++table;
  return *table;
}

}  // namespace qel::prim::kernels
