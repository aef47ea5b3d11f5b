// Commit: the layout is brought into its normal form, and offered to the candidates.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <utility>

#include "dft/descriptor/descriptor.h"
#include "qel/dft/packing.h"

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
  const auto coincide = [=](index in, index out) {
    return wide_index{in} * in_size == wide_index{out} * out_size;
  };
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

/// One dimension of the packed spectrum as it lies in place: its reals along the dimension, and
/// the input's stride between them.
struct spectrum_axis {
  index extent, stride;
};

/// The axes of a spectrum of at most two dimensions, and of its transforms.
using spectrum_axes = std::span<const spectrum_axis>;
using axis_room = std::array<spectrum_axis, 2 + dft_max_rank>;

/// Whether the reals of each axis are further apart than the whole span of the axes of smaller
/// strides, so that no two elements of the box can meet. The strides are not negative.
bool axes_nest(spectrum_axes given) {
  axis_room sorted;
  const auto axes = std::span(sorted).first(given.size());
  std::ranges::copy(given, axes.begin());
  std::ranges::sort(axes, {}, [](spectrum_axis a) { return a.stride; });
  wide_index span = 1;
  for (const spectrum_axis& a : axes) {
    if (a.stride < span) return false;
    span += wide_index{a.extent - 1} * a.stride;
  }
  return true;
}

/// Whether a real of a packed two-dimensional spectrum is held: below the rows of the signal, CCS
/// keeps only the columns of X0 and X(n/2).
bool holds(const dft_descriptor& d, index column, index row) {
  if (d.packed_format != dft_ccs_format || d.committed_rank < 2) return true;
  const index n = d.committed_dims.items[0].length;
  return row < d.committed_dims.items[1].length || column == 0 || (n % 2 == 0 && column == n);
}

/// Whether two elements of a box, of which `held` says which hold a value, fall on one another.
/// Rows that interleave may still miss one another: a box of modest size has its positions
/// counted, a larger one counts as overlapping.
template <class Held>
bool box_overlaps(spectrum_axes axes, Held held) {
  // Without elements there is nothing to overlap; the candidates answer for such a length.
  if (std::ranges::any_of(axes, [](spectrum_axis a) { return a.extent < 1; })) return false;
  axis_room spread_room;
  std::size_t spread = 0;
  for (const spectrum_axis& a : axes)
    if (a.extent > 1) spread_room[spread++] = {a.extent, a.stride < 0 ? -a.stride : a.stride};
  if (axes_nest(std::span(spread_room).first(spread))) return false;

  constexpr index most_elements = 2048;
  wide_index elements = 1;
  for (const spectrum_axis& a : axes)
    if ((elements *= a.extent) > most_elements) return true;
  std::array<index, most_elements> positions;
  std::array<index, 2 + dft_max_rank> at{};
  std::size_t taken_count = 0;
  for (;;) {
    index position = 0;
    for (std::size_t k = 0; k < axes.size(); ++k) position += at[k] * axes[k].stride;
    if (held(at[0], axes.size() > 1 ? at[1] : 0)) positions[taken_count++] = position;
    std::size_t k = 0;
    while (k < axes.size() && ++at[k] == axes[k].extent) at[k++] = 0;
    if (k == axes.size()) break;
  }
  const auto taken = std::span(positions).first(taken_count);
  std::ranges::sort(taken);
  return std::ranges::adjacent_find(taken) != taken.end();
}

/// Whether two reals of an in-place packed spectrum fall on one another. In place the spectrum
/// takes the input's strides, though in CCS it is longer than the signal along each dimension:
/// rows of n/2*2 + 2 reals, and in two dimensions further rows that hold the real columns alone.
/// Rows that the signal alone fits then lie over one another.
bool packed_spectrum_overlaps(const dft_descriptor& d) {
  if (!is_real(d) || is_cce(d) || !is_in_place(d) || d.committed_rank > 2 ||
      d.committed_transforms.count > dft_max_rank)
    return false;
  axis_room room;
  std::size_t count = 0;
  for (const dft_dim& dim : items(d.committed_dims))
    room[count++] = {dft_packed_length(d.packed_format, dim.length), dim.in_stride};
  for (const dft_dim& batch : items(d.committed_transforms))
    room[count++] = {batch.length, batch.in_stride};
  // The rank is that of the dimensions alone: a single line's transforms follow its reals.
  return box_overlaps(std::span(room).first(count), [&](index column, index row) {
    return d.committed_rank < 2 || holds(d, column, row);
  });
}

/// Whether two complex values of an in-place half spectrum fall on one another. Its real rows lie
/// within its complex rows of n/2 + 1 values, at twice their offsets, strides and distance, so
/// the side whose layout is half the other's holds the spectrum. Where dimension 0 is not
/// contiguous on both sides the plans judge the layout.
bool half_spectrum_overlaps(const dft_descriptor& d) {
  if (!is_real(d) || !is_cce(d) || !is_in_place(d) || d.in_stride0 != 1 || d.out_stride0 != 1 ||
      d.committed_transforms.count > dft_max_rank)
    return false;
  for (const auto& [spectrum_side, halves] :
       {std::pair{&dft_dim::out_stride, sides_coincide(d, 1, 2)},
        std::pair{&dft_dim::in_stride, sides_coincide(d, 2, 1)}}) {
    if (!halves) continue;
    axis_room room;
    std::size_t count = 0;
    for (const dft_dim& dim : items(d.committed_dims))
      room[count++] = {dim.length, dim.*spectrum_side};
    room[0].extent = room[0].extent / 2 + 1;
    for (const dft_dim& batch : items(d.committed_transforms))
      room[count++] = {batch.length, batch.*spectrum_side};
    if (box_overlaps(std::span(room).first(count), [](index, index) { return true; })) return true;
  }
  return false;
}

