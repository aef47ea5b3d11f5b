/*
 * Provides the codelets that transform a bundle of columns at once, as rows of function pointers
 * chosen by direction. Both forms of `codelet` go through transform_bundle and differ only in
 * their lanes: a mask for a given count, or the whole vector. `family` tells codelet_table which
 * instance serves each length and direction, and the functions at the end give out the finished
 * rows.
 */
#include "prim/kernels/bundle.h"
#include "prim/kernels/codelet_table.h"

namespace qel::prim::kernels {
namespace {

// Strides arrive in complex values, but the bundle types count reals, hence the doubling: a stride
// of 5 becomes 10.
template <int N, direction Way, twiddle_order Order, class R, class Lanes>
QEL_INLINE void transform_bundle(const complex<R>* in, index in_stride, complex<R>* out,
                                 index out_stride, Lanes lanes) {
  const bundle_output<R, Lanes> store{reinterpret_cast<R*>(out), 2 * out_stride, lanes};
  pair_scheme::transform<N, Way, Order>(
      bundle_input<R, Lanes>{reinterpret_cast<const R*>(in), 2 * in_stride, lanes}, store);
}

/// The masked form.
template <int N, direction Way, twiddle_order Order, class R>
void codelet(const complex<R>* in, index in_stride, complex<R>* out, index out_stride, int count) {
  transform_bundle<N, Way, Order>(in, in_stride, out, out_stride, simd::first<complex<R>>(count));
}

/// The full form.
template <int N, direction Way, twiddle_order Order, class R>
void codelet(const complex<R>* in, index in_stride, complex<R>* out, index out_stride) {
  transform_bundle<N, Way, Order>(in, in_stride, out, out_stride, simd::whole{});
}

/// The codelets of another order are those of `root_leads` wherever the order does not count: where
/// a length has no twiddles, in a direction where the root leads in both, and at 32, which reads
/// its twiddles from memory in the root's order.
template <class Codelet, twiddle_order Order = root_leads>
struct family {
  using entry = Codelet;
  static constexpr int longest = 32;
  // With the default Order this is false throughout, since both sides of the comparison are then
  // the same.
  template <int N, direction Way>
  static constexpr bool reordered =
      N < 32 && Order.in(Way) != root_leads.in(Way) && pair_scheme::has_twiddles<N>;
  // Falling back to root_leads makes two families name the same instance, so code is generated
  // again only where the order changes the result.
  template <int N, direction Way>
  static constexpr twiddle_order order_of = reordered<N, Way> ? Order : root_leads;
  // `codelet` has two overloads, and the type `entry` selects the one whose signature fits: with a
  // count for bundle_codelet, without for full_bundle_codelet.
  template <int N, direction Way>
  static constexpr entry member = codelet<N, Way, order_of<N, Way>>;
};

}  // namespace

template <class R>
const dft_codelet_row<bundle_codelet<R>>& bundle_row(direction way) {
  return codelet_table<family<bundle_codelet<R>>>(way);
}

// These take no count and load and store whole vectors, so they suit only a full bundle.
template <class R>
const dft_codelet_row<full_bundle_codelet<R>>& full_bundle_row(direction way) {
  return codelet_table<family<full_bundle_codelet<R>>>(way);
}

// Differs from bundle_row only at the lengths and directions that are `reordered`; at 32, for
// instance, both hold the same function.
template <class R>
const dft_codelet_row<bundle_codelet<R>>& single_order_bundle_row(direction way) {
  return codelet_table<family<bundle_codelet<R>, single_codelet_order>>(way);
}

// The bodies above are visible only in this source, so another precision would need its own lines
// here.
template const dft_codelet_row<bundle_codelet<float>>& bundle_row<float>(direction);
template const dft_codelet_row<bundle_codelet<double>>& bundle_row<double>(direction);
template const dft_codelet_row<full_bundle_codelet<float>>& full_bundle_row<float>(direction);
template const dft_codelet_row<full_bundle_codelet<double>>& full_bundle_row<double>(direction);
template const dft_codelet_row<bundle_codelet<float>>& single_order_bundle_row<float>(direction);
template const dft_codelet_row<bundle_codelet<double>>& single_order_bundle_row<double>(direction);

}  // namespace qel::prim::kernels
