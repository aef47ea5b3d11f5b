// Commit: the layout is brought into its normal form, and offered to the candidates.
#include <algorithm>
#include <limits>
#include <utility>

#include "dft/descriptor/descriptor.h"

namespace qel::dft {
namespace {

using wide_index = __int128;

void cache_layout(dft_descriptor& d) {
  const dft_dim first = d.committed_dims.items[0], batch = d.committed_transforms.items[0];
  d.committed_rank = d.committed_dims.count;
  d.length0 = first.length;
  d.in_stride0 = first.in_stride;
  d.out_stride0 = first.out_stride;
  d.transform_count = batch.length;
  d.input_distance = batch.in_stride;
  d.output_distance = batch.out_stride;
  d.forward_scale_s = float(d.forward_scale_d = d.forward_scale);
  d.backward_scale_s = float(d.backward_scale_d = d.backward_scale);
}

/// Whether the two sides lie on one another when their elements have these sizes.
bool sides_coincide(const dft_descriptor& d, index in_size, index out_size) {
  const auto coincide = [=](index in, index out) { return in * in_size == out * out_size; };
  return coincide(d.input_offset, d.output_offset) &&
         (d.transform_count <= 1 || coincide(d.input_distance, d.output_distance)) &&
         std::ranges::all_of(items(d.committed_dims).subspan(1),
                             [=](dft_dim dim) { return coincide(dim.in_stride, dim.out_stride); });
}

/// Whether the output still has the offset and strides that creation gave it: offset 0, and the
/// product of the lengths below each dimension for its stride.
bool output_strides_as_created(const dft_descriptor& d) {
  // Past the largest index the product no longer needs to be exact: no stride is equal to it.
  wide_index dense = 1;
  for (const dft_dim& dim : items(d.committed_dims)) {
    if (dim.out_stride != dense) return false;
    dense = std::min(dense * dim.length, wide_index{1} << 64);
  }
  return d.output_offset == 0;
}

bool output_strides_are_input(const dft_descriptor& d) {
  return d.input_offset == d.output_offset &&
         std::ranges::all_of(items(d.committed_dims),
                             [](dft_dim dim) { return dim.in_stride == dim.out_stride; });
}

/// In place, a packed spectrum takes the layout of the real values that it replaces: the input's
/// offset, strides and distance stand for both sides. The output's may be left as created, or be
/// the input's; any other layout would be ignored, and the array that it describes overrun.
bool packed_output_ignored(const dft_descriptor& d) {
  if (!is_real(d) || is_cce(d) || !is_in_place(d)) return false;
  const bool distance_stands =
      d.transform_count <= 1 || d.output_distance == 0 || d.output_distance == d.input_distance;
  return !distance_stands || !(output_strides_as_created(d) || output_strides_are_input(d));
}

bool breaks_in_place_rule(const dft_descriptor& d) {
  if (packed_output_ignored(d)) return true;
  return is_real(d) && is_cce(d) && is_in_place(d) && d.in_stride0 == 1 && d.out_stride0 == 1 &&
         !sides_coincide(d, 1, 2) && !sides_coincide(d, 2, 1);
}

/// Whether the work or the reach of either side is more than an index can count in bytes of the
/// widest element: the product of the lengths and the number of transforms, and the furthest
/// element from the start, two further along each dimension for a padded spectrum. Each
/// distance, stride and offset is then also within that bound, even where it is never stepped.
bool reaches_past_indices(const dft_descriptor& d) {
  constexpr wide_index most = std::numeric_limits<index>::max() / 16;
  const auto magnitude = [](index x) { return x < 0 ? -wide_index{x} : wide_index{x}; };
  wide_index work = 1;
  for (const dft_dim_vector* v : {&d.dims, &d.transforms})
    for (const dft_dim& dim : items(*v))
      if ((work *= magnitude(dim.length)) > most) return true;
  for (const auto& [offset, stride] : {std::pair{d.input_offset, &dft_dim::in_stride},
                                       std::pair{d.output_offset, &dft_dim::out_stride}}) {
    wide_index extent = magnitude(offset);
    if (extent > most) return true;
    for (const dft_dim_vector* v : {&d.dims, &d.transforms})
      for (const dft_dim& dim : items(*v))
        if ((extent += (magnitude(dim.length) + 1) * magnitude(dim.*stride)) > most) return true;
  }
  return false;
}

}  // namespace

dft_status descriptor_commit(dft_descriptor* d) {
  if (reaches_past_indices(*d)) return dft_length_too_large;
  const auto mode =
      is_in_place(*d) && !is_real(*d) ? stride_mode::both_input : stride_mode::unchanged;
  if (dim_vector_copy(d->committed_dims, d->dims, mode) ||
      dim_vector_copy(d->committed_transforms, d->transforms, mode))
    return dft_out_of_memory;
  if (!is_real(*d)) {
    for (dft_dim_vector* v : {&d->committed_dims, &d->committed_transforms}) {
      dim_vector_sort(*v);
      dim_vector_drop_unit(*v);
    }
    dim_vector_merge(d->committed_transforms);
  }
  return descriptor_recommit(d);
}

dft_status descriptor_recommit(dft_descriptor* d) {
  if (!is_filled(d->env)) return dft_inconsistent_configuration;
  // An earlier plan reads the cached layout, and so must not outlive it.
  d->release_plan(d);
  if (d->committed_dims.count > dft_max_rank) return dft_unimplemented;
  cache_layout(*d);
  if (breaks_in_place_rule(*d)) return dft_inconsistent_configuration;
  d->thread_count = d->thread_limit ? d->thread_limit : d->env->default_threads();
  d->env_flag = d->env->estimate_enabled();

  dft_status answer = dft_not_applicable;
  for (auto* candidate = d->candidate_list; *candidate && answer != dft_ok; ++candidate)
    answer = (*candidate)->try_plan(*candidate, d);
  return answer == dft_not_applicable ? dft_inconsistent_configuration : answer;
}

}  // namespace qel::dft
