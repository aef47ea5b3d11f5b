// Real transforms of any rank whose half spectrum is stored as complex values.
//
// In place, the real and the complex array may overlap in any way. Only in the padded layout, where
// each real row lies on its complex row, is the work done where the data are.
#include "dft/compute/drivers.h"

namespace qel::dft {
namespace {

template <class R>
using cce = cce_drivers<R>;

template <class R>
dft_status forward_one(const problem<R>& p) {
  if (const dft_status failure = p.for_each_plane(real_drivers<R>::forward_plane)) return failure;
  return complex_drivers<R>::higher_axes(cce<R>::halved(p), p.rank, direction::forward);
}

/// The higher dimensions come first, and leave their result in the output of `middle`.
template <class R>
dft_status backward_one(const problem<R>& p, const problem<R>& middle) {
  const int last = p.rank - 1;
  const problem<R> into = cce<R>::halved(between(p, middle));
  dft_status status = complex_drivers<R>::axis(into, last, p.nodes[last]->node_pass_backward);
  if (status == dft_ok) status = complex_drivers<R>::higher_axes(into, last, direction::backward);
  if (status != dft_ok) return status;
  return between(middle, p).for_each_plane(real_drivers<R>::backward_plane);
}

/// For separate arrays, and for the padded layout.
template <class R>
dft_status direct(const problem<R>& p, direction way) {
  if (p.rank == 1) return real_drivers<R>::packed_transforms(p, way);
  if (way == direction::forward) return p.for_each_transform(forward_one<R>);
  if (p.rank == 2) return p.for_each_transform(real_drivers<R>::backward_plane);

  work_buffer<R> middle;
  if (p.in != p.out && !(middle = gather_buffer<R>(2 * p.nodes[0]->total_half_length)))
    return dft_out_of_memory;
  return p.for_each_transform([&](const problem<R>& one) {
    return backward_one(one, middle ? cce<R>::dense(one, middle.data()) : one.on_input());
  });
}

template <class R>
bool is_padded(const problem<R>& p, element_sizes size) {
  const auto coincide = [](dft_dim dim) { return dim.in_stride == dim.out_stride; };
  return p.in == p.out && p.dims[0].in_stride == size.in && p.dims[0].out_stride == size.out &&
         std::all_of(&p.dims[1], p.dims.data() + p.rank, coincide) &&
         (p.batch.length == 1 || coincide(p.batch));
}

/// Whether the output of every transform ends before the input of the next begins.
template <class R>
bool outputs_stay_behind(const problem<R>& p, element_sizes size) {
  const problem<R> spectrum = cce<R>::halved(p);
  index next_input = p.in - p.out + p.batch.in_stride, output_end = size.out;
  for (int k = 0; k < p.rank; ++k) {
    const index in_last = (size.in == 2 ? spectrum : p).dims[k].length - 1;
    const index out_last = (size.out == 2 ? spectrum : p).dims[k].length - 1;
    next_input += std::min<index>(0, in_last * p.dims[k].in_stride);
    output_end += std::max<index>(0, out_last * p.dims[k].out_stride);
  }
  return output_end <= next_input && p.batch.in_stride >= std::max<index>(0, p.batch.out_stride);
}

/// Copies one side of a problem, whose elements have `parts` reals.
template <class R>
void copy_side(problem<R> p, index parts) {
  if (parts == 2) p = cce<R>::halved(p);
  const index length = p.dims[0].length;
  p.for_each_run(0, [=](index count, lattice<R> in, lattice<R> out) {
    copy(count, vectors<R>{in, length, parts}, vectors<R>{out, length, parts});
    return dft_status{dft_ok};
  });
}

/// Through a padded copy: of one transform at a time if that is safe, or else of all.
template <class R>
dft_status staged(const problem<R>& p, direction way, element_sizes size) {
  const bool singly = outputs_stay_behind(p, size);
  const index distance = cce<R>::dense(p, nullptr).batch.in_stride;
  const auto stage = gather_buffer<R>((singly ? 1 : p.batch.length) * distance);
  if (!stage) return dft_out_of_memory;

  const auto through_stage = [&](const problem<R>& part) {
    problem<R> padded = cce<R>::dense(part, stage.data());
    padded.dims[0] = {part.dims[0].length, size.in, size.out};
    copy_side(between(part, padded.reversed()), size.in);
    const dft_status status = direct(padded, way);
    if (status == dft_ok) copy_side(between(padded.reversed(), part), size.out);
    return status;
  };
  return singly ? p.for_each_transform(through_stage) : through_stage(p);
}

}  // namespace

template <class R>
problem<R> cce_drivers<R>::dense(const problem<R>& p, R* data) {
  problem<R> result = p;
  result.in = result.out = data;
  index stride = 2;
  for (int k = 0; k < p.rank; stride *= p.nodes[k++]->half_length)
    result.dims[k].in_stride = result.dims[k].out_stride = stride;
  result.batch.in_stride = result.batch.out_stride = stride;
  return result;
}

template <class R>
dft_status cce_drivers<R>::transforms(const problem<R>& p, direction way) {
  if (p.batch.length <= 0) return dft_ok;
  const element_sizes size = sizes_of(*p.nodes[0], way);
  return is_in_place(*p.nodes[0]) && !is_padded(p, size) ? staged(p, way, size) : direct(p, way);
}

template struct cce_drivers<float>;
template struct cce_drivers<double>;

}  // namespace qel::dft
