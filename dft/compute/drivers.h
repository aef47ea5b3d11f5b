// The drivers of the general plan, on the calling thread. R is float or double.
#pragma once

#include "dft/compute/problem.h"

namespace qel::dft {

inline dft_node_pass* complex_pass(const dft_descriptor& node, direction way) {
  return way == direction::forward ? node.node_pass_forward : node.node_pass_backward;
}

template <class R>
struct complex_drivers {
  /// Transforms all vectors along one dimension.
  static dft_status axis(const problem<R>& p, int along, dft_node_pass* pass,
                         input_use use = input_use::keep);
  /// Transforms of rank 2.
  static dft_status plane(const problem<R>& p, dft_node_pass* pass0, dft_node_pass* pass1);
  /// The dimensions from 2 to `end` - 1, in place on the output.
  static dft_status higher_axes(const problem<R>& p, int end, direction way);
  static dft_status transforms(const problem<R>& p, direction way);
  /// Of rank 1; `in` and `out` are pairs of pointers.
  static dft_status split_transforms(const problem<R>& p, direction way);
};

template <class R>
struct real_drivers {
  /// Transforms `count` vectors along a node's dimension, between real values and the spectrum.
  static dft_status lines(const dft_descriptor& node, direction way, index count, lattice<R> in,
                          lattice<R> out, void* work);
  /// One transform of rank 2. In place, complex rows must lie on the real ones.
  static dft_status forward_plane(const problem<R>& p);
  static dft_status backward_plane(const problem<R>& p);
  static dft_status packed_transforms(const problem<R>& p, direction way);
};

/// For real transforms whose spectrum is stored as complex values.
template <class R>
struct cce_drivers {
  /// The same problem with the lengths of the complex side.
  static problem<R> halved(problem<R> p) {
    p.dims[0].length = p.nodes[0]->length0 / 2 + 1;
    return p;
  }
  /// A problem in place on complex arrays without gaps.
  static problem<R> dense(const problem<R>& p, R* data);
  static dft_status transforms(const problem<R>& p, direction way);
};

/// `count` transforms of any kind. In place, the output strides count for complex spectra only.
template <class R>
dft_status run_sequential(const dft_descriptor& d, direction way, const void* in, void* out,
                          index count, void* work, bool in_place) {
  const problem<R> given(d, way, in, out, work, count);
  if (is_real(d) && is_cce(d)) return cce_drivers<R>::transforms(given, way);
  const problem<R> p = in_place ? given.on_input() : given;
  if (is_real(d)) return real_drivers<R>::packed_transforms(p, way);
  if (is_split(d)) return complex_drivers<R>::split_transforms(p, way);
  return complex_drivers<R>::transforms(p, way);
}

/// A `dft_plane_driver_out`.
template <class R>
dft_status complex_2d_out(const void* in, void* out, const index* in_stride0,
                          const index* in_stride1, const index* out_stride0,
                          const index* out_stride1, dft_node_pass* pass0, dft_node_pass* pass1,
                          const dft_descriptor* node, void* work) {
  problem<R> p(*node, direction::forward, in, out, work);
  p.restrict_to_plane({2, 2}, {*in_stride0, *in_stride1}, {*out_stride0, *out_stride1});
  return complex_drivers<R>::plane(p, pass0, pass1);
}

}  // namespace qel::dft
