// Real transforms of rank 1 and 2, in the layouts of qel/dft/packing.h.
#include "dft/compute/drivers.h"
#include "dft/compute/passes.h"

namespace qel::dft {
namespace {

// The strides of `place` count reals in both layouts; only the element count differs. For n = 8 a
// half spectrum is 8 / 2 + 1 = 5 complex values.
template <class R>
vectors<R> spectra(const dft_descriptor& node, lattice<R> place) {
  if (is_cce(node)) return complex_vectors(place, node.length0 / 2 + 1);
  return real_vectors(place, dft_packed_length(node.packed_format, node.length0));
}

/// For a node whose backward pass reads Perm, although its spectrum is CCS.
template <class R>
dft_status backward_from_ccs(const void* in, void* out, const dft_descriptor* node, void* work) {
  // The conversion writes to the output and the pass then runs in place there, so an input that
  // lies elsewhere keeps its values.
  to_perm(dft_ccs_format, node->length0, static_cast<const R*>(in), static_cast<R*>(out));
  return node->real_pass_backward(out, out, node, work);
}

/// The columns of a plane, sorted by kind.
template <class R>
struct columns {
  lattice<R> real;  ///< Of X0, and for even n of X(n/2).
  vectors<R> complex;
};

// `all` steps down a column by its stride and to the next column by its distance. The distance of
// `real` leads from X0 straight to X(n/2): in CCS with n = 8 these are columns 0 and 8. For odd n
// that second column does not exist, and `transform_columns` asks for one only.
template <class R>
columns<R> packed_columns(lattice<R> all, std::int32_t format, index n, index height) {
  const lattice<R> pairs{all.at(0, dft_first_pair(format, n)), all.stride, all.distance};
  return {{all.data, all.stride, dft_nyquist_position(format, n) * all.distance},
          paired_vectors(pairs, height)};
}

// One distance is a whole complex value here, so X(n/2) lies n/2 distances from X0, and the
// complex columns start at 1.
template <class R>
columns<R> cce_columns(lattice<R> all, index n, index height) {
  return {{all.data, all.stride, n / 2 * all.distance}, complex_vectors(all, height).from(1)};
}

// The spectrum of a real row has real values at X0 and, for even n, at X(n/2), so these columns
// take the real pass and the others the complex one. For n = 8 that is 2 real and 3 complex
// columns, for n = 7 it is 1 and 3.
template <class R>
dft_status transform_columns(const problem<R>& p, direction way, columns<R> in, columns<R> out) {
  const index n = p.dims[0].length;
  const dft_descriptor& node = *p.nodes[1];
  if (const dft_status failure =
          real_drivers<R>::lines(node, way, 2 - n % 2, in.real, out.real, p.work))
    return failure;
  return batch_pass((n - 1) / 2, in.complex, out.complex,
                    bound_pass{complex_pass(node, way), &node, p.work});
}

/// A backward CCS pass in place leaves a zero after its results. Strided vectors get it too, but
/// in double precision only if they are interleaved.
template <class R>
bool stores_trailing_zero(const dft_descriptor& node, lattice<R> out) {
  return node.committed_rank == 1 && is_in_place(node) && !is_cce(node) &&
         node.packed_format == dft_ccs_format && (is_single<R> || out.distance == 1);
}

}  // namespace

template <class R>
dft_status real_drivers<R>::lines(const dft_descriptor& node, direction way, index count,
                                  lattice<R> in, lattice<R> out, void* work) {
  const index n = node.length0;
  if (way == direction::forward)
    return batch_pass(count, real_vectors(in, n), spectra(node, out),
                      bound_pass{node.real_pass_forward, &node, work});
  // The one conversion at hand is from CCS to Perm, so the two formats may differ in no other way.
  const bool converts = dft_backward_format(&node) != dft_spectrum_format(&node);
  return batch_pass(
      count, spectra(node, in), real_vectors(out, n + stores_trailing_zero(node, out)),
      bound_pass{converts ? backward_from_ccs<R> : node.real_pass_backward, &node, work});
}

// Rows go from input to output first; the columns are then transformed in place on the output.
template <class R>
dft_status real_drivers<R>::forward_plane(const problem<R>& p) {
  const dft_descriptor& node = *p.nodes[0];
  const index height = p.dims[1].length;
  const dft_status status =
      lines(node, direction::forward, height, p.inputs(0, 1), p.outputs(0, 1), p.work);
  if (status != dft_ok) return status;
  if (height == 1) {
    // A real column of one value is {Y, 0} in CCS as well.
    if (!is_cce(node) && node.packed_format == dft_ccs_format) {
      // The zeros go to row 1, below the signal's single row, so the output needs room for it: at
      // columns 0 and 8 for n = 8, at column 0 alone for n = 7.
      const lattice<R> real = packed_columns(p.outputs(1, 0), dft_ccs_format, node.length0, 1).real;
      for (index column = 0; column < 2 - node.length0 % 2; ++column) *real.at(1, column) = 0;
    }
    return dft_ok;
  }

  // The row results lie in the output, so the column pass must read there, with the output's
  // strides.
  if (is_cce(node))
    return complex_drivers<R>::axis(cce_drivers<R>::halved(p.on_output()), 1,
                                    p.nodes[1]->node_pass_forward);
  const auto packed = packed_columns(p.outputs(1, 0), node.packed_format, node.length0, height);
  return transform_columns(p, direction::forward, packed, packed);
}

// The reverse order of `forward_plane`: columns first, then rows in place on the output.
template <class R>
dft_status real_drivers<R>::backward_plane(const problem<R>& p) {
  const dft_descriptor& node = *p.nodes[0];
  const index n = node.length0, height = p.dims[1].length;
  if (height == 1)
    return lines(node, direction::backward, 1, p.inputs(0, 1), p.outputs(0, 1), p.work);

  // The columns go to the output, whose rows then are spectra in the format that their pass reads.
  const std::int32_t format = dft_backward_format(&node);
  const auto in = is_cce(node) ? cce_columns(p.inputs(1, 0), n, height)
                               : packed_columns(p.inputs(1, 0), node.packed_format, n, height);
  const dft_status status = transform_columns(p, direction::backward, in,
                                              packed_columns(p.outputs(1, 0), format, n, height));
  // A row of one value is its own transform, so for n = 1 the columns finish the work.
  if (status != dft_ok || n == 1) return status;

  const lattice<R> rows = p.outputs(0, 1);
  // The pass is called directly, not through `lines`, which would convert from CCS rows that are
  // already in the format the pass reads.
  return batch_pass(height, real_vectors(rows, dft_packed_length(format, n)), real_vectors(rows, n),
                    bound_pass{node.real_pass_backward, &node, p.work});
}

template <class R>
dft_status real_drivers<R>::packed_transforms(const problem<R>& p, direction way) {
  if (p.rank > 2) return dft_unimplemented;
  if (p.rank == 2)
    return p.for_each_transform(way == direction::forward ? forward_plane : backward_plane);
  // At rank 1 the batch is the only loop, so the body runs once, with all transforms as its count.
  return p.for_each_run(0, [&](index count, lattice<R> in, lattice<R> out) {
    return lines(*p.nodes[0], way, count, in, out, p.work);
  });
}

template struct real_drivers<float>;
template struct real_drivers<double>;

}  // namespace qel::dft
