// Complex transforms: plane by plane from the input to the output, and then the higher dimensions.
#include <bit>

#include "dft/compute/drivers.h"
#include "dft/compute/passes.h"

namespace qel::dft {
namespace {

/// A transform whose points fill half the first-level cache at most, so that its output, or in
/// place the engine's work, stays there beside them.
constexpr index small_transform_bytes = assumed_first_cache_bytes / 2;

/// The bundle codelet that gives each of the neighbouring vectors the bits of `pass`: for the
/// lengths whose single codelet takes a point at a time, as the bundles of its twiddle order do in
/// each lane, and for 4, whose sums and differences have one order in both. Null where there is
/// none, or where the node scales.
template <class R>
bundle_codelet<R> bundle_for(dft_node_pass* pass, const dft_descriptor& node, index length) {
  if (length < 1 || length > prim::max_short_codelet) return nullptr;
  if (length > 4 && std::has_single_bit(std::uint64_t(length))) return nullptr;
  using enum direction;
  const auto in_way = [&](direction way) {
    return committed_scale<R>(node, way) == 1 ? single_order_bundle_row<R>(way)[length - 1]
                                              : nullptr;
  };
  if (pass == find_codelet_pass<R, forward>(length)) return in_way(forward);
  if (pass == find_codelet_pass<R, backward>(length)) return in_way(backward);
  return nullptr;
}

}  // namespace

template <class R>
dft_status complex_drivers<R>::axis(const problem<R>& p, int along, dft_node_pass* pass,
                                    input_use use) {
  const index length = p.dims[along].length;
  // Vectors that lie element by element side by side go through the bundle codelets in place of
  // the gathers: they would only be transposed for the codelet and back.
  const bundle_codelet<R> bundle = bundle_for<R>(pass, *p.nodes[along], length);
  return p.for_each_run(along, [&](index count, lattice<R> in, lattice<R> out) -> dft_status {
    if (!bundle || in.distance != 2 || out.distance != 2)
      return batch_pass(count, complex_vectors(in, length), complex_vectors(out, length),
                        bound_pass{pass, p.nodes[along], p.work}, use);
    constexpr index width = bundle_size<R>;
    const auto* source = reinterpret_cast<const complex<R>*>(in.data);
    auto* target = reinterpret_cast<complex<R>*>(out.data);
    for (index v = 0; v < count; v += width)
      bundle(source + v, in.stride / 2, target + v, out.stride / 2, int(min(width, count - v)));
    return dft_ok;
  });
}

template <class R>
dft_status complex_drivers<R>::plane(const problem<R>& p, dft_node_pass* pass0,
                                     dft_node_pass* pass1) {
  if (const dft_status failure = axis(p, 0, pass0)) return failure;
  return p.dims[1].length > 1 ? axis(p.on_output(), 1, pass1) : dft_ok;
}

template <class R>
dft_status complex_drivers<R>::higher_axes(const problem<R>& p, int end, direction way) {
  dft_status status = dft_ok;
  for (int k = 2; k < end && status == dft_ok; ++k)
    if (p.dims[k].length > 1) status = axis(p.on_output(), k, complex_pass(*p.nodes[k], way));
  return status;
}

template <class R>
dft_status complex_drivers<R>::transforms(const problem<R>& p, direction way) {
  dft_node_pass* pass0 = complex_pass(*p.nodes[0], way);
  if (p.rank == 1) {
    const bool may_destroy = p.nodes[0]->option_bits & dft_destroy_input;
    return axis(p, 0, pass0, may_destroy ? input_use::destroy : input_use::keep);
  }

  const auto one_plane = [&](const problem<R>& part) {
    return plane(part, pass0, complex_pass(*p.nodes[1], way));
  };
  const bool interleaved = p.batch.in_stride == 2 && p.batch.out_stride == 2;
  if (p.rank == 2 && interleaved) return one_plane(p);
  // A transform that stays in the first-level cache gains nothing from finishing a plane while it
  // is cached: its rows all go in one walk, then the columns of each plane. Every vector gets the
  // same transform either way.
  index points = 1;
  for (int k = 0; k < p.rank; ++k) points *= p.dims[k].length;
  const bool small = p.rank > 2 && points * 2 * index{sizeof(R)} <= small_transform_bytes;
  dft_node_pass* pass1 = complex_pass(*p.nodes[1], way);
  return p.for_each_transform([&](const problem<R>& one) {
    if (!small) {
      if (const dft_status failure = one.for_each_plane(one_plane)) return failure;
    } else {
      if (const dft_status failure = axis(one, 0, pass0)) return failure;
      const auto columns = [&](const problem<R>& part) { return axis(part, 1, pass1); };
      if (one.dims[1].length > 1)
        if (const dft_status failure = one.on_output().for_each_plane(columns)) return failure;
    }
    return higher_axes(one, one.rank, way);
  });
}

template <class R>
dft_status complex_drivers<R>::split_transforms(const problem<R>& p, direction way) {
  if (p.rank != 1) return dft_unimplemented;
  using pair = std::array<R*, 2>;
  const pair inputs = *reinterpret_cast<pair*>(p.in), outputs = *reinterpret_cast<pair*>(p.out);
  const auto [length, in_stride, out_stride] = p.dims[0];
  const index pitch = padded_pitch<R>(length);
  work_buffer<R> buffer;
  if (out_stride != 1 && !(buffer = gather_buffer<R>(2 * pitch))) return dft_out_of_memory;

  for (index t = 0; t < p.batch.length; ++t) {
    pair source, result;
    for (int part : {0, 1}) {
      source[part] = inputs[part] + t * p.batch.in_stride;
      result[part] = buffer ? &buffer[part * pitch] : outputs[part] + t * p.batch.out_stride;
      if (in_stride != 1) gather_strided(length, 1, result[part], 0, source[part], in_stride, 0);
    }
    const auto pass = complex_pass(*p.nodes[0], way);
    if (const dft_status failure =
            pass(in_stride == 1 ? &source : &result, &result, p.nodes[0], p.work))
      return failure;
    if (!buffer) continue;
    for (int part : {0, 1})
      scatter_strided(length, 1, result[part], 0, outputs[part] + t * p.batch.out_stride,
                      out_stride, 0);
  }
  return dft_ok;
}

template struct complex_drivers<float>;
template struct complex_drivers<double>;

}  // namespace qel::dft
