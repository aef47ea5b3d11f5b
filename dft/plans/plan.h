// From a plan class to a candidate. A plan has
//
//   static bool applies(const dft_descriptor&);
//   dft_status build(dft_descriptor&);
//
// and, for complex data C, `transform(d, way, const C* in, C* out)`, or for real data R,
// `forward(d, const R* in, C* out)` and `backward(d, const C* in, R* out)`. These get the arrays
// with the offsets added, and in place the same address twice.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "arith/complex.h"
#include "dft/descriptor/candidate.h"
#include "dft/descriptor/team.h"
#include "dft/plans/candidates.h"
#include "prim/kernels/tables.h"

namespace qel::dft::plans {

// The kernels that the plans call themselves.
using prim::kernels::bundle_codelet, prim::kernels::bundle_row, prim::kernels::bundle_size,
    prim::kernels::full_bundle_codelet, prim::kernels::full_bundle_row;
using prim::kernels::dft_batch_plain_kernel, prim::kernels::dft_batch_twiddled_kernel,
    prim::kernels::dft_plain_kernel_table, prim::kernels::dft_twiddled_kernel_table,
    prim::kernels::find_row, prim::kernels::kernel_row;
using prim::kernels::find_complex_codelet, prim::kernels::find_real_codelet,
    prim::kernels::find_split_codelet;

// The questions of `applies`.

inline dft_dim dim_of(const dft_descriptor& d, int k) { return d.committed_dims.items[k]; }
inline dft_dim batch_of(const dft_descriptor& d) { return d.committed_transforms.items[0]; }

inline bool is_unscaled(const dft_descriptor& d) {
  return d.forward_scale == 1 && d.backward_scale == 1;
}
inline bool is_inner(const dft_descriptor& d) { return d.flags & dft_inner_descriptor; }

/// Whether the complex values, or the half spectrum of real ones, are stored as complex elements.
inline bool stores_complex(const dft_descriptor& d) {
  return is_real(d) ? is_cce(d) : d.complex_storage == dft_complex_complex;
}
/// Whether a half spectrum of rank 1 has all of its n / 2 + 1 complex values.
inline bool has_unpacked_spectrum(const dft_descriptor& d) {
  return is_cce(d) || d.packed_format == dft_ccs_format || d.packed_format == dft_cce_format;
}

inline bool has_contiguous_rows(const dft_descriptor& d, int rank) {
  return d.committed_rank == rank && d.in_stride0 == 1 && d.out_stride0 == 1;
}
inline bool is_one_vector(const dft_descriptor& d) {
  return has_contiguous_rows(d, 1) && d.transform_count == 1;
}
/// Whether the transforms lie side by side, element by element.
inline bool is_interleaved_batch(const dft_descriptor& d) {
  return d.input_distance == 1 && d.output_distance == 1;
}

/// Lowers the committed thread count, but not below 1.
inline void limit_threads(dft_descriptor& d, index limit) {
  d.thread_count = std::int32_t(std::clamp<index>(limit, 1, d.thread_count));
}

// Steps that can fail. The answer is always the first failure.

inline dft_status first_failure(std::initializer_list<dft_status> answers) {
  for (const dft_status answer : answers)
    if (answer != dft_ok) return answer;
  return dft_ok;
}

/// Calls `step(first, count)` for the consecutive blocks of `items`; the last may be short.
template <class Step>
dft_status for_each_block(range items, index block, Step step) {
  for (index first = items.begin; first < items.end; first += block)
    if (const dft_status failure = step(first, min(block, items.end - first))) return failure;
  return dft_ok;
}

template <class Step>
dft_status for_each_item(range items, Step step) {
  return for_each_block(items, 1, [&](index i, index) { return step(i); });
}

/// Runs the stages, each of which answers a status or nothing, with a barrier between any two. A
/// member that has failed does no more work, but still meets the others.
template <class First, class... Rest>
dft_status in_stages(member me, First first, Rest... rest) {
  dft_status status = dft_ok;
  const auto attempt = [&](auto& stage) {
    if (status != dft_ok) return;
    if constexpr (std::is_void_v<decltype(stage())>)
      stage();
    else
      status = stage();
  };
  attempt(first);
  ((me.barrier(), attempt(rest)), ...);
  return status;
}

/// The same for one thread.
template <class... Steps>
dft_status one_after_another(Steps... steps) {
  return in_stages(member{}, steps...);
}

template <class R>
R* as_reals(complex<R>* z) {
  return reinterpret_cast<R*>(z);
}
template <class R>
const R* as_reals(const complex<R>* z) {
  return reinterpret_cast<const R*>(z);
}
template <class R>
auto* as_complex(R* x) {
  using C = complex<std::remove_const_t<R>>;
  return reinterpret_cast<std::conditional_t<std::is_const_v<R>, const C, C>*>(x);
}

// The adapters.

template <class T, class Plan, direction Way>
dft_status compute_entry(const dft_descriptor* d, void* a, void* b, void*, void*) {
  // A packed spectrum counts its offset in reals.
  const index spectrum_parts = is_complex<T> || is_cce(*d) ? 2 : 1;
  const index signal_parts = is_complex<T> ? 2 : 1;
  constexpr bool forward = Way == direction::forward;
  using R = real_t<T>;
  R* in = static_cast<R*>(a) + d->input_offset * (forward ? signal_parts : spectrum_parts);
  R* out = is_in_place(*d)
               ? in
               : static_cast<R*>(b) + d->output_offset * (forward ? spectrum_parts : signal_parts);

  const Plan& plan = plan_of<Plan>(*d);
  if constexpr (is_complex<T>)
    return plan.transform(*d, Way, as_complex(in), as_complex(out));
  else if constexpr (forward)
    return plan.forward(*d, in, as_complex(out));
  else
    return plan.backward(*d, as_complex(in), out);
}

template <class Plan, dft_compute* Forward, dft_compute* Backward, dft_status Refusal>
dft_status try_plan(const dft_plan_candidate* self, dft_descriptor* d) {
  if (!Plan::applies(*d)) return Refusal;
  Plan* plan = take_ownership<Plan>(self, *d);
  const dft_status failure = plan ? plan->build(*d) : dft_out_of_memory;
  if (failure == dft_ok) return install(*d, Forward, Backward);
  release<Plan>(self, d);
  return failure;
}

template <class T, class Plan, dft_status Refusal = dft_not_applicable>
inline constexpr dft_plan_candidate candidate_of = {
    try_plan<Plan, compute_entry<T, Plan, direction::forward>,
             compute_entry<T, Plan, direction::backward>, Refusal>,
    release<Plan>};

/// Lets the descriptor serve as a node of the general plan.
inline void install_node_passes(dft_descriptor& d) {
  d.node_pass_forward = call_sub<direction::forward>;
  d.node_pass_backward = call_sub<direction::backward>;
}

}  // namespace qel::dft::plans
