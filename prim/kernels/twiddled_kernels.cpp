/*
 * Applies twiddles to the points of a bundle as the butterfly loads them, so one call does both
 * the multiplication and the transform. Each kernel chooses whole or masked vectors by its count,
 * and a table lists the kernels by length and direction.
 */
#include "prim/kernels/bundle.h"

namespace qel::prim::kernels {
namespace {

template <class R, direction Way, class Lanes>
struct twiddled_input {
  bundle_input<R, Lanes> x;
  const R* twiddles;

  QEL_INLINE interleaved<R> operator[](int j) const {
    const interleaved<R> point = x[j];
    if (j == 0) return point;
    // Point 1 takes reals 0 and 1, point 2 takes reals 2 and 3; all transforms of the bundle share
    // them.
    const interleaved<R> re(twiddles[2 * j - 2]), im(twiddles[2 * j - 1]);
    const interleaved<R> across = swap_parts(point) * im;
    // For a + bi, forward gives a re - b im and b re + a im; backward flips the sign of both im
    // terms.
    return Way == direction::forward ? fmaddsub(point, re, across) : fmsubadd(point, re, across);
  }
};

template <class R, int N, direction Way, class Lanes>
[[gnu::noinline]] void twiddled_bundle(const R* in, R* out, const R* twiddles, index in_stride,
                                       index out_stride, Lanes lanes) {
  butterfly<N, Way, scheme::chain>(twiddled_input<R, Way, Lanes>{{in, in_stride, lanes}, twiddles},
                                   bundle_output<R, Lanes>{out, out_stride, lanes});
}

/// A full bundle takes whole vectors, with no mask to hold.
template <class R, int N, direction Way>
void twiddled_kernel(const R* in, R* out, const R* twiddles, index in_stride, index out_stride,
                     index count) {
  if (count == bundle_size<R>)
    twiddled_bundle<R, N, Way>(in, out, twiddles, in_stride, out_stride, simd::whole{});
  else if (is_batch_count<R>(count))
    twiddled_bundle<R, N, Way>(in, out, twiddles, in_stride, out_stride,
                               simd::first<complex<R>>(count));
}

// The last row's zero length is what stops `find_row`; without it, a search for 17 would run past
// the array.
template <class R, int... N>
constexpr kernel_row<dft_batch_twiddled_kernel<R>> table[] = {
    {N, twiddled_kernel<R, N, direction::forward>, twiddled_kernel<R, N, direction::backward>}...,
    {}};

}  // namespace

template <class R>
const kernel_row<dft_batch_twiddled_kernel<R>>* dft_twiddled_kernel_table() {
  return table<R, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 25, 32>;
}

template const kernel_row<dft_batch_twiddled_kernel<float>>* dft_twiddled_kernel_table<float>();
template const kernel_row<dft_batch_twiddled_kernel<double>>* dft_twiddled_kernel_table<double>();

}  // namespace qel::prim::kernels
