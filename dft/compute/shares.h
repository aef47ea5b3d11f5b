// One thread's share of a pass, in the calling style of qel/dft/general.h. R is float or double.
#pragma once

#include "dft/compute/drivers.h"

namespace qel::dft {

/// What the lines of a share hold.
enum class line { complex, real, packed, half_spectrum, pair };

/// Lines of a node's length, with a stride and a distance that count elements.
template <class R>
vectors<R> lines_of(line kind, const dft_descriptor& node, const void* data, index stride,
                    index distance) {
  const index n = node.length0;
  const lattice<R> reals{static_cast<R*>(const_cast<void*>(data)), stride, distance};
  const lattice<R> complexes{reals.data, 2 * stride, 2 * distance};
  switch (kind) {
    case line::complex: return complex_vectors(complexes, n);
    case line::half_spectrum: return complex_vectors(complexes, n / 2 + 1);
    case line::packed: return real_vectors(reals, dft_packed_length(node.packed_format, n));
    case line::pair: return paired_vectors(reals, n);
    default: return real_vectors(reals, n);
  }
}

template <class R, line In, line Out>
dft_status row_share(const void* in, void* out, index in_stride0, index in_stride1,
                     index out_stride0, index out_stride1, index count, bound_pass pass) {
  return batch_pass(count, lines_of<R>(In, *pass.node, in, in_stride0, in_stride1),
                    lines_of<R>(Out, *pass.node, out, out_stride0, out_stride1), pass);
}

/// Columns into pairs of real columns, with the strides of the nodes.
template <class R, line In>
dft_status column_share(const void* in, void* out, index count, dft_node_pass* pass,
                        const dft_descriptor& node, void* work) {
  const dft_descriptor& child = *node.child;
  const index across = In == line::complex && is_in_place(node) ? 1 : node.out_stride0;
  return row_share<R, In, line::pair>(in, out, child.in_stride0, node.in_stride0, child.out_stride0,
                                      across, count, {pass, &child, work});
}

/// `count` indices of the outermost dimension but `along`.
template <class R>
problem<R> slice(problem<R> p, index count, index along = 0) {
  p.dims[along == p.rank - 1 ? p.rank - 2 : p.rank - 1].length = count;
  return p;
}

template <class R>
dft_status axis_share(problem<R> p, index count, index along, dft_node_pass* pass,
                      const dft_descriptor* node) {
  if (is_real(*node)) p = cce_drivers<R>::halved(p);
  if (p.in == p.out && node->length0 == 1) return dft_ok;
  p.nodes[along] = node;
  return complex_drivers<R>::axis(slice(p, count, along), along, pass);
}

template <class R>
dft_status complex_plane_share(const problem<R>& p, index count, dft_node_pass* pass0,
                               dft_node_pass* pass1) {
  return slice(p, count).for_each_plane(
      [=](const problem<R>& plane) { return complex_drivers<R>::plane(plane, pass0, pass1); });
}

template <class R>
dft_status real_plane(const problem<R>& p, direction way) {
  if (is_cce(*p.nodes[0])) return cce_drivers<R>::transforms(p, way);
  return real_drivers<R>::packed_transforms(p, way);
}

template <class R>
dft_status real_plane_share(const problem<R>& p, index count, direction way) {
  return slice(p, count).for_each_plane(
      [=](const problem<R>& one) { return real_plane(one, way); });
}

/// The complex array through which a real transform passes backward.
template <class R>
problem<R> intermediate(const dft_descriptor& node, const void* data, void* work) {
  const problem<R> given = problem<R>(node, direction::backward, data, nullptr, work).on_input();
  return dft_is_padded(&node, 2, 1) ? given : cce_drivers<R>::dense(given, given.in);
}

}  // namespace qel::dft
