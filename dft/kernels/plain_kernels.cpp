/*
 * Builds butterflies of fixed lengths that run side by side on a batch of vectors, and lists them
 * by length, with one kernel for each direction.
 */
#include "dft/kernels/bundle.h"

namespace qel::dft {
namespace {

template <class R, int N, direction Way>
void plain_kernel(const R* in, R* out, index in_stride, index out_stride, index count) {
  // For a count that is_batch_count rejects, the kernel returns with the output untouched.
  if (!is_batch_count<R>(count)) return;
  const auto lanes = simd::first<complex<R>>(count);
  butterfly<N, Way, scheme::chain>(bundle_input<R>{in, in_stride, lanes},
                                   bundle_output<R>{out, out_stride, lanes});
}

template <class R, int... N>
constexpr kernel_row<dft_batch_plain_kernel<R>> table[] = {
    {N, plain_kernel<R, N, direction::forward>, plain_kernel<R, N, direction::backward>}..., {}};

}  // namespace

template <class R>
const kernel_row<dft_batch_plain_kernel<R>>* dft_plain_kernel_table() {
  return table<R, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 25, 32, 64>;
}

template const kernel_row<dft_batch_plain_kernel<float>>* dft_plain_kernel_table<float>();
template const kernel_row<dft_batch_plain_kernel<double>>* dft_plain_kernel_table<double>();

}  // namespace qel::dft
