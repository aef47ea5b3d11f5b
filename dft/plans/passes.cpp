/*
 * Commits the sub-descriptors behind the one-dimensional passes, and transforms lines whose points
 * lie far apart by way of a buffer. A pass description is copied into a descriptor, which then
 * gets its thread limit and is committed. A pencil pass holds one descriptor for a single line
 * and, where possible, one for a full block; each call gathers up to `width` lines, transforms
 * them in the buffer and scatters them to the output. The buffer belongs to the call, so
 * concurrent calls share only what `build` left behind.
 */
#include "dft/plans/passes.h"

#include <cstring>

#include "dft/plans/factors.h"
#include "dft/plans/scratch.h"

namespace qel::dft::plans {

dft_status commit_pass(dft_descriptor& sub, const pass_shape& shape) {
  if (shape.name) {
    // A null name keeps the one that the descriptor already has.
    std::ranges::fill(sub.name, 0);
    std::memcpy(sub.name, shape.name, std::strlen(shape.name));
  }
  sub.dims.items[0] = shape.dim;
  sub.transforms.items[0] = shape.batch;
  sub.placement = shape.placement;
  sub.forward_scale = shape.scales.forward;
  sub.backward_scale = shape.scales.backward;
  sub.user_threads = shape.users;
  if (shape.format == dft_perm_format)
    sub.packed_format = dft_perm_format;
  else if (is_real(sub))
    sub.conjugate_even_storage = dft_complex_complex;
  // The commit runs only if the limit was accepted.
  return one_after_another([&] { return sub.methods->set_thread_limit(&sub, shape.threads); },
                           [&] { return descriptor_commit(&sub); });
}

template <class R>
dft_status pencil_pass<R>::build(index length, scale_pair scales, const char* name,
                                 const char* block_name) {
  length_ = length;
  const dft_status failure =
      single_.build({.name = name, .dim = contiguous(length), .scales = scales});
  // With no block plan this answers the status of `single_`, and the empty `block_` later sends
  // every pencil through `single_`.
  if (failure || !block_name || !find_factorization(length)) return failure;
  // Point k of pencil v lies at k * width + v, which must match the interleaved lattice in
  // `operator()`.
  return block_.build({.name = block_name,
                       .dim = {length, width, width},
                       .batch = contiguous(width),
                       .scales = scales});
}

template <class R>
dft_status pencil_pass<R>::operator()(direction way, lattice<const R> from, lattice<R> to,
                                      range pencils) const {
  using C = complex<R>;
  // The padding keeps pencils whose length is a power of two out of each other's cache sets.
  const index pitch = length_ + bundle_size<R>;
  const scratch<C> buffer(pitch * min(width, pencils.size()));
  if (!buffer) return dft_out_of_memory;

  return for_each_block(pencils, width, [&](index first, index count) {
    const bool interleaved = block_ && count == width;
    const auto held =
        interleaved ? lattice_of(buffer.data(), width, 1) : lattice_of(buffer.data(), 1, pitch);
    copy_vectors<C>(length_, count, {from.at(0, first), from.stride, from.distance}, held);
    const dft_status status =
        interleaved
            ? block_(way, held.data)
            : for_each_item({0, count}, [&](index v) { return single_(way, held.at(0, v)); });
    copy_vectors<C>(length_, count, held, {to.at(0, first), to.stride, to.distance});
    return status;
  });
}

template <class R>
dft_status pencil_pass<R>::to_real_parts(const complex<R>* in, index in_stride, R* out,
                                         index out_stride) const {
  // The whole pencil is gathered before the first real is written, so the output may overlap the
  // input.
  const scratch<complex<R>> buffer(length_);
  if (!buffer) return dft_out_of_memory;
  gather_strided(length_, 1, buffer.data(), 0, in, in_stride, 0);
  const dft_status status = single_(direction::backward, buffer.data());
  for (index i = 0; i < length_; ++i) out[i * out_stride] = buffer.data()[i].re;
  return status;
}

template class pencil_pass<float>;
template class pencil_pass<double>;

}  // namespace qel::dft::plans
