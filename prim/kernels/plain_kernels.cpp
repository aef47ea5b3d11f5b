/*
 * Runs one fixed-length butterfly over a batch of transforms, through a table whose rows pair a
 * length with its forward and backward kernels, each choosing whole or partial vectors by the
 * batch count.
 */
#include "prim/kernels/bundle.h"

namespace qel::prim::kernels {
namespace {

template <class R, int N, direction Way, class Lanes>
[[gnu::noinline]] void plain_bundle(const R* in, R* out, index in_stride, index out_stride,
                                    Lanes lanes) {
  // Loads and stores share `lanes`, so a partial batch reads and writes the same lanes.
  butterfly<N, Way, scheme::chain>(bundle_input<R, Lanes>{in, in_stride, lanes},
                                   bundle_output<R, Lanes>{out, out_stride, lanes});
}

/// A full bundle takes whole vectors, with no mask to hold.
template <class R, int N, direction Way>
void plain_kernel(const R* in, R* out, index in_stride, index out_stride, index count) {
  // A count that passes neither test returns with `out` untouched.
  if (count == bundle_size<R>)
    plain_bundle<R, N, Way>(in, out, in_stride, out_stride, simd::whole{});
  else if (is_batch_count<R>(count))
    plain_bundle<R, N, Way>(in, out, in_stride, out_stride, simd::first<complex<R>>(count));
}

// The empty last row marks the end, as the returned pointer carries no size.
template <class R, int... N>
constexpr kernel_row<dft_batch_plain_kernel<R>> table[] = {
    {N, plain_kernel<R, N, direction::forward>, plain_kernel<R, N, direction::backward>}..., {}};

}  // namespace

template <class R>
const kernel_row<dft_batch_plain_kernel<R>>* dft_plain_kernel_table() {
  // Each length listed here instantiates four butterflies: two directions, each with whole and
  // partial lanes.
  return table<R, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 25, 32, 64>;
}

template const kernel_row<dft_batch_plain_kernel<float>>* dft_plain_kernel_table<float>();
template const kernel_row<dft_batch_plain_kernel<double>>* dft_plain_kernel_table<double>();

}  // namespace qel::prim::kernels
