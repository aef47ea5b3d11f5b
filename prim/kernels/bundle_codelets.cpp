#include "prim/kernels/bundle.h"
#include "prim/kernels/codelet_table.h"

namespace qel::prim::kernels {
namespace {

template <int N, direction Way, class R, class Lanes>
QEL_INLINE void transform_bundle(const complex<R>* in, index in_stride, complex<R>* out,
                                 index out_stride, Lanes lanes) {
  butterfly<N, Way, scheme::pair>(
      bundle_input<R, Lanes>{reinterpret_cast<const R*>(in), 2 * in_stride, lanes},
      bundle_output<R, Lanes>{reinterpret_cast<R*>(out), 2 * out_stride, lanes});
}

/// The masked form.
template <int N, direction Way, class R>
void codelet(const complex<R>* in, index in_stride, complex<R>* out, index out_stride, int count) {
  transform_bundle<N, Way>(in, in_stride, out, out_stride, simd::first<complex<R>>(count));
}

/// The full form.
template <int N, direction Way, class R>
void codelet(const complex<R>* in, index in_stride, complex<R>* out, index out_stride) {
  transform_bundle<N, Way>(in, in_stride, out, out_stride, simd::whole{});
}

template <class Codelet>
struct family {
  using entry = Codelet;
  static constexpr int longest = 32;
  template <int N, direction Way>
  static constexpr entry member = codelet<N, Way>;
};

}  // namespace

template <class R>
const dft_codelet_row<bundle_codelet<R>>& bundle_row(direction way) {
  return codelet_table<family<bundle_codelet<R>>>(way);
}

template <class R>
const dft_codelet_row<full_bundle_codelet<R>>& full_bundle_row(direction way) {
  return codelet_table<family<full_bundle_codelet<R>>>(way);
}

template const dft_codelet_row<bundle_codelet<float>>& bundle_row<float>(direction);
template const dft_codelet_row<bundle_codelet<double>>& bundle_row<double>(direction);
template const dft_codelet_row<full_bundle_codelet<float>>& full_bundle_row<float>(direction);
template const dft_codelet_row<full_bundle_codelet<double>>& full_bundle_row<double>(direction);

}  // namespace qel::prim::kernels
