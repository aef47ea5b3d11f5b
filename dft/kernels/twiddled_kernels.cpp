/*
 * Builds batched butterflies that multiply their input by twiddles on the way in: the kernel wraps
 * its input in an adapter, and the butterfly reads each point through it.
 */
#include "dft/kernels/bundle.h"

namespace qel::dft {
namespace {

template <class R, direction Way>
struct twiddled_input {
  bundle_input<R> x;
  const R* twiddles;

  // Point 0 has no stored twiddle, so point j finds its own at 2j - 2 and 2j - 1. For a + ib and a
  // twiddle c + is, forward gives (ac - bs) + i(bc + as), and backward (ac + bs) + i(bc - as), the
  // product with the conjugate.
  QEL_INLINE interleaved<R> operator[](int j) const {
    const interleaved<R> point = x[j];
    if (j == 0) return point;
    // Each part fills a whole bundle, so all lanes share one twiddle.
    const interleaved<R> re(twiddles[2 * j - 2]), im(twiddles[2 * j - 1]);
    const interleaved<R> across = swap_parts(point) * im;
    return Way == direction::forward ? fmaddsub(point, re, across) : fmsubadd(point, re, across);
  }
};

template <class R, int N, direction Way>
void twiddled_kernel(const R* in, R* out, const R* twiddles, index in_stride, index out_stride,
                     index count) {
  if (!is_batch_count<R>(count)) return;
  const auto lanes = simd::first<complex<R>>(count);
  butterfly<N, Way, scheme::chain>(twiddled_input<R, Way>{{in, in_stride, lanes}, twiddles},
                                   bundle_output<R>{out, out_stride, lanes});
}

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

}  // namespace qel::dft