bool breaks_in_place_rule(const dft_descriptor& d) {
  if (packed_output_ignored(d) || packed_spectrum_overlaps(d) || half_spectrum_overlaps(d))
    return true;
  return is_real(d) && is_cce(d) && is_in_place(d) && d.in_stride0 == 1 && d.out_stride0 == 1 &&
         !sides_coincide(d, 1, 2) && !sides_coincide(d, 2, 1);
}

/// Whether the work or the reach of either side is more than an index can count in bytes of the
/// widest element: the product of the lengths and the number of transforms, and the furthest
/// element from the start, two further along each dimension for a padded spectrum. Each
/// distance, stride and offset is then also within that bound, even where it is never stepped,
/// and so is every product of one by an element's size.
bool reaches_past_indices(const dft_descriptor& d, const dft_dim_vector& dims,
                          const dft_dim_vector& transforms) {
  constexpr wide_index most = std::numeric_limits<index>::max() / 16;
  const auto magnitude = [](index x) { return x < 0 ? -wide_index{x} : wide_index{x}; };
  wide_index work = 1;
  for (const dft_dim_vector* v : {&dims, &transforms})
    for (const dft_dim& dim : items(*v))
      if ((work *= magnitude(dim.length)) > most) return true;
  for (const auto& [offset, stride] : {std::pair{d.input_offset, &dft_dim::in_stride},
                                       std::pair{d.output_offset, &dft_dim::out_stride}}) {
    wide_index extent = magnitude(offset);
    if (extent > most) return true;
    for (const dft_dim_vector* v : {&dims, &transforms})
      for (const dft_dim& dim : items(*v))
        if ((extent += (magnitude(dim.length) + 1) * magnitude(dim.*stride)) > most) return true;
  }
  return false;
}

/// Whether an option that a caller writes directly holds a value that it does not take: for the
/// placement, the conjugate-even storage and the packed format those that the core's setter
/// takes, and for the others those that qel/dft/descriptor.h lists.
bool option_out_of_range(const dft_descriptor& d) {
  const auto takes = [](std::int32_t value, std::initializer_list<std::int32_t> values) {
    return std::ranges::find(values, value) != values.end();
  };
  return !takes(d.placement, {dft_in_place, dft_not_in_place}) ||
         !takes(d.complex_storage, {dft_complex_complex, dft_real_real}) ||
         !takes(d.real_storage, {dft_real_real}) ||
         !takes(d.conjugate_even_storage, {dft_complex_complex, dft_complex_real}) ||
         !takes(d.packed_format,
                {dft_ccs_format, dft_pack_format, dft_perm_format, dft_cce_format}) ||
         !takes(d.ordering, {dft_ordered, dft_backward_scrambled}) ||
         !takes(d.transpose, {dft_none}) || !takes(d.workspace, {dft_allow, dft_avoid, dft_none});
}

/// What commit and recommit refuse before they change anything, for the layout of these vectors
/// and the offsets: 2 for an option out of range, 9 for a reach past an index.
dft_status refusal(const dft_descriptor& d, const dft_dim_vector& dims,
                   const dft_dim_vector& transforms) {
  if (option_out_of_range(d)) return dft_invalid_configuration;
  return reaches_past_indices(d, dims, transforms) ? dft_length_too_large : dft_ok;
}

/// Whether a candidate may make a plan for the descriptor. A node has none: only the general plan
/// commits it, as one of its chain.
bool can_plan(const dft_descriptor& d) { return is_filled(d.env) && d.candidate_list; }

/// What recommit refuses before it changes anything, beyond `refusal`: 3 where no candidate may
/// plan or the layout breaks the in-place rule, 6 for more dimensions than a plan takes.
dft_status layout_refusal(const dft_descriptor& d) {
  if (!can_plan(d)) return dft_inconsistent_configuration;
  if (d.committed_dims.count > dft_max_rank) return dft_unimplemented;
  // The rule reads the layout that a commit caches, and the standing plan reads what is cached
  // now: it is judged on a copy of the record.
  dft_descriptor trial = d;
  cache_layout(trial);
  return breaks_in_place_rule(trial) ? dft_inconsistent_configuration : dft_ok;
}

}  // namespace

dft_status descriptor_commit(dft_descriptor* d) {
  if (const dft_status refused = refusal(*d, d->dims, d->transforms)) return refused;
  if (!can_plan(*d)) return dft_inconsistent_configuration;
  // A plan reads the committed vectors, and so must not outlive them.
  d->release_plan(d);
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
  // The computes step through the committed vectors from the offsets, which may have been set
  // since the vectors were last checked.
  if (const dft_status refused = refusal(*d, d->committed_dims, d->committed_transforms))
    return refused;
  if (const dft_status refused = layout_refusal(*d)) return refused;
  // An earlier plan reads the cached layout, and so must not outlive it.
  d->release_plan(d);
  cache_layout(*d);
  // Threads that share a descriptor compute at once, each on one thread: every part of the plan is
  // chosen for one, and so has the bits of a commit on one thread. The count is set here alone: the
  // special plans and the general plan's thread estimate start from it, and the split plan also
  // keeps its tasks to one (dft/plans/split.cpp).
  if (d->user_threads > 1)
    d->thread_count = 1;
  else
    d->thread_count = d->thread_limit ? d->thread_limit : d->env->default_threads();
  d->env_flag = d->env->estimate_enabled();

  dft_status answer = dft_not_applicable;
  for (auto* candidate = d->candidate_list; *candidate && answer != dft_ok; ++candidate)
    answer = (*candidate)->try_plan(*candidate, d);
  return answer == dft_not_applicable ? dft_inconsistent_configuration : answer;
}

}  // namespace qel::dft
